/*
 * Checks the exact entries of the built-in palettes and how ReduceBitmapColors maps a bitmap onto
 * one of them. Test pictures come from picture or natural, go through a reduction, and are read
 * back with ScanLine as one index per pixel, next to the entries of ColorTable. A reduction can
 * change the format of its source, so the tests that loop over cases make a fresh source for each
 * one. Palettes a test builds are released with DeletePalette once their entries have been copied
 * out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "colour/ColorLookup.h"
#include "colour/ColorReduction.h"
#include "colour/Ditherer.h"
#include "tests/ErrorOf.h"
#include "tests/FrameTestUtil.h"

namespace {

std::vector<TPaletteEntry> entriesOf(HPALETTE p) {
  std::vector<TPaletteEntry> e(static_cast<size_t>(GetPaletteEntryCount(p)));
  if (!e.empty()) GetPaletteEntries(p, 0, static_cast<int>(e.size()), e.data());
  return e;
}

// A 24-bit bitmap whose pixel (x, y) is colorAt(x, y) as 0x00BBGGRR.
template <class F>
std::unique_ptr<TBitmap> picture(int w, int h, F colorAt) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  frametest::FillPixels(*b, colorAt);
  return b;
}

// A repeatable picture: red climbs with x, green climbs with y plus noise, and blue is 220 in a
// central disc and 40 outside it.
std::unique_ptr<TBitmap> natural(int w, int h) {
  return picture(w, h, [w, h](int x, int y) {
    // The shift keeps the top five bits, so n is 0 to 31. Green needs its cap for that reason: on
    // row 47 of 48 the ramp gives 249, and 249 + 31 is 280.
    const uint32_t n = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 27;
    return RGB(static_cast<uint8_t>(255 * x / w), static_cast<uint8_t>(std::min<uint32_t>(255, 255 * y / h + n)),
               static_cast<uint8_t>((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 8 ? 220 : 40));
  });
}

}  // namespace

// Web entries sit at 36 * r + 6 * g + b in steps of 51, so entry 94 (steps 2, 3, 4) is (102, 153,
// 204). The 4 that ends the grey and monochrome probes is PC_NOCOLLAPSE.
TEST(ColourPalettes, FixedPalettes) {
  struct Case {
    const char* name;
    HPALETTE (*build)();
    int count;
    uint8_t flags;
    std::vector<std::pair<int, TPaletteEntry>> probes;
  } cases[] = {
      {"web", BuildWebPalette, 216, 0,
       {{0, {0, 0, 0, 0}}, {1, {0, 0, 51, 0}}, {6, {0, 51, 0, 0}}, {36, {51, 0, 0, 0}}, {215, {255, 255, 255, 0}},
        {36 * 2 + 6 * 3 + 4, {102, 153, 204, 0}}}},
      {"grey", BuildGrayscalePalette, 256, PC_NOCOLLAPSE, {{0, {0, 0, 0, 4}}, {77, {77, 77, 77, 4}}, {255, {255, 255, 255, 4}}}},
      {"mono", BuildMonochromePalette, 2, PC_NOCOLLAPSE, {{0, {0, 0, 0, 4}}, {1, {255, 255, 255, 4}}}},
      {"windows grey", BuildWindowsGrayPalette, 4, PC_NOCOLLAPSE,
       {{0, {0, 0, 0, 4}}, {1, {128, 128, 128, 4}}, {2, {192, 192, 192, 4}}, {3, {255, 255, 255, 4}}}},
      {"halftone", BuildHalftonePalette, 256, 0, {{0, {0, 0, 0, 0}}, {255, {255, 255, 255, 0}}}},
  };
  for (const auto& c : cases) {
    HPALETTE p = c.build();
    const auto e = entriesOf(p);
    ASSERT_EQ(static_cast<int>(e.size()), c.count) << c.name;
    for (const auto& entry : e) EXPECT_EQ(entry.peFlags, c.flags) << c.name;
    for (const auto& [i, want] : c.probes) EXPECT_EQ(e[i], want) << c.name << " entry " << i;
    DeletePalette(p);
  }
}

TEST(ColourPalettes, StockAndHalftonePalettes) {
  HPALETTE stock = GetStockPalette();
  const auto e = entriesOf(stock);
  ASSERT_EQ(e.size(), 20u);
  EXPECT_EQ(e[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(e[7], (TPaletteEntry{192, 192, 192, 0}));
  EXPECT_EQ(e[8], (TPaletteEntry{192, 220, 192, 0}));
  EXPECT_EQ(e[12], (TPaletteEntry{128, 128, 128, 0}));
  EXPECT_EQ(e[13], (TPaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(e[19], (TPaletteEntry{255, 255, 255, 0}));
  // Deleting the stock palette does nothing.
  EXPECT_TRUE(DeletePalette(stock));
  // DeletePalette reported success, yet the shared stock palette must still have its entries when
  // asked for again.
  EXPECT_EQ(GetPaletteEntryCount(GetStockPalette()), 20);

  HPALETTE half = BuildHalftonePalette();
  const auto h = entriesOf(half);
  // The system colours at both ends, the web cube between.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(h[i], e[i]);
    EXPECT_EQ(h[246 + i], e[10 + i]);
  }
  // The leading 10 skips the first system colours; steps 5, 1 and 2 then give entry 198, (255, 51,
  // 102).
  EXPECT_EQ(h[10 + 36 * 5 + 6 * 1 + 2], (TPaletteEntry{255, 51, 102, 0}));
  DeletePalette(half);

  EXPECT_EQ(CopyPalette(nullptr), nullptr);
}

// EveryKindWithEveryDither accepts kinds 1 to 9 and dithers 0 to 6, so 10 and 7 are the first
// values past each range. A custom kind with no palette, or one without entries, also gives an
// empty bitmap, not null.
TEST(ColourReduction, EmptyResultsForBadKindsAndPalettes) {
  TLogicalPalette noEntries({});
  struct Case {
    int paletteKind, ditherKind;
    HPALETTE custom;
  } cases[] = {{10, 0, nullptr}, {255, 1, nullptr}, {6, 7, nullptr}, {7, 200, nullptr},
               {pkCustom, 0, nullptr}, {pkCustom, 1, &noEntries}};
  for (const auto& c : cases) {
    auto src = natural(8, 4);
    // natural makes 24-bit pictures, so without this step the format check at the end would pass
    // even if the call left the source alone.
    src->SetPixelFormat(pf32bit);
    auto r = ReduceBitmapColors(src.get(), static_cast<TPaletteKind>(c.paletteKind), static_cast<TDitherKind>(c.ditherKind), 8,
                                c.custom);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Empty()) << c.paletteKind << "/" << c.ditherKind;
    // The source was set to 24 bits all the same.
    EXPECT_EQ(src->PixelFormat(), pf24bit);
  }
}

// With pkNone the source keeps its format and the dither has no effect: the result matches the
// 8-bit source exactly, not the colours natural gave before the conversion to 8 bits.
TEST(ColourReduction, NoneGivesATrueColourCopy) {
  auto src = natural(5, 3);
  src->SetPixelFormat(pf8bit);
  const std::vector<TPaletteEntry> table = src->ColorTable();
  auto r = ReduceBitmapColors(src.get(), pkNone, dkFloydSteinberg, 8, nullptr);
  EXPECT_EQ(r->PixelFormat(), pf24bit);
  EXPECT_EQ(src->PixelFormat(), pf8bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(r->PixelColor(x, y), src->PixelColor(x, y));
  TBitmap empty;
  auto e = ReduceBitmapColors(&empty, pkNone, dkNearest, 8, nullptr);
  EXPECT_TRUE(e->Empty());
  EXPECT_EQ(e->PixelFormat(), pf24bit);
}

// The web lookup steps down: 40 gives level 0 although 51 is closer. Windows grey goes to the
// nearest, as 150 is 22 from 128 and 42 from 192. Pure green counts as grey 149, above the plain
// average of 85. The cream case has a squared distance of 25 + 0 + 16 = 41 to entry 10, against 25
// + 16 + 121 = 162 to white.
TEST(ColourReduction, FixedPaletteResults) {
  struct Case {
    TPaletteKind kind;
    uint32_t colour;
    uint8_t index;
    size_t tableColours;  // entries before the zero filler
  } cases[] = {
      {pkWeb216, RGB(40, 40, 40), 0, 216},
      {pkWeb216, RGB(255, 255, 255), 215, 216},
      {pkMonochrome, RGB(127, 127, 127), 0, 2},
      {pkMonochrome, RGB(128, 128, 128), 1, 2},
      {pkGrayscale256, RGB(0, 255, 0), 149, 256},
      {pkWindowsGray4, RGB(150, 150, 150), 1, 4},
      {pkSystem20, RGB(250, 0, 5), 13, 20},
      {pkSystem20, RGB(250, 250, 250), 19, 20},
      {pkSystem20, RGB(250, 251, 244), 10, 20},  // cream (255, 251, 240)
  };
  for (const auto& c : cases) {
    auto src = picture(3, 2, [&](int, int) { return c.colour; });
    auto r = ReduceBitmapColors(src.get(), c.kind, dkNearest, 8, nullptr);
    ASSERT_EQ(r->PixelFormat(), pf8bit) << int(c.kind);
    ASSERT_EQ(r->Width(), 3);
    ASSERT_EQ(r->Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r->ScanLine(y)[x], c.index) << int(c.kind);
    const auto& t = r->ColorTable();
    ASSERT_EQ(t.size(), 256u);
    for (size_t i = c.tableColours; i < 256; ++i) EXPECT_EQ(t[i], (TPaletteEntry{0, 0, 0, 0})) << i;
    if (c.kind == pkWeb216) {
      EXPECT_EQ(t[215], (TPaletteEntry{255, 255, 255, 0}));
    }
  }
}

TEST(ColourReduction, OptimizedPaletteOfFewColours) {
  auto src = picture(4, 3, [](int x, int y) {
    const uint32_t c[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    return c[(x + y) % 3];
  });
  // Each colour gets an exact entry, so error diffusion has nothing to spread. The entries come
  // out as blue, green, red, the reverse of c, hence 2 - (x + y) % 3 below: the red pixel at (0,
  // 0) has index 2.
  auto r = ReduceBitmapColors(src.get(), pkOptimized, dkFloydSteinberg, 8, nullptr);
  const auto& t = r->ColorTable();
  ASSERT_EQ(t.size(), 256u);
  EXPECT_EQ(t[0], (TPaletteEntry{0, 0, 255, 0}));
  EXPECT_EQ(t[1], (TPaletteEntry{0, 255, 0, 0}));
  EXPECT_EQ(t[2], (TPaletteEntry{255, 0, 0, 0}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r->ScanLine(y)[x], 2 - (x + y) % 3);
}

TEST(ColourReduction, OptimizedWithSystemColours) {
  // Three colours, none of them a system colour: the octree fills entries 10-12, and the
  // entries it leaves empty repeat entry 0 (black) so that none of them is ever chosen.
  auto src = picture(16, 16, [](int x, int y) { return x < 8 ? RGB(30, 60, 90) : y < 8 ? RGB(20, 40, 60) : RGB(90, 10, 200); });
  auto r = ReduceBitmapColors(src.get(), pkOptimizedWithSystem, dkFloydSteinberg, 8, nullptr);
  const auto& t = r->ColorTable();
  ASSERT_EQ(t.size(), 256u);
  const TPaletteEntry* system = SystemPaletteEntries();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(t[i], system[i]);
    EXPECT_EQ(t[246 + i], system[10 + i]);
  }
  EXPECT_EQ(t[10], (TPaletteEntry{20, 40, 60, 0}));
  EXPECT_EQ(t[11], (TPaletteEntry{30, 60, 90, 0}));
  EXPECT_EQ(t[12], (TPaletteEntry{90, 10, 200, 0}));
  for (int i = 13; i < 246; ++i) EXPECT_EQ(t[i], t[0]) << i;
  std::set<int> used;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) used.insert(r->ScanLine(y)[x]);
  EXPECT_EQ(used, (std::set<int>{10, 11, 12}));
}

// The palette is bounded by 1 << bits, with bits clamped to 0..8: 2 allows indexes 0 to 3, and -3
// acts as 0, so each pixel must be index 0. For 8 and 9 the limit is 256, which a byte index
// cannot reach.
TEST(ColourReduction, OptimizedPaletteSizes) {
  auto src = natural(64, 48);
  for (int bits : {2, 5, 8, 9, -3}) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(src.get());
    auto r = ReduceBitmapColors(copy.get(), pkOptimized, dkNearest, bits, nullptr);
    const int limit = 1 << std::clamp(bits, 0, 8);
    int highest = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) highest = std::max<int>(highest, r->ScanLine(y)[x]);
    EXPECT_LT(highest, limit) << bits;
  }
}

TEST(ColourReduction, EveryKindWithEveryDither) {
  HPALETTE custom = BuildWindowsGrayPalette();
  for (int kind = 1; kind <= 9; ++kind)
    for (int dither = 0; dither <= 6; ++dither) {
      auto src = natural(23, 11);
      // The 4 bits hold kind 7 to 1 << 4 = 16 colours, and custom holds kind 9 to its 4 entries.
      auto r = ReduceBitmapColors(src.get(), static_cast<TPaletteKind>(kind), static_cast<TDitherKind>(dither), 4, custom);
      ASSERT_EQ(r->PixelFormat(), pf8bit) << kind << "/" << dither;
      ASSERT_EQ(r->Width(), 23);
      ASSERT_EQ(r->Height(), 11);
      EXPECT_EQ(r->ColorTable().size(), 256u);
      // Every index names a colour of the palette.
      const int colours[10] = {0, 20, 256, 4, 2, 256, 216, 16, 256, 4};
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 23; ++x) ASSERT_LT(r->ScanLine(y)[x], colours[kind]) << kind << "/" << dither;
    }
  // The custom palette is copied: the caller's handle stays valid.
  EXPECT_EQ(GetPaletteEntryCount(custom), 4);
  DeletePalette(custom);
}

TEST(ColourReduction, MatchesTheDithererDrivenByHand) {
  // 1001 x 500 takes the large-picture step; the result is the same as reducing row by row.
  auto src = natural(1001, 500);
  auto r = ReduceBitmapColors(src.get(), pkWeb216, dkStucki, 8, nullptr);
  TNetscapeColorLookup web(nullptr);
  // The ditherer works through web, so web is declared first and destroyed last. One ditherer
  // serves the whole picture, because the error it carries between rows is part of the result.
  TStuckiDitherer d(1001, &web);
  std::vector<uint8_t> row(1001);
  for (int y = 0; y < 500; ++y) {
    const uint8_t* s = src->ScanLine(y);
    // The ditherer moves ScanColumn itself; testing both ends lets a row be walked in either
    // direction.
    while (d.ScanColumn >= 0 && d.ScanColumn < 1001) {
      const int x = d.ScanColumn;
      uint8_t cr, cg, cb;
      // The 24-bit source stores blue, green, red, so red is at offset 2.
      row[x] = d.DitherPixel(s[3 * x + 2], s[3 * x + 1], s[3 * x], cr, cg, cb);
    }
    // Without this step ScanColumn would stay outside the row and the loop would skip the next
    // one.
    d.AdvanceRow();
    ASSERT_EQ(std::memcmp(r->ScanLine(y), row.data(), 1001), 0) << y;
  }
}

TEST(ColourReduction, EmptySourceRaisesFromTheWriter) {
  for (TPaletteKind kind : {pkWeb216, pkOptimized, pkOptimizedWithSystem, pkSystem20}) {
    TBitmap empty;
    EXPECT_EQ(ErrorOf([&] { ReduceBitmapColors(&empty, kind, dkNearest, 8, nullptr); }), "Invalid image dimensions")
        << int(kind);
    // The source was already switched to 24 bits when the exception left, so the conversion comes
    // first.
    EXPECT_EQ(empty.PixelFormat(), pf24bit);
  }
}

TEST(ColourPalettes, OptimizedPaletteHoldsOnlyColoursFound) {
  struct Case {
    int width, height;
    bool system;
    int entries;
  } cases[] = {{4, 3, false, 3}, {0, 3, false, 1}, {4, 3, true, 256}, {0, 0, true, 256}};
  for (const auto& c : cases) {
    auto src = picture(c.width, c.height, [](int x, int) { return x % 3 == 0 ? RGB(9, 8, 7) : x % 3 == 1 ? RGB(200, 0, 0) : RGB(0, 0, 99); });
    src->SetPixelFormat(pf32bit);
    HPALETTE p = BuildOptimizedPaletteForBitmap(src.get(), 256, 8, c.system);
    EXPECT_EQ(src->PixelFormat(), pf24bit);
    const auto e = entriesOf(p);
    EXPECT_EQ(static_cast<int>(e.size()), c.entries) << c.width << " " << c.system;
    if (!c.system) {
      // No entry is left undefined: an empty picture gets one black entry.
      for (const auto& entry : e) EXPECT_EQ(entry.peFlags, 0);
      if (c.width == 0) {
        EXPECT_EQ(e[0], (TPaletteEntry{0, 0, 0, 0}));
      }
    }
    DeletePalette(p);
  }
}
