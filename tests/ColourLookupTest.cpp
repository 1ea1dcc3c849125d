/*
 * Checks lookups that map a colour to a palette index and to the colour at that index. The web,
 * grey and monochrome lookups compute the index without a palette and are compared with the
 * palettes built for them. The fast lookup searches a given palette and remembers answers in a
 * cache of coarse cells, so its result can depend on what was asked before; its cases therefore
 * each start with a new lookup. Palettes made here are deleted by the test that made them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "colour/ColorLookup.h"
#include "colour/ColorReduction.h"

namespace {

HPALETTE makePalette(std::vector<TPaletteEntry> entries) {
  return CreatePalette(entries.data(), static_cast<int>(entries.size()));
}

struct Probe {
  uint8_t r, g, b;
  uint8_t index;
  uint8_t outR, outG, outB;
};

void expectProbes(TColorLookup& lookup, const std::vector<Probe>& probes, const char* what) {
  for (const auto& p : probes) {
    // No probe expects 1 in an output channel, so an output left unwritten fails the checks below.
    uint8_t r = 1, g = 1, b = 1;
    EXPECT_EQ(lookup.MatchColor(p.r, p.g, p.b, r, g, b), p.index) << what << " " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    EXPECT_EQ(r, p.outR) << what;
    EXPECT_EQ(g, p.outG) << what;
    EXPECT_EQ(b, p.outB) << what;
  }
}

}  // namespace

TEST(ColourLookup, ArithmeticLookups) {
  TNetscapeColorLookup web(nullptr);
  EXPECT_EQ(web.ColorCount, 216);
  // The index is 36 * red + 6 * green + blue, in steps of 51. The steps do not change midway: 47
  // still gives 0 though 51 is nearer, 48 gives 51, and likewise 98 gives 51 but 99 gives 102.
  expectProbes(web,
               {{40, 40, 40, 0, 0, 0, 0},
                {48, 0, 0, 36, 51, 0, 0},
                {47, 98, 99, 0 * 36 + 1 * 6 + 2, 0, 51, 102},
                {255, 255, 255, 215, 255, 255, 255},
                {251, 252, 200, 4 * 36 + 5 * 6 + 3, 204, 255, 153}},
               "web");
  TGrayScaleLookup grey(nullptr);
  EXPECT_EQ(grey.ColorCount, 256);
  expectProbes(grey,
               {{255, 255, 255, 255, 255, 255, 255},
                {0, 0, 255, 28, 28, 28, 28},
                {255, 0, 0, 76, 76, 76, 76},
                {0, 255, 0, 149, 149, 149, 149}},
               "grey");
  TMonochromeLookup mono(nullptr);
  EXPECT_EQ(mono.ColorCount, 2);
  // Grey 127 is black and 128 white. Pure green, grey 149, falls on the white side and pure red,
  // grey 76, on the black side.
  expectProbes(mono, {{127, 127, 127, 0, 0, 0, 0}, {128, 128, 128, 1, 255, 255, 255}, {0, 255, 0, 1, 255, 255, 255},
                      {255, 0, 0, 0, 0, 0, 0}},
               "mono");
}

TEST(ColourLookup, ArithmeticOutColoursAreTheirPalettesEntries) {
  struct Case {
    std::unique_ptr<TColorLookup> lookup;
    HPALETTE palette;
  };
  Case cases[3] = {{std::make_unique<TNetscapeColorLookup>(nullptr), BuildWebPalette()},
                   {std::make_unique<TGrayScaleLookup>(nullptr), BuildGrayscalePalette()},
                   {std::make_unique<TMonochromeLookup>(nullptr), BuildMonochromePalette()}};
  for (auto& c : cases) {
    std::vector<TPaletteEntry> entries(256);
    const int n = GetPaletteEntries(c.palette, 0, 256, entries.data());
    EXPECT_EQ(n, c.lookup->ColorCount);
    // Steps of 3 and 17 both divide 255, so each channel is tried at 0 and at 255.
    for (int v = 0; v < 256; v += 3)
      for (int w = 0; w < 256; w += 17) {
        uint8_t r, g, b;
        const uint8_t i = c.lookup->MatchColor(static_cast<uint8_t>(v), static_cast<uint8_t>(w), static_cast<uint8_t>(255 - v), r, g, b);
        ASSERT_LT(i, n);
        // The lookup returns no flags, so the entry's own are copied in and the comparison rests
        // on the colours.
        EXPECT_EQ((TPaletteEntry{r, g, b, entries[i].peFlags}), entries[i]);
      }
    DeletePalette(c.palette);
  }
}

TEST(ColourLookup, FastLookupCacheIsCoarseAndOrderDependent) {
  {
    // Both colours fall into cell 0, which the pre-fill gives index 0.
    HPALETTE p = makePalette({{0, 0, 0, 0}, {7, 0, 0, 0}});
    TFastColorLookup lookup(p);
    EXPECT_EQ(lookup.ColorCount, 2);
    // A cell spans 8 values per channel, and 7 / 8 is 0. Entry 1 matches exactly, yet the answer
    // is entry 0, which took the cell first.
    expectProbes(lookup, {{7, 0, 0, 0, 0, 0, 0}}, "cell 0");
    DeletePalette(p);
  }
  {
    HPALETTE p = makePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    TFastColorLookup lookup(p);
    // 100 / 8 and 103 / 8 are both 12, so the two greys share the key 12 * (1 + 32 + 1024) =
    // 12684. The cell holds -1 until the first search fills it.
    const unsigned key = TFastColorLookup::CacheKey(100, 100, 100);
    EXPECT_EQ(lookup.Cache[key], -1);
    expectProbes(lookup, {{100, 100, 100, 0, 0, 0, 0}}, "search");  // 300 against 465
    EXPECT_EQ(lookup.Cache[key], 0);
    // (103,103,103) shares the cell: it takes the cached index, though white is no nearer.
    expectProbes(lookup, {{103, 103, 103, 0, 0, 0, 0}}, "cached");
    DeletePalette(p);
  }
  {
    // The cell's first asker decides: (135,135,135) is nearer white (360 against 405) and
    // fills the cell with 1; then (128,128,128), nearer black, gets 1 too.
    HPALETTE p = makePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    TFastColorLookup lookup(p);
    expectProbes(lookup, {{135, 135, 135, 1, 255, 255, 255}, {128, 128, 128, 1, 255, 255, 255}}, "order");
    DeletePalette(p);
  }
  {
    // Ties go to the lower index; a colour twice is found as its first copy.
    HPALETTE p = makePalette({{10, 0, 0, 0}, {0, 10, 0, 0}, {200, 200, 200, 0}, {200, 200, 200, 0}});
    TFastColorLookup lookup(p);
    // Distance is the sum of the channel differences: (60, 60, 0) is 50 + 60 = 110 from entry 0
    // and 60 + 50 = 110 from entry 1.
    expectProbes(lookup, {{60, 60, 0, 0, 10, 0, 0}, {200, 200, 200, 2, 200, 200, 200}, {180, 180, 180, 2, 200, 200, 200}},
                 "ties");
    DeletePalette(p);
  }
}

TEST(ColourLookup, FastLookupPrefillAndLimits) {
  // Key layout: blue in bits 14-10, red in bits 4-0.
  EXPECT_EQ(TFastColorLookup::CacheKey(0xF8, 0, 0), 0x1Fu);
  EXPECT_EQ(TFastColorLookup::CacheKey(0, 0xF8, 0), 0x1Fu << 5);
  EXPECT_EQ(TFastColorLookup::CacheKey(0, 0, 0xF8), 0x1Fu << 10);

  TFastColorLookup none(nullptr);
  EXPECT_EQ(none.ColorCount, 0);

  // Of a palette of more than 256 entries only the first 256 are taken.
  std::vector<TPaletteEntry> many(300, TPaletteEntry{1, 2, 3, 0});
  many[0] = {40, 40, 40, 0};
  HPALETTE big = makePalette(many);
  TFastColorLookup lookup(big);
  EXPECT_EQ(lookup.ColorCount, 256);
  EXPECT_EQ(lookup.Cache[TFastColorLookup::CacheKey(40, 40, 40)], 0);
  // Entries 1 to 255 are all (1, 2, 3) and fall into one cell; it keeps 1, so the pre-fill does
  // not overwrite a cell already taken.
  EXPECT_EQ(lookup.Cache[TFastColorLookup::CacheKey(1, 2, 3)], 1);
  DeletePalette(big);
}

TEST(ColourLookup, DispatchBindsTheConcreteLookup) {
  TNetscapeColorLookup web(nullptr);
  // The static type is now the base class, so the concrete type the lambda sees has to be found at
  // run time. Its result comes back through WithConcreteLookup.
  TColorLookup& any = web;
  const bool concrete = WithConcreteLookup(any, [](auto& l) {
    return std::is_same_v<std::remove_reference_t<decltype(l)>, TNetscapeColorLookup>;
  });
  EXPECT_TRUE(concrete);
}
