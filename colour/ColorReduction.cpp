/*
 * Builds palettes of several kinds and converts bitmaps to 8 bits per pixel on them.
 * ReduceBitmapColors reads the source as 24-bit rows, gets a palette, wraps it in a lookup and has
 * a ditherer turn each row into palette indices. The arithmetic lookups compute an index without
 * looking at the palette, so the entry order laid down by the builders here must agree with them.
 * Only the optimized palettes depend on the picture, which the octree quantizer scans in full
 * before the first row is dithered.
 */
#include "colour/ColorReduction.h"

#include <algorithm>
#include <vector>

#include "colour/BitmapFormat.h"
#include "colour/ColorLookup.h"
#include "colour/Ditherer.h"
#include "colour/OctreeQuantizer.h"

namespace {

HPALETTE greyPalette(const uint8_t* levels, int count) {
  std::vector<TPaletteEntry> entries;
  for (int i = 0; i < count; ++i) entries.push_back({levels[i], levels[i], levels[i], PC_NOCOLLAPSE});
  return CreatePalette(entries.data(), count);
}

// Deletes a palette handle on the way out.
struct PaletteHolder {
  HPALETTE handle = nullptr;
  ~PaletteHolder() {
    if (handle != nullptr) DeletePalette(handle);
  }
};

// Only palettes whose index can be computed get an arithmetic lookup; the rest, the four greys
// among them, are searched.
std::unique_ptr<TColorLookup> createLookup(TPaletteKind kind, HPALETTE palette) {
  switch (kind) {
    case pkMonochrome:
      return std::make_unique<TMonochromeLookup>(palette);
    case pkGrayscale256:
      return std::make_unique<TGrayScaleLookup>(palette);
    case pkWeb216:
      return std::make_unique<TNetscapeColorLookup>(palette);
    default:
      return std::make_unique<TFastColorLookup>(palette);
  }
}

}  // namespace

HPALETTE BuildWebPalette() {
  std::vector<TPaletteEntry> entries;
  entries.reserve(216);
  // Blue must run fastest to match TNetscapeColorLookup: r = 1, g = 2, b = 3 is entry 36 + 12 + 3
  // = 51.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0});
  return CreatePalette(entries.data(), 216);
}

HPALETTE BuildGrayscalePalette() {
  uint8_t levels[256];
  for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>(i);
  return greyPalette(levels, 256);
}

// Black has to be entry 0 and white entry 1, the indices TMonochromeLookup returns.
HPALETTE BuildMonochromePalette() { return greyPalette(MonochromeLevels, 2); }

HPALETTE BuildWindowsGrayPalette() { return greyPalette(WindowsGrayLevels, 4); }

HPALETTE BuildHalftonePalette() {
  // Without screen device contexts the halftone palette is the platform's fixed one.
  return CreateHalftonePalette();
}

HPALETTE BuildOptimizedPalette(TDIB& reader, int colors, int leafLevel, bool withSystemColors) {
  TPaletteEntry entries[256] = {};
  int start = 0;
  // Keeps the count within the 256 entries of both arrays below.
  colors = std::clamp(colors, 1, 256);
  if (withSystemColors) {
    const TPaletteEntry* system = GetStockPalette()->Entries.data();
    std::copy(system, system + 10, entries);
    std::copy(system + 10, system + 20, entries + 246);
    // Replaces the caller's count: 256 entries less the 20 system colours leave 236, at 10 to 245.
    colors = 236;
    start = 10;
  }
  uint8_t table[256 * 4] = {};
  int found;
  {
    TColorQuantizer quantizer(colors, leafLevel);
    quantizer.ScanImage(reader);
    quantizer.FillColorTable(table);
    // A picture with few colours fills fewer leaves than asked for, and only those hold colours in
    // the table. The count is taken while the quantizer still exists.
    found = std::min(quantizer.LeafTotal, colors);
  }
  // The table holds blue, green, red and a spare byte per colour, while a palette entry starts
  // with red, so bytes 0 and 2 change places.
  for (int i = 0; i < found; ++i)
    entries[start + i] = {table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  if (withSystemColors) {
    // Entries the octree did not fill repeat entry 0: a lookup always prefers the lower copy.
    for (int i = start + found; i < start + colors; ++i) entries[i] = {entries[0].peRed, entries[0].peGreen, entries[0].peBlue, 0};
    return CreatePalette(entries, 256);
  }
  // Only the colours found; an empty picture still gets one (black) entry.
  return CreatePalette(entries, std::max(found, 1));
}

HPALETTE BuildOptimizedPaletteForBitmap(TBitmap* bitmap, int colors, int leafLevel, bool withSystemColors) {
  TDIBReader reader(bitmap, pf24bit);
  return BuildOptimizedPalette(reader, colors, leafLevel, withSystemColors);
}

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* bitmap, TPaletteKind paletteKind, TDitherKind ditherKind,
                                            int paletteBits, HPALETTE customPalette) {
  auto result = std::make_unique<TBitmap>();
  if (paletteKind == pkNone) {
    result->Assign(bitmap);
    SetBitmapPixelFormat(*result, pf24bit);
    return result;
  }
  const int width = bitmap->Width(), height = bitmap->Height();
  // Keeps a large result from holding a screen-sized bitmap before its DIB arrives.
  if (int64_t{width} * height > 500000) SetBitmapPixelFormat(*result, pf1bit);

  TDIBReader reader(bitmap, pf24bit);
  // Tested after the reader is made, so the source has been set to 24 bits even when the result
  // comes back empty.
  if (paletteKind > pkCustom) return result;

  PaletteHolder palette;
  switch (paletteKind) {
    case pkSystem20:
      palette.handle = GetStockPalette();
      break;
    case pkHalftone:
      palette.handle = BuildHalftonePalette();
      break;
    case pkWindowsGray4:
      palette.handle = BuildWindowsGrayPalette();
      break;
    case pkMonochrome:
      palette.handle = BuildMonochromePalette();
      break;
    case pkGrayscale256:
      palette.handle = BuildGrayscalePalette();
      break;
    case pkWeb216:
      palette.handle = BuildWebPalette();
      break;
    case pkOptimized:
      // Bits become a number of colours: 4 gives 16, 8 gives 256 and 0 gives a single one.
      palette.handle = BuildOptimizedPalette(reader, 1 << std::clamp(paletteBits, 0, 8), 8, false);
      break;
    case pkOptimizedWithSystem:
      palette.handle = BuildOptimizedPaletteForBitmap(bitmap, 256, 8, true);
      break;
    default:  // pkCustom
      palette.handle = CopyPalette(customPalette);
  }

  // Declared before the ditherer, which gets a bare pointer to it, and so destroyed after it.
  std::unique_ptr<TColorLookup> lookup = createLookup(paletteKind, palette.handle);
  // Only the searching lookup can have no colours, for a null palette or one without entries; the
  // arithmetic ones have fixed counts.
  if (lookup->ColorCount == 0) return result;
  std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(ditherKind, width, lookup.get());
  if (!ditherer) return result;

  TDIBWriter writer(result.get(), pf8bit, width, height, palette.handle);
  for (int y = 0; y < height; ++y) {
    // Rows go in order from 0, each followed by AdvanceRow, so that whatever the ditherer keeps
    // between rows stays in step with the picture.
    ditherer->DitherRow(reader.RowPointer(y), writer.RowPointer(y));
    ditherer->AdvanceRow();
  }
  writer.Finish();
  return result;
}
