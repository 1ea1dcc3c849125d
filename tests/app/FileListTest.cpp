// The file list's logic without a window: row texts and their rounding, the compare, the totals,
// output names and the road of one file, including files that fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "appcore/FileList.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "MainTestUtil.h"
#include "TestFifo.h"

namespace {

TRowValues Row(const std::string& caption, int64_t size, int64_t optimized, bool checked = true) {
  TRowValues r;
  r.Caption = caption;
  r.HasSize = r.HasResult = true;
  r.Size = size;
  r.Optimized = optimized;
  r.Checked = checked;
  return r;
}

TRowValues FailedRow(const std::string& caption, int64_t size, const std::string& error) {
  TRowValues r = Row(caption, size, 0, false);
  r.HasResult = false;
  r.Error = error;
  return r;
}

TEST(FileListRow, TextsAndPercentRounding) {
  struct Case {
    int64_t size, optimized;
    const char *saved, *percent;
  } cases[] = {
      {200, 199, "1", "1%"},    // 0.5 rounds away from zero
      {200, 201, "-1", "-1%"},  // -0.5 too
      {200, 197, "3", "2%"},    // 1.5 -> 2
      {3000, 3120, "-120", "-4%"},
      {1000, 770, "230", "23%"},
      {7, 7, "0", "0%"},
      {0, 0, "0", "0%"},  // a 0-byte file has a defined percentage
      {6'000'000'000LL, 3'000'000'000LL, "3000000000", "50%"},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    TRowTexts t = RowTexts(Row("a.gif", c.size, c.optimized));
    EXPECT_EQ(t.Size, std::to_string(c.size));
    EXPECT_EQ(t.Optimized, std::to_string(c.optimized));
    EXPECT_EQ(t.Saved, c.saved) << c.size << " " << c.optimized;
    EXPECT_EQ(t.Percent, c.percent) << c.size << " " << c.optimized;
  }
}

TEST(FileListRow, FailedRowShowsItsErrorAndNoNumbers) {
  TRowTexts t = RowTexts(FailedRow("bad.gif", 12, "Image is not a GIF"));
  EXPECT_EQ(t.Size, "12");
  EXPECT_EQ(t.Optimized, "Image is not a GIF");
  EXPECT_EQ(t.Saved, "");
  EXPECT_EQ(t.Percent, "");
  TRowValues unread;
  unread.Caption = "gone.gif";
  unread.Error = "Cannot open file";
  EXPECT_EQ(RowTexts(unread).Size, "");
}

TEST(FileListTotals, SumsTickedRowsAndRoundsHalfToEven) {
  struct Case {
    std::vector<TRowValues> rows;
    const char *before, *after, *saved;
    bool any;
  } cases[] = {
      {{Row("a", 200, 195)}, "Total Bytes Before: 200", "Total Bytes After: 195", "2% less, Bytes Saved: 5", true},
      {{Row("a", 200, 193)}, "Total Bytes Before: 200", "Total Bytes After: 193", "4% less, Bytes Saved: 7", true},
      {{Row("a", 100, 50, false), Row("b", 300, 400, false)},
       "Total Bytes Before: 0", "Total Bytes After: 0", "0% less, Bytes Saved: 0", false},
      {{}, "Total Bytes Before: 0", "Total Bytes After: 0", "0% less, Bytes Saved: 0", false},
      // Ticked by the user though larger; a failed row adds nothing yet counts as ticked.
      {{Row("a", 100, 150), Row("b", 300, 100), FailedRow("c", 50, "bad")},
       "Total Bytes Before: 400", "Total Bytes After: 250", "38% less, Bytes Saved: 150", true},
      // Several GB do not overflow.
      {{Row("a", 3'000'000'000LL, 1'000'000'000LL), Row("b", 3'000'000'000LL, 2'000'000'000LL)},
       "Total Bytes Before: 6000000000", "Total Bytes After: 3000000000", "50% less, Bytes Saved: 3000000000", true},
  };
  cases[4].rows[2].Checked = true;
  for (const Case& c : cases) {
    std::vector<const TRowValues*> rows;
    for (const TRowValues& r : c.rows) rows.push_back(&r);
    TTotals totals = SumTotals(rows);
    TTotalsTexts t = TotalsTexts(totals);
    EXPECT_EQ(t.Before, c.before);
    EXPECT_EQ(t.After, c.after);
    EXPECT_EQ(t.Saved, c.saved);
    EXPECT_EQ(totals.Any, c.any);
  }
}

TEST(FileListTotals, PercentHalvesToEven) {
  struct Case {
    int64_t saved, before, percent;
  } cases[] = {{5, 200, 2}, {7, 200, 4}, {1, 200, 0}, {3, 200, 2}, {-5, 200, -2}, {-7, 200, -4},
               {10, 0, 0}, {10, -5, 0}, {200, 200, 100}, {std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max() / 2, 100}};
  for (const Case& c : cases) EXPECT_EQ(TotalPercent(c.saved, c.before), c.percent) << c.saved << "/" << c.before;
}

TEST(FileListSort, CompareByEveryColumnBothWays) {
  const TRowValues apple = Row("apple.gif", 1000, 770);   // saved 230, 23%
  const TRowValues banana = Row("Banana.gif", 500, 520);  // saved -20, -4%
  const TRowValues failed = FailedRow("cherry.gif", 2000, "bad");
  struct Case {
    int tag;
    const TRowValues *first, *second;  // the order of a sorted pair
  } cases[] = {
      {1, &apple, &banana},    // A to Z, ASCII case folded
      {-1, &banana, &apple},   // Z to A
      {2, &failed, &apple},    // Size: largest first
      {-2, &banana, &apple},   // smallest first
      {3, &apple, &banana},    // Optimized: 770 before 520
      {-3, &banana, &apple},
      {4, &apple, &banana},    // Saved: 230 before -20
      {4, &banana, &failed},   // a row without a number goes below
      {-4, &failed, &banana},  // and above when reversed
      {5, &apple, &banana},    // % Saving: 23 before -4 as numbers
      {-5, &banana, &apple},
  };
  for (const Case& c : cases) {
    EXPECT_LT(LVCompare(*c.first, *c.second, c.tag), 0) << c.tag << " " << c.first->Caption;
    EXPECT_GT(LVCompare(*c.second, *c.first, c.tag), 0) << c.tag << " " << c.first->Caption;
  }
  EXPECT_EQ(LVCompare(apple, Row("APPLE.GIF", 1, 1), 1), 0);
  EXPECT_EQ(LVCompare(failed, FailedRow("x", 1, "y"), 3), 0);
}

TEST(FileListSort, HeaderClicksToggleTheKey) {
  struct Case {
    int tag, index, next;
  } cases[] = {{0, 0, 1}, {1, 0, -1}, {-1, 0, 1}, {1, 4, 5}, {5, 4, -5}, {-5, 2, 3}};
  for (const Case& c : cases) EXPECT_EQ(NextSortTag(c.tag, c.index), c.next);
}

TEST(FileListPaths, OutputNames) {
  struct Case {
    const char *path, *folder, *output;
  } cases[] = {
      {"/pics/photo.jpeg", "/pics", "/pics/photo.gif"},
      {"/pics/anim.gif", "/pics/", "/pics/anim.gif"},
      {"/pics/photo.GIF", "/pics/", "/pics/photo.GIF"},  // a GIF keeps its own name
      {"/pics/photo.GIF", "/out", "/out/photo.GIF"},
      {"/pics/photo.tar.bmp", "/out/", "/out/photo.tar.gif"},
      {"/pics/noext", "/pics/", "/pics/noext.gif"},
      {"/pics/.hidden", "/pics/", "/pics/.hidden.gif"},
      {"/pics/2004.12/a.ico", "/pics/2004.12/", "/pics/2004.12/a.gif"},
      {"/pics/a.bmp", "", "/a.gif"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputFileName(c.path, c.folder), c.output) << c.path;
}

TEST(FileListPaths, SmallHelpers) {
  struct Case {
    const char* path;
    bool gif;
    const char *name, *folder;
  } cases[] = {
      {"/a/b.gif", true, "b.gif", "/a/"},  {"/a/b.GiF", true, "b.GiF", "/a/"},
      {"/a/b.gif.bmp", false, "b.gif.bmp", "/a/"}, {"/a.gif/b", false, "b", "/a.gif/"},
      {"gif", false, "gif", ""},            {"/x/.gif", true, ".gif", "/x/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGifFile(c.path), c.gif) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
  }
  EXPECT_EQ(EnsureTrailingBackslash(""), "/");
  EXPECT_EQ(EnsureTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(EnsureTrailingBackslash("/a/"), "/a/");
}

class FileListDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ombrin_filelist_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// A 4x1 GIF whose image data is stored without compression gain, so the optimized one is smaller.
std::string SmallGif() {
  TGIFImage image;
  image.ScreenHeader().Descriptor.ScreenWidth = 4;
  image.ScreenHeader().Descriptor.ScreenHeight = 1;
  for (TColor c : {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}) image.ScreenColorMap().AppendColor(c);
  auto* f = new TGIFSubImage(&image);
  image.Frames().Add(f);
  f->SetBounds(0, 0, 4, 1);
  f->AllocPixels();
  for (int i = 0; i < 4; ++i) f->Pixels()[i] = 0;
  auto* comment = new TGIFCommentExtension(f);
  comment->Lines.Add("a comment the optimizer drops, making the file larger than its GIF");
  f->ExtensionBlocks().Add(comment);
  TMemoryStream s;
  image.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST_F(FileListDisk, CanonicalPathsNameOneFile) {
  const std::string a = Write("a.gif", "x");
  Write("A.gif", "y");
  std::filesystem::create_directories(dir_ / "sub");
  std::filesystem::create_symlink(a, dir_ / "link.gif");
  EXPECT_EQ(CanonicalPath((dir_ / "sub" / ".." / "a.gif").string()), CanonicalPath(a));
  EXPECT_EQ(CanonicalPath((dir_ / "link.gif").string()), CanonicalPath(a));
  EXPECT_NE(CanonicalPath((dir_ / "A.gif").string()), CanonicalPath(a));
}

TEST_F(FileListDisk, RoadOfOneFile) {
  const std::string gif = SmallGif();
  struct Case {
    const char* name;
    std::string bytes;
    bool encoded, ticked;
  } cases[] = {
      {"small.gif", gif, true, true},
      {"small.GIF", gif, true, true},
      {"bad.gif", "GIF89a not really", false, false},
      {"truncated.gif", gif.substr(0, gif.size() / 2), false, false},
      {"empty.gif", "", false, false},
      {"photo.bmp", "BM but nothing else", false, false},
      {"unknown.xyz", "whatever", false, false},
  };
  for (const Case& c : cases) {
    TMemoryStream out;
    out.WriteBuffer("stale", 5);
    TFileMeasure m = OptimizeFile(Write(c.name, c.bytes), out, TConversionSettings{});
    EXPECT_EQ(m.Size, static_cast<int64_t>(c.bytes.size())) << c.name;
    EXPECT_EQ(m.Encoded, c.encoded) << c.name << ": " << m.Error;
    EXPECT_EQ(m.Smaller(out.Size()), c.ticked) << c.name;
    if (!c.encoded) {
      EXPECT_EQ(out.Size(), 0) << c.name;  // never a partial GIF
      EXPECT_FALSE(m.Error.empty()) << c.name;
    } else {
      TGIFImage back;  // the chosen encoding decodes to the same pixels
      out.SetPosition(0);
      back.LoadFromStream(out);
      ASSERT_EQ(back.Frames().Count(), 1);
      EXPECT_EQ(back.Frames().FrameAt(0)->Width(), 4);
    }
    TRowValues row;
    ApplyMeasure(row, m, out.Size());
    EXPECT_EQ(row.Checked, c.ticked);
    EXPECT_EQ(row.HasResult, c.encoded);
  }
}

// A GIF from which no image comes says so and why, whichever way its frames failed; one cut
// where an extension starts is cut short, not of an unknown kind.
TEST_F(FileListDisk, RoadSaysWhyNoPictureCameFromAFile) {
  const std::string head("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
  const std::string blankFrame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x00", 12);  // no data
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"blank.gif", head + blankFrame + blankFrame + ";",
       "No picture could be read from the file: Decoder bit buffer under-run"},
      {"none.gif", head + ";", "No picture could be read from the file"},
      {"cut-at-extension.gif", SmallGif().substr(0, SmallGif().size() - 1) + "\x21", "Premature end of data"},
  };
  for (const Case& c : cases) {
    TMemoryStream out;
    const TFileMeasure m = OptimizeFile(Write(c.name, c.bytes), out, TConversionSettings{});
    EXPECT_FALSE(m.Encoded) << c.name;
    EXPECT_EQ(m.Error, c.error) << c.name;
    EXPECT_EQ(out.Size(), 0) << c.name;
  }
}

// A picture that is not a GIF is reduced with the settings the caller hands the road, whatever
// the unit defaults hold meanwhile.
TEST_F(FileListDisk, RoadConvertsWithTheSettingsItIsGiven) {
  const int w = 8, h = 8;  // 64 colours of a gradient, none of them a web colour
  const std::string bmp = Write("gradient.bmp", maintest::MakeBmp(w, h));
  auto source = [&](int x, int row) {
    const int y = h - 1 - row;  // the bitmap's rows run bottom-up
    return TColor(128 | ((y * 255 / (h - 1)) << 8) | ((x * 255 / (w - 1)) << 16));
  };
  struct Case {
    TConversionSettings settings;
    std::function<bool(TColor got, TColor want)> fits;
  } cases[] = {
      {{pkOptimized, dkNearest, 8}, [](TColor got, TColor want) { return got == want; }},
      {{pkMonochrome, dkNearest, 8}, [](TColor got, TColor) { return got == 0 || got == 0xFFFFFF; }},
      {{pkWeb216, dkNearest, 8},
       [](TColor got, TColor) { return (got & 0xFF) % 51 == 0 && ((got >> 8) & 0xFF) % 51 == 0 && (got >> 16) % 51 == 0; }},
  };
  struct Restore {
    TConversionSettings s = DefaultConversionSettings();
    ~Restore() { DefaultPaletteKind = s.PaletteKind, DefaultDitherKind = s.DitherKind; }
  } restore;
  DefaultPaletteKind = pkGrayscale256;  // never read by the road
  DefaultDitherKind = dkStucki;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.settings.PaletteKind));
    TMemoryStream out;
    const TFileMeasure m = OptimizeFile(bmp, out, c.settings);
    ASSERT_TRUE(m.Encoded) << m.Error;
    TGIFImage back;
    out.SetPosition(0);
    back.LoadFromStream(out);
    ASSERT_EQ(back.Frames().Count(), 1);
    TGIFSubImage* f = back.Frames().FrameAt(0);
    ASSERT_EQ(f->Width(), w);
    ASSERT_EQ(f->Height(), h);
    int misfits = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) misfits += !c.fits(f->EffectiveColorMap()->ColorAt(f->Pixels()[y * w + x]), source(x, y));
    EXPECT_EQ(misfits, 0);
  }
}

