/*
 * Fills the colour cache of the nearest-colour lookup from its palette and searches the palette
 * for cells still empty.
 */
#include "colour/ColorLookup.h"

#include <algorithm>
#include <cstdlib>

TFastColorLookup::TFastColorLookup(HPALETTE palette)
    : TKnownLookup(palette), Entries(new TPaletteEntry[256]()), Cache(new int16_t[32768]) {
  ColorCount = palette ? GetPaletteEntries(palette, 0, 256, Entries.get()) : 0;
  std::fill_n(Cache.get(), 32768, int16_t{-1});
  // Each cell that holds palette colours starts with the lowest of them.
  for (int i = 0; i < ColorCount; ++i) {
    int16_t& cell = Cache[CacheKey(Entries[i].peRed, Entries[i].peGreen, Entries[i].peBlue)];
    if (cell < 0) cell = static_cast<int16_t>(i);
  }
}

int TFastColorLookup::Search(unsigned key, uint8_t red, uint8_t green, uint8_t blue) {
  int best = 0;
  // One more than the largest distance, 3 x 255 = 765, so the first entry is always accepted. The
  // strict comparison then keeps the lowest index among equals.
  int bestDistance = 766;
  for (int i = 0; i < ColorCount; ++i) {
    const TPaletteEntry& e = Entries[i];
    const int d = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  Cache[key] = static_cast<int16_t>(best);
  return best;
}
