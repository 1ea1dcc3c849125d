// Frame bitmaps and masks, plain and dithered, their caching, progress and failure paths, and
// the masked blit.
#include <gtest/gtest.h>

#include <thread>

#include "FrameTestUtil.h"
#include "colour/ColorLookup.h"
#include "colour/Ditherer.h"
#include "GIFTestUtil.h"
#include "render/FrameRender.h"

using namespace frametest;

namespace {

// Renders small frames and checks the bitmap's colours, the one-bit mask, and the state left
// behind after success, cancellation or failure. Tests put index pixels and a colour table into a
// TGIFImage, call FrameBitmap, and then read the result back through ColorAt, MaskBit or ScanLine.
// FrameBitmap renders on demand and settles the mask in the same pass, so MaskBitmap is read after
// it; on its own MaskBitmap returns null while the mask is still owed. Progress and change
// handlers live on the image and are shared by its frames. The blit test stands apart and works on
// hand-made bitmaps.
struct PlainCase {
  const char* Name;
  int W, H;
  std::vector<uint8_t> Pixels;
  std::vector<Rgb> Colors;
  int Transparent;
  std::vector<Rgb> Expected;        // colour of each pixel
  std::vector<uint8_t> ExpectedMask;  // 1 where transparent; empty: no mask
};

const Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Black{0, 0, 0}, White{255, 255, 255};

class PlainRender : public ::testing::TestWithParam<PlainCase> {};

// Expected and ExpectedMask are laid out like Pixels, row after row, so pixel (x, y) is entry y *
// W + x in each of them. An empty ExpectedMask demands a null mask, not a mask with no bits set.
TEST_P(PlainRender, PixelsColoursAndMask) {
  const PlainCase& c = GetParam();
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, c.W, c.H, c.Pixels, c.Colors, c.Transparent);
  TBitmap* bitmap = frame->FrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  ASSERT_EQ(bitmap->GetWidth(), c.W);
  ASSERT_EQ(bitmap->GetHeight(), c.H);
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x) {
      const Rgb got = ColorAt(*bitmap, x, y), want = c.Expected[static_cast<size_t>(y * c.W + x)];
      EXPECT_TRUE(got == want) << "pixel " << x << "," << y << " got " << int(got.R) << " " << int(got.G) << " "
                               << int(got.B);
    }
  if (c.ExpectedMask.empty()) {
    EXPECT_EQ(frame->MaskBitmap(), nullptr);
  } else {
    ASSERT_NE(frame->MaskBitmap(), nullptr);
    EXPECT_EQ(frame->MaskBitmap()->PixelFormat(), pf1bit);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        EXPECT_EQ(MaskBit(*frame->MaskBitmap(), x, y), c.ExpectedMask[static_cast<size_t>(y * c.W + x)] != 0)
            << x << "," << y;
  }
  // Holds for cases without a mask too: once a render has found that no pixel is transparent,
  // nothing is owed any more.
  EXPECT_FALSE(frame->MaskPending());
  EXPECT_EQ(frame->FrameBitmap(), bitmap) << "rendered once, then cached";
}

// Counts on across row ends. Ramp(34, 3) at width 17 starts its second row with 17 % 3 = 2, so the
// two rows of that case have different mask bits.
std::vector<uint8_t> Ramp(int n, int mod) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i % mod);
  return v;
}

// Takes the same i % mod walk as Ramp, so entry i is the colour of Ramp's pixel i as long as both
// get the same n and mod.
std::vector<Rgb> RampColors(int n, int mod, const std::vector<Rgb>& table) {
  std::vector<Rgb> v;
  for (int i = 0; i < n; ++i) v.push_back(table[static_cast<size_t>(i % mod)]);
  return v;
}

// Marks the pixels where Ramp yields index: RampMask(34, 3, 2) sets 2, 5, 8 and so on up to 32.
std::vector<uint8_t> RampMask(int n, int mod, int index) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(i % mod == index ? 1 : 0);
  return v;
}

