#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "appcore/FileList.h"
#include "appcore/ReducedGIF.h"
#include "graphics/Bitmap.h"
#include "tests/CorpusUtil.h"
#include "tests/app/ColourTestUtil.h"

using namespace colourtest;

namespace {

TEST(ReducedGIF, SavingRoundsHalvesAwayFromZero) {
  struct Case {
    int64_t Source, Encoded, Percent;
  };
  const Case cases[] = {
      {1000, 750, 25},  {1000, 1005, -1}, {1000, 995, 1},    {1000, 1000, 0},  {3, 2, 33},
      {3, 1, 67},       {200, 1, 100},    {1000, 2000, -100}, {0, 10, 0},
      {5'000'000'000, 2'500'000'000, 50},  // beyond 32 bits
  };
  // The window shows the percentage of the main window's list, rounded the same way.
  for (const Case& c : cases) EXPECT_EQ(SavingPercent(c.Source, c.Encoded), c.Percent) << c.Source << " " << c.Encoded;
}

TEST(ReducedGIF, DepthSelectsTheColourCount) {
  const int expected[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {7, 4}, {8, 5}, {9, 5}};
  for (const auto& e : expected) EXPECT_EQ(ColorCountItemOfBits(e[0]), e[1]) << e[0];
  EXPECT_EQ(ColorBitsOfItem(0), 3);
  EXPECT_EQ(ColorBitsOfItem(5), 8);
}

// Every palette kind keeps the animation's frames, timing, positions, loop count and exactly
// its transparent pixels (frame 1's key colour is also an opaque colour of that frame).
TEST(ReducedGIF, AnimationKeepsTimingPositionsAndTransparency) {
  auto source = LoadGIF(TransparentAnimation(3));
  ASSERT_EQ(source->Frames().Count(), 3);
  const uint16_t delays[] = {10, 20, 30};
  const TFrameDisposal disposals[] = {fdKeep, fdRestoreBackground, fdRestorePrevious};
  for (const TPaletteItem& item : PaletteItems) {
    for (TDitherKind dither : {dkNearest, dkFloydSteinberg}) {
      SCOPED_TRACE(testing::Message() << item.Text << " dither " << int(dither));
      auto reduced = BuildReducedGIF(*source, {item.Kind, dither, 3});
      ASSERT_EQ(reduced->Frames().Count(), 3);
      EXPECT_EQ(LoopCountOf(*reduced->Frames().FrameAt(0)), 3);
      EXPECT_EQ(reduced->GetWidth(), 8);
      EXPECT_EQ(reduced->GetHeight(), 6);
      for (int i = 0; i < 3; ++i) {
        const TGIFSubImage& src = *source->Frames().FrameAt(i);
        const TGIFSubImage& dst = *reduced->Frames().FrameAt(i);
        ASSERT_NE(dst.ControlExt(), nullptr) << i;
        EXPECT_EQ(dst.ControlExt()->GetDelayTime(), delays[i]);
        EXPECT_EQ(dst.ControlExt()->GetDisposalMethod(), disposals[i]);
        EXPECT_EQ(dst.Left(), src.Left());
        EXPECT_EQ(dst.Top(), src.Top());
        EXPECT_EQ(dst.Width(), src.Width());
        EXPECT_EQ(dst.Height(), src.Height());
        EXPECT_EQ(TransparentPixels(dst), TransparentPixels(src)) << "frame " << i;
        EXPECT_EQ(dst.HasTransparency(), src.HasTransparency());
      }
    }
  }
}

// The reduced GIF survives its own encoding with the same transparency and timing.
TEST(ReducedGIF, EncodingKeepsTheFrames) {
  auto source = LoadGIF(TransparentAnimation(3));
  auto reduced = BuildReducedGIF(*source, {pkWeb216, dkFloydSteinberg, 8});
  TMemoryStream out;
  const int64_t size = EncodeReducedGIF(*reduced, out);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size, out.Size());
  out.SetPosition(0);
  TGIFImage back;
  back.LoadFromStream(out);
  ASSERT_EQ(back.Frames().Count(), 3);
  EXPECT_EQ(LoopCountOf(*back.Frames().FrameAt(0)), 3);
  EXPECT_EQ(back.Frames().FrameAt(2)->ControlExt()->GetDelayTime(), 30);
  TGIFImage empty;
  EXPECT_EQ(EncodeReducedGIF(empty, out), 0);
}

