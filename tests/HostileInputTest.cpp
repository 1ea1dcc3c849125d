// Hostile pictures: files of a few bytes that declare huge pictures or ask for much work are
// refused within the budget or loaded, and what a decoder filled in is reported.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/MetafilePlayer.h"
#include "codecs/Raster.h"
#include "gif/GIFImage.h"
#include "gif/PixelBudget.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "runtime/Classes.h"
#include "runtime/WorkBudget.h"
#include "tests/GIFTestUtil.h"
#include "tests/ErrorOf.h"
#include "tests/HostileFiles.h"
#include "tests/PictureTestUtil.h"

namespace {
using hostile::Bytes;

using picturetest::Load;

// The problems an import reports, and its failure message ("" when it loads).
struct Imported {
  std::vector<std::string> problems;
  std::string error;
  int width = 0, height = 0;
};
Imported Import(TGraphic& picture) {
  Imported out;
  TGIFImage image;
  image.OnProblem = giftest::ProblemsInto(out.problems);
  try {
    image.Assign(&picture);
    if (image.Frames().Count() > 0) out.width = image.Frames().FrameAt(0)->Width(), out.height = image.Frames().FrameAt(0)->Height();
  } catch (const Exception& e) {
    out.error = e.what();
  }
  return out;
}

bool Contains(const std::vector<std::string>& all, const std::string& part) {
  for (const auto& s : all)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// The colours in the middle of the two 8 x 8 halves of a 16 x 8 WMF, drawn into a bitmap.
std::pair<TColor, TColor> HalvesOf(hostile::WMFWriter& w) {
  TMetafile m;
  Load(m, w.File(16, 8));
  TBitmap b;
  b.Assign(&m);
  return {b.Canvas()->Pixels(3, 3), b.Canvas()->Pixels(11, 3)};
}
}  // namespace

TEST(HostileInput, JPEGWhoseScanCoversASliverIsRefusedAndACutSmallOneLoadsWithItsProblems) {
  // 16384 x 16384 declared, 64 x 48 of data: refused while decoding, before the rest is filled.
  TJPEGImage huge;
  EXPECT_EQ(ErrorOf([&] { Load(huge, hostile::JPEGDeclaring(64, 48, 16384, 16384)); }),
            "Picture too large to convert (16384 x 16384 pixels)");
  EXPECT_TRUE(huge.Empty());
  // A small picture cut short is shown as far as it goes, as viewers do, and says so.
  TJPEGImage cut;
  Load(cut, hostile::JPEGDeclaring(64, 48, 128, 96));
  ASSERT_EQ(cut.Width(), 128);
  ASSERT_FALSE(cut.LoadWarnings().empty());
  // The decoded part is the gradient; the rest is the library's grey fill.
  const uint8_t* top = static_cast<const TBitmap*>(cut.Bitmap())->ScanLine(0);
  EXPECT_NEAR(top[3 * 40 + 2], 160, 12);  // red = 4x at x = 40
  const uint8_t* bottom = static_cast<const TBitmap*>(cut.Bitmap())->ScanLine(90);
  EXPECT_NEAR(bottom[3 * 100], 128, 2);
  const Imported imported = Import(cut);
  EXPECT_EQ(imported.error, "");
  EXPECT_EQ(imported.width, 128);
  EXPECT_TRUE(Contains(imported.problems, "Corrupt JPEG data: premature end of data segment")) << imported.problems.size();
  // The same inside a bitmap file: the bitmap carries the warnings to the import.
  TBitmap bmp;
  Load(bmp, hostile::BMPEmbedding(128, 96, 4, hostile::JPEGDeclaring(64, 48, 128, 96)));
  EXPECT_TRUE(Contains(Import(bmp).problems, "Corrupt JPEG data: premature end of data segment"));
  // A whole file has nothing to report.
  TJPEGImage whole;
  Load(whole, hostile::JPEGDeclaring(64, 48, 64, 48));
  EXPECT_TRUE(Import(whole).problems.empty());
}

TEST(HostileInput, PicturesBeyondTheBudgetAreRefusedBeforeTheirMemoryIsTaken) {
  giftest::DefaultBudget budget(1 << 20);
  struct Case {
    const char* name;
    Bytes file;
    std::function<std::unique_ptr<TGraphic>()> make;
  } cases[] = {
      // The decoders refuse what the budget can't hold...
      {"bmp rle24", hostile::BMPOS2RLE24(1024, 1024), [] { return std::make_unique<TBitmap>(); }},
      {"bmp with png", hostile::BMPEmbedding(1024, 1024, 5, hostile::PNGDeclaring(1024, 1024, 2)),
       [] { return std::make_unique<TBitmap>(); }},
      {"jpeg", hostile::JPEGDeclaring(64, 48, 1024, 1024), [] { return std::make_unique<TJPEGImage>(); }},
      // ...and the import what it could not convert within it (a drawing, its reduction, the
      // frame and the mask).
      {"wmf", hostile::WMFDeclaring(1024, 1024), [] { return std::make_unique<TMetafile>(); }},
      {"emf", hostile::EMFFile(1024, 1024, hostile::EMFRectangle(0, 0, 16, 16)), [] { return std::make_unique<TMetafile>(); }},
  };
  for (auto& c : cases) {
    std::unique_ptr<TGraphic> g = c.make();
    std::string error = ErrorOf([&] { Load(*g, c.file); });
    if (error.empty()) error = Import(*g).error;
    EXPECT_EQ(error, "Picture too large to convert (1024 x 1024 pixels)") << c.name;
  }
  // Within the budget the same pictures convert.
  TMetafile small;
  Load(small, hostile::WMFDeclaring(128, 128));
  EXPECT_EQ(Import(small).error, "");
  TBitmap bmp;
  Load(bmp, hostile::BMPOS2RLE24(128, 128));
  EXPECT_EQ(Import(bmp).error, "");
}

TEST(HostileInput, BitmapsWhoseDataCannotFillALargePictureAreRefused) {
  // Run-length streams that write less than a 64th of a large picture, and PNG streams too
  // short to inflate into its rows, are refused before the picture's memory is taken.
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"png 4096 x 4096 with 2 rows of data", hostile::BMPEmbedding(64, 64, 5, hostile::PNGDeclaring(4096, 4096, 2)),
       "Picture too large to convert (4096 x 4096 pixels)"},
      {"png cut after 2 of 64 rows", hostile::BMPEmbedding(64, 64, 5, hostile::PNGDeclaring(64, 64, 2)),
       "Invalid PNG image: Not enough image data"},
      {"png whole", hostile::BMPEmbedding(64, 64, 5, hostile::PNGDeclaring(64, 64, 64)), ""},
      {"8192 x 4096 ending at once", hostile::BMPOS2RLE24(8192, 4096), "Picture too large to convert (8192 x 4096 pixels)"},
      {"small, ending at once", hostile::BMPOS2RLE24(128, 128), ""},
      {"4096 x 4097, a run of 255 per row", hostile::BMPOS2RLE24(4096, 4097, hostile::RLE24Runs(4097, 255)), ""},
      {"4096 x 4097, a run of 15 per row", hostile::BMPOS2RLE24(4096, 4097, hostile::RLE24Runs(4097, 15)),
       "Picture too large to convert (4096 x 4097 pixels)"},
  };
  for (auto& c : cases) {
    TBitmap bmp;
    EXPECT_EQ(ErrorOf([&] { Load(bmp, c.file); }), c.error) << c.name;
    if (*c.error == 0 && bmp.Width() == 4096) {
      // The bottom row comes first: red from its left edge, black past the run.
      EXPECT_EQ(bmp.Canvas()->Pixels(0, 4096), TColor(0x0000FF));
      EXPECT_EQ(bmp.Canvas()->Pixels(254, 4096), TColor(0x0000FF));
      EXPECT_EQ(bmp.Canvas()->Pixels(255, 4096), clBlack);
    }
  }
}

