#include "runtime/Classes.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <typeinfo>

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TPersistent::Assign(TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  const std::string sourceName = source ? source->ClassName() : std::string("nil");
  throw EConvertError(Format(SAssignError, sourceName.c_str(), ClassName().c_str()));
}

// --- TStream

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(SInvalidStreamOperation); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t size = Size();
  if (position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t end = position_ + count;
  if (end > Size()) {
    try {
      data_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(SOutOfMemory);
    }
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = Size() + offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  try {
    data_.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  SetSize(size);
  position_ = 0;
  if (size != 0) stream.ReadBuffer(data_.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  data_ = ReadWholeFile(fileName);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) { WriteFileAtomic(fileName, data_.data(), data_.size()); }

// --- TFileStream

namespace {

[[noreturn]] void RaiseNotAFile(const std::string& fileName, mode_t mode) {
  const char* kind = S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket"
                   : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "a special file";
  throw ENotAFile(Format("Cannot open file \"%s\". It is %s, not a regular file", fileName.c_str(), kind));
}

// Moves up to count bytes through io (a read or a write of a part, as ::read and ::write),
// again after EINTR and after a short transfer, until all are moved, the end of the file or an
// error. Returns the bytes moved; error is the errno of the failure, or 0.
template <class Byte, class Io>
int64_t TransferAll(Byte* p, int64_t count, Io io, int& error) {
  int64_t done = 0;
  error = 0;
  while (done < count) {
    const ssize_t n = io(p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
  if (mode == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
    return;
  }
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  // Only regular files are opened: open() of a FIFO waits for a writer and read() of a device
  // may never end, so anything else is refused before it is opened, and again after (O_NONBLOCK
  // keeps a FIFO swapped in meanwhile from blocking the open).
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RaiseNotAFile(fileName, st.st_mode);
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
  if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    RaiseNotAFile(fileName, st.st_mode);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int error;
  return TransferAll(static_cast<uint8_t*>(buffer), count,
                     [this](uint8_t* p, size_t n) { return ::read(fd_, p, n); }, error);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int error;
  return TransferAll(static_cast<const uint8_t*>(buffer), count,
                     [this](const uint8_t* p, size_t n) { return ::write(fd_, p, n); }, error);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, offset, whence);
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EStreamError(Format("Cannot set size of \"%s\"", fileName_.c_str()));
}

namespace {
// Named temporary files being written, removed by the signal handler when SIGINT, SIGTERM or
// SIGXFSZ ends the program half-way. Fixed slots of plain bytes: the handler may touch nothing
// else.
constexpr int kTempSlots = 16;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[4096];
};
TempSlot tempSlots[kTempSlots];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGXFSZ};
struct sigaction previousActions[3];

void RemoveTempsAndResignal(int sig) {
  for (TempSlot& slot : tempSlots)
    if (slot.used.load()) ::unlink(slot.path);
  for (int i = 0; i < 3; ++i)
    if (kCleanupSignals[i] == sig) ::sigaction(sig, &previousActions[i], nullptr);
  ::raise(sig);
}

void InstallTempCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      struct sigaction current {};
      ::sigaction(kCleanupSignals[i], nullptr, &current);
      // A signal the program ignores stays ignored (a write past the size limit then fails
      // with EFBIG instead of ending it).
      if (current.sa_handler == SIG_IGN) {
        previousActions[i] = current;
        continue;
      }
      struct sigaction action {};
      action.sa_handler = RemoveTempsAndResignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      ::sigaction(kCleanupSignals[i], &action, &previousActions[i]);
    }
  });
}

// Holds a named temporary file's path for the signal handler while it exists. A slot is
// marked used only once its path is written, so the handler never reads half a path.
class TTempGuard {
 public:
  explicit TTempGuard(const std::string& path) {
    InstallTempCleanup();
    if (path.size() >= sizeof(TempSlot::path)) return;
    static std::mutex claiming;
    std::lock_guard<std::mutex> lock(claiming);
    for (TempSlot& s : tempSlots) {
      if (s.used.load()) continue;
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      s.used.store(true);
      slot_ = &s;
      return;
    }
  }
  ~TTempGuard() {
    if (slot_ != nullptr) slot_->used.store(false);
  }
  TTempGuard(const TTempGuard&) = delete;
  TTempGuard& operator=(const TTempGuard&) = delete;

 private:
  TempSlot* slot_ = nullptr;
};

[[noreturn]] void RaiseWriteError(const std::string& fileName, int error) {
  throw EWriteError(Format("Cannot write file \"%s\". %s", fileName.c_str(), std::strerror(error)));
}

