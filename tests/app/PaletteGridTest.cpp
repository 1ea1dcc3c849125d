#include <gtest/gtest.h>

#include "appcore/PaletteGrid.h"
#include "tests/app/ColourTestUtil.h"

namespace {

struct LayoutCase {
  int Count, BoxW, BoxH;
  int Rows, Cols, CellW, CellH, Left, Top;
};

TEST(PaletteGrid, LayoutExamples) {
  const LayoutCase cases[] = {
      {256, 263, 198, 16, 16, 16, 12, 3, 3},
      {216, 263, 198, 14, 16, 16, 14, 3, 1},
      {100, 263, 198, 10, 10, 26, 19, 1, 4},
      {5, 263, 198, 2, 3, 87, 99, 1, 0},
      {2, 263, 198, 1, 2, 131, 198, 0, 0},
      {1, 10, 10, 1, 1, 10, 10, 0, 0},
      {255, 263, 198, 15, 17, 15, 13, 4, 1},  // 15 x 15 = 225 < 255 < 256: not 16 rows
      {3, 1, 1, 1, 3, 0, 1, 0, 0},            // cells narrower than a pixel
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Count);
    TPaletteGrid g;
    ASSERT_TRUE(LayoutPalette(g, c.Count, c.BoxW, c.BoxH));
    colourtest::ExpectGrid(g, c.Rows, c.Cols, c.CellW, c.CellH, c.Left, c.Top);
  }
}

TEST(PaletteGrid, EmptyTableKeepsTheLayout) {
  TPaletteGrid g;
  ASSERT_TRUE(LayoutPalette(g, 256, 263, 198));
  const TPaletteGrid before = g;
  EXPECT_FALSE(LayoutPalette(g, 0, 100, 100));
  EXPECT_EQ(g.Rows, before.Rows);
  EXPECT_EQ(g.CellWidth, before.CellWidth);
  EXPECT_EQ(g.Left, before.Left);
}

TEST(PaletteGrid, HitTestAtTheEdges) {
  TPaletteGrid g;
  LayoutPalette(g, 216, 263, 198);  // 14 x 16 cells of 16 x 14 at (3, 1)
  struct Hit {
    int X, Y, Index;
  };
  const Hit hits[] = {
      {3, 1, 0},          // first pixel of the grid
      {2, 1, -1},         // left of it
      {3, 0, -1},         // above it
      {18, 14, 0},        // last pixel of cell 0
      {19, 14, 1},        // first of cell 1
      {18, 15, 16},       // first row of cell 16
      {258, 1, 15},       // last column of the grid
      {259, 1, -1},       // first column right of the grid
      {3, 196, 208},      // last row of the grid
      {3, 197, -1},       // the row below it
      {3 + 7 * 16, 196, 215},  // the last colour
      {3 + 8 * 16, 196, -1},   // a blank cell past the table
  };
  for (const Hit& h : hits) {
    SCOPED_TRACE(testing::Message() << h.X << "," << h.Y);
    EXPECT_EQ(PaletteIndexAt(g, h.X, h.Y, 216), h.Index);
  }
  TPaletteGrid none;
  EXPECT_EQ(PaletteIndexAt(none, 0, 0, 10), -1);
}

TEST(PaletteGrid, CellsMetByAClipRectangle) {
  TPaletteGrid g;
  LayoutPalette(g, 256, 263, 198);  // cells 16 x 12 at (3, 3)
  const TPaletteCells all = PaletteCellsIn(g, Rect(0, 0, 263, 198));
  EXPECT_EQ(all.FirstRow, 0);
  EXPECT_EQ(all.FirstCol, 0);
  EXPECT_EQ(all.Clip, Rect(0, 0, 259, 195));
  const TPaletteCells part = PaletteCellsIn(g, Rect(40, 30, 60, 40));
  EXPECT_EQ(part.FirstRow, 2);  // (30 - 3) / 12
  EXPECT_EQ(part.FirstCol, 2);  // (40 - 3) / 16
  EXPECT_EQ(part.Clip, Rect(40, 30, 60, 40));
  EXPECT_EQ(g.CellRect(part.FirstRow * g.Cols + part.FirstCol), Rect(35, 27, 51, 39));
}

TEST(PaletteGrid, SmallCellRules) {
  struct Case {
    int W, H;
    bool Drawn, Edged;
  };
  const Case cases[] = {{16, 12, true, true}, {4, 7, true, true}, {3, 7, true, false}, {4, 6, true, false},
                        {2, 2, true, false},  {1, 5, false, false}, {5, 1, false, false}};
  for (const Case& c : cases) {
    TPaletteGrid g;
    g.CellWidth = c.W;
    g.CellHeight = c.H;
    EXPECT_EQ(PaletteCellsDrawn(g), c.Drawn) << c.W << "x" << c.H;
    EXPECT_EQ(PaletteCellsEdged(g), c.Edged) << c.W << "x" << c.H;
  }
}

TEST(PaletteGrid, HexIsRedFirstInCapitals) {
  EXPECT_EQ(PaletteHex(0x00CCBBAA), "AABBCC");
  EXPECT_EQ(PaletteHex(0x000000FF), "FF0000");
  EXPECT_EQ(PaletteHex(0), "000000");
  EXPECT_EQ(PaletteHex(0x00ABCDEF), "EFCDAB");
}

}  // namespace
