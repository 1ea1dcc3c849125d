#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appcore/FileFindU.h"

namespace fs = std::filesystem;

namespace {

const char* const kPictureExts = "gif;jpg;jpeg;bmp;ico;emf;wmf";

// A scratch folder filled from relative paths: a name ending in "/" is a folder, any other a
// file (its folders made as needed).
class Tree {
 public:
  explicit Tree(const std::vector<std::string>& entries) {
    char tmpl[] = "/tmp/ombrin-find-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const std::string& e : entries) Add(e);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Add(const std::string& entry) const {
    const fs::path p = fs::path(root_) / entry;
    if (!entry.empty() && entry.back() == '/') {
      fs::create_directories(p);
      return;
    }
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // The root with a trailing "/", as the main window passes folders.
  std::string Dir() const { return root_ + "/"; }
  std::string Root() const { return root_; }

 private:
  std::string root_;
};

std::vector<std::string> Collect(const std::string& spec, const std::string& exts, bool recurse) {
  TStringList list;
  CollectFiles(spec, exts, recurse, list);
  return list.Items();
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(MatchMask, PositionByPosition) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", false},          // a "*" needs a character at its position
      {"*", "a", true},
      {"ab*", "abc", true},
      {"ab*", "ab", false},
      {"a*c", "abbbc", true},    // the rest is not looked at once "*" is reached
      {"a*c", "ab", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?*", "a", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"A", "a", false},         // byte for byte: callers lower-case
      {".gif", ".gif", true},
      {".gif", ".bak", false},
      {".gif", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchMask(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// The main window's case: every .gif (each folder by name, a subfolder's files where the
// subfolder stands), then every .jpg, then every .jpeg; d.png never.
TEST(CollectFiles, ExtensionsInListOrderSubfoldersInPlace) {
  Tree t({"b.JPG", "sub/e.gif", "d.png", "c.jpeg", "a.gif", "z.gif"});
  EXPECT_EQ(Collect(t.Dir(), kPictureExts, true),
            (std::vector<std::string>{t.Dir() + "a.gif", t.Dir() + "sub/e.gif", t.Dir() + "z.gif", t.Dir() + "b.JPG",
                                      t.Dir() + "c.jpeg"}));
  EXPECT_EQ(Collect(t.Dir(), kPictureExts, false),
            (std::vector<std::string>{t.Dir() + "a.gif", t.Dir() + "z.gif", t.Dir() + "b.JPG", t.Dir() + "c.jpeg"}));
}

// Each folder lists by name in byte order (capitals before small letters, bytes above 0x7F last),
// whatever order the names were made in; subfolders depth first at their places.
TEST(CollectFiles, EachFolderByNameInByteOrder) {
  const std::vector<std::string> made = {"g101.gif", "g032.gif", "m/y.gif", "g037.gif", "m/n/w.gif", "m/a.gif",
                                         "caf\xC3\xA9.gif", "caf\xE9.gif", "Z.gif", "cafe.gif", "a.gif", "m2.gif"};
  Tree t(made);
  const std::vector<std::string> expected = {"Z.gif",    "a.gif",    "cafe.gif", "caf\xC3\xA9.gif", "caf\xE9.gif",
                                             "g032.gif", "g037.gif", "g101.gif", "m/a.gif",         "m/n/w.gif",
                                             "m/y.gif",  "m2.gif"};
  std::vector<std::string> paths;
  for (const std::string& e : expected) paths.push_back(t.Dir() + e);
  EXPECT_EQ(Collect(t.Dir(), "gif", true), paths);
  TStringList list;
  SearchFolder(t.Root(), "g*.gif", false, list);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{t.Dir() + "g032.gif", t.Dir() + "g037.gif", t.Dir() + "g101.gif"}));
}

TEST(CollectFiles, WhatIsListed) {
  const struct {
    const char* what;
    std::vector<std::string> entries;
    std::string spec;  // "@" stands for the tree's root, without its slash
    bool recurse;
    std::vector<std::string> found;  // relative to the root, any order
  } cases[] = {
      {"hidden files and folders", {".h.gif", ".hid/x.gif", "v.gif"}, "@/", true, {"v.gif"}},
      {"a folder with an extension is entered", {"pics.gif/in.gif", "top.gif"}, "@/", true, {"pics.gif/in.gif", "top.gif"}},
      {"a folder with an extension is no file", {"pics.gif/in.gif", "top.gif"}, "@/", false, {"top.gif"}},
      {"extension is what follows the last dot", {"photo.gif.bak", "gif", "x.gif", "y.gif.gif"}, "@/", false,
       {"x.gif", "y.gif.gif"}},
      {"mask part", {"abc.gif", "axc.gif", "AbC.Gif", "ac.gif", "abbc.gif", "abc.jpg", "sub/a1c.gif"}, "@/a?c.gif",
       true, {"AbC.Gif", "abc.gif", "axc.gif", "sub/a1c.gif"}},
      {"mask part without subfolders", {"abc.gif", "sub/a1c.gif"}, "@/a?c.gif", false, {"abc.gif"}},
      {"a dotted folder passed with its slash", {"2004.12/p.gif", "q.gif"}, "@/2004.12/", true, {"2004.12/p.gif"}},
      {"a dotted folder without its slash is a mask", {"2004.12/p.gif"}, "@/2004.12", true, {}},
      {"a missing folder", {"a.gif"}, "@/nothere/", true, {}},
      {"a mask without a folder", {"a.gif"}, "*.gif", true, {}},
      {"empty parts are skipped", {"a.gif"}, ";;@/;", false, {"a.gif"}},
      {"a folder without its slash", {"a.gif"}, "@", false, {"a.gif"}},
  };
  for (const auto& c : cases) {
    Tree t(c.entries);
    std::string spec = c.spec;
    for (size_t at; (at = spec.find('@')) != std::string::npos;) spec.replace(at, 1, t.Root());
    std::vector<std::string> expected;
    for (const std::string& f : c.found) expected.push_back(t.Dir() + f);
    EXPECT_EQ(Sorted(Collect(spec, kPictureExts, c.recurse)), Sorted(expected)) << c.what;
  }
}

TEST(CollectFiles, PartsInOrderAndListKept) {
  Tree t({"one/a.gif", "two/b.gif"});
  TStringList list;
  list.Add("kept");
  CollectFiles(t.Dir() + "two/;" + t.Dir() + "one/", "gif", false, list);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"kept", t.Dir() + "two/b.gif", t.Dir() + "one/a.gif"}));
}

TEST(CollectFiles, SameFileTwiceForTwoMatchingExtensions) {
  Tree t({"a.gif"});
  EXPECT_EQ(Collect(t.Dir(), "gif;GIF", false), (std::vector<std::string>{t.Dir() + "a.gif", t.Dir() + "a.gif"}));
}

// Links count as what they point to; a loop back up the tree is walked once; dangling links and
// pipes are no pictures (a pipe would block whoever opens it); a link to a file the walk lists
// anyway, by its own name or through another link, is not listed again (the add batch would ask
// about the same file once per link).
TEST(CollectFiles, LinksLoopsAndSpecialFiles) {
  Tree t({"a.gif", "sub/b.gif", "other/c.gif"});
  const std::string outside = t.Root() + "-outside.gif";
  std::ofstream(outside) << "x";
  ASSERT_EQ(symlink("..", (t.Root() + "/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("../other", (t.Root() + "/sub/linked").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.gif", (t.Root() + "/dead.gif").c_str()), 0);
  ASSERT_EQ(symlink("a.gif", (t.Root() + "/alias.gif").c_str()), 0);  // after its target
  ASSERT_EQ(symlink("a.gif", (t.Root() + "/0alias.gif").c_str()), 0);  // before its target
  ASSERT_EQ(symlink("../a.gif", (t.Root() + "/sub/up.gif").c_str()), 0);  // in another folder
  ASSERT_EQ(symlink(outside.c_str(), (t.Root() + "/out1.gif").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (t.Root() + "/sub/out2.gif").c_str()), 0);
  ASSERT_EQ(symlink("a.gif", (t.Root() + "/a-as.jpg").c_str()), 0);  // found by another extension
  ASSERT_EQ(mkfifo((t.Root() + "/pipe.gif").c_str(), 0600), 0);
  const auto found = Collect(t.Dir(), "gif;jpg", true);
  // other/ is reached both directly and through sub/linked, and walked once: the first in name
  // order is "other", so its file is listed there.
  EXPECT_EQ(found, (std::vector<std::string>{t.Dir() + "a.gif", t.Dir() + "other/c.gif", t.Dir() + "out1.gif",
                                             t.Dir() + "sub/b.gif"}));
  // Without the file itself in the walk, one link to it is listed.
  EXPECT_EQ(Collect(t.Dir() + "sub/", "gif", false),
            (std::vector<std::string>{t.Dir() + "sub/b.gif", t.Dir() + "sub/out2.gif", t.Dir() + "sub/up.gif"}));
  std::filesystem::remove(outside);
}

// Run as an ordinary user (root reads every folder): a folder it may not read gives nothing and
// stops nothing.
TEST(CollectFiles, UnreadableFolderContributesNothing) {
  Tree t({"a.gif", "locked/b.gif", "z/c.gif"});
  ASSERT_EQ(chmod(t.Root().c_str(), 0755), 0);
  ASSERT_EQ(chmod((t.Root() + "/z").c_str(), 0755), 0);
  ASSERT_EQ(chmod((t.Root() + "/locked").c_str(), 0), 0);
  const auto expected = Sorted({t.Dir() + "a.gif", t.Dir() + "z/c.gif"});
  bool ok = false;
  if (geteuid() == 0) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(Sorted(Collect(t.Dir(), "gif", true)) == expected ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } else {
    ok = Sorted(Collect(t.Dir(), "gif", true)) == expected;
  }
  chmod((t.Root() + "/locked").c_str(), 0700);
  EXPECT_TRUE(ok);
}

// A chain of folders as deep as paths allow is walked without recursion.
TEST(CollectFiles, DeepChain) {
  Tree t({});
  std::string rel;
  for (int i = 0; i < 1000; ++i) rel += "d/";
  t.Add(rel + "deep.gif");
  EXPECT_EQ(Collect(t.Dir(), "gif", true), (std::vector<std::string>{t.Dir() + rel + "deep.gif"}));
}
