/*
 * Fits a colour table into a box as a near-square grid and converts between table indices, points
 * and cells, numbered row by row. LayoutPalette fills in the grid that the other grid functions
 * read, so it comes first. PaletteHex stands apart and needs no grid.
 */
#include "appcore/PaletteGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TRect TPaletteGrid::CellRect(int index) const {
  const int row = Cols > 0 ? index / Cols : 0, col = Cols > 0 ? index % Cols : 0;
  const int left = Left + col * CellWidth, top = Top + row * CellHeight;
  return Rect(left, top, left + CellWidth, top + CellHeight);
}

bool LayoutPalette(TPaletteGrid& grid, int count, int boxWidth, int boxHeight) {
  if (count <= 0) return false;
  // Exact for every count up to 256: a double holds their squares exactly.
  int rows = static_cast<int>(std::sqrt(static_cast<double>(count)));
  while (rows * rows > count) --rows;
  while ((rows + 1) * (rows + 1) <= count) ++rows;
  grid.Rows = rows;
  // Rounded up so that every colour gets a cell: 216 colours make 14 rows of 16, the last 8 cells
  // staying empty.
  grid.Cols = (count + rows - 1) / rows;
  // Gives 0 when the box is less than a pixel per row, hence the size checks before later
  // divisions.
  grid.CellHeight = boxHeight / grid.Rows;
  grid.CellWidth = boxWidth / grid.Cols;
  grid.Left = (boxWidth - grid.Cols * grid.CellWidth) / 2;
  grid.Top = (boxHeight - grid.Rows * grid.CellHeight) / 2;
  return true;
}

int PaletteIndexAt(const TPaletteGrid& grid, int x, int y, int count) {
  if (grid.CellHeight <= 0 || grid.CellWidth <= 0) return -1;
  // Comes before the division, which truncates toward zero and would put a point just left of the
  // grid in column 0.
  if (x < grid.Left || y < grid.Top || x >= grid.Right() || y >= grid.Bottom()) return -1;
  const int i = (x - grid.Left) / grid.CellWidth + ((y - grid.Top) / grid.CellHeight) * grid.Cols;
  return i < count ? i : -1;
}

TPaletteCells PaletteCellsIn(const TPaletteGrid& grid, const TRect& clip) {
  TPaletteCells cells;
  if (grid.CellHeight <= 0 || grid.CellWidth <= 0) {
    cells.FirstRow = grid.Rows;
    return cells;
  }
  cells.FirstRow = std::max(0, (clip.Top - grid.Top) / grid.CellHeight);
  cells.FirstCol = std::max(0, (clip.Left - grid.Left) / grid.CellWidth);
  cells.Clip = clip;
  cells.Clip.Right = std::min(clip.Right, grid.Right());
  cells.Clip.Bottom = std::min(clip.Bottom, grid.Bottom());
  return cells;
}

std::string PaletteHex(TColor color) {
  // Red is the low byte, so 0x0000FF gives "FF0000".
  const unsigned red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
  char text[8];
  std::snprintf(text, sizeof text, "%06X", (red << 16) | (green << 8) | blue);
  return text;
}
