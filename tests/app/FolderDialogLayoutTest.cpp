// The folder browser's arithmetic and rules, without a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/FoldrDlg.h"

namespace fs = std::filesystem;

namespace {

using O = TFolderDialogOptions;

// Spells a set as its ordinals in ascending order, each followed by a space, so that a failed
// comparison prints which options differ. An empty set gives an empty string. The loop stops at
// bfResizeCustomButton: an option with a higher ordinal would go unnoticed in comparisons until
// this bound moves with it.
std::string Bits(TFolderDialogOptions o) {
  std::string s;
  for (int i = 0; i <= bfResizeCustomButton; ++i)
    if (o.Contains(static_cast<TFolderDialogOption>(i))) s += std::to_string(i) + " ";
  return s;
}

}  // namespace

TEST(FolderDialogLayout, ReferenceRectanglesForBaseUnits8By16) {
  // With these base units a horizontal dialog unit is 8/4 = 2 pixels and a vertical one 16/8 = 2.
  // The client size is the size of the Dialog rectangle: 516 - 92 = 424 and 418 - 42 = 376. The
  // other rectangles count from the client area's corner, not the screen's.
  const TBrowseLayout l = ComputeBrowseLayout(8, 16);
  EXPECT_EQ(l.Dialog, (TRect{92, 42, 516, 418}));
  EXPECT_EQ(l.ClientWidth, 424);
  EXPECT_EQ(l.ClientHeight, 376);
  EXPECT_EQ(l.Status, (TRect{14, 54, 334, 78}));
  EXPECT_EQ(l.OK, (TRect{200, 332, 300, 360}));
  EXPECT_EQ(l.Cancel, (TRect{308, 332, 408, 360}));
}

TEST(FolderDialogLayout, EachEdgeConvertedByItself) {
  // 1*6/4 = 1 and 2*6/4 = 3: the width is 2, not 1*6/4.
  EXPECT_EQ(DlgUnitsToPixels(6, 13, 1, 1, 1, 1), (TRect{1, 1, 3, 3}));
  // Left is 7*6/4 = 10 and right (7+160)*6/4 = 250; top is 27*13/8 = 43 and bottom (27+12)*13/8 =
  // 63. Converting the height by itself would give 12*13/8 = 19 and a bottom of 62, one pixel
  // short.
  EXPECT_EQ(DlgUnitsToPixels(6, 13, 7, 27, 160, 12), (TRect{10, 43, 250, 63}));
  // The results follow value * actual / reference + 1: 100 in a window of twice the reference
  // width gives 200 + 1 = 201. A reference of zero returns the value as it came, without the extra
  // pixel, so there is no division by zero.
  const struct {
    int value, actual, reference, expected;
  } scales[] = {{14, 424, 424, 15}, {332, 376, 376, 333}, {100, 848, 424, 201}, {100, 212, 424, 51}, {7, 5, 0, 7}};
  for (const auto& s : scales)
    EXPECT_EQ(ScaleToBrowse(s.value, s.actual, s.reference), s.expected) << s.value << " " << s.actual;
}

TEST(FolderDialogLayout, BaseUnitsFromTheFont) {
  int bx = 0, by = 0;
  // 52 letters of 7 pixels: 364 / 26 = 14, (14 + 1) / 2 = 7.
  DialogBaseUnits([](std::string_view s) { return static_cast<int>(s.size()) * 7; }, 15, bx, by);
  EXPECT_EQ(bx, 7);
  // The font height passed in comes back unchanged as the vertical unit; just the horizontal one
  // is averaged from the letters.
  EXPECT_EQ(by, 15);
}

// The constant and a new dialog are checked separately, so a constructor that stops taking over
// the constant fails here too.
TEST(FolderDialogOptions, DefaultIs0B85) {
  EXPECT_EQ(kDefaultFolderDialogOptions.Bits(), 0x0B85);
  TFolderDialog fd;
  EXPECT_EQ(fd.Options().Bits(), 0x0B85);
  EXPECT_EQ(fd.Title(), "Browse for Folder");
  EXPECT_EQ(fd.RootFolder(), sfoDesktopExpanded);
  EXPECT_TRUE(fd.Ctl3D());
}