// The loop extension goes with the source: none (plays once), 0 (forever) or a count, also
// in the saved file.
TEST(ReducedGIF, LoopExtensionOnlyWhereTheSourceHasOne) {
  for (int loops : {-1, 0, 3}) {
    SCOPED_TRACE(loops);
    auto source = LoadGIF(TransparentAnimation(loops));
    auto reduced = BuildReducedGIF(*source, {pkOptimized, dkNearest, 8});
    EXPECT_EQ(LoopCountOf(*reduced->Frames().FrameAt(0)), loops);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(LoopCountOf(*reduced->Frames().FrameAt(i)), -1);
    TMemoryStream out;
    ASSERT_GT(EncodeReducedGIF(*reduced, out), 0);
    out.SetPosition(0);
    TGIFImage saved;
    saved.LoadFromStream(out);
    EXPECT_EQ(LoopCountOf(*saved.Frames().FrameAt(0)), loops);
  }
}

// The reduced GIF keeps the source's logical screen: four 10 x 10 frames at (0, 0) on a 20 x 20
// screen stay on a 20 x 20 screen, also in the saved file; a frame off the screen still grows it.
TEST(ReducedGIF, KeepsTheSourcesLogicalScreen) {
  const struct {
    uint16_t screenW, screenH, left, top;
    int wantW, wantH;
  } cases[] = {{20, 20, 0, 0, 20, 20}, {80, 70, 3, 4, 80, 70}, {12, 10, 5, 5, 15, 15}};
  for (const auto& c : cases) {
    giftest::Gif g = giftest::Screen(c.screenW, c.screenH, {});
    for (int k = 0; k < 4; ++k) {
      giftest::Bytes pixels;
      for (int i = 0; i < 100; ++i) pixels.push_back(static_cast<uint8_t>((i + k) % 4));
      giftest::Frame f = giftest::FrameOf(c.left, c.top, 10, 10, pixels);
      f.LocalTable = Rgb({255, 0, 0, 0, 0, 255, 0, 200, 0, 255, 255, 255});
      f.Extensions = giftest::GraphicControl(1 << 2, 10, 0);
      g.Frames.push_back(f);
    }
    auto source = LoadGIF(giftest::Build(g));
    SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH);
    auto reduced = BuildReducedGIF(*source, {pkOptimized, dkNearest, 8});
    EXPECT_EQ(reduced->GetWidth(), c.wantW);
    EXPECT_EQ(reduced->GetHeight(), c.wantH);
    TMemoryStream out;
    ASSERT_GT(EncodeReducedGIF(*reduced, out), 0);
    out.SetPosition(0);
    TGIFImage saved;
    saved.LoadFromStream(out);
    EXPECT_EQ(saved.GetWidth(), c.wantW);
    EXPECT_EQ(saved.GetHeight(), c.wantH);
  }
}

// An icon or metafile is transparent in its reduced GIF exactly where the main window's GIF of
// it is, before and after encoding (drawn on white alone, its holes came out opaque white).
TEST(ReducedGIF, PicturesKeepTheirTransparency) {
  struct Case {
    std::string what, extension;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"icon", "ico", IconWithHoles(16, 12, [](int x, int y) { return (x - 8) * (x - 8) + (y - 6) * (y - 6) > 30; })},
      {"wmf", "wmf", WMFRectangle(30, 20, 4, 3, 22, 15)},
  };
  // Real ones from the corpus, when it is there.
  for (const char* kind : {"ico", "wmf", "emf"}) {
    const std::string root = corpus::Root() + "/import/" + kind;
    if (!std::filesystem::exists(root)) continue;
    int taken = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == std::string(".") + kind && e.file_size() < 60000 &&
          e.path().string().find("malformed") == std::string::npos && taken < 3) {
        std::ifstream in(e.path(), std::ios::binary);
        cases.push_back({e.path().filename().string(), kind, Bytes(std::istreambuf_iterator<char>(in), {})});
        ++taken;
      }
  }
  int transparentCases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TGraphic> picture;
    try {
      picture = LoadPicture(c.extension, c.bytes);
    } catch (const Exception&) {
      continue;  // a corpus file our readers refuse has no GIF either
    }
    ASSERT_NE(picture, nullptr);
    TGIFImage main;
    try {
      main.Assign(picture.get());
    } catch (const Exception& e) {
      // Too large to convert: the window refuses it alike.
      EXPECT_THROW(BuildReducedGIF(*picture, {pkOptimized, dkNearest, 8}), Exception) << e.Message;
      continue;
    }
    auto reduced = BuildReducedGIF(*picture, {pkOptimized, dkNearest, 8});
    ASSERT_EQ(main.Frames().Count(), 1);
    ASSERT_EQ(reduced->Frames().Count(), 1);
    EXPECT_EQ(reduced->GetWidth(), picture->GetWidth());
    EXPECT_EQ(reduced->GetHeight(), picture->GetHeight());
    const std::vector<bool> want = TransparentPixels(*main.Frames().FrameAt(0));
    EXPECT_EQ(TransparentPixels(*reduced->Frames().FrameAt(0)), want);
    if (std::count(want.begin(), want.end(), true) > 0) ++transparentCases;
    // Saved, the two crop alike and keep the same holes.
    TMemoryStream a, b;
    ASSERT_GT(EncodeReducedGIF(main, a), 0);
    ASSERT_GT(EncodeReducedGIF(*reduced, b), 0);
    a.SetPosition(0);
    b.SetPosition(0);
    TGIFImage savedMain, savedReduced;
    savedMain.LoadFromStream(a);
    savedReduced.LoadFromStream(b);
    const TGIFSubImage &m = *savedMain.Frames().FrameAt(0), &r = *savedReduced.Frames().FrameAt(0);
    EXPECT_EQ(std::vector<int>({r.Left(), r.Top(), r.Width(), r.Height()}), std::vector<int>({m.Left(), m.Top(), m.Width(), m.Height()}));
    EXPECT_EQ(TransparentPixels(r), TransparentPixels(m));
  }
  EXPECT_GE(transparentCases, 2);
}

