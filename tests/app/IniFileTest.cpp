#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "appcore/IniFile.h"
#include "runtime/Classes.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class IniFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string Path(const char* name = "ombrin.ini") { return dir.path().toStdString() + "/" + name; }
  // Everything in the folder, hidden names included.
  QStringList Entries(const char* sub = "") const {
    return QDir(dir.path() + "/" + sub).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
};

TEST(IniInteger, Forms) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0", true, 0},          {"42", true, 42},         {"-17", true, -17},        {"+5", true, 5},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
      {"0x1F", true, 31},      {"0XfF", true, 255},      {"$10", true, 16},         {"-$10", true, -16},
      {"$FFFFFFFF", true, -1}, {"0x1FFFFFFF", true, 0x1FFFFFFF}, {"$100000000", false, 0},
      {"", false, 0},          {"$", false, 0},          {"0x", false, 0},          {"12a", false, 0},
      {"1.5", false, 0},       {"true", false, 0},       {" 7", true, 7},           {"- 1", false, 0},
  };
  for (const Case& c : cases) {
    int v = 12345;
    EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The main window's keys, written in order into a fresh file, give exactly this file.
TEST_F(IniFileTest, WritesSectionsAndKeysInOrder) {
  {
    TIniFile ini(Path());
    ini.WriteInteger("State", "Left", 10);
    ini.WriteInteger("State", "Top", 20);
    ini.WriteInteger("State", "Width", 600);
    ini.WriteInteger("State", "Height", -1);
    ini.WriteString("Dir", "Open", "/home/ann/pics/");
    ini.WriteString("Dir", "Save", "/tmp/out dir/");
    ini.WriteInteger("Options", "BackColor", 0x00FF8000);
    ini.WriteInteger("Options", "FileTypes", 1);
    ini.WriteBool("Options", "SameDir", true);
    ini.WriteBool("Options", "Recurse", false);
    ini.WriteBool("Options", "ClearOnAdd", true);
    ini.UpdateFile();
  }
  EXPECT_EQ(readAll(Path()),
            "[State]\nLeft=10\nTop=20\nWidth=600\nHeight=-1\n\n"
            "[Dir]\nOpen=/home/ann/pics/\nSave=/tmp/out dir/\n\n"
            "[Options]\nBackColor=16744448\nFileTypes=1\nSameDir=1\nRecurse=0\nClearOnAdd=1\n");
  const TIniFile again(Path());
  EXPECT_EQ(again.ReadInteger("State", "Height", 0), -1);
  EXPECT_EQ(again.ReadString("Dir", "Save", ""), "/tmp/out dir/");
  EXPECT_EQ(again.ReadInteger("Options", "BackColor", 0), 0x00FF8000);
  EXPECT_FALSE(again.ReadBool("Options", "Recurse", true));
}

TEST_F(IniFileTest, MissingFileKeyOrBadNumberGivesDefault) {
  const TIniFile none(Path("absent.ini"));
  EXPECT_EQ(none.ReadInteger("State", "Left", 77), 77);
  EXPECT_EQ(none.ReadString("Dir", "Save", "/prog/"), "/prog/");
  EXPECT_TRUE(none.ReadBool("Options", "SameDir", true));

  writeAll(Path(), "[State]\nLeft=abc\nTop=\nWidth=0x20\n[Options]\nSameDir=7\nRecurse=0\nClearOnAdd=$0\n");
  const TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("State", "Left", 5), 5);
  EXPECT_EQ(ini.ReadInteger("State", "Top", 6), 6);
  EXPECT_EQ(ini.ReadString("State", "Top", "x"), "");  // present and empty
  EXPECT_EQ(ini.ReadInteger("State", "Width", 0), 32);
  EXPECT_EQ(ini.ReadInteger("State", "Height", 9), 9);
  EXPECT_EQ(ini.ReadInteger("Nowhere", "Left", 3), 3);
  EXPECT_TRUE(ini.ReadBool("Options", "SameDir", false));
  EXPECT_FALSE(ini.ReadBool("Options", "Recurse", true));
  EXPECT_FALSE(ini.ReadBool("Options", "ClearOnAdd", true));
}