// The rules react to the change from current to next, not to next alone. Asking for
// {bfShowPathInStatusArea} gives four results: from the empty set the status line is added, from
// the same set nothing changes, from both options the set ends empty, and from {bfStatusText} both
// are kept.
TEST(FolderDialogOptions, SetterRules) {
  const O def = kDefaultFolderDialogOptions;
  const struct {
    const char* what;
    O current, next, result;
    // Expected to be true just where bfBrowseForComputer is newly added; having it already in the
    // current set does not ask for the network root again.
    bool toNetwork;
  } cases[] = {
      {"screen centre added to parent centre wins", def, def + O{bfScreenCenter},
       def - O{bfParentCenter} + O{bfScreenCenter}, false},
      {"parent centre added to screen centre wins", O{bfScreenCenter}, O{bfScreenCenter, bfParentCenter},
       O{bfParentCenter}, false},
      {"both added at once stay", O{}, O{bfScreenCenter, bfParentCenter}, O{bfScreenCenter, bfParentCenter}, false},
      {"computer", def + O{bfFileSysAncestors, bfBrowseForPrinter}, def + O{bfFileSysAncestors, bfBrowseForPrinter, bfBrowseForComputer},
       def - O{bfFileSysDirsOnly} + O{bfBrowseForComputer}, true},
      {"computer and printer at once: the computer rule only", O{bfFileSysDirsOnly, bfDontGoBelowDomain},
       O{bfFileSysDirsOnly, bfDontGoBelowDomain, bfBrowseForComputer, bfBrowseForPrinter},
       O{bfDontGoBelowDomain, bfBrowseForComputer}, true},
      {"computer kept: no new rule", O{bfBrowseForComputer}, O{bfBrowseForComputer, bfFileSysDirsOnly},
       O{bfBrowseForComputer, bfFileSysDirsOnly}, false},
      {"printer", O{bfFileSysDirsOnly, bfDontGoBelowDomain, bfFileSysAncestors, bfBrowseForComputer, bfStatusText},
       O{bfFileSysDirsOnly, bfDontGoBelowDomain, bfFileSysAncestors, bfBrowseForComputer, bfStatusText, bfBrowseForPrinter},
       O{bfStatusText, bfBrowseForPrinter}, false},
      {"path in status adds the status line", O{}, O{bfShowPathInStatusArea}, O{bfShowPathInStatusArea, bfStatusText}, false},
      {"path in status already there: no status line added", O{bfShowPathInStatusArea}, O{bfShowPathInStatusArea},
       O{bfShowPathInStatusArea}, false},
      {"removing the status line removes the path", O{bfStatusText, bfShowPathInStatusArea}, O{bfShowPathInStatusArea},
       O{}, false},
      {"status line out and path in at once keeps both", O{bfStatusText}, O{bfShowPathInStatusArea},
       O{bfStatusText, bfShowPathInStatusArea}, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the test also fails if ApplyOptionRules
    // leaves the flag unwritten in either outcome.
    bool toNetwork = !c.toNetwork;
    EXPECT_EQ(Bits(ApplyOptionRules(c.next, c.current, toNetwork)), Bits(c.result)) << c.what;
    EXPECT_EQ(toNetwork, c.toNetwork) << c.what;
  }
}

// SetOptions must pass the toNetwork result of the rules on to the root folder. Adding the printer
// option keeps sfoPersonal, while adding the computer option overwrites the caller's choice with
// sfoNetwork. That folder has no path of its own, so RootPath falls back to the file system's
// root.
TEST(FolderDialogOptions, ComputerTakesTheNetworkRootAndPrinterLeavesIt) {
  TFolderDialog fd;
  fd.SetRootFolder(sfoPersonal);
  fd.SetOptions(fd.Options() + O{bfBrowseForPrinter});
  EXPECT_EQ(fd.RootFolder(), sfoPersonal);
  fd.SetOptions(O{bfBrowseForComputer});
  EXPECT_EQ(fd.RootFolder(), sfoNetwork);
  EXPECT_EQ(Bits(fd.Options()), Bits(O{bfBrowseForComputer}));
  // There is no network tree here: it starts at the file system's root.
  EXPECT_EQ(fd.RootPath(), "/");
}

// The stored value is the written one modulo 65536: 70000 reads back as 4464 and -1 as 65535. A
// negative coordinate is therefore not readable as such afterwards.
TEST(FolderDialogOptions, PositionKeptIn16Bits) {
  const struct {
    int written, read;
  } cases[] = {{64, 64}, {0, 0}, {65535, 65535}, {-1, 65535}, {70000, 70000 - 65536}};
  TFolderDialog fd;
  for (const auto& c : cases) {
    fd.SetLeft(c.written);
    fd.SetTop(c.written);
    EXPECT_EQ(fd.Left(), c.read) << c.written;
    EXPECT_EQ(fd.Top(), c.read) << c.written;
  }
}

TEST(FolderDialogPaths, FolderItemPath) {
  char tmpl[] = "/tmp/ombrin-fd-XXXXXX";
  // mkdtemp replaces the six X in the array itself, so the template has to be a writable array and
  // not a string literal.
  const std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/pics");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the cases look at it.
  std::ofstream(root + "/file.gif") << "x";
  const struct {
    std::string path, item;
  } cases[] = {
      {root + "/pics/.", root + "/pics"},  // the final "." removed
      {root + "/pics", root + "/pics"},
      {root + "/pics/", root + "/pics"},
      {root + "//pics//", root + "/pics"},
      {"/", "/"},                          // the root is a folder
      {"/.", "/"},
      {root + "/file.gif", ""},            // a file is not
      {root + "/missing", ""},
      {"pics", ""},                        // nor a relative path
      {"", ""},
  };
  // The answer depends on the disk as well as on the text: a path is tidied of its final ".",
  // trailing slash and doubled slashes, and comes back empty unless it is absolute and names an
  // existing folder.
  for (const auto& c : cases) EXPECT_EQ(FolderItemPath(c.path), c.item) << c.path;
  fs::remove_all(root);
}

TEST(FolderDialogPaths, RootFolders) {
  char tmpl[] = "/tmp/ombrin-home-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  fs::create_directories(home + "/Desktop");
  // getenv gives null for an unset variable, and a std::string must not be built from null, hence
  // the test before the conversion.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The lookup is steered through the environment, so the XDG variables are redirected along with
  // HOME; otherwise the user's own settings could decide the results. setenv copies its value, so
  // the temporary strings below may go at once.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  const struct {
    TShellFolder folder;
    std::string path;
  } cases[] = {
      {sfoDesktopExpanded, "/"},
      {sfoDesktop, "/"},
      {sfoMyComputer, "/"},
      {sfoDesktopDirectory, home + "/Desktop"},
      {sfoPersonal, home},  // no Documents folder: the home folder
      {sfoAppData, ""},     // not made yet
      {sfoNetwork, ""},
      {sfoPrinters, ""},
      {sfoRecycleBin, ""},
      {sfoControlPanel, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellFolderPath(c.folder), c.path) << int(c.folder);
  // Each call must look at the disk afresh: the same folder gave the home directory a moment ago
  // and gives Documents once that exists. A result cached from the first call would fail here.
  fs::create_directories(home + "/Documents");
  EXPECT_EQ(ShellFolderPath(sfoPersonal), home + "/Documents");
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(home);
}

TEST(FolderDialogStatus, CompactText) {
  // Ten pixels a byte; the line is 200 wide, so 19 bytes fit beside the free "W".
  auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  // The room is 200 - 10 for the "W", so 19 bytes, three of them for the dots when something is
  // cut. With the path ellipsis, "/123456789" takes 10 bytes and leaves 6 for "/12345". If the
  // last component does not fit, its final 16 bytes follow the dots. Without the flag, or without
  // a slash in the text, the first 16 bytes precede them.
  const struct {
    std::string text;
    bool pathEllipsis;
    std::string shown;
  } cases[] = {
      {"/home/pics", true, "/home/pics"},
      {"/123456789/12345678", true, "/123456789/12345678"},      // 19 bytes: fits
      {"/123456789/123456789", true, "/12345.../123456789"},       // 20 bytes: the last component kept whole
      {"/home/user/pictures/holiday/2004", true, "/home/user/.../2004"},
      {"/home/a-very-long-last-folder-name", true, "...last-folder-name"},
      {"/home/user/pictures/holiday/2004", false, "/home/user/pictu..."},
      {"nofolders-at-all-in-this-text", true, "nofolders-at-all..."},
  };
  for (const auto& c : cases) {
    const std::string shown = CompactStatusText(c.text, 200, c.pathEllipsis, measure);
    EXPECT_EQ(shown, c.shown) << c.text;
    // The free "W" is owed by texts that fit uncut as well, not just by shortened ones.
    EXPECT_LE(measure(shown) + measure("W"), 200) << c.text;
  }
}

TEST(FolderDialogStatus, NeverCutsInsideACharacter) {
  auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  const std::string text = "/Bilder/\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4/\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6\xc3\xb6";
  // The text is 41 bytes, so each width forces a cut. After the "W" and the dots, 8, 11, 16 and 22
  // bytes remain. At 260 the last component, 21 bytes, stays whole behind a single leading slash;
  // at 200 it has to be cut itself.
  for (int width : {120, 150, 200, 260}) {
    for (bool path : {true, false}) {
      const std::string shown = CompactStatusText(text, width, path, measure);
      for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        // 0xc3 opens a two-byte character here, so its second byte must follow. The assertion ends
        // the test before the next line could read past the end.
        if (c == 0xc3) {
          ASSERT_LT(i + 1, shown.size()) << width;
          EXPECT_EQ(static_cast<unsigned char>(shown[i + 1]) & 0xC0, 0x80) << width;
        } else if ((c & 0xC0) == 0x80) {
          // A byte of the form 10xxxxxx must stand right behind its lead byte. This catches a tail
          // that begins in the middle of a character, where the byte before it would be a dot.
          EXPECT_EQ(static_cast<unsigned char>(shown[i - 1]), 0xc3) << width;
        }
      }
      EXPECT_LE(measure(shown) + 10, width);
    }
  }
}