TEST(HostileInput, MetafileMaskComesFromOnePlaybackPerBackground) {
  // A 32 x 32 picture with a 16 x 16 filled square: opaque there, transparent elsewhere.
  TMetafile m;
  Load(m, hostile::WMFDeclaring(32, 32));
  TBitmap picture, mask;
  m.DrawWithMask(picture, mask);
  ASSERT_EQ(picture.Width(), 32);
  ASSERT_EQ(mask.PixelFormat(), pf1bit);
  auto bit = [&](int x, int y) { return (static_cast<const TBitmap&>(mask).ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; };
  EXPECT_EQ(bit(4, 4), 0);
  EXPECT_EQ(bit(20, 20), 1);
  EXPECT_EQ(bit(31, 0), 1);
  // Drawn on white: white under the square (the default brush), white around it.
  EXPECT_EQ(picture.Canvas()->Pixels(20, 20), clWhite);
  TGIFImage image;
  image.Assign(&m);
  const TGIFSubImage* frame = image.Frames().FrameAt(0);
  ASSERT_NE(frame->ControlExt(), nullptr);
  const int transparent = frame->ControlExt()->GetTransparentIndex();
  EXPECT_NE(frame->Pixels()[4 * 32 + 4], transparent);
  EXPECT_EQ(frame->Pixels()[20 * 32 + 20], transparent);
}

TEST(HostileInput, WMFObjectsTakeTheLowestFreeSlot) {
  hostile::WMFWriter w;
  w.objects = 3;
  w.CreateBrush(0x0000FF);    // red in slot 0
  w.CreateBrush(0x00FF00);    // green in slot 1
  w.Record(0x01F0, {0});      // delete slot 0
  w.CreateBrush(0xFF0000);    // blue takes slot 0 again
  w.Record(0x012D, {0});      // select slot 0
  w.Record(0x012D, {5 + 0});  // a slot that was never made: nothing
  w.Rectangle(0, 0, 8, 8);
  w.Record(0x012D, {1});
  w.Rectangle(8, 0, 16, 8);
  EXPECT_EQ(HalvesOf(w), std::make_pair(TColor(0xFF0000), TColor(0x00FF00)));
}

TEST(HostileInput, SavedDeviceContextsShareTheirPalette) {
  // Colours by palette index come from the palette selected when they are made, also after a
  // state is saved, another palette selected and the state restored.
  hostile::WMFWriter w;
  w.objects = 3;
  Bytes red = hostile::WMFPalette(2), blue = hostile::WMFPalette(2);
  red[4 + 4] = 255, red[4 + 6] = 0;     // entry 1: red 255, blue 0
  blue[4 + 4] = 0, blue[4 + 6] = 255;   // entry 1: blue 255
  w.RecordWith(0x00F7, {}, red);        // slot 0
  w.RecordWith(0x00F7, {}, blue);       // slot 1
  w.Record(0x0234, {0});                // select red
  w.Record(0x001E, {});                 // save
  w.Record(0x0234, {1});                // select blue
  w.CreateBrush(0x01000001);            // slot 2: entry 1 of blue
  w.Record(0x012D, {2});
  w.Rectangle(0, 0, 8, 8);
  w.Record(0x0127, {0xFFFF});           // restore: red again
  w.Record(0x01F0, {2});                // free slot 2, then make the brush there
  w.CreateBrush(0x01000001);            // entry 1 of red
  w.Record(0x012D, {2});
  w.Rectangle(8, 0, 16, 8);
  // Blue on the left, red on the right (0x00BBGGRR).
  EXPECT_EQ(HalvesOf(w), std::make_pair(TColor(0xFF0000), TColor(0x0000FF)));
}

TEST(HostileInput, MetafileDrawingHasAWorkBudget) {
  // Full-picture rectangles on 1024 x 1024, against a budget of 5 of them (1024^2 pixels
  // each): the playback stops with a clear message past it, on the record that crosses it.
  struct Case {
    int rectangles;
    bool draws;
  } cases[] = {{4, true}, {6, false}, {100, false}};
  for (const auto& c : cases) {
    const Bytes file = hostile::WMFManyRectangles(1024, c.rectangles);
    const TMetafileHeaderInfo info = ReadMetafileHeader(file.data(), file.size());
    TRasterBuffer buf;
    buf.Resize(1024, 1024, 0);
    TRasterWork work(std::make_shared<TWorkBudget>(5 * 1024 * 1024));
    const std::string error = ErrorOf([&] { PlayMetafile(file.data(), file.size(), info, buf, 0, 0, 1024, 1024, &work); });
    EXPECT_EQ(error, c.draws ? "" : "Metafile too complex to draw") << c.rectangles;
  }
  // The default budget draws real pictures: 50 layers over a 2000 x 2000 picture.
  hostile::WMFWriter w;
  for (int i = 0; i < 50; ++i) w.Rectangle(i * 10, i * 10, 2000 - i * 10, 2000 - i * 10);
  TMetafile m;
  Load(m, w.File(2000, 2000));
  TBitmap picture, mask;
  EXPECT_EQ(ErrorOf([&] { m.DrawWithMask(picture, mask); }), "");
  // 2000 edges each crossing all 256 rows: well within it.
  TMetafile polygon;
  Load(polygon, hostile::EMFFile(256, 256, hostile::EMFZigzagPolygon(256, 2000)));
  EXPECT_EQ(ErrorOf([&] { polygon.DrawWithMask(picture, mask); }), "");
}

TEST(HostileInput, APolygonBeyondTheWorkBudgetIsRefusedBeforeAnyRowIsFilled) {
  // 20000 edges each crossing all 1000 rows: 2e7 edge rows against a budget of 1e7.
  std::vector<TPointF> zigzag;
  for (int i = 0; i < 20000; ++i) zigzag.push_back({i / 20.0, i % 2 ? 999.5 : 0.0});
  TRasterBuffer buf;
  buf.Resize(1000, 1000, 0);
  TRasterWork work(std::make_shared<TWorkBudget>(10'000'000));
  TRasterBrush brush;
  EXPECT_THROW(TRasterizer(buf, &work).FillPolygons({zigzag}, false, brush), EWorkLimit);
  EXPECT_EQ(std::count(buf.Touched.begin(), buf.Touched.end(), 1), 0);
  TRasterWork whole;
  TRasterizer(buf, &whole).FillPolygons({zigzag}, false, brush);
  EXPECT_GT(std::count(buf.Touched.begin(), buf.Touched.end(), 1), 100000);
}

TEST(HostileInput, MetafileWorkIsChargedByWhatEachPixelCostsBeforeItIsDone) {
  // The same 512 x 512 area drawn several ways against one budget: plain fills fit, pattern
  // fills, stretched bitmaps and very thick pens cost more a pixel and are refused; a blit and
  // a thick line are refused before any pixel is touched.
  struct Case {
    const char* name;
    Bytes file;
    bool draws;
    bool touchedWhenRefused;
  } cases[] = {
      {"two solid rectangles", hostile::WMFManyRectangles(512, 2), true, false},
      {"a thin zigzag of 100 points", hostile::EMFThickPolyline(512, 100, 1), true, false},
      {"two pattern-brush rectangles", hostile::WMFPatternFills(512, 2), false, true},
      {"two one-pixel bitmaps stretched over it", hostile::WMFStretchDIBs(512, 2), false, false},
      {"the zigzag with a pen wider than the picture", hostile::EMFThickPolyline(512, 100, 1000000), false, false},
  };
  for (const Case& c : cases) {
    const TMetafileHeaderInfo info = ReadMetafileHeader(c.file.data(), c.file.size());
    TRasterBuffer buf;
    buf.Resize(512, 512, 0);
    TRasterWork work(std::make_shared<TWorkBudget>(1'500'000));
    const std::string error = ErrorOf([&] { PlayMetafile(c.file.data(), c.file.size(), info, buf, 0, 0, 512, 512, &work); });
    const auto touched = std::count(buf.Touched.begin(), buf.Touched.end(), 1);
    if (c.draws) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_GT(touched, 1000) << c.name;
    } else {
      EXPECT_EQ(error, "Metafile too complex to draw") << c.name;
      EXPECT_EQ(touched > 0, c.touchedWhenRefused) << c.name;
    }
  }
}

