/*
 * Exercises the canvas and the GDI-style functions that work on it: raster operations, stretching,
 * masks, monochrome copies, clipping, context state and pixel packing. A typical test fills a
 * small bitmap with one colour, passes its canvas where a device context is expected, and reads
 * the result with Pixels or from the raw rows. Colours are written 0x00BBGGRR, so 0x0000FF is red.
 * A bitmap selected into a context is swapped out again before context and bitmap are deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graphics/Canvas.h"

namespace {
// Fills the image through its own canvas, which keeps c as its brush colour; a test that needs
// another pattern sets the brush after this call. The caller owns the result and must hold it
// while using its canvas.
std::unique_ptr<TBitmap> Solid(TPixelFormat f, int w, int h, TColor c) {
  auto b = std::make_unique<TBitmap>();
  b->NewImage(f, w, h);
  b->Canvas()->Brush.Color = c;
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}
}  // namespace

TEST(Canvas, RasterOperationsFollowTheirDefinitions) {
  // The colours share some bits and differ in others, so the operations can be told apart: S & D
  // is 0x00A010, S ^ D is 0xFF0A63 and ~S | D is 0xF0F5DC.
  const TColor D = 0x00F0A050, S = 0x000FAA33, P = 0x00336699;
  struct Case {
    const char* name;
    uint32_t rop;
    // Complements are cut to 24 bits because ~ also sets the top byte, which is zero in a colour
    // read back.
    TColor expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCAND", SRCAND, S & D},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S & 0xFFFFFF},
      {"SRCERASE", SRCERASE, S & ~D & 0xFFFFFF},
      {"MERGEPAINT", MERGEPAINT, (~S | D) & 0xFFFFFF},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"DSTINVERT", DSTINVERT, ~D & 0xFFFFFF},
      {"DSTCOPY", DSTCOPY, D},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, 0xFFFFFF},
  };
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    for (const auto& c : cases) {
      auto dst = Solid(f, 3, 2, D);
      auto src = Solid(pf24bit, 3, 2, S);
      // The pattern operand is the destination's brush, which Solid left at D.
      dst->Canvas()->Brush.Color = P;
      ASSERT_TRUE(BitBlt(dst->Canvas(), 0, 0, 3, 2, src->Canvas(), 0, 0, c.rop));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->Canvas()->Pixels(x, y), c.expected) << c.name << " format " << f;
    }
  }
}

TEST(Canvas, StretchCopiesTheNearestPixelAndMirrorsOnNegativeSizes) {
  // Source row: red, green, blue; stretched to 6 wide each doubles; mirrored it reverses.
  TBitmap src;
  src.NewImage(pf24bit, 3, 1);
  const TColor colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (int x = 0; x < 3; ++x) src.Canvas()->SetPixels(x, 0, colors[x]);
  struct Case {
    int w;
    int sx, sw;
    TColor expected[6];
  } cases[] = {
      {6, 0, 3, {0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000}},
      {-6, 0, 3, {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF}},
      {6, 3, -3, {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF}},
      {3, 0, 3, {0x0000FF, 0x00FF00, 0xFF0000, 0x777777, 0x777777, 0x777777}},
  };
  for (const auto& c : cases) {
    // Grey marks untouched columns; the 3-wide case must leave columns 3 to 5 that way.
    auto dst = Solid(pf24bit, 6, 2, 0x777777);
    // A negative width runs left from x, so 6 with -6 covers columns 0 to 5, mirrored. The case
    // with sx 3 and sw -3 mirrors from the source side instead.
    const int x = c.w < 0 ? 6 : 0;
    StretchBlt(dst->Canvas(), x, 0, c.w, 2, src.Canvas(), c.sx, 0, c.sw, 1, SRCCOPY);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(dst->Canvas()->Pixels(i, 0), c.expected[i]) << "w " << c.w << " x " << i;
      EXPECT_EQ(dst->Canvas()->Pixels(i, 1), c.expected[i]);
    }
  }
  // Shrinking keeps every other column.
  auto small = Solid(pf24bit, 1, 1, 0);
  // The centre of the one target pixel maps to 0.5 * 3 = 1.5, inside column 1, which is green.
  StretchBlt(small->Canvas(), 0, 0, 1, 1, src.Canvas(), 0, 0, 3, 1, SRCCOPY);
  EXPECT_EQ(small->Canvas()->Pixels(0, 0), 0x00FF00);
}

TEST(Canvas, CopiesGoThroughTheColourTables) {
  // An 8-bit source whose index 1 is blue lands on a 4-bit destination at the index of the
  // nearest colour of its own table.
  const TPaletteEntry srcTable[2] = {{255, 0, 0, 0}, {0, 0, 250, 0}};
  // Red is index 0 in the source but 2 here, so copying raw indices would change the colours. Blue
  // 250 has no exact match and goes to entry 1.
  const TPaletteEntry dstTable[3] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
  TBitmap src, dst;
  src.NewImage(pf8bit, 2, 1, srcTable, 2);
  src.ScanLine(0)[0] = 0;
  src.ScanLine(0)[1] = 1;
  dst.NewImage(pf4bit, 2, 1, dstTable, 3);
  // Starting from zero, 0x21 can come from the blit alone: index 2 in the high nibble for pixel 0,
  // index 1 for pixel 1.
  std::memset(dst.ScanLine(0), 0, dst.RowBytes());
  BitBlt(dst.Canvas(), 0, 0, 2, 1, src.Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst.ScanLine(0)[0], 0x21);
  EXPECT_EQ(dst.Canvas()->Pixels(1, 0), static_cast<TColor>(0xFF0000));
}

TEST(Canvas, MonochromeCopiesUseTextAndBackgroundColours) {
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, "\x40\x00");  // pixel 0 black (0), pixel 1 white (1)
  ASSERT_NE(mask, nullptr);
  HDC maskDC = CreateCompatibleDC(nullptr);
  HBITMAP old = SelectObject(maskDC, mask);
  auto dst = Solid(pf24bit, 2, 1, 0x123456);
  // For a 1-bit source the destination context's colours apply: 0 becomes the text colour and 1
  // the background colour.
  SetTextColor(dst->Canvas(), 0x0000AA);
  SetBkColor(dst->Canvas(), 0x00BB00);
  BitBlt(dst->Canvas(), 0, 0, 2, 1, maskDC, 0, 0, SRCCOPY);
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), 0x0000AA);
  EXPECT_EQ(dst->Canvas()->Pixels(1, 0), 0x00BB00);
  // Colour to monochrome: the source's background colour becomes 1, the rest 0.
  auto colour = Solid(pf24bit, 2, 1, 0x102030);
  colour->Canvas()->SetPixels(1, 0, 0x445566);
  // In this direction the background colour is taken from the source context, so it is set on
  // colour and not on maskDC.
  SetBkColor(colour->Canvas(), 0x445566);
  BitBlt(maskDC, 0, 0, 2, 1, colour->Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(mask->ScanLine(0)[0] & 0xC0, 0x40);
  SelectObject(maskDC, old);
  DeleteDC(maskDC);
  DeleteObject(mask);
}

TEST(Canvas, MaskedCopiesKeepTheDestinationUnderOneBits) {
  // A 17-pixel-wide mask takes 4 bytes a row (rows padded to 16 bits); bits 0 and 16 are set.
  const uint8_t rows[8] = {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
  HBITMAP mask = CreateBitmap(17, 2, 1, 1, rows);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Width(), 17);
  auto src = Solid(pf24bit, 17, 2, 0x0000FF);
  for (const bool stretched : {false, true}) {
    auto dst = Solid(pf24bit, 34, 4, 0x00FF00);
    if (stretched) {
      // Everything doubles: mask bit 0 covers columns 0 and 1, bit 16 covers 32 and 33, and mask
      // row 0 covers rows 0 and 1. Mask row 1 is clear, so rows 2 and 3 are copied entirely.
      MaskedStretchCopy(dst->Canvas(), Rect(0, 0, 34, 4), src.get(), Rect(0, 0, 17, 2), mask);
      const TColor kept = 0x00FF00, copied = 0x0000FF;
      for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(dst->Canvas()->Pixels(0, y), y < 2 ? kept : copied);
        EXPECT_EQ(dst->Canvas()->Pixels(1, y), y < 2 ? kept : copied);
        EXPECT_EQ(dst->Canvas()->Pixels(2, y), copied);
        EXPECT_EQ(dst->Canvas()->Pixels(32, y), y < 2 ? kept : copied);
        EXPECT_EQ(dst->Canvas()->Pixels(31, y), copied);
      }
    } else {
      // MAKEROP4 takes the operation for set mask bits first, so DSTCOPY keeps the green there and
      // SRCCOPY writes red elsewhere.
      MaskBlt(dst->Canvas(), 0, 0, 17, 2, src->Canvas(), 0, 0, mask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY));
      EXPECT_EQ(dst->Canvas()->Pixels(0, 0), 0x00FF00);
      EXPECT_EQ(dst->Canvas()->Pixels(1, 0), 0x0000FF);
      EXPECT_EQ(dst->Canvas()->Pixels(16, 0), 0x00FF00);
      EXPECT_EQ(dst->Canvas()->Pixels(0, 1), 0x0000FF);
      EXPECT_EQ(dst->Canvas()->Pixels(17, 0), 0x00FF00);  // beyond the copy
    }
  }
  DeleteObject(mask);
}

TEST(Canvas, TheAndOrSequenceEqualsTheMaskedCopy) {
  // Transparent pixels black in the colour image, mask 1 there: SRCAND with the mask then
  // SRCPAINT with the image leaves the destination under the mask.
  const uint8_t rows[2] = {0x40, 0x00};
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, rows);
  HDC maskDC = CreateCompatibleDC(nullptr);
  HBITMAP old = SelectObject(maskDC, mask);
  auto image = Solid(pf24bit, 2, 1, 0x3366CC);
  // The image must be black where the mask is 1, or its bits would be OR-ed into the destination
  // there.
  image->Canvas()->SetPixels(1, 0, 0);
  auto dst = Solid(pf24bit, 4, 2, 0x00FF00);
  // These colours expand mask bit 0 to black and 1 to white, so the AND clears columns 0 and 1 and
  // keeps 2 and 3.
  SetTextColor(dst->Canvas(), clBlack);
  SetBkColor(dst->Canvas(), clWhite);
  StretchBlt(dst->Canvas(), 0, 0, 4, 2, maskDC, 0, 0, 2, 1, SRCAND);
  // The OR has to come second: on cleared pixels 0x3366CC lands unchanged, while on the original
  // green it would give 0x33FFCC.
  StretchBlt(dst->Canvas(), 0, 0, 4, 2, image->Canvas(), 0, 0, 2, 1, SRCPAINT);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(dst->Canvas()->Pixels(0, y), 0x3366CC);
    EXPECT_EQ(dst->Canvas()->Pixels(1, y), 0x3366CC);
    EXPECT_EQ(dst->Canvas()->Pixels(2, y), 0x00FF00);
    EXPECT_EQ(dst->Canvas()->Pixels(3, y), 0x00FF00);
  }
  SelectObject(maskDC, old);
  DeleteDC(maskDC);
  DeleteObject(mask);
}

TEST(Canvas, EveryOperationFiresOnChangeAndReachesTheBitmap) {
  TBitmap bmp;
  bmp.NewImage(pf24bit, 4, 4);
  int canvasChanges = 0, bitmapChanges = 0;
  bmp.Canvas()->OnChange = [&](TObject*) { ++canvasChanges; };
  // The bitmap hears of canvas operations even though the test has put its own handler on the
  // canvas, so the two notifications do not share one slot.
  bmp.OnChange = [&](TObject*) { ++bitmapChanges; };
  TBitmap other;
  other.NewImage(pf24bit, 2, 2);
  bmp.Canvas()->FillRect(Rect(0, 0, 2, 2));
  bmp.Canvas()->CopyRect(Rect(0, 0, 2, 2), other.Canvas(), Rect(0, 0, 2, 2));
  bmp.Canvas()->Draw(1, 1, &other);
  bmp.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &other);
  bmp.Canvas()->SetPixels(0, 0, clBlack);
  EXPECT_EQ(canvasChanges, 5);
  EXPECT_EQ(bitmapChanges, 5);
  // Raw blits leave the notification to the caller.
  BitBlt(bmp.Canvas(), 0, 0, 1, 1, other.Canvas(), 0, 0, SRCCOPY);
  EXPECT_EQ(canvasChanges, 5);
  // Code that blits directly announces the change itself with this call.
  bmp.Canvas()->Changed();
  EXPECT_EQ(canvasChanges, 6);
}

TEST(Canvas, FillDrawAndPixelsStayInsideTheBitmap) {
  auto bmp = Solid(pf24bit, 4, 3, clWhite);
  TCanvas* c = bmp->Canvas();
  c->Brush.Color = 0x0000FF;
  // Right and bottom are exclusive and the rectangle is clipped to the image, leaving columns 0
  // and 1 of rows 1 and 2.
  c->FillRect(Rect(-5, 1, 2, 10));
  EXPECT_EQ(c->Pixels(0, 0), clWhite);
  EXPECT_EQ(c->Pixels(1, 2), 0x0000FF);
  EXPECT_EQ(c->Pixels(2, 2), clWhite);
  c->Brush.Style = TBrushStyle::bsClear;
  c->FillRect(Rect(0, 0, 4, 3));
  EXPECT_EQ(c->Pixels(3, 0), clWhite);
  EXPECT_EQ(c->Pixels(-1, 0), CLR_INVALID);
  EXPECT_EQ(c->Pixels(4, 0), CLR_INVALID);
  // Draw puts a graphic at its own size.
  auto dot = Solid(pf24bit, 2, 1, 0x00AA00);
  c->Draw(3, 2, dot.get());
  EXPECT_EQ(c->Pixels(3, 2), 0x00AA00);
  EXPECT_EQ(c->Pixels(3, 1), clWhite);
  EXPECT_EQ(c->ClipRect(), Rect(0, 0, 4, 3));
  // A copy mode other than SRCCOPY applies to drawing a bitmap.
  c->CopyMode = cmSrcInvert;
  c->Draw(3, 2, dot.get());
  // The pixel already holds the dot's colour from the first Draw, and a value XOR-ed with itself
  // is 0.
  EXPECT_EQ(c->Pixels(3, 2), 0);
}

TEST(Canvas, DeviceContextsKeepTheirState) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
  // The setters return the previous value, so the first call of each shows the default: black
  // text, white background, BLACKONWHITE.
  EXPECT_EQ(SetTextColor(dc, 0x123456), clBlack);
  EXPECT_EQ(SetTextColor(dc, clBlack), 0x123456);
  EXPECT_EQ(SetBkColor(dc, 0x010203), clWhite);
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
  // A new memory context is monochrome until a bitmap is selected into it, so a compatible bitmap
  // gets 1 bit per pixel.
  HBITMAP mono = CreateCompatibleBitmap(dc, 3, 3);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->BitsPerPixel(), 1);
  HPALETTE pal = CreateHalftonePalette();
  HPALETTE before = SelectPalette(dc, pal, true);
  EXPECT_EQ(SelectPalette(dc, before, true), pal);
  DeletePalette(pal);
  EXPECT_EQ(CreateBitmap(0, 3, 1, 1, nullptr), nullptr);
  DeleteObject(mono);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(Canvas, FifteenAndSixteenBitPixelsReadAndWriteExactly) {
  // Each channel widens by repeating its high bits (5 bits 10110 become 10110101) and narrows by
  // dropping its low ones; green keeps 6 bits at 16 bits per pixel, 5 at 15.
  struct Case {
    TPixelFormat format;
    uint16_t word;
    // Red takes the lowest byte. Green shows how the formats differ: 101101 widens to 10110110,
    // which is 182, while 01101 widens to 01101011, which is 107.
    TColor color;
  } cases[] = {
      {pf16bit, 0xB5A7, TColor(181 | 182 << 8 | 57 << 16)},  // red 10110, green 101101, blue 00111
      {pf15bit, 0x59A7, TColor(181 | 107 << 8 | 57 << 16)},  // red 10110, green 01101, blue 00111
  };
  // Words are stored low byte first, so 0xB5A7 lies in the row as A7 B5.
  auto wordOf = [](const TBitmap& b) { return uint16_t(b.ScanLine(0)[0] | b.ScanLine(0)[1] << 8); };
  // The canvas, a blit and a format conversion must agree on rounding in both directions, or a
  // colour would depend on the route it took.
  for (const Case& c : cases) {
    TBitmap packed;
    packed.NewImage(c.format, 1, 1);
    packed.ScanLine(0)[0] = uint8_t(c.word), packed.ScanLine(0)[1] = uint8_t(c.word >> 8);
    EXPECT_EQ(packed.Canvas()->Pixels(0, 0), c.color) << "read by the canvas, " << int(c.format);
    auto drawn = Solid(pf24bit, 1, 1, clBlack);
    drawn->Canvas()->Draw(0, 0, &packed);
    EXPECT_EQ(drawn->Canvas()->Pixels(0, 0), c.color) << "a blit's source, " << int(c.format);
    TBitmap widened;
    widened.Assign(&packed);
    widened.SetPixelFormat(pf24bit);
    EXPECT_EQ(widened.Canvas()->Pixels(0, 0), c.color) << "converted to 24 bits, " << int(c.format);

    TBitmap set;
    set.NewImage(c.format, 1, 1);
    set.Canvas()->SetPixels(0, 0, c.color);
    EXPECT_EQ(wordOf(set), c.word) << "set by the canvas, " << int(c.format);
    auto target = Solid(c.format, 1, 1, clBlack);
    target->Canvas()->Draw(0, 0, Solid(pf24bit, 1, 1, c.color).get());
    EXPECT_EQ(wordOf(*target), c.word) << "a blit's target, " << int(c.format);
    auto narrowed = Solid(pf24bit, 1, 1, c.color);
    // Narrowing undoes the widening exactly: 181 >> 3 is 22, the original 10110.
    narrowed->SetPixelFormat(c.format);
    EXPECT_EQ(wordOf(*narrowed), c.word) << "converted from 24 bits, " << int(c.format);
  }
}
