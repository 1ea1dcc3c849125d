// Logical palettes as handles, the way GDI hands them out.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/SysUtils.h"

inline constexpr uint8_t PC_RESERVED = 1;
inline constexpr uint8_t PC_EXPLICIT = 2;
inline constexpr uint8_t PC_NOCOLLAPSE = 4;

class TLogicalPalette {
 public:
  explicit TLogicalPalette(std::vector<TPaletteEntry> entries, bool stock = false)
      : Entries(std::move(entries)), Stock(stock) {}
  std::vector<TPaletteEntry> Entries;
  uint16_t Version = 0x300;
  const bool Stock;
};

// 0 is "no palette".
using HPALETTE = TLogicalPalette*;

// A new palette of the entries (at most 65535), owned by the caller; 0 for a count below 1.
HPALETTE CreatePalette(const TPaletteEntry* entries, int count);
// Copies up to count entries from start; returns how many were copied. With no buffer,
// returns the palette's entry count.
int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);
int GetPaletteEntryCount(HPALETTE palette);
// Frees a palette; stock palettes are not freed. False for a 0 handle.
bool DeletePalette(HPALETTE palette);

// The stock default palette: the 20 static colours in the system's order (entries 0-9 the dark
// and the two light system colours, 10-19 the rest, ending with white). Shared; deleting it
// does nothing.
HPALETTE GetStockPalette();
// The 20 entries of the stock palette.
const TPaletteEntry* SystemPaletteEntries();
// A new halftone palette of 256 entries: the first 10 system colours, the 216-colour cube
// (36r + 6g + b at 10 + that index, levels 0, 51, ..., 255), 20 greys between the cube's, and
// the last 10 system colours. Owned by the caller.
HPALETTE CreateHalftonePalette();
// A new palette with the same entries, owned by the caller; 0 for 0.
HPALETTE CopyPalette(HPALETTE palette);
