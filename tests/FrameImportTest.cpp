// Frames filled from bitmaps of every depth (with their transparency), from other frames and
// from objects that cannot be taken.
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "tests/ErrorOf.h"

using namespace frametest;

namespace {

// The buffer holds one byte per pixel, row after row without padding, so a 3 x 2 frame gives six
// values.
std::vector<uint8_t> FramePixels(TGIFSubImage& f) {
  return std::vector<uint8_t>(f.Pixels(), f.Pixels() + f.PixelBufferSize());
}

std::vector<TColor> TableColors(TGIFColorMap& map) {
  std::vector<TColor> v;
  for (int i = 0; i < map.EntryCount(); ++i) v.push_back(map.ColorAt(i));
  return v;
}

const TPaletteEntry pRed{255, 0, 0, 0}, pGreen{0, 255, 0, 0}, pBlue{0, 0, 255, 0}, pBlack{0, 0, 0, 0},
    pWhite{255, 255, 255, 0};
// A TColor is 0x00BBGGRR, while a TPaletteEntry lists red first, so each colour has two spellings:
// pRed starts with 255 and cRed ends in FF.
constexpr TColor cRed = 0x0000FF, cGreen = 0x00FF00, cBlue = 0xFF0000, cWhite = 0xFFFFFF;

// Rows holds the packed scan lines, top row first, with the leftmost pixel in the highest bits.
// 0xA5 0xC0 at one bit reads 1010 0101 11, the ten pixels of Mono10Wide; 0x3C 0x70 at four bits
// reads 3, 12, 7. Pixels and Table are what the frame must hold afterwards.
struct PaletteCase {
  const char* Name;
  TPixelFormat Format;
  int W, H;
  std::vector<std::vector<uint8_t>> Rows;
  std::vector<TPaletteEntry> Colors;
  std::vector<uint8_t> Pixels;
  std::vector<TColor> Table;
};

class PaletteImport : public ::testing::TestWithParam<PaletteCase> {};

// Bitmaps of 1, 4 and 8 bits keep their own colours and indexes.
TEST_P(PaletteImport, KeepsIndexesAndColours) {
  const PaletteCase& c = GetParam();
  TGIFImage image;
  TGIFSubImage frame(&image);
  auto bitmap = MakeBitmap(c.Format, c.W, c.H, c.Rows, c.Colors);
  frame.Assign(bitmap.get());
  EXPECT_EQ(frame.Width(), c.W);
  EXPECT_EQ(frame.Height(), c.H);
  EXPECT_EQ(FramePixels(frame), c.Pixels);
  EXPECT_EQ(TableColors(frame.LocalTable()), c.Table);
  EXPECT_EQ(frame.ExtensionBlocks().Count(), 0);
  ASSERT_TRUE(frame.BitmapReady());
  EXPECT_EQ(frame.BitmapCache()->GetWidth(), c.W);
}

// In NibblesPastTable 0x1F reads as 1 and 15; a table of two has no entry 15, so that pixel
// becomes 0. The Name of a case becomes part of the test name, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, PaletteImport,
    ::testing::Values(
        PaletteCase{"Mono10Wide", pf1bit, 10, 1, {{0xA5, 0xC0}}, {pRed, pBlue}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1},
                    {cRed, cBlue}},
        PaletteCase{"MonoRowsStartFresh", pf1bit, 3, 2, {{0xA0}, {0x60}}, {pBlack, pWhite}, {1, 0, 1, 0, 1, 1},
                    {0, cWhite}},
        PaletteCase{"Nibbles3Wide", pf4bit, 3, 1, {{0x3C, 0x70}},
                    std::vector<TPaletteEntry>(16, pGreen), {3, 12, 7}, std::vector<TColor>(16, cGreen)},
        PaletteCase{"Bytes", pf8bit, 2, 2, {{2, 0}, {1, 1}}, {pRed, pGreen, pBlue}, {2, 0, 1, 1},
                    {cRed, cGreen, cBlue}},
        // A byte past the bitmap's table would name no colour of the frame: it shows entry 0.
        PaletteCase{"BytesPastTable", pf8bit, 3, 1, {{1, 9, 200}}, {pRed, pGreen}, {1, 0, 0}, {cRed, cGreen}},
        PaletteCase{"NibblesPastTable", pf4bit, 2, 1, {{0x1F}}, {pBlue, pWhite}, {1, 0}, {cBlue, cWhite}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FrameImport, TrueColourWithoutReductionBuildsTableInOrderOfAppearance) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TGIFImage image;
    image.PaletteKind = pkNone;
    TGIFSubImage frame(&image);
    const int bpp = format == pf24bit ? 3 : 4;
    // red red / blue red, as blue, green, red bytes
    std::vector<uint8_t> red = {0, 0, 255, 0}, blue = {255, 0, 0, 0};
    // Takes only the first bpp bytes of each colour, so the fourth byte is dropped for 24 bits and
    // kept for 32.
    auto row = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      std::vector<uint8_t> r(a.begin(), a.begin() + bpp);
      r.insert(r.end(), b.begin(), b.begin() + bpp);
      return r;
    };
    auto bitmap = MakeBitmap(format, 2, 2, {row(red, red), row(blue, red)});
    frame.Assign(bitmap.get());
    EXPECT_EQ(FramePixels(frame), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(TableColors(frame.LocalTable()), (std::vector<TColor>{cRed, cBlue}));
  }
}