TEST_F(IniFileTest, LookUpIgnoresCaseAndBlanks) {
  writeAll(Path(), "[state]\n  LEFT = 12 \nleft=99\n[ Dir ]\nopen=\"/a b/\"\n");
  const TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("State", "Left", 0), 12);  // the first of two
  EXPECT_EQ(ini.ReadString("DIR", "Open", ""), "/a b/");
}

// Comments, foreign sections and lines without "=" survive a write; CRLF files stay CRLF; a new
// key goes after its section's last line, not after the blank line that ends it.
TEST_F(IniFileTest, KeepsLinesItDoesNotKnow) {
  const std::string original =
      "; written by hand\r\n[State]\r\nLeft=1\r\nnot a key\r\n\r\n[Other]\r\nX=y\r\n[Dir]\r\nOpen=/old/\r\n";
  writeAll(Path(), original);
  {
    TIniFile ini(Path());
    EXPECT_EQ(ini.Text(), original);
    ini.WriteInteger("state", "Left", 300);
    ini.WriteInteger("State", "Top", 40);
    ini.WriteString("Dir", "Open", "/new/");
    ini.WriteBool("Options", "SameDir", false);
  }
  EXPECT_EQ(readAll(Path()),
            "; written by hand\r\n[State]\r\nLeft=300\r\nnot a key\r\nTop=40\r\n\r\n[Other]\r\nX=y\r\n"
            "[Dir]\r\nOpen=/new/\r\n\r\n[Options]\r\nSameDir=0\r\n");
}

// An unchanged file is written back byte for byte.
TEST_F(IniFileTest, RewritesUnchangedValuesByteForByte) {
  const std::string original = "[State]\nLeft=0\nTop=5\n\n[Dir]\nOpen=/x/\n";
  writeAll(Path(), original);
  {
    TIniFile ini(Path());
    ini.WriteInteger("State", "Left", ini.ReadInteger("State", "Left", 9));
    ini.WriteString("Dir", "Open", ini.ReadString("Dir", "Open", ""));
  }
  EXPECT_EQ(readAll(Path()), original);
}

TEST_F(IniFileTest, ValueWithLineBreakLeavesTheKeyToItsDefault) {
  TIniFile ini(Path());
  ini.WriteString("Dir", "Open", "/a/");
  ini.WriteString("Dir", "Save", "/b/");
  ini.WriteString("Dir", "Open", "/evil\n[State]\nLeft=1/");
  const TIniFile again(Path());
  EXPECT_EQ(again.ReadString("Dir", "Open", "default"), "default");
  EXPECT_EQ(again.ReadString("Dir", "Save", ""), "/b/");
  EXPECT_EQ(again.ReadInteger("State", "Left", 7), 7);
}

// A folder in the file's place (root may write anywhere, so permissions can't make it fail) and
// a folder that does not exist: the message names the file, nothing is left behind, and reads
// go on giving what the file holds.
TEST_F(IniFileTest, FailedWriteRaisesAndChangesNothing) {
  const std::string blocked = Path("blocked.ini");
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  const std::string missing = Path("no/such/folder.ini");
  for (const std::string& path : {blocked, missing}) {
    TIniFile ini(path);
    try {
      ini.WriteInteger("State", "Left", 2);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message, "Unable to write to " + path);
    }
    EXPECT_EQ(ini.ReadInteger("State", "Left", 0), 0);
    EXPECT_EQ(ini.Text(), "");
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
  EXPECT_TRUE(QDir(QString::fromStdString(blocked)).isEmpty());
}

// What is no settings file (too large, or binary) reads as empty, says why, and is never
// replaced; a file of exactly the limit is still read.
TEST_F(IniFileTest, WhatIsNoSettingsFileIsLeftAlone) {
  const struct {
    const char* what;
    std::string text;
    const char* reason;  // empty: read as a settings file
  } cases[] = {
      {"16 MB of empty lines", "[State]\nLeft=5\n" + std::string(16 << 20, '\n'), "larger than 1 MiB"},
      {"one byte past 1 MiB", "[State]\nLeft=5\n;" + std::string((1 << 20) - 16, 'x') + "\n", "larger than 1 MiB"},
      {"1 MiB exactly", "[State]\nLeft=5\n;" + std::string((1 << 20) - 17, 'x') + "\n", ""},
      {"a NUL byte", std::string("[State]\nLeft=5\n\0\n", 17), "binary data"},
  };
  for (const auto& c : cases) {
    writeAll(Path(), c.text);
    TIniFile ini(Path());
    EXPECT_EQ(ini.NotSettingsReason(), c.reason) << c.what;
    if (*c.reason == 0) {
      EXPECT_EQ(ini.ReadInteger("State", "Left", 9), 5) << c.what;
      continue;
    }
    EXPECT_EQ(ini.ReadInteger("State", "Left", 9), 9) << c.what;
    EXPECT_THROW(ini.WriteInteger("State", "Left", 1), EIniFileException) << c.what;
    EXPECT_EQ(readAll(Path()), c.text) << c.what;
  }
}