// Screen centring uses the client size: (1024-424)/2 = 300 and (768-376)/3 = 130. Parent centring
// uses the whole window: 100 + 800/2 - 430/2 = 285, and 100 + 600/4 = 250 with no dialog height
// taken off. Each half is truncated by itself, so an owner 301 wide gives 150 - 215 = -65, where
// (301-430)/2 would give -64.
TEST(FolderDialogPlacement, Rules) {
  const TRect browse{0, 0, 430, 400};
  const struct {
    const char* what;
    O options;
    int screenW, screenH;
    bool hasOwner;
    TRect owner;
    TPoint ownerOrigin;
    int left, top;
    TPoint at;
  } cases[] = {
      {"screen centre by the client size", O{bfScreenCenter}, 1024, 768, false, {}, {}, 0, 0, {300, 130}},
      {"parent centre, a quarter down", O{bfParentCenter}, 1024, 768, true, {100, 100, 900, 700}, {}, 0, 0, {285, 250}},
      {"parent centre wins", O{bfParentCenter, bfScreenCenter}, 1024, 768, true, {100, 100, 900, 700}, {}, 0, 0, {285, 250}},
      {"parent centre without an owner: screen centre", O{bfParentCenter}, 1024, 768, false, {}, {}, 0, 0, {300, 130}},
      {"stored position in the owner's client area", O{}, 1024, 768, true, {5, 5, 600, 500}, {10, 20}, 64, 119, {74, 139}},
      {"stored position on the screen", O{}, 1024, 768, false, {}, {}, 64, 119, {64, 119}},
      {"divisions truncate toward zero", O{bfScreenCenter}, 400, 300, false, {}, {}, 0, 0, {-12, -25}},
      {"odd owner sizes", O{bfParentCenter}, 1024, 768, true, {0, 0, 301, 203}, {}, 0, 0, {150 - 215, 50}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that no field carries over from the one before.
    TBrowsePlacement p;
    p.Options = c.options;
    p.ScreenWidth = c.screenW;
    p.ScreenHeight = c.screenH;
    p.ClientWidth = 424;
    p.ClientHeight = 376;
    p.Browse = browse;
    p.HasOwner = c.hasOwner;
    p.Owner = c.owner;
    // A stored position counts from this point and not from the Owner rectangle: with the origin
    // at 10,20 the position 64,119 lands on 74,139, although the rectangle starts at 5,5.
    p.OwnerClientOrigin = c.ownerOrigin;
    p.Left = c.left;
    p.Top = c.top;
    const TPoint at = BrowsePosition(p);
    EXPECT_EQ(at.X, c.at.X) << c.what;
    EXPECT_EQ(at.Y, c.at.Y) << c.what;
  }
}

// Aligning puts the left edge at the scaled status line's left plus one, 15 + 1 = 16, and the top
// at Cancel's, 332. Sizes taken from Cancel go through the scaling and gain a pixel: 100 by 28
// becomes 101 by 29. A push button takes that height even when not aligned, so its bottom is 60 +
// 29 = 89.
TEST(FolderDialogCustomButton, Bounds) {
  const TBrowseLayout l = ComputeBrowseLayout(8, 16);
  using K = TCustomButtonKind;
  const struct {
    const char* what;
    K kind;
    O options;
    TRect source;
    int clientW, clientH;
    TRect bounds;
  } cases[] = {
      {"aligned check box keeps its size", K::CheckBox, O{bfAlignCustomButton}, {50, 60, 170, 77}, 424, 376, {16, 332, 136, 349}},
      {"aligned and resized", K::CheckBox, O{bfAlignCustomButton, bfResizeCustomButton}, {50, 60, 170, 77}, 424, 376,
       {16, 332, 117, 361}},
      {"push button keeps its width, Cancel's height", K::PushButton, O{bfAlignCustomButton}, {50, 60, 140, 90}, 424, 376,
       {16, 332, 106, 361}},
      {"radio button keeps its size", K::RadioButton, O{bfAlignCustomButton}, {50, 60, 130, 80}, 424, 376, {16, 332, 96, 352}},
      {"not aligned: its own place", K::CheckBox, O{}, {50, 60, 170, 77}, 424, 376, {50, 60, 170, 77}},
      {"not aligned push button", K::PushButton, O{}, {50, 60, 140, 90}, 424, 376, {50, 60, 140, 89}},
      {"a window twice the size", K::CheckBox, O{bfAlignCustomButton, bfResizeCustomButton}, {0, 0, 10, 10}, 848, 752,
       {30, 664, 30 + 201, 664 + 57}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CustomButtonBounds(c.kind, c.options, c.source, l, c.clientW, c.clientH), c.bounds) << c.what;
}
