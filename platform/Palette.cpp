/*
 * A palette handle is a plain pointer to a heap object that holds its own copy of the entries and
 * lives until DeletePalette.
 */
#include "platform/Palette.h"

#include <algorithm>

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
  if (count < 1 || count > 65535 || entries == nullptr) return nullptr;
  return new TLogicalPalette(std::vector<TPaletteEntry>(entries, entries + count));
}

int GetPaletteEntryCount(HPALETTE palette) { return palette ? static_cast<int>(palette->Entries.size()) : 0; }

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
  if (palette == nullptr) return 0;
  const int total = static_cast<int>(palette->Entries.size());
  // A null out only asks for the size, so start and count are ignored.
  if (out == nullptr) return total;
  if (start < 0 || start >= total || count <= 0) return 0;
  // With 16 entries, start 10 and count 256 copy 6; the rest of out stays untouched.
  const int n = std::min(count, total - start);
  std::copy_n(palette->Entries.begin() + start, n, out);
  return n;
}

bool DeletePalette(HPALETTE palette) {
  if (palette == nullptr) return false;
  // Stock palettes stay alive, yet the call still returns true.
  if (!palette->Stock) delete palette;
  return true;
}