// A Transparent of -1 means the frame has no transparent index. Each Name becomes part of a test
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, PlainRender,
    ::testing::Values(
        PlainCase{"Opaque2x2", 2, 2, {0, 1, 2, 1}, {Red, Green, Blue}, -1, {Red, Green, Blue, Green}, {}},
        PlainCase{"OnePixelTransparent", 1, 1, {1}, {Red, Green}, 1, {Green}, {1}},
        // Mask rows of odd widths: bits past the last pixel must stay clear.
        PlainCase{"Width17Transparent", 17, 2, Ramp(34, 3), {Red, Green, Blue}, 2, RampColors(34, 3, {Red, Green, Blue}),
                  RampMask(34, 3, 2)},
        PlainCase{"Width16Transparent", 16, 1, Ramp(16, 2), {Red, Green}, 0, RampColors(16, 2, {Red, Green}),
                  RampMask(16, 2, 0)},
        // Transparent index that no pixel uses: no mask at all.
        PlainCase{"TransparentUnused", 2, 1, {0, 0}, {Red, Green}, 1, {Red, Red}, {}},
        // Bytes past the table show entry 0's colour instead of whatever lies beyond it.
        PlainCase{"IndexPastTable", 3, 1, {0, 1, 200}, {Blue, Green}, -1, {Blue, Green, Blue}, {}},
        // A transparent index past the table still masks its pixels.
        PlainCase{"TransparentPastTable", 2, 1, {0, 9}, {Green, Red}, 9, {Green, Green}, {0, 1}},
        // No colour table anywhere: black, not a failure.
        PlainCase{"NoTables", 2, 1, {0, 5}, {}, -1, {Black, Black}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The frame gets an empty colour list, so its colours have to come from the screen's map. Its
// pixels are 1 then 0, so white is expected before red.
TEST(FrameRender, GlobalTableServesFramesWithoutLocalOne) {
  TGIFImage image;
  image.ScreenColorMap().AppendColor(0x0000FF);  // red
  image.ScreenColorMap().AppendColor(0xFFFFFF);
  TGIFSubImage* frame = AddFrame(image, 2, 1, {1, 0}, {});
  TBitmap* bitmap = frame->FrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(ColorAt(*bitmap, 0, 0) == White);
  EXPECT_TRUE(ColorAt(*bitmap, 1, 0) == Red);
}

// The frame is never given pixels, so FrameBitmap has to return null before it makes its first
// progress call, the starting one included.
TEST(FrameRender, BlankFrameGivesNilWithoutProgress) {
  TGIFImage image;
  std::vector<ProgressCall> calls;
  image.OnProgress = Recorder(calls);
  TGIFSubImage frame(&image);
  EXPECT_EQ(frame.FrameBitmap(), nullptr);
  EXPECT_TRUE(calls.empty());
}

// With 100 rows the percentage equals the row number, so the running reports at rows 0, 32, 64 and
// 96 can be read straight from the list. The recorder is attached after AddFrame so that it sees
// the rendering alone.
TEST(FrameRender, ProgressEvery32Rows) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 3, 100, std::vector<uint8_t>(300, 0), {Red});
  std::vector<ProgressCall> calls;
  image.OnProgress = Recorder(calls);
  ASSERT_NE(frame->FrameBitmap(), nullptr);
  const std::string m = "Rendering...";
  const std::vector<ProgressCall> want = {{TProgressStage::psStarting, 0, m}, {TProgressStage::psRunning, 0, m},
                                          {TProgressStage::psRunning, 32, m}, {TProgressStage::psRunning, 64, m},
                                          {TProgressStage::psRunning, 96, m}, {TProgressStage::psEnding, 100, m}};
  EXPECT_EQ(calls, want);
}

// A handler that cancels or fails must not cost the frame its mask: the next render makes it.
TEST(FrameRender, CancelledOrFailedRenderKeepsMaskOwed) {
  // The two failures leave differently: EAbort is swallowed and FrameBitmap returns null, while
  // any caller sees EOutOfMemory. Both must leave the mask pending.
  for (bool abort : {true, false}) {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, 2, 40, std::vector<uint8_t>(80, 1), {Red, Green}, 1);
    int running = 0;
    image.OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
      // Of 40 rows, reports come at rows 0 and 32, so the second running call stops the render
      // when part of the frame is already done.
      if (stage == TProgressStage::psRunning && ++running == 2) {
        if (abort) throw EAbort();
        throw EOutOfMemory("Out of memory");
      }
    };
    if (abort)
      EXPECT_EQ(frame->FrameBitmap(), nullptr);
    else
      EXPECT_THROW(frame->FrameBitmap(), EOutOfMemory);
    EXPECT_TRUE(frame->MaskPending());
    EXPECT_EQ(frame->MaskBitmap(), nullptr);
    image.OnProgress = nullptr;
    // MaskReady makes up for the render that was stopped. Pixel (1, 39) lies in the last row, past
    // row 32 where the handler threw, so its bit shows that the new pass ran to the end.
    EXPECT_TRUE(frame->MaskReady());
    ASSERT_NE(frame->MaskBitmap(), nullptr);
    EXPECT_TRUE(MaskBit(*frame->MaskBitmap(), 1, 39));
  }
}