// What is no regular file is refused before it is read, so that a FIFO cannot block the reader:
// the row says what the path names, with no size and nothing to save.
TEST_F(FileListDisk, OnlyRegularFilesAreRead) {
  TestFifo fifo((dir_ / "pipe.gif").string());
  ASSERT_TRUE(fifo.Made());
  std::filesystem::create_directories(dir_ / "folder.gif");
  std::filesystem::create_symlink(fifo.Path(), dir_ / "link.jpg");
  struct Case {
    std::string path;
    const char* kind;
  } cases[] = {
      {fifo.Path(), "a FIFO"},
      {(dir_ / "link.jpg").string(), "a FIFO"},
      {(dir_ / "folder.gif").string(), "a folder"},
      {"/dev/zero", "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TMemoryStream out;
    const TFileMeasure m = OptimizeFile(c.path, out, TConversionSettings{});
    EXPECT_FALSE(m.Read);
    EXPECT_FALSE(m.Encoded);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_NE(m.Error.find(std::string("It is ") + c.kind + ", not a regular file"), std::string::npos) << m.Error;
    TRowValues row;
    row.Checked = true;
    ApplyMeasure(row, m, out.Size());
    EXPECT_FALSE(row.Checked);
    const TRowTexts t = RowTexts(row);
    EXPECT_EQ(t.Size, "");
    EXPECT_EQ(t.Optimized, m.Error);
  }
}

TEST_F(FileListDisk, UnreadableFileRaises) {
  TMemoryStream out;
  EXPECT_THROW(OptimizeFile((dir_ / "missing.gif").string(), out, TConversionSettings{}), EStreamError);
}

}  // namespace

