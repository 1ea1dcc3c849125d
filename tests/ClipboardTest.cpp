/*
 * Tests the in-memory clipboard and how bitmaps and metafiles travel through it. Data is held as
 * bytes under a numeric format; Assign places a graphic there and GetPicture builds one from what
 * it finds. Tests that use the global clipboard swap in a fresh one with SetClipboard and put the
 * previous one back at the end, so nothing leaks into other tests.
 */
#include <gtest/gtest.h>

#include "graphics/Clipboard.h"
#include "graphics/Metafile.h"

TEST(Clipboard, HoldsDataByFormatInPlacingOrder) {
  TMemoryClipboard c;
  const uint16_t gif = RegisterClipboardFormatA("GIF Image");
  // Registering a name again returns the same number, so separate callers can agree on a format by
  // name.
  EXPECT_EQ(RegisterClipboardFormatA("GIF Image"), gif);
  EXPECT_EQ(GetClipboardFormatName(gif), "GIF Image");
  c.Open();
  EXPECT_EQ(c.OpenCount(), 1);
  c.Clear();
  EXPECT_TRUE(c.SetData(gif, {'G', 'I', 'F'}));
  EXPECT_TRUE(c.SetData(CF_BITMAP, {1, 2}));
  EXPECT_TRUE(c.SetData(gif, {'G', 'I', 'F', '8'}));  // replaces, keeps its place
  c.Close();
  EXPECT_EQ(c.OpenCount(), 0);
  EXPECT_EQ(c.Formats(), (std::vector<uint16_t>{gif, CF_BITMAP}));
  EXPECT_EQ(c.GetData(gif).size(), 4u);
  EXPECT_TRUE(c.HasFormat(CF_BITMAP));
  EXPECT_FALSE(c.HasFormat(CF_DIB));
  // A format that was not placed yields empty data rather than an error, while storing under
  // format 0 is refused.
  EXPECT_TRUE(c.GetData(CF_DIB).empty());
  EXPECT_FALSE(c.SetData(0, {1}));
  c.Clear();
  EXPECT_TRUE(c.Formats().empty());
  EXPECT_FALSE(c.HasFormat(CF_PICTURE));
}

TEST(Clipboard, CarriesPicturesAndCanBeReplaced) {
  // A metafile goes on the clipboard in its own format and comes back as a picture.
  const std::vector<uint8_t> emf = [] {
    std::vector<uint8_t> v(88 + 20, 0);
    auto put = [&](size_t at, uint32_t x) {
      for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    put(0, 1), put(4, 88), put(32, 2646), put(36, 2646), put(40, 0x464D4520);
    put(88, 14), put(92, 20);
    return v;
  }();
  TMetafile m;
  m.LoadFromClipboardFormat(CF_ENHMETAFILE, emf, nullptr);
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  Clipboard()->Assign(&m);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_ENHMETAFILE));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PICTURE));
  std::unique_ptr<TGraphic> g = Clipboard()->GetPicture();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ClassName(), "TMetafile");
  EXPECT_EQ(g->Width(), 100);
  SetClipboard(std::move(previous));
}

namespace {
// A bitmap of the format whose every pixel differs from its neighbours where the format allows.
std::unique_ptr<TBitmap> PatternBitmap(TPixelFormat format, int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->NewImage(format, w, h);
  if (format == pf8bit) {
    // Only 40 entries are defined, so the fill below takes its bytes modulo 40 to keep each index
    // inside the table. At i 1, y 1 that gives 48 % 40 = 8.
    std::vector<TPaletteEntry> table;
    for (int i = 0; i < 40; ++i) table.push_back({static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i), 7, 0});
    b->SetColorTable(table.data(), static_cast<int>(table.size()));
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (size_t i = 0; i < b->RowBytes(); ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 11) % (format == pf8bit ? 40 : 256));
  }
  return b;
}

void ExpectSamePicture(TBitmap& expected, TBitmap& actual) {
  // Sizes are asserted first so the loops stay inside both images. Colours are compared rather
  // than bytes, which leaves row padding out.
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  EXPECT_EQ(actual.PixelFormat(), expected.PixelFormat());
  for (int y = 0; y < expected.Height(); ++y)
    for (int x = 0; x < expected.Width(); ++x)
      ASSERT_EQ(actual.PixelColor(x, y), expected.PixelColor(x, y)) << x << "," << y;
}
}  // namespace

TEST(Clipboard, PastesPlainBitmapsAsBMPOrPackedDIB) {
  struct Case {
    TPixelFormat format;
    uint16_t clip;
    bool packed;  // the bytes of a packed DIB rather than of a BMP file
  } cases[] = {{pf1bit, CF_BITMAP, false}, {pf4bit, CF_DIB, true},   {pf8bit, CF_BITMAP, false},
               {pf8bit, CF_DIB, true},     {pf24bit, CF_BITMAP, false}, {pf24bit, CF_DIB, true},
               {pf16bit, CF_BITMAP, false}};
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " clip " << c.clip);
    auto source = PatternBitmap(c.format, 13, 5);
    uint16_t format = 0;
    std::vector<uint8_t> data;
    HPALETTE palette = nullptr;
    source->SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_GE(data.size(), 14u);
    // The comparison relies on the palette formats coming before the true-colour ones in the
    // enumeration.
    EXPECT_EQ(palette != nullptr, c.format <= pf8bit);
    if (c.packed) {
      Clipboard()->Clear();
      // A BMP file is a 14-byte file header followed by a packed DIB, so dropping those bytes
      // gives the CF_DIB form.
      Clipboard()->SetData(c.clip, std::vector<uint8_t>(data.begin() + 14, data.end()));
    } else {
      Clipboard()->Assign(source.get());
      EXPECT_EQ(Clipboard()->HasFormat(CF_PALETTE), c.format <= pf8bit);
    }
    std::unique_ptr<TGraphic> pasted = Clipboard()->GetPicture();
    ASSERT_NE(pasted, nullptr);
    // The class is asserted before the static_cast below, which checks nothing itself.
    ASSERT_EQ(pasted->ClassName(), "TBitmap");
    ExpectSamePicture(*source, static_cast<TBitmap&>(*pasted));
  }
  SetClipboard(std::move(previous));
}

TEST(Clipboard, BitmapRefusesOtherFormatsAndBadData) {
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  auto kept = PatternBitmap(pf8bit, 4, 3);
  TBitmap b;
  b.Assign(kept.get());
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_PALETTE, {1, 2, 3, 4}, nullptr), EInvalidGraphic);
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_BITMAP, {}, nullptr), EInvalidGraphic);  // nothing on the clipboard
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  kept->SaveToClipboardFormat(format, data, palette);
  // Rows of four 8-bit pixels take 4 bytes without padding, so the 5 missing bytes are real
  // pixels.
  data.resize(data.size() - 5);  // the last row cut short
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_BITMAP, data, nullptr), EInvalidGraphic);
  std::vector<uint8_t> dib(data.begin() + 14, data.end());
  EXPECT_THROW(b.LoadFromClipboardFormat(CF_DIB, dib, nullptr), EInvalidGraphic);
  // After four failed loads the bitmap must still equal what it held before.
  ExpectSamePicture(*kept, b);
  // An empty bitmap offers nothing.
  TBitmap empty;
  // The values 77 and {1} are markers: finding them afterwards shows that the call left its
  // outputs alone.
  format = 77;
  data = {1};
  empty.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, 77);
  EXPECT_EQ(data.size(), 1u);
  SetClipboard(std::move(previous));
}