TEST(FrameRender, PainterThreadRendersWithoutReporting) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 2, {0, 1, 1, 0}, {Red, Green});
  std::vector<ProgressCall> calls;
  int changes = 0;
  image.OnProgress = Recorder(calls);
  image.OnChange = [&](TObject*) { ++changes; };
  // On the test's own thread this flag makes the next render raise OnChange, as
  // PaletteModifiedReportsAChange shows. Here the count must stay 0 because the render runs on
  // another thread.
  image.SetPaletteModified(true);
  TBitmap* bitmap = nullptr;
  // Joining before bitmap is read makes the thread's write visible here without a lock.
  std::thread([&] { bitmap = frame->FrameBitmap(); }).join();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(ColorAt(*bitmap, 1, 0) == Green);
}

TEST(FrameRender, PaletteModifiedReportsAChange) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 1, 1, {0}, {Red});
  int changes = 0;
  image.OnChange = [&](TObject*) { ++changes; };
  image.SetPaletteModified(true);
  ASSERT_NE(frame->FrameBitmap(), nullptr);
  EXPECT_EQ(changes, 1);
}

TEST(FrameRender, CacheDroppedWhenPixelsOrColoursChange) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {0, 1}, {Red, Green}, 1);
  ASSERT_NE(frame->FrameBitmap(), nullptr);
  ASSERT_NE(frame->MaskBitmap(), nullptr);
  frame->LocalTable().AppendColor(0xFF0000);  // a colour change: bitmap goes, mask stays
  EXPECT_FALSE(frame->BitmapReady());
  EXPECT_NE(frame->MaskBitmap(), nullptr);
  TBitmap* mask = frame->MaskBitmap();
  ASSERT_NE(frame->FrameBitmap(), nullptr);  // rendered again for the colours alone
  EXPECT_EQ(frame->MaskBitmap(), mask) << "the mask is kept, not made again";
  frame->SetDescriptorValue(3, 4);  // a size change: both go
  EXPECT_FALSE(frame->BitmapReady());
  EXPECT_EQ(frame->MaskBitmap(), nullptr);
  // Dropping the mask makes it owed again, so the next render has to build it and not take the
  // frame for one without transparency.
  EXPECT_TRUE(frame->MaskPending());
}

TEST(FrameRender, AssignToBitmapCopiesTheRendering) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {1, 0}, {Red, Blue});
  TBitmap out;
  // Nothing has rendered the frame yet, so Assign has to bring about the rendering itself. A
  // string list has no conversion from a frame and gets EConvertError.
  out.Assign(frame);
  ASSERT_EQ(out.GetWidth(), 2);
  EXPECT_TRUE(ColorAt(out, 0, 0) == Blue);
  TStringList list;
  EXPECT_THROW(list.Assign(frame), EConvertError);
}