// A reduced frame whose 256 colours are all used by opaque pixels: one colour is merged into
// its nearest neighbour to free an index, and no opaque pixel becomes transparent.
TEST(ReducedGIF, FullTableStillCarriesTheTransparency) {
  TGIFImage holder;
  auto* src = new TGIFSubImage(&holder);
  src->Reposition(0, 0, 16, 17);
  for (int i = 0; i < 16 * 17; ++i) src->Pixels()[i] = i < 256 ? 0 : 1;
  src->LocalTable().AppendColor(clBlack);
  src->LocalTable().AppendColor(clWhite);
  auto* gce = new TGIFGraphicControlExtension(src);
  src->ExtensionBlocks().Add(gce);
  gce->SetTransparentFlag(true);
  gce->SetTransparentIndex(1);
  holder.AddFrame(src);

  std::vector<TPaletteEntry> colors(256);
  for (int i = 0; i < 256; ++i) colors[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2 * 2), 0};
  TBitmap reduced;
  reduced.NewImage(pf8bit, 16, 17, colors.data(), 256);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 16; ++x) reduced.ScanLine(y)[x] = static_cast<uint8_t>(y < 16 ? y * 16 + x : 7);

  TGIFImage target;
  TFrameCarry carry;
  carry.TransparentSource = src;
  carry.TransparentColor = clWhite;
  AppendFrame(target, reduced, carry);
  TGIFSubImage& frame = *target.Frames().FrameAt(0);
  const std::vector<bool> holes = TransparentPixels(frame);
  int moved = 0;
  for (int i = 0; i < 16 * 17; ++i) {
    EXPECT_EQ(holes[i], i >= 256) << i;
    if (i >= 256) continue;
    const TGIFColor got = frame.LocalTable().Entry(frame.Pixels()[i]);
    const TPaletteEntry& want = colors[i];
    if (got.Red != want.peRed || got.Green != want.peGreen || got.Blue != want.peBlue) ++moved;
  }
  EXPECT_EQ(moved, 1);  // only the merged colour's one pixel changed
  EXPECT_EQ(frame.ControlExt()->TransparentColor(), clWhite);
}

TEST(ReducedGIF, OtherPicturesBecomeOneFrame) {
  TBitmap bitmap;
  FillGradient(bitmap, 5, 4, 40, 60, 128);
  auto reduced = BuildReducedGIF(bitmap, {pkMonochrome, dkNearest, 8});
  ASSERT_EQ(reduced->Frames().Count(), 1);
  EXPECT_EQ(reduced->GetWidth(), 5);
  EXPECT_EQ(reduced->GetHeight(), 4);
  const TGIFSubImage& f = *reduced->Frames().FrameAt(0);
  for (size_t i = 0; i < f.PixelBufferSize(); ++i) {
    const TGIFColor c = f.LocalTable().Entry(f.Pixels()[i]);
    EXPECT_TRUE((c == TGIFColor{0, 0, 0}) || (c == TGIFColor{255, 255, 255})) << i;
  }
}

}  // namespace
