// The palette viewer's grid: how a colour table is laid out as cells in a box, which cell a
// point falls in, which cells a clip rectangle meets, and the read-out texts of a colour.
#pragma once

#include <string>

#include "runtime/SysUtils.h"

struct TPaletteGrid {
  int Left = 0, Top = 0;        // offset of the grid's top-left corner in the box (centres the grid)
  int Rows = 0, Cols = 0;
  int CellWidth = 0, CellHeight = 0;

  TRect CellRect(int index) const;
  int Right() const { return Left + Cols * CellWidth; }
  int Bottom() const { return Top + Rows * CellHeight; }
};

// Lays count colours out in a box of the size: rows = trunc(sqrt(count)), columns rounded up,
// cells as large as fit, the grid centred. An empty table leaves the grid as it was (false).
bool LayoutPalette(TPaletteGrid& grid, int count, int boxWidth, int boxHeight);

// The table index of the cell at (x, y), or -1 outside the grid or past the table's count.
int PaletteIndexAt(const TPaletteGrid& grid, int x, int y, int count);

// The cells a paint of the clip rectangle has to draw: rows FirstRow.. while a row's top is
// above Clip.Bottom, columns FirstCol.. while a cell's left is left of Clip.Right (Clip cut to
// the grid). Empty (FirstRow >= Rows) when nothing is to be drawn.
struct TPaletteCells {
  int FirstRow = 0, FirstCol = 0;
  TRect Clip{};
};
TPaletteCells PaletteCellsIn(const TPaletteGrid& grid, const TRect& clip);

// Cells too small to draw (either side under 2) give a plain box; small ones (height 6 or less,
// or width 3 or less) have no sunken edge.
inline bool PaletteCellsDrawn(const TPaletteGrid& grid) { return grid.CellHeight >= 2 && grid.CellWidth >= 2; }
inline bool PaletteCellsEdged(const TPaletteGrid& grid) { return grid.CellHeight > 6 && grid.CellWidth > 3; }

// A colour as the read-outs show it: red first, six capital hexadecimal digits.
std::string PaletteHex(TColor color);
