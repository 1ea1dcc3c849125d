/*
 * Checks TBitmap through its public calls: row layout, format conversion, palettes, transparency,
 * assignment and the BMP stream form. A test usually sets a size, fills known colours at 24 bits,
 * converts to the format of interest and reads back raw rows or pixel colours. Order matters,
 * because row access turns a device-dependent bitmap into a DIB, and a colour table once set
 * outlives a trip through 24 bits and shapes the next palette conversion.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/BMPReader.h"
#include "graphics/Bitmap.h"
#include "tests/ErrorOf.h"
#include "tests/FrameTestUtil.h"

namespace {

// Switches to 24 bits before filling, so the colours are stored without rounding or palette
// lookup. The size must be set beforehand; a test that wants another format converts afterwards.
void fillRGB(TBitmap& b, uint32_t (*colorAt)(int x, int y)) {
  b.SetPixelFormat(pf24bit);
  frametest::FillPixels(b, colorAt);
}

// Red varies by column and green by row, so a misplaced pixel shows up. The factors fit a byte at
// the sizes used: column 6 gives 240 and row 2 gives 140, while column 7 would wrap to 24.
uint32_t pattern(int x, int y) { return RGB(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70), 200); }

}  // namespace

TEST(Bitmap, NewBitmapIsDeviceDependentAndEmpty) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  EXPECT_EQ(b.HandleType(), bmDDB);
  b.SetSize(3, 2);
  EXPECT_FALSE(b.Empty());
  // New pixels are white.
  EXPECT_EQ(b.PixelColor(2, 1), static_cast<TColor>(0xFFFFFF));
  // Row access makes it a DIB of the screen's 32 bits.
  b.ScanLine(0);
  EXPECT_EQ(b.HandleType(), bmDIB);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
}

TEST(Bitmap, RowsAreDWordAligned) {
  struct Case {
    TPixelFormat format;
    int width;
    size_t rowBytes;
    size_t tableSize;
  } cases[] = {
      {pf1bit, 1, 4, 2},     {pf1bit, 33, 8, 2},   {pf4bit, 9, 8, 16},  {pf8bit, 5, 8, 256},
      {pf15bit, 3, 8, 0},    {pf16bit, 2, 4, 0},   {pf24bit, 1, 4, 0},  {pf24bit, 4, 12, 0},
      {pf32bit, 3, 12, 0},
  };
  // A row's bits are rounded up to a multiple of 32. Nine pixels at 4 bits are 36 bits, hence 8
  // bytes; three pf15bit pixels occupy 16 bits each, 48 in all, hence 8 bytes again.
  for (const auto& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 2);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << int(c.format) << " w" << c.width;
    EXPECT_EQ(b.ColorTable().size(), c.tableSize) << int(c.format);
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), static_cast<ptrdiff_t>(c.rowBytes));
  }
}

TEST(Bitmap, ScanLineOutOfRangeRaises) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 3);
  // Row 3 is the first past a height of 3; a bitmap without pixels refuses even row 0.
  for (int row : {-1, 3, 100}) {
    EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { b.ScanLine(row); }), "Scan line index out of range") << row;
  }
  TBitmap empty;
  EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, ConversionsKeepColours) {
  // 24 bits to every true-colour format and back keeps the colours (15/16 bits to 5 or 6 bits).
  struct Case {
    TPixelFormat format;
    int mask;
  } cases[] = {{pf32bit, 0xFF}, {pf24bit, 0xFF}, {pf16bit, 0xF8}, {pf15bit, 0xF8}};
  for (const auto& c : cases) {
    TBitmap b;
    b.SetSize(5, 3);
    fillRGB(b, pattern);
    b.SetPixelFormat(c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    b.SetPixelFormat(pf24bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint32_t want = pattern(x, y), got = static_cast<uint32_t>(b.PixelColor(x, y));
        // The mask removes what the narrow formats cannot hold. Red 40 becomes 5 in five bits and
        // widens to 41 by repeating its high bits; 41 & 0xF8 is 40 again.
        EXPECT_EQ(GetRValue(got) & c.mask, GetRValue(want) & c.mask) << int(c.format);
        EXPECT_EQ(GetBValue(got) & 0xF8, GetBValue(want) & 0xF8) << int(c.format);
      }
  }
}

TEST(Bitmap, PaletteFormatsExpandThroughTheirTable) {
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  b.SetSize(3, 1);
  const TPaletteEntry table[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  b.SetColorTable(table, 3);
  b.ScanLine(0)[0] = 0x21;  // pixels 2, 1
  b.ScanLine(0)[1] = 0x00;  // pixel 0
  b.SetPixelFormat(pf24bit);
  const uint8_t* row = b.ScanLine(0);
  // Rows at 24 bits store blue, green, red, so index 2, {70, 80, 90}, comes first as 90, 80, 70.
  const uint8_t want[9] = {90, 80, 70, 60, 50, 40, 30, 20, 10};
  EXPECT_EQ(std::memcmp(row, want, 9), 0);
  // The old table stays as the palette and serves a conversion back.
  b.SetPixelFormat(pf8bit);
  // Three entries rather than 256 show that the retained table was used; its exact matches give
  // back indices 2, 1, 0.
  ASSERT_EQ(b.ColorTable().size(), 3u);
  EXPECT_EQ(b.ScanLine(0)[0], 2);
  EXPECT_EQ(b.ScanLine(0)[1], 1);
  EXPECT_EQ(b.ScanLine(0)[2], 0);
}

TEST(Bitmap, MaskToEightBitsGivesIndexRows) {
  TBitmap b;
  b.SetMonochrome(true);
  b.SetSize(10, 1);
  EXPECT_TRUE(b.Monochrome());
  uint8_t* row = b.ScanLine(0);
  row[0] = 0xA5;
  row[1] = 0xC0;
  b.SetPixelFormat(pf8bit);
  // The leftmost pixel is the highest bit: 0xA5 is 10100101 and the top two bits of 0xC0 are 11.
  // Each bit becomes one index byte.
  const uint8_t want[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
  EXPECT_EQ(std::memcmp(b.ScanLine(0), want, 10), 0);
  ASSERT_EQ(b.ColorTable().size(), 2u);
  EXPECT_EQ(b.ColorTable()[1], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(Bitmap, TrueColourToPaletteFormatsMapsToNearest) {
  TBitmap b;
  b.SetSize(3, 1);
  fillRGB(b, [](int x, int) { return x == 0 ? RGB(10, 10, 10) : x == 1 ? RGB(250, 240, 245) : RGB(200, 20, 20); });
  b.SetPixelFormat(pf1bit);
  // The shift leaves the three pixels in use. Red (200, 20, 20) has a squared distance of 40800 to
  // black and 113475 to white.
  EXPECT_EQ(b.ScanLine(0)[0] >> 5, 0b010);  // black, white, black (red is nearer black)
  // Back at 24 bits the bitmap keeps its black-and-white palette for the next conversion.
  b.SetPixelFormat(pf24bit);
  b.SetPixelFormat(pf4bit);
  EXPECT_EQ(b.ColorTable().size(), 2u);
  // Without an earlier palette the conversion takes the default 16 entries, unlike b, which passed
  // through 1 bit first.
  TBitmap fresh;
  fresh.SetSize(3, 1);
  fillRGB(fresh, [](int x, int) { return x == 0 ? RGB(10, 10, 10) : x == 1 ? RGB(250, 240, 245) : RGB(200, 20, 20); });
  fresh.SetPixelFormat(pf4bit);
  EXPECT_EQ(fresh.ColorTable().size(), 16u);
  // Nearest of the 16 VGA colours: black, white, red.
  EXPECT_EQ(fresh.PixelColor(0, 0), static_cast<TColor>(RGB(0, 0, 0)));
  EXPECT_EQ(fresh.PixelColor(1, 0), static_cast<TColor>(RGB(255, 255, 255)));
  // Pure red is 3825 away in squared distance and dark red (128, 0, 0) is 5984, so the brighter
  // one wins.
  EXPECT_EQ(fresh.PixelColor(2, 0), static_cast<TColor>(RGB(255, 0, 0)));
}

TEST(Bitmap, ResizeKeepsTopLeftAndWhitensTheRest) {
  TBitmap b;
  b.SetPixelFormat(pf1bit);
  b.SetSize(3, 1);
  b.ScanLine(0)[0] = 0x40;  // 0, 1, 0 over a white fill
  b.SetSize(12, 2);
  // The old pixels keep 010 and the five new ones are set, giving 01011111. Those five bits were
  // zero padding before, so copying the whole byte would leave 0x40.
  EXPECT_EQ(b.ScanLine(0)[0], 0x5F);
  EXPECT_EQ(b.ScanLine(0)[1] & 0xF0, 0xF0);
  EXPECT_EQ(b.ScanLine(1)[0], 0xFF);
  EXPECT_THROW(b.SetSize(-1, 2), EInvalidGraphic);
}

TEST(Bitmap, HugeSizesFailCleanly) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  // The pixels would need 2^42 bytes, a product that wraps to 0 in 32 bits, so noticing the
  // failure takes wider arithmetic.
  EXPECT_THROW(b.SetSize(1 << 20, 1 << 20), EOutOfMemory);
  EXPECT_TRUE(b.Empty());
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, PaletteIsTheColourTable) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 2);
  // The flag is dropped on the way into the colour table, which is why entry 0 is compared with
  // zero flags below.
  const TPaletteEntry e[2] = {{1, 2, 3, PC_NOCOLLAPSE}, {4, 5, 6, 0}};
  HPALETTE p = CreatePalette(e, 2);
  b.SetPalette(p);
  // Deleting the palette before reading the table shows that the bitmap does not depend on the
  // caller's handle.
  DeletePalette(p);
  ASSERT_EQ(b.ColorTable().size(), 2u);
  EXPECT_EQ(b.ColorTable()[0], (TPaletteEntry{1, 2, 3, 0}));
  HPALETTE own = b.GetPalette();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetPaletteEntryCount(own), 2);
  TBitmap copy;
  copy.Assign(&b);
  EXPECT_EQ(copy.ColorTable(), b.ColorTable());
  EXPECT_EQ(copy.PixelFormat(), pf8bit);
  EXPECT_NE(copy.ScanLine(0), b.ScanLine(0));
}

TEST(Bitmap, TransparentColourAndMask) {
  TBitmap b;
  b.SetSize(3, 2);
  fillRGB(b, [](int x, int y) { return (x + y) % 2 ? RGB(1, 2, 3) : RGB(9, 9, 9); });
  // Auto: the bottom-left pixel.
  EXPECT_EQ(b.TransparentMode(), tmAuto);
  EXPECT_EQ(b.TransparentColor(), static_cast<TColor>(RGB(1, 2, 3)));
  b.SetTransparentColor(static_cast<TColor>(RGB(9, 9, 9)));
  EXPECT_EQ(b.TransparentMode(), tmFixed);
  TBitmap* mask = b.MaskHandle();
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->Monochrome());
  // A set bit marks a transparent pixel. (9, 9, 9) lies where x + y is even: columns 0 and 2 on
  // row 0, column 1 on row 1.
  EXPECT_EQ(mask->ScanLine(0)[0] >> 5, 0b101);
  EXPECT_EQ(mask->ScanLine(1)[0] >> 5, 0b010);
}

TEST(BitmapFile, RoundTripsEveryFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetSize(7, 3);
    fillRGB(b, pattern);
    b.SetPixelFormat(f);
    TMemoryStream s;
    b.SaveToStream(s);
    s.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.PixelFormat(), f);
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_EQ(back.ColorTable(), b.ColorTable());
    // Whole rows are compared, padding included: 7 pixels at 24 bits are 21 bytes in a row of 24.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), b.RowBytes()), 0) << int(f);
  }
}

TEST(BitmapFile, BadHeadersRaiseAndKeepTheBitmap) {
  TBitmap good;
  good.SetPixelFormat(pf8bit);
  good.SetSize(4, 4);
  TMemoryStream s;
  good.SaveToStream(s);
  const std::vector<uint8_t> bytes = s.Bytes();
  // A case overwrites one byte of a valid file and may then cut it short; a truncate of 0 keeps
  // the full length. Headers take 54 bytes and the 256-entry table 1024, so 60 ends inside the
  // table and 1080 two bytes into the pixels. Offset 21 is the width's top byte, turning 4 into
  // 2130706436.
  struct Case {
    size_t offset;
    uint8_t value;
    size_t truncate;
  } cases[] = {
      {0, 'X', 0},       // signature
      {14, 12, 0},       // core header
      {26, 2, 0},        // planes
      {28, 7, 0},        // bit count
      {30, 1, 0},        // RLE
      {46, 0xFF, 0},     // more colours than 8 bits hold
      {0, 'B', 60},      // truncated colour table
      {0, 'B', 1080},    // truncated pixels
      {21, 0x7F, 0},     // absurd width
  };
  for (const auto& c : cases) {
    TMemoryStream bad;
    std::vector<uint8_t> b = bytes;
    b[c.offset] = c.value;
    if (c.truncate) b.resize(c.truncate);
    bad.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    bad.SetPosition(0);
    TBitmap target;
    target.SetSize(2, 2);
    EXPECT_THROW(target.LoadFromStream(bad), EInvalidGraphic) << c.offset << " " << c.truncate;
    EXPECT_EQ(target.Width(), 2);
  }
}

TEST(Bitmap, DeviceDependentFormAndAssign) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 1);
  b.ScanLine(0)[0] = 13;  // the halftone table's entry 13 is a system colour
  const TColor before = b.PixelColor(0, 0);
  b.SetHandleType(bmDDB);
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  EXPECT_EQ(b.PixelColor(0, 0), before);
  EXPECT_EQ(b.RowBytes(), 8u);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.HandleType(), bmDIB);
  EXPECT_EQ(b.PixelColor(0, 0), before);

  int changes = 0;
  TBitmap copy;
  copy.OnChange = [&](TObject*) { ++changes; };
  copy.Assign(&b);
  // Assign replaces format, size and pixels but reports a single change.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_EQ(copy.PixelColor(0, 0), before);
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());

  TStringList notAGraphic;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { copy.Assign(&notAGraphic); }), "Cannot assign a TStringList to a TBitmap");
}

TEST(Bitmap, EmptyBitmapKeepsItsFormat) {
  // A format set on an empty bitmap holds when pixels arrive later.
  TBitmap b;
  b.SetPixelFormat(pf1bit);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), pf1bit);
  b.SetSize(9, 2);
  EXPECT_EQ(b.PixelFormat(), pf1bit);
  EXPECT_TRUE(b.Monochrome());
  EXPECT_EQ(b.ScanLine(1)[0], 0xFF);  // white
  EXPECT_EQ(b.MaskHandle()->Width(), 9);
  TBitmap none;
  // Without pixels there is no mask, so callers must expect null.
  EXPECT_EQ(none.MaskHandle(), nullptr);
}

TEST(BitmapFile, LoadingKeepsTransparencySettings) {
  TBitmap src;
  src.SetPixelFormat(pf8bit);
  src.SetSize(3, 3);
  TMemoryStream s;
  src.SaveToStream(s);
  s.SetPosition(0);
  TBitmap target;
  target.SetTransparent(true);
  target.SetTransparentMode(tmFixed);
  int changes = 0;
  // The handler is attached after the setters, so the count covers loading alone.
  target.OnChange = [&](TObject*) { ++changes; };
  target.LoadFromStream(s);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(target.GetTransparent());
  EXPECT_EQ(target.TransparentMode(), tmFixed);
  EXPECT_EQ(target.PixelFormat(), pf8bit);
  EXPECT_EQ(target.Width(), 3);
}