TEST(FrameImport, TrueColourOverflowRaises) {
  TGIFImage image;
  image.PaletteKind = pkNone;
  TGIFSubImage frame(&image);
  std::vector<uint8_t> row;
  // Makes 300 distinct colours: blue holds the low byte of i and green the high one, so pixel 256
  // is (0, 1, 7) and does not repeat pixel 0. A table of at most 256 colours cannot take them.
  for (int i = 0; i < 300; ++i) {
    row.push_back(static_cast<uint8_t>(i));
    row.push_back(static_cast<uint8_t>(i >> 8));
    row.push_back(7);
  }
  auto bitmap = MakeBitmap(pf24bit, 300, 1, {row});
  EXPECT_EQ(ErrorOf<GIFException>([&] { frame.Assign(bitmap.get()); }), "Color table overflow");
}

TEST(FrameImport, TrueColourReducedWithImageSettings) {
  TGIFImage image;  // web palette, nearest colour
  TGIFSubImage frame(&image);
  // (51, 102, 153) is web entry 36*1 + 6*2 + 3; pure red is entry 180.
  auto bitmap = MakeBitmap(pf24bit, 2, 1, {{153, 102, 51, 0, 0, 255}});
  frame.Assign(bitmap.get());
  EXPECT_EQ(FramePixels(frame), (std::vector<uint8_t>{51, 180}));
  ASSERT_EQ(frame.LocalTable().EntryCount(), 256);
  // 0x996633 is (51, 102, 153) written as blue, green, red; the index equals the red value only by
  // chance. Entry 216 is the first one past the web colours and is black filler.
  EXPECT_EQ(frame.LocalTable().ColorAt(51), 0x996633);
  EXPECT_EQ(frame.LocalTable().ColorAt(216), 0);
  EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
}

TEST(FrameImport, ProgressEvery32Rows) {
  TGIFImage image;
  std::vector<ProgressCall> calls;
  image.OnProgress = Recorder(calls);
  TGIFSubImage frame(&image);
  // With 100 rows a row number and a percentage are the same figure, so the expected 0, 32, 64 and
  // 96 fit both readings.
  auto bitmap = MakeBitmap(pf8bit, 1, 100, {}, {pRed});
  frame.Assign(bitmap.get());
  const std::string m = "Converting...";
  const std::vector<ProgressCall> want = {{TProgressStage::psStarting, 0, m}, {TProgressStage::psRunning, 0, m},
                                          {TProgressStage::psRunning, 32, m}, {TProgressStage::psRunning, 64, m},
                                          {TProgressStage::psRunning, 96, m}, {TProgressStage::psEnding, 100, m}};
  EXPECT_EQ(calls, want);
}

struct MaskCase {
  const char* Name;
  std::vector<uint8_t> Row;         // 8-bit indexes of the bitmap, one row
  int TableSize;                    // entries of the bitmap's table: colour i is (i, 0, 0)... distinct
  TColor Transparent;               // the bitmap's transparent colour
  std::vector<uint8_t> Pixels;      // expected frame pixels
  int TransparentIndex;             // -1: no extension
  int ExpectedCount;                // entries of the frame's table afterwards
};

class TransparentBitmap : public ::testing::TestWithParam<MaskCase> {};

