// Reducing any bitmap to an 8-bit bitmap on a palette of a chosen kind with a chosen dither,
// and the palette builders.
#pragma once

#include <memory>

#include "colour/DIBReader.h"
#include "gif/GIFTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

// A new bitmap owned by the caller: for pkNone a 24-bit copy of the source; otherwise an 8-bit
// bitmap whose colour table is the palette of the kind (filled to 256 entries with zeros); an
// empty bitmap for a palette kind above 9, a dither kind above 6 or a palette without colours.
// Except with pkNone the source is set to 24 bits per pixel in place and stays so.
// paletteBits (for pkOptimized) is taken in 0..8; customPalette (for pkCustom) is copied.
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* bitmap, TPaletteKind paletteKind, TDitherKind ditherKind,
                                            int paletteBits, HPALETTE customPalette);

// Palettes owned by the caller.
// Entry 36r + 6g + b is (51r, 51g, 51b), flags 0.
HPALETTE BuildWebPalette();
// Entry i is (i, i, i), PC_NOCOLLAPSE.
HPALETTE BuildGrayscalePalette();
// Black and white, PC_NOCOLLAPSE.
HPALETTE BuildMonochromePalette();
// 0, 128, 192 and 255 grey, PC_NOCOLLAPSE.
HPALETTE BuildWindowsGrayPalette();
// The halftone palette of the screen.
HPALETTE BuildHalftonePalette();

// The octree palette of a picture read at pf24bit: colors entries (at most 256) in the
// quantizer's leaf order; with system colours the 20 stock colours at 0-9 and 246-255 and 236
// octree colours between. A picture with fewer distinct colours gives a palette of only the
// colours found (at least one entry); with system colours the unused octree entries repeat
// entry 0, so that they never win a lookup.
HPALETTE BuildOptimizedPalette(TDIB& reader, int colors, int leafLevel, bool withSystemColors);
// The same through a reader of its own, which sets the bitmap to 24 bits per pixel.
HPALETTE BuildOptimizedPaletteForBitmap(TBitmap* bitmap, int colors, int leafLevel, bool withSystemColors);

// The grey levels of the fixed palettes.
inline constexpr uint8_t MonochromeLevels[2] = {0, 255};
inline constexpr uint8_t WindowsGrayLevels[4] = {0, 128, 192, 255};