TEST(HostileInput, ProgressiveJPEGScansAreChargedAndCapped) {
  // Each scan passes over every block of the declared 2048 x 2048 picture: three fit the
  // budget, a hundred do not, and the refusal comes before the hundredth is read.
  TWorkScope operation(std::make_shared<TWorkBudget>(50'000'000));
  const Bytes three = hostile::JPEGManyScans(2048, 2048, 3), hundred = hostile::JPEGManyScans(2048, 2048, 100);
  TJPEGImage few;
  Load(few, three);
  ASSERT_EQ(few.Width(), 2048);
  // The data are the four blocks of a 16 x 16 gradient 16x + y, now the first four blocks of
  // the top block row (the second is its x 8..15, y 0..7); past them every coefficient is 0,
  // the library's mid grey.
  const TBitmap* bitmap = static_cast<const TBitmap*>(few.Bitmap());
  EXPECT_NEAR(bitmap->ScanLine(4)[3 * 12], 16 * 12 + 4, 30);
  EXPECT_NEAR(bitmap->ScanLine(1000)[3 * 1000], 128, 2);
  TJPEGImage many;
  EXPECT_EQ(ErrorOf([&] { Load(many, hundred); }), "JPEG image too complex to decode");
  EXPECT_TRUE(many.Empty());
  // Past 500 scans a file is refused whatever their size.
  TWorkScope fresh(std::make_shared<TWorkBudget>());
  TJPEGImage capped;
  EXPECT_EQ(ErrorOf([&] { Load(capped, hostile::JPEGManyScans(16, 16, 501)); }),
            "JPEG error: JPEG file has too many scans");
  TJPEGImage within;
  Load(within, hostile::JPEGManyScans(16, 16, 499));
  EXPECT_EQ(within.Width(), 16);
}