// The frame's table comes out sorted by use, without unused entries, and with black appended for
// masked pixels. In ColourOccurs index 0 is used three times, 2 twice and 1 once, so they become
// 0, 1 and 2, and black gets 3. The pixels that had index 2 now have 3, but their old colour keeps
// entry 1, so the count is 4. In ColourNowhere nothing matches, so no black is added.
TEST_P(TransparentBitmap, MaskBecomesTransparentIndex) {
  const MaskCase& c = GetParam();
  std::vector<TPaletteEntry> colors;
  // Red starts at 1 and wraps to 0 at i = 255, so all 256 colours stay distinct. The transparent
  // colour 0x140A03 is (3, 10, 20), entry 2.
  for (int i = 0; i < c.TableSize; ++i) colors.push_back({static_cast<uint8_t>(i + 1), 10, 20, 0});
  auto bitmap = MakeBitmap(pf8bit, static_cast<int>(c.Row.size()), 1, {c.Row}, colors);
  bitmap->SetTransparentColor(c.Transparent);
  bitmap->SetTransparent(true);
  TGIFImage image;
  TGIFSubImage frame(&image);
  frame.Assign(bitmap.get());
  // Empty Pixels means the pixels are not compared. FullTable uses each index once, so sorting by
  // use gives no order to expect; its table has no room for black, and the frame ends up without
  // transparency.
  if (!c.Pixels.empty()) {
    EXPECT_EQ(FramePixels(frame), c.Pixels);
  }
  EXPECT_EQ(frame.LocalTable().EntryCount(), c.ExpectedCount);
  if (c.TransparentIndex < 0) {
    EXPECT_EQ(frame.ExtensionBlocks().Count(), 0);
    EXPECT_FALSE(frame.HasTransparency());
  } else {
    ASSERT_EQ(frame.ExtensionBlocks().Count(), 1);
    ASSERT_NE(frame.ControlExt(), nullptr);
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlExt()->GetTransparentIndex(), c.TransparentIndex);
    EXPECT_EQ(frame.LocalTable().ColorAt(c.TransparentIndex), 0) << "black appended for the transparent pixels";
  }
}

std::vector<uint8_t> AllIndexes() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 256; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, TransparentBitmap,
    ::testing::Values(
        // Colour 2 (3,10,20) is transparent: table sorted by use (2 twice... 0 thrice first), black appended.
        MaskCase{"ColourOccurs", {0, 2, 0, 1, 0, 2}, 3, 0x140A03, {0, 3, 0, 2, 0, 3}, 3, 4},
        MaskCase{"ColourNowhere", {1, 1, 0}, 3, 0x00FF00, {0, 0, 1}, -1, 2},
        MaskCase{"FullTable", AllIndexes(), 256, 0x140A01, {}, -1, 256}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FrameImport, FrameCopyTakesEverything) {
  TGIFImage image;
  TGIFSubImage* source = AddFrame(image, 3, 2, {0, 1, 2, 2, 1, 0}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2, 4, 5);
  auto* comment = new TGIFCommentExtension(source);
  source->ExtensionBlocks().Add(comment);
  comment->Lines.Add("hello");
  // Rendering the source first gives it a cached bitmap, which the copy must duplicate and not
  // share.
  ASSERT_NE(source->FrameBitmap(), nullptr);
  TGIFImage other;
  TGIFSubImage copy(&other);
  copy.Assign(source);
  EXPECT_EQ(copy.Left(), 4);
  EXPECT_EQ(copy.Top(), 5);
  EXPECT_EQ(FramePixels(copy), FramePixels(*source));
  EXPECT_EQ(TableColors(copy.LocalTable()), TableColors(source->LocalTable()));
  ASSERT_EQ(copy.ExtensionBlocks().Count(), 2);
  EXPECT_NE(copy.ExtensionBlocks().ItemAt(0), source->ExtensionBlocks().ItemAt(0)) << "new objects";
  ASSERT_NE(copy.ControlExt(), nullptr);
  EXPECT_EQ(copy.ControlExt()->GetTransparentIndex(), 2);
  EXPECT_TRUE(copy.HasTransparency());
  ASSERT_TRUE(copy.BitmapReady());
  EXPECT_NE(copy.BitmapCache(), source->BitmapCache());
  // Has to come before the MaskReady call, which makes the mask.
  EXPECT_EQ(copy.MaskBitmap(), nullptr);
  // The copy's mask is still to be made: it renders again when asked.
  EXPECT_TRUE(copy.MaskReady());
}