namespace {

TEST(FileListSave, FolderTakes) {
  const std::string dir = std::filesystem::temp_directory_path() / ("ombrin_takes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/file") << "x";
  struct Case {
    std::string folder;
    int64_t bytes;
    bool takes;
  } cases[] = {
      {dir, 0, true},
      {dir + "/", 1 << 20, true},
      {dir + "/missing", 0, false},  // gone
      {dir + "/file", 0, false},     // no folder
      {"/proc", 0, false},           // takes no file, even from the superuser
      {dir, std::numeric_limits<int64_t>::max(), false},  // no room
      {"", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderTakes(c.folder, c.bytes), c.takes) << c.folder << " " << c.bytes;
  // The probe leaves nothing behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST(FileListSave, OrderPutsRowsOntoAnotherTickedFileLast) {
  struct Case {
    const char* name;
    std::vector<TSaveRow> rows;
    std::vector<size_t> order;
  } cases[] = {
      {"apart", {{"/p/a.bmp", "/p/a.gif", true}, {"/p/b.jpg", "/p/b.gif", true}}, {0, 1}},
      // b.bmp's GIF is a.gif, a ticked row of its own: a.gif is saved before it is replaced.
      {"onto a ticked row", {{"/p/b.bmp", "/p/a.gif", true}, {"/p/a.gif", "/p/a.gif", true}}, {1, 0}},
      // An unticked row is not saved; writing over it is asked about, not postponed.
      {"onto an unticked row", {{"/p/b.bmp", "/p/a.gif", true}, {"/p/a.gif", "/p/a.gif", false}}, {0, 1}},
      {"a GIF onto itself", {{"/p/a.gif", "/p/a.gif", true}}, {0}},
      // Rows put last keep their order; an unticked row is walked too, and put last like a ticked
      // one (a tick may come while the batch runs).
      {"two put last",
       {{"/p/c.bmp", "/p/a.gif", true}, {"/p/a.gif", "/p/a.gif", true}, {"/p/d.bmp", "/p/e.gif", false},
        {"/p/b.jpg", "/p/e.gif", true}, {"/p/e.gif", "/p/e.gif", true}},
       {1, 4, 0, 2, 3}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveOrder(c.rows), c.order) << c.name;
}

TEST(FileListSave, OverwriteQuestion) {
  const std::string exists = "There is already a file called\r\n\r\n /o/a.gif\r\n\r\nOverwrite it?";
  const std::string justSaved =
      "The file\r\n\r\n /o/a.gif\r\n\r\nwas just saved from\r\n\r\n /p/a.bmp\r\n\r\nOverwrite it with the GIF of\r\n\r\n /q/a.jpg?";
  const std::string listed =
      "The file\r\n\r\n /o/a.gif\r\n\r\nis listed and not saved yet.\r\n\r\nOverwrite it with the GIF of\r\n\r\n /q/a.jpg?";
  struct Case {
    const char* name;
    bool all, exists, savedFromOther, savedFromSelf;
    const char* owner;
    bool ownerSaved;
    const std::string& question;
  };
  const std::string none;
  const Case cases[] = {
      {"new file", false, false, false, false, "", false, none},
      {"file there", false, true, false, false, "", false, exists},
      {"file there after All", true, true, false, false, "", false, none},
      // Another row's GIF went there in this batch: asked, even after All.
      {"just saved from another row", true, true, true, false, "", false, justSaved},
      // The same row saved again (No, then the same name in the save dialog) is an old file.
      {"saved from this row", false, true, false, true, "", false, exists},
      {"a listed file not saved yet", true, true, false, false, "/o/a.gif", false, listed},
      {"a listed file already saved", true, true, false, false, "/o/a.gif", true, none},
  };
  for (const Case& c : cases) {
    TSaveBatch batch;
    batch.OverwriteAll = c.all;
    if (c.savedFromOther) batch.NoteWritten("/o/a.gif", "/p/a.bmp");
    if (c.savedFromSelf) batch.NoteWritten("/o/a.gif", "/q/a.jpg");
    if (c.ownerSaved) batch.NoteWritten("/o/x.gif", c.owner);
    EXPECT_EQ(batch.OverwriteQuestion("/o/a.gif", "/o/a.gif", "/q/a.jpg", c.owner, c.exists), c.question) << c.name;
  }
}

}  // namespace