TEST(HostileInput, CountedPolygonRowsFillWhatSortedOnesDo) {
  // The same zigzag star on a narrow buffer (crossings counted per pixel) and on a wide one
  // (sorted): the shared columns must match, for both fill rules.
  std::vector<TPointF> poly;
  for (int i = 0; i < 300; ++i) poly.push_back({5 + 90.0 * i / 300 + (i % 3) * 0.37, i % 2 ? 95.3 : 2.6});
  poly.push_back({50, 140});
  for (bool winding : {false, true}) {
    TRasterBuffer narrow, wide;
    narrow.Resize(100, 150, 0);
    wide.Resize(4000, 150, 0);
    TRasterBrush brush;
    brush.Color = 0xFFFFFF;
    TRasterizer(narrow).FillPolygons({poly}, winding, brush);
    TRasterizer(wide).FillPolygons({poly}, winding, brush);
    int drawn = 0, differ = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 100; ++x) {
        drawn += narrow.Touched[size_t(y) * 100 + x];
        differ += narrow.Touched[size_t(y) * 100 + x] != wide.Touched[size_t(y) * 4000 + x];
      }
    EXPECT_GT(drawn, 1000) << winding;
    EXPECT_EQ(differ, 0) << winding;
  }
}

TEST(HostileInput, IconEntriesSharingAFailingImageFailOnce) {
  // 50 entries, one 512 x 512 PNG whose compressed rows are damaged half-way: the chosen
  // entry's failure is the file's.
  TIcon icon;
  const std::string error = ErrorOf([&] { Load(icon, hostile::ICOSameImage(50, hostile::DamagedPNG(512))); });
  EXPECT_NE(error.find("Invalid PNG image"), std::string::npos) << error;
  EXPECT_TRUE(icon.Empty());
}