TEST(FrameImport, BlankSourceNilSelfAndForeignObjects) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {0, 1}, {{1, 1, 1}, {2, 2, 2}});
  frame->Assign(frame);
  EXPECT_EQ(frame->Width(), 2) << "assigning a frame to itself changes nothing";

  TGIFSubImage blank(&image);
  // The extension is there to show that a blank source passes nothing on, not even its comments.
  blank.ExtensionBlocks().Add(new TGIFCommentExtension(&blank));
  TGIFSubImage target(&image);
  target.Assign(frame);
  target.Assign(&blank);
  EXPECT_TRUE(target.IsBlank());
  EXPECT_EQ(target.ExtensionBlocks().Count(), 0);

  // The target is filled again because an already blank frame would pass the next check unchanged.
  target.Assign(frame);
  target.Assign(nullptr);
  EXPECT_TRUE(target.IsBlank());

  TStringList list;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { target.Assign(&list); }), "Cannot assign a TStringList to a TGIFSubImage");
}

// A frame that was rendered before gets new content without reading a bitmap that the first
// colour change of the import would free.
TEST(FrameImport, ReimportIntoRenderedFrame) {
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {0, 1}, {{1, 1, 1}, {2, 2, 2}});
  // Both caches are built on purpose, so that the import meets a bitmap and a palette that belong
  // to the old content.
  ASSERT_NE(frame->FrameBitmap(), nullptr);
  ASSERT_NE(frame->FramePalette(), nullptr);
  auto bitmap = MakeBitmap(pf8bit, 3, 1, {{2, 1, 0}}, {pRed, pGreen, pBlue});
  frame->Assign(bitmap.get());
  EXPECT_EQ(FramePixels(*frame), (std::vector<uint8_t>{2, 1, 0}));
  ASSERT_NE(frame->FrameBitmap(), nullptr);
  EXPECT_EQ(frame->FrameBitmap()->PixelColor(0, 0), cBlue);
}

TEST(FrameImport, AddFrameOfBitmapAndRefusals) {
  TGIFImage image;
  auto bitmap = MakeBitmap(pf8bit, 4, 3, {}, {pRed});
  EXPECT_EQ(image.AddFrame(bitmap.get()), 0);
  EXPECT_EQ(image.AddFrame(bitmap.get()), 1);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetHeight(), 3);
  // Null is an error here, while Assign on a frame takes it as a request to blank. The count at
  // the end shows that a refused source leaves no half-made frame behind.
  EXPECT_THROW(image.AddFrame(nullptr), GIFException);
  TStringList list;
  EXPECT_THROW(image.AddFrame(&list), GIFException);
  EXPECT_EQ(image.Frames().Count(), 2);
}

}  // namespace

namespace {

// Taking the frame's own rendering or mask as its new content must not read a freed bitmap.
TEST(FrameImport, OwnRenderedBitmapOrMaskAsSource) {
  {
    TGIFImage image;
    TGIFSubImage* frame = AddFrame(image, 2, 1, {1, 0}, {{255, 0, 0}, {0, 0, 255}}, 0);
    // The source belongs to the frame being filled. The colour is then looked up through the
    // table, because the import may number the pixels differently.
    frame->Assign(frame->FrameBitmap());
    ASSERT_EQ(frame->Width(), 2);
    EXPECT_EQ(frame->LocalTable().ColorAt(frame->PixelAt(0, 0)), cBlue);
  }
  TGIFImage image;
  TGIFSubImage* frame = AddFrame(image, 2, 1, {1, 0}, {{255, 0, 0}, {0, 0, 255}}, 0);
  // The mask is made on demand: MaskBitmap can be null until MaskReady has run, as
  // FrameCopyTakesEverything shows.
  ASSERT_TRUE(frame->MaskReady());
  // Index 0 is the transparent one, so the pixel at (1, 0) is set in the mask and reads as white,
  // while the opaque pixel at (0, 0) reads as black.
  frame->Assign(frame->MaskBitmap());
  ASSERT_EQ(frame->Width(), 2);
  EXPECT_EQ(frame->LocalTable().ColorAt(frame->PixelAt(1, 0)), cWhite) << "the mask's set pixel";
  EXPECT_EQ(frame->LocalTable().ColorAt(frame->PixelAt(0, 0)), 0);
}

}  // namespace