// Dithered rendering on palette displays: web palette indexes, the transparent pixels keep the
// web index of their colour, and the mask equals the plain one.
TEST(FrameRender, DitheredToWebPalette) {
  TGIFImage image;
  image.PaintOptions = poDithered;  // dither whatever the display
  // The parts of web are 1, 2 and 3 times 51, which makes it an exact web colour with index 36 * 1
  // + 6 * 2 + 3 = 51. The parts of off are no multiples of 51, so its pixels leave an error to
  // spread to their neighbours.
  const Rgb web{51, 102, 153}, off{10, 20, 30};
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) pixels.push_back(static_cast<uint8_t>((x + y) % 3));
  TGIFSubImage* frame = AddFrame(image, 10, 3, pixels, {web, Black, off}, 1);
  TBitmap* bitmap = frame->FrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->ColorTable().size(), 256u);
  EXPECT_EQ(GetPaletteEntryCount(frame->PaletteCache()), 216);
  ASSERT_NE(frame->MaskBitmap(), nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t i = pixels[static_cast<size_t>(y * 10 + x)];
      const uint8_t got = bitmap->ScanLine(y)[x];
      EXPECT_EQ(MaskBit(*frame->MaskBitmap(), x, y), i == 1) << x << "," << y;
      if (i == 0) {
        EXPECT_EQ(got, 36 * 1 + 6 * 2 + 3) << "a web colour maps to itself";
      }
      if (i == 1) {
        EXPECT_EQ(got, 0) << "transparent pixels keep the web index of black";
      }
      // The web palette has 6 * 6 * 6 = 216 colours. The bitmap's table has 256 entries, so an
      // index of 216 or more would be accepted there without being a web colour.
      EXPECT_LT(got, 216);
    }
  // The mask matches the plain renderer's for the same frame.
  TGIFImage plainImage;
  plainImage.PaintOptions = 0;
  TGIFSubImage* plain = AddFrame(plainImage, 10, 3, pixels, {web, Black, off}, 1);
  ASSERT_NE(plain->FrameBitmap(), nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(MaskBit(*plain->MaskBitmap(), x, y), MaskBit(*frame->MaskBitmap(), x, y));
}

// White is web index 36 * 5 + 6 * 5 + 5 = 215. Pixel value 77 lies past the one-entry table and
// takes entry 0's colour, yet the mask goes by the value itself and still marks the pixel.
TEST(FrameRender, DitheredIndexesPastTableUseEntryZero) {
  TGIFImage image;
  image.PaintOptions = poDithered;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {0, 77}, {Rgb{255, 255, 255}}, 77);
  TBitmap* bitmap = frame->FrameBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->ScanLine(0)[0], 215);
  EXPECT_EQ(bitmap->ScanLine(0)[1], 215) << "prefill from entry 0's colour";
  EXPECT_TRUE(MaskBit(*frame->MaskBitmap(), 1, 0));
}

TEST(MaskedStretchBlt, CopiesWhereTheMaskIsClear) {
  // 2x2 source: red green / blue white; mask marks (1,0) transparent.
  auto src = MakeBitmap(pf8bit, 2, 2, {{0, 1}, {2, 3}},
                        {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}});
  // The leftmost pixel is the highest bit, so 0x40 (binary 01000000) sets the second pixel of row
  // 0. A set bit keeps the source pixel from being copied, which is why green appears in no
  // expected row.
  auto mask = MakeBitmap(pf1bit, 2, 2, {{0x40}, {0x00}}, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  struct Case {
    const char* Name;
    int X, Y, W, H;
    std::vector<std::string> Rows;  // expected: r g b w, . = untouched (grey)
  };
  // In Clipped only the target's bottom-left pixel is covered, and it falls on the masked source
  // pixel (1, 0), so nothing changes. In ClippedPartly only source column 0 lands inside, giving
  // red above blue.
  const Case cases[] = {
      {"Unscaled", 1, 1, 2, 2, {"....", ".r..", ".bw.", "...."}},
      {"Doubled", 0, 0, 4, 4, {"rr..", "rr..", "bbww", "bbww"}},
      {"Clipped", -1, 3, 2, 2, {"....", "....", "....", "...."}},
      {"ClippedPartly", 3, 2, 2, 2, {"....", "....", "...r", "...b"}},
  };
  for (const Case& c : cases) {
    TBitmap dest;
    dest.NewImage(pf24bit, 4, 4);
    // Four pixels of three bytes make 12 bytes a row, and 128 in each byte gives the grey 0x808080
    // that untouched pixels are compared with.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 12; ++x) dest.ScanLine(y)[x] = 128;
    HDC maskDC = CreateCompatibleDC(nullptr);
    HBITMAP old = SelectObject(maskDC, mask.get());
    EXPECT_TRUE(MaskedStretchBlt(dest.Canvas()->Handle(), c.X, c.Y, c.W, c.H, src->Canvas()->Handle(), 0, 0, 2, 2, maskDC));
    // The mask bitmap is selected out before its DC is deleted, since it belongs to mask and is
    // used again in the next case.
    SelectObject(maskDC, old);
    DeleteDC(maskDC);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const TColor got = dest.PixelColor(x, y);
        TColor want = 0x808080;
        switch (c.Rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
          case 'r': want = 0x0000FF; break;
          case 'b': want = 0xFF0000; break;
          case 'w': want = 0xFFFFFF; break;
          default: break;
        }
        EXPECT_EQ(got, want) << c.Name << " at " << x << "," << y;
      }
  }
}

}  // namespace