namespace {
// Runs f in a child process with a file-size limit of limitBytes; its exit status.
int InChildWithSizeLimit(rlim_t limitBytes, bool ignoreSizeSignal, const std::function<int()>& f) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ignoreSizeSignal) std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limitBytes, limitBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}
}  // namespace

class HostileWrite : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { WriteThroughUnnamedFiles = GetParam(); }
  void TearDown() override { WriteThroughUnnamedFiles = true; }
};
INSTANTIATE_TEST_SUITE_P(Temporaries, HostileWrite, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(HostileWrite, AFailedWriteNamesTheFileAndTheReasonAndLeavesNothing) {
  char tmpl[] = "/tmp/ombrin-write.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, target = dir + "/out.gif";
  const std::vector<uint8_t> bytes(256 * 1024, 7);
  // Past the size limit with the signal ignored: the write fails with the system's reason.
  const int status = InChildWithSizeLimit(64 * 1024, true, [&] {
    try {
      WriteFileAtomic(target, bytes.data(), bytes.size());
    } catch (const EWriteError& e) {
      return std::string(e.what()) == "Cannot write file \"" + target + "\". File too large" ? 0 : 2;
    }
    return 3;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(FilesIn(dir).empty());
  // The signal ends the program half-way: no partial file is left beside the target.
  const int killed = InChildWithSizeLimit(64 * 1024, false, [&] {
    WriteFileAtomic(target, bytes.data(), bytes.size());
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGXFSZ) << killed;
  EXPECT_TRUE(FilesIn(dir).empty());
  // And a good write lands whole, replacing what was there.
  WriteFileAtomic(target, bytes.data(), 10);
  WriteFileAtomic(target, bytes.data(), bytes.size());
  EXPECT_EQ(ReadWholeFile(target), bytes);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.gif"});
  std::remove(target.c_str());
  rmdir(dir.c_str());
}

TEST_P(HostileWrite, ALinkIsWrittenThroughAndAnyNameTheFileSystemTakesIsWritten) {
  char tmpl[] = "/tmp/ombrin-write.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, sub = dir + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::vector<uint8_t> old(5, 1), bytes(3000, 9);
  WriteFileAtomic(sub + "/real.gif", old.data(), old.size());
  // A link to a file, and one to a file not there yet: each stays a link, its target written.
  ASSERT_EQ(symlink("sub/real.gif", (dir + "/link.gif").c_str()), 0);
  ASSERT_EQ(symlink((sub + "/new.gif").c_str(), (dir + "/dangling.gif").c_str()), 0);
  for (const char* name : {"/link.gif", "/dangling.gif"}) {
    WriteFileAtomic(dir + name, bytes.data(), bytes.size());
    struct stat st {};
    ASSERT_EQ(lstat((dir + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_EQ(ReadWholeFile(sub + "/real.gif"), bytes);
  EXPECT_EQ(ReadWholeFile(sub + "/new.gif"), bytes);
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(FilesIn(dir)), (std::vector<std::string>{"dangling.gif", "link.gif", "sub"}));
  EXPECT_EQ(sorted(FilesIn(sub)), (std::vector<std::string>{"new.gif", "real.gif"}));
  // The longest name the file system takes, made and then replaced: the temporary file's own
  // name does not grow with it.
  const std::string longest = dir + "/" + std::string(251, 'n') + ".gif";
  WriteFileAtomic(longest, old.data(), old.size());
  WriteFileAtomic(longest, bytes.data(), bytes.size());
  EXPECT_EQ(ReadWholeFile(longest), bytes);
  EXPECT_EQ(FilesIn(dir).size(), 4u);
  std::filesystem::remove_all(dir);
}

