/*
 * Creates logical palettes on the heap and hands out plain pointers to them as handles. Created,
 * copied and halftone palettes belong to the caller until DeletePalette, while the stock palette
 * is one shared object that survives it. The functions that take a handle accept null and answer
 * with 0, false or null.
 */
#include "graphics/Palette.h"

#include <algorithm>

HPALETTE CreatePalette(const TPaletteEntry* entries, int count) {
  if (count < 1 || count > 65535 || entries == nullptr) return nullptr;
  return new TLogicalPalette(std::vector<TPaletteEntry>(entries, entries + count));
}

int GetPaletteEntryCount(HPALETTE palette) { return palette ? static_cast<int>(palette->Entries.size()) : 0; }

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
  if (palette == nullptr) return 0;
  const int total = static_cast<int>(palette->Entries.size());
  // Asking for the count comes before the range check, so start and count do not matter when there
  // is no buffer.
  if (out == nullptr) return total;
  if (start < 0 || start >= total || count <= 0) return 0;
  // Cut to what is left: from 20 entries, start 15 and count 10 copy 5.
  const int n = std::min(count, total - start);
  std::copy_n(palette->Entries.begin() + start, n, out);
  return n;
}

bool DeletePalette(HPALETTE palette) {
  if (palette == nullptr) return false;
  if (!palette->Stock) delete palette;
  return true;
}

namespace {
constexpr TPaletteEntry kSystemColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};
}  // namespace

const TPaletteEntry* SystemPaletteEntries() { return kSystemColors; }

HPALETTE GetStockPalette() {
  // Never destroyed: palettes may be deleted by unit finalizers after static destruction.
  static TLogicalPalette* stock =
      new TLogicalPalette(std::vector<TPaletteEntry>(kSystemColors, kSystemColors + 20), true);
  return stock;
}

HPALETTE CreateHalftonePalette() {
  std::vector<TPaletteEntry> entries(kSystemColors, kSystemColors + 10);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0});
  for (int i = 1; i <= 20; ++i) {
    // Adding 10, half the divisor, rounds to nearest: i = 1 gives 12 and i = 20 gives 243, where
    // plain division would give 242.
    const auto y = static_cast<uint8_t>((255 * i + 10) / 21);
    entries.push_back({y, y, y, 0});
  }
  // These must come last to keep the system colours at both ends; 10 + 216 + 20 + 10 makes 256.
  entries.insert(entries.end(), kSystemColors + 10, kSystemColors + 20);
  return new TLogicalPalette(std::move(entries));
}

HPALETTE CopyPalette(HPALETTE palette) {
  if (palette == nullptr || palette->Entries.empty()) return nullptr;
  // The stock flag is not carried over, so a copy of the stock palette is an ordinary one that
  // DeletePalette frees.
  return CreatePalette(palette->Entries.data(), static_cast<int>(palette->Entries.size()));
}
