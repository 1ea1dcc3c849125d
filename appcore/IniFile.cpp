#include "appcore/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "runtime/Classes.h"

namespace {

// A settings file is a few hundred bytes; anything this large is not one we wrote.
constexpr int64_t kMaxFileSize = 1 << 20;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Eight hex digits cover the whole 32 bits (colours such as $1FFFFFFF, or -1 as $FFFFFFFF).
    uint32_t u = static_cast<uint32_t>(v);
    if (negative) u = 0u - u;
    value = static_cast<int32_t>(u);
    return true;
  }
  if (negative ? v > 2147483648ull : v > 2147483647ull) return false;
  value = negative ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
  return true;
}

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
  // Non-blocking, so a pipe in the file's place cannot hold the window up; only a regular file
  // is read.
  const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No file yet reads as empty. One that is there but can't be read is never replaced by what
    // little we know.
    unreadable_ = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  std::string text;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    unreadable_ = true;
  } else {
    // At most one byte past the limit is read, whatever size the file claims.
    const size_t want = static_cast<size_t>(std::min<int64_t>(st.st_size, kMaxFileSize) + 1);
    text.resize(want);
    size_t got = 0;
    while (got < want) {
      const ssize_t n = read(fd, text.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        unreadable_ = n < 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (got > static_cast<size_t>(kMaxFileSize))
      notSettings_ = "larger than 1 MiB";
    else if (text.find('\0') != std::string::npos)
      notSettings_ = "binary data";
  }
  close(fd);
  if (unreadable_ || !notSettings_.empty()) {
    unreadable_ = true;
    return;
  }
  Parse(text);
}

void TIniFile::Parse(const std::string& text) {
  const size_t firstBreak = text.find('\n');
  if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') eol_ = "\r\n";
  // One entry per line, made in one go: memory stays a small multiple of the text, however many
  // lines it holds. Only a section line carries its name (a key line finds its section by
  // looking up), so a long name is not copied onto every line after it.
  lines_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    const std::string t = trim(line.text);
    if (!t.empty() && t[0] == '[') {
      const size_t close = t.find(']');
      line.section = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      line.isSection = true;
    } else if (!t.empty() && t[0] != ';') {
      const size_t eq = t.find('=');
      if (eq != std::string::npos) {
        line.key = trim(t.substr(0, eq));
        line.isKey = !line.key.empty();
      }
    }
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

int TIniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].isSection && sameText(lines_[i].section, section)) return static_cast<int>(i);
  return -1;
}

int TIniFile::FindKey(const std::string& section, const std::string& key) const {
  const int s = FindSection(section);
  if (s < 0) return -1;
  for (size_t i = static_cast<size_t>(s) + 1; i < lines_.size() && !lines_[i].isSection; ++i)
    if (lines_[i].isKey && sameText(lines_[i].key, key)) return static_cast<int>(i);
  return -1;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const int i = FindKey(section, key);
  if (i < 0) return def;
  const std::string& text = lines_[static_cast<size_t>(i)].text;
  std::string value = trim(text.substr(text.find('=') + 1));
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int value = 0;
  return ParseIniInteger(ReadString(section, key, std::string()), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (hasLineBreak(section) || hasLineBreak(key) || key.find('=') != std::string::npos || trim(key).empty())
    throw EIniFileException(Format("Unable to write to %s", fileName_.c_str()));
  const std::vector<Line> before = lines_;
  const int k = FindKey(section, key);
  if (hasLineBreak(value)) {
    // A line break can't be stored in this format; without the key the default applies.
    if (k < 0) return;
    lines_.erase(lines_.begin() + k);
  } else if (k >= 0) {
    Line& line = lines_[static_cast<size_t>(k)];
    line.text = line.key + "=" + value;
  } else {
    Line line;
    line.section = section;
    line.key = trim(key);
    line.isKey = true;
    line.text = line.key + "=" + value;
    const int s = FindSection(section);
    if (s >= 0) {
      // After the section's last non-blank line.
      size_t at = static_cast<size_t>(s) + 1;
      for (size_t i = at; i < lines_.size() && !lines_[i].isSection; ++i)
        if (!trim(lines_[i].text).empty()) at = i + 1;
      line.section = lines_[static_cast<size_t>(s)].section;
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    } else {
      if (!lines_.empty() && !trim(lines_.back().text).empty()) lines_.push_back(Line{});
      Line head;
      head.text = "[" + section + "]";
      head.section = section;
      head.isSection = true;
      lines_.push_back(std::move(head));
      lines_.push_back(std::move(line));
    }
  }
  dirty_ = true;
  try {
    Store();
  } catch (...) {
    // What the file says is what reads give.
    lines_ = before;
    throw;
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() {
  if (dirty_) Store();
}

std::string TIniFile::Text() const {
  std::string out;
  for (const Line& line : lines_) out += line.text + eol_;
  return out;
}

void TIniFile::Store() {
  if (unreadable_) throw EIniFileException(Format("Unable to write to %s", fileName_.c_str()));
  const std::string text = Text();
  // The road of every file this program writes: a temporary file beside the target (unnamed
  // where the file system allows it, else one that a signal ending the program removes) and a
  // rename; through a link, the file it points to is the one replaced.
  try {
    WriteFileAtomic(fileName_, text.data(), text.size());
  } catch (const EStreamError&) {
    throw EIniFileException(Format("Unable to write to %s", fileName_.c_str()));
  }
  dirty_ = false;
}