namespace {

// With frames rendered on load, a loaded frame holds its bitmap and mask at once.
TEST(FrameRender, RenderFramesOnLoad) {
  giftest::Gif g = giftest::Screen(2, 1, {255, 0, 0, 0, 0, 255});
  giftest::Frame f = giftest::FrameOf(0, 0, 2, 1, {0, 1});
  f.Extensions = giftest::GraphicControl(1, 0, 1);
  g.Frames.push_back(f);
  const giftest::Bytes bytes = giftest::Build(g);
  for (bool render : {false, true}) {
    RenderFramesOnLoad = render;
    TGIFImage image;
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    image.LoadFromStream(stream);
    // The switch is global, so it is put back right after the load and before the first ASSERT,
    // which could leave the test early and pass the setting on to later tests.
    RenderFramesOnLoad = false;
    ASSERT_EQ(image.Frames().Count(), 1);
    TGIFSubImage* frame = image.Frames().FrameAt(0);
    // Without rendering on load both are missing until FrameBitmap is called below, which must
    // give the same picture either way.
    EXPECT_EQ(frame->BitmapReady(), render);
    EXPECT_EQ(frame->MaskBitmap() != nullptr, render);
    ASSERT_NE(frame->FrameBitmap(), nullptr);
    EXPECT_EQ(frame->FrameBitmap()->PixelColor(0, 0), 0x0000FF);
  }
}

}  // namespace

namespace {

// The dithered bitmap equals the ditherer run pixel by pixel in its serpentine order, passing
// over transparent pixels, whether or not a row holds any.
TEST(FrameRender, DitheredRowsMatchThePixelByPixelWalk) {
  const int w = 7, h = 4;
  std::vector<uint8_t> pixels(size_t(w * h));
  uint32_t seed = 99;
  // The top four bits of the 32-bit seed, taken modulo 5, give indexes 0 to 4, so index 5 occurs
  // only where the next line puts it. The fixed seed and unsigned wrap-around repeat the same
  // pixels on each run.
  for (auto& p : pixels) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 28) % 5;
  pixels[size_t(2 * w + 3)] = 5;  // one transparent pixel, in row 2 only
  const std::vector<Rgb> colors = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {90, 90, 90}, {250, 240, 7}, {0, 0, 0}};
  // With -1 the index 5 pixel is dithered as plain black; with 5 it is passed over. No pixel byte
  // can equal -1, so the comparison below then never matches.
  for (int transparent : {-1, 5}) {
    TGIFImage image;
    image.PaintOptions = poDithered;
    TGIFSubImage* frame = AddFrame(image, w, h, pixels, colors, transparent);
    TBitmap* bitmap = frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    TNetscapeColorLookup lookup(nullptr);
    TFloydSteinbergDitherer ditherer(w, &lookup);
    for (int y = 0; y < h; ++y) {
      // Rows are walked in alternating directions, so the column can leave the row at either end
      // and both bounds are tested.
      while (ditherer.ScanColumn >= 0 && ditherer.ScanColumn < w) {
        const int x = ditherer.ScanColumn;
        const uint8_t i = pixels[size_t(y * w + x)];
        if (i == transparent) {
          // A skipped pixel has to move the column on by hand, while DitherPixel does so itself;
          // without this call the loop would stay on the same pixel.
          ditherer.AdvanceColumn();
          EXPECT_EQ(bitmap->ScanLine(y)[x], 0) << "web index of black";
          continue;
        }
        uint8_t r, g, b;
        EXPECT_EQ(bitmap->ScanLine(y)[x], ditherer.DitherPixel(colors[i].R, colors[i].G, colors[i].B, r, g, b))
            << x << "," << y << " transparent " << transparent;
      }
      // Has to follow each finished row: it brings ScanColumn back into range for the next one,
      // whose loop would otherwise not run at all.
      ditherer.AdvanceRow();
    }
  }
}

}  // namespace