// Writes all bytes and flushes them to the disk; the error number of the first failure, or 0.
int WriteAll(int fd, const void* data, size_t size) {
  int error;
  const int64_t done = TransferAll(static_cast<const uint8_t*>(data), static_cast<int64_t>(size),
                                   [fd](const uint8_t* p, size_t n) { return ::write(fd, p, n); }, error);
  if (error != 0) return error;
  if (done < static_cast<int64_t>(size)) return EIO;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// A short name of its own whatever the target's length, so that any name the file system takes
// can be written beside (a name of 250 bytes plus a suffix would pass the 255-byte limit).
std::string TempName(const std::string& dir, std::random_device& rd) {
  return dir + Format(".ombrin-%08x.tmp", static_cast<unsigned>(rd()));
}

// The file a write to path replaces: through symbolic links (even one whose target does not exist
// yet) to the file they name, so that the link stays and its target is written, atomically beside
// it. A loop of links is left to the write to report.
std::string WrittenPath(const std::string& path) {
  std::string at = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return at;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      const auto slash = at.rfind('/');
      if (slash != std::string::npos) target = at.substr(0, slash + 1) + target;
    }
    at = target;
  }
  return path;
}

[[noreturn]] void RaiseCreateError(const std::string& fileName, int error) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(error)));
}
}  // namespace

bool WriteThroughUnnamedFiles = true;

void WriteFileAtomic(const std::string& fileName, const void* data, size_t size) {
  const std::string target = WrittenPath(fileName);
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::random_device rd;
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  // Where the file system allows it, the bytes go to an unnamed file that gets a name only once
  // it is complete: a program ended half-way (a signal, a file-size limit) leaves nothing.
  int fd = WriteThroughUnnamedFiles ? ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644) : -1;
  if (fd >= 0) {
    if (replacing) ::fchmod(fd, st.st_mode & 07777);
    const int error = WriteAll(fd, data, size);
    if (error != 0) {
      ::close(fd);
      RaiseWriteError(fileName, error);
    }
    // A new file is linked under its own name at once; one being replaced under a temporary
    // name first (a link can't replace a file), then renamed over it.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (!replacing && ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      ::close(fd);
      return;
    }
    std::string temp;
    int linked = -1;
    for (int attempt = 0; attempt < 16 && linked != 0; ++attempt) {
      temp = TempName(dir, rd);
      linked = ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno != EEXIST) break;
    }
    ::close(fd);
    fd = -1;
    if (linked == 0) {
      if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        RaiseCreateError(fileName, e);
      }
      return;
    }
    // No way to name it (no /proc): written again the other way.
  }
  // Otherwise a named temporary file, removed if SIGINT, SIGTERM or SIGXFSZ ends the program
  // while it is written.
  std::string temp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TempName(dir, rd);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) RaiseCreateError(fileName, errno);
  TTempGuard guard(temp);
  // Keep the permissions of a file being replaced.
  if (replacing) ::fchmod(fd, st.st_mode & 07777);
  int error = WriteAll(fd, data, size);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    RaiseWriteError(fileName, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    RaiseCreateError(fileName, e);
  }
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  const int64_t size = file.Size();
  if (size < 0) throw EReadError(SReadError);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
  file.SetPosition(0);
  if (size != 0) file.ReadBuffer(bytes.data(), size);
  return bytes;
}

// --- TList

void TList::Error(int index) { throw EListError(Format(SListIndexError, index)); }

void* TList::Get(int index) const {
  if (index < 0 || index >= Count()) Error(index);
  return items_[static_cast<size_t>(index)];
}

void TList::Put(int index, void* item) {
  if (index < 0 || index >= Count()) Error(index);
  items_[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  if (index < 0 || index > Count()) Error(index);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  if (index < 0 || index >= Count()) Error(index);
  items_.erase(items_.begin() + index);
}

int TList::IndexOf(const void* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) items_.erase(items_.begin() + index);
  return index;
}

void TList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) Error(a);
  if (b < 0 || b >= Count()) Error(b);
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TList::Move(int from, int to) {
  if (from == to) return;
  void* item = Get(from);
  if (to < 0 || to >= Count()) Error(to);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

// --- TThreadList

void TThreadList::Add(void* item) {
  std::lock_guard lock(mutex_);
  if (list_.IndexOf(item) < 0) list_.Add(item);
}

void TThreadList::Remove(void* item) {
  std::lock_guard lock(mutex_);
  list_.Remove(item);
}

void TThreadList::Clear() {
  std::lock_guard lock(mutex_);
  list_.Clear();
}

int TThreadList::Count() {
  std::lock_guard lock(mutex_);
  return list_.Count();
}

// --- TStringList

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) TList::Error(index);
  return strings_[static_cast<size_t>(index)];
}

int TStringList::Add(std::string s) {
  strings_.push_back(std::move(s));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string s) {
  if (index < 0 || index > Count()) TList::Error(index);
  strings_.insert(strings_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) TList::Error(index);
  strings_.erase(strings_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
  const auto it = std::find(strings_.begin(), strings_.end(), s);
  return it == strings_.end() ? -1 : static_cast<int>(it - strings_.begin());
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : strings_) {
    out += s;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(const std::string& text) {
  strings_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    strings_.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
}

void TStringList::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TStringList*>(source)) {
    strings_ = other->strings_;
    return;
  }
  TPersistent::Assign(source);
}