// Memory stays linear in the text read, however many lines it has and however long a section
// name is (each key line once carried its section's name). Measured in a child process, whose
// peak is its own.
TEST_F(IniFileTest, MemoryLinearInTheText) {
  const std::string longSection(4000, 'S');
  const struct {
    const char* what;
    std::string text;
    std::string section;
  } cases[] = {
      {"a million empty lines", "[A]\n" + std::string(1000000, '\n') + "k=1\n", "A"},
      {"a 4,000-character section over a million lines", "[" + longSection + "]\n" + std::string(1000000, '\n') + "k=1\n",
       longSection},
  };
  for (const auto& c : cases) {
    writeAll(Path(), c.text);
    ASSERT_LE(c.text.size(), 1u << 20) << c.what;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rusage before {};
      getrusage(RUSAGE_SELF, &before);
      int value = 0;
      try {
        const TIniFile ini(Path());
        value = ini.ReadInteger(c.section, "k", 0);
      } catch (...) {
        _exit(3);
      }
      rusage after {};
      getrusage(RUSAGE_SELF, &after);
      // ru_maxrss is in KiB: 256 MiB for a 1 MiB file is far below the gigabytes a copy per line
      // took.
      _exit(value != 1 ? 2 : after.ru_maxrss - before.ru_maxrss > 256 * 1024 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
  }
}

// Only a regular file is read: a pipe in its place neither blocks nor is replaced.
TEST_F(IniFileTest, APipeIsNotRead) {
  ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("State", "Left", 9), 9);
  EXPECT_THROW(ini.WriteInteger("State", "Left", 1), EIniFileException);
}

TEST_F(IniFileTest, WriteLeavesNoTemporaryFileAndKeepsTheMode) {
  writeAll(Path(), "[A]\nb=1\n");
  ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
  {
    TIniFile ini(Path());
    ini.WriteInteger("A", "b", 2);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ombrin.ini"});
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that the file-size limit stops half-way leaves the old file as it was and nothing
// beside it: ended by SIGXFSZ, or, with the signal ignored, failing with the usual message.
TEST_F(IniFileTest, AWriteStoppedByTheFileSizeLimitLeavesTheOldFileAndNothingElse) {
  const std::string before = "[State]\nLeft=5\n", big(2 << 20, 'x');
  writeAll(Path(), before);
  for (bool ignored : {false, true})
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(ignored ? "ignored" : "signalled") + (unnamed ? ", unnamed" : ", named"));
      const pid_t pid = fork();
      if (pid == 0) {
        WriteThroughUnnamedFiles = unnamed;
        if (ignored) std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        TIniFile ini(Path());
        try {
          ini.WriteString("Options", "Big", big);
        } catch (const EIniFileException& e) {
          _exit(e.Message == "Unable to write to " + Path() ? 3 : 4);
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (ignored)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
      else
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
      EXPECT_EQ(Entries(), QStringList{"ombrin.ini"});
      EXPECT_EQ(readAll(Path()), before);
    }
}

// A settings file that is a link stays one: the file it names is replaced, beside itself.
TEST_F(IniFileTest, ASettingsFileThatIsALinkIsWrittenThroughIt) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  writeAll(Path("real/ombrin.ini"), "[A]\nb=1\n");
  ASSERT_EQ(symlink("real/ombrin.ini", Path().c_str()), 0);
  TIniFile ini(Path());
  ini.WriteInteger("A", "b", 2);
  struct stat st {};
  ASSERT_EQ(lstat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readAll(Path("real/ombrin.ini")), "[A]\nb=2\n");
  EXPECT_EQ(Entries(), (QStringList{"ombrin.ini", "real"}));
  EXPECT_EQ(Entries("real"), QStringList{"ombrin.ini"});
}

}  // namespace
