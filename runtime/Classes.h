// Object protocol, streams and lists in the shape the GIF code expects of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/SysUtils.h"

class TObject {
 public:
  virtual ~TObject() = default;
  // The class's own name, as messages quote it ("TGIFImage").
  virtual std::string ClassName() const;
};

class TPersistent : public TObject {
 public:
  // Copies Source into this object; an object that can't, asks Source to AssignTo it.
  virtual void Assign(TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest);
  // Raises EConvertError "Cannot assign a <source> to a <this>".
  [[noreturn]] void AssignError(TPersistent* source);
  friend class TPersistentAccess;
};

// Lets a class call another object's protected AssignTo, as the runtime does.
class TPersistentAccess {
 public:
  static void AssignTo(TPersistent* source, TPersistent* dest) { source->AssignTo(dest); }
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // The number of bytes moved; 0 at the end. Never throws for a short transfer.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  // Exact transfers: a short one raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  // Through a temporary file in the same folder and a rename.
  void SaveToFile(const std::string& fileName);
  std::vector<uint8_t>& Bytes() { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// File open modes; the sharing bits are accepted and ignored.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return fileName_; }

 private:
  int fd_ = -1;
  std::string fileName_;
};

// Writes bytes to fileName through a temporary file in the same folder and a rename, so a
// failed write never leaves a damaged file behind: an unnamed one (O_TMPFILE) where the file
// system allows it, else a named one that SIGINT, SIGTERM and SIGXFSZ remove. The temporary
// name is short whatever fileName's length; a symbolic link is written through (its target
// replaced beside itself, the link kept). Raises
// EFCreateError "Cannot create file "NAME". REASON", or EWriteError "Cannot write file "NAME".
// REASON", in the form of the runtime's other file errors.
void WriteFileAtomic(const std::string& fileName, const void* data, size_t size);
// Whether WriteFileAtomic tries an unnamed file first (true; tests turn it off to reach the
// named one).
extern bool WriteThroughUnnamedFiles;
// Reads a whole file; raises EFOpenError or EReadError.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

// An ordered list of pointers with range-checked access.
class TList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void* Get(int index) const;
  void Put(int index, void* item);
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  int Remove(void* item);
  int IndexOf(const void* item) const;
  void Exchange(int a, int b);
  void Move(int from, int to);
  void Clear() { items_.clear(); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }
  std::vector<void*>& Items() { return items_; }

  [[noreturn]] static void Error(int index);

 private:
  std::vector<void*> items_;
};

// A list guarded by a recursive lock: the owner's thread may lock it again.
class TThreadList {
 public:
  TList* LockList() {
    mutex_.lock();
    return &list_;
  }
  void UnlockList() { mutex_.unlock(); }
  void Add(void* item);
  void Remove(void* item);
  void Clear();
  int Count();

 private:
  std::recursive_mutex mutex_;
  TList list_;
};

class TStringList : public TPersistent {
 public:
  int Count() const { return static_cast<int>(strings_.size()); }
  const std::string& Strings(int index) const;
  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { strings_.clear(); }
  int IndexOf(const std::string& s) const;
  // Lines joined by CR LF, each line ended by it, as the runtime writes them.
  std::string Text() const;
  void SetText(const std::string& text);
  void Assign(TPersistent* source) override;
  std::vector<std::string>& Items() { return strings_; }
  const std::vector<std::string>& Items() const { return strings_; }

 private:
  std::vector<std::string> strings_;
};
