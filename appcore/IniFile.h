// Settings files in the Windows profile form ("[Section]" lines and "Key=Value" lines), by our
// own reader and writer: keys keep the order in which they were first written, look-ups ignore
// ASCII case, lines this reader does not know are kept, and every write replaces the file
// atomically (temporary file in the same folder, then rename).
#pragma once

#include <string>
#include <vector>

#include "runtime/SysUtils.h"

class EIniFileException : public Exception {
  using Exception::Exception;
};

class TIniFile {
 public:
  // Reads the file now; a missing or unreadable file reads as empty. One that is there but
  // can't be read (no access, not a regular file) or is no settings file is not written either.
  explicit TIniFile(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }
  // Why the file, there and readable, is no settings file ("larger than 1 MiB", "binary data");
  // empty when it is one or is missing. Such a file is ignored, never replaced.
  const std::string& NotSettingsReason() const { return notSettings_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal, or hexadecimal with "0x" or "$"; a missing key or a value that is no 32-bit
  // number gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // An integer, non-zero being true.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Each write goes to disk at once; "Unable to write to %s" (EIniFileException) on failure,
  // the file on disk then being unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Writes the file when a change has not reached it yet.
  void UpdateFile();

  // The file's text as it would be written (for tests).
  std::string Text() const;

 private:
  struct Line {
    std::string text;     // the line as read or written, without its line break
    std::string section;  // for a section line: its name (empty on other lines read)
    std::string key;      // for a key line: its name (trimmed)
    bool isSection = false;
    bool isKey = false;
  };
  void Parse(const std::string& text);
  int FindSection(const std::string& section) const;
  int FindKey(const std::string& section, const std::string& key) const;
  void Store();

  std::string fileName_;
  std::vector<Line> lines_;
  std::string eol_ = "\n";
  bool dirty_ = false;
  bool unreadable_ = false;
  std::string notSettings_;
};

// A 32-bit integer in the settings file's forms; false when the text is none.
bool ParseIniInteger(const std::string& text, int& value);
