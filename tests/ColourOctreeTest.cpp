#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/OctreeQuantizer.h"

namespace {

struct RGBc {
  uint8_t r, g, b;
  bool operator==(const RGBc&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RGBc& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Feeds pixels as one row (blue, green, red bytes) and reads the leaves back.
std::vector<RGBc> quantize(TColorQuantizer& q, const std::vector<RGBc>& pixels) {
  std::vector<uint8_t> row;
  for (const auto& p : pixels) {
    row.push_back(p.b);
    row.push_back(p.g);
    row.push_back(p.r);
  }
  q.ScanRow(row.data(), static_cast<int>(pixels.size()));
  std::vector<uint8_t> table(4 * 257, 0xEE);
  q.FillColorTable(table.data());
  std::vector<RGBc> out;
  for (int i = 0; i < q.LeafTotal; ++i) {
    EXPECT_EQ(table[4 * i + 3], 0);
    out.push_back({table[4 * i + 2], table[4 * i + 1], table[4 * i]});
  }
  EXPECT_EQ(table[4 * q.LeafTotal], 0xEE) << "wrote past LeafTotal";
  return out;
}

}  // namespace

TEST(ColourOctree, LeafOrderAndAverages) {
  struct Case {
    const char* what;
    int limit;
    std::vector<RGBc> pixels;
    std::vector<RGBc> leaves;
  } cases[] = {
      // Child indexes 4, 2, 1 at level 0: the leaves come out blue, green, red.
      {"primaries", 256, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}},
      // Fewer distinct colours than the limit: each exactly, in interleaved-bit order.
      {"exact", 256,
       {{10, 20, 30}, {10, 20, 30}, {200, 1, 1}, {10, 20, 31}, {128, 128, 128}},
       {{10, 20, 30}, {10, 20, 31}, {200, 1, 1}, {128, 128, 128}}},
      // A limit of 1: the truncated average of every pixel.
      {"one", 1, {{0, 0, 0}, {255, 255, 255}, {100, 7, 2}}, {{118, 87, 85}}},
      // Two colours that differ in bit 0 of blue merge at level 7, not at the root.
      {"level 7", 1, {{40, 50, 60}, {40, 50, 61}}, {{40, 50, 60}}},
      // The newest branch of the deepest level is folded first: (128,0,x), created after
      // (0,0,x), merges into its truncated average while (0,0,0) and (0,0,1) stay.
      {"newest first", 3,
       {{0, 0, 0}, {0, 0, 1}, {128, 0, 0}, {128, 0, 1}},
       {{0, 0, 0}, {0, 0, 1}, {128, 0, 0}}},
      // With the same colours in another order the other branch is the newer one.
      {"order matters", 3,
       {{128, 0, 0}, {128, 0, 1}, {0, 0, 0}, {0, 0, 1}},
       {{0, 0, 0}, {128, 0, 0}, {128, 0, 1}}},
  };
  for (const auto& c : cases) {
    TColorQuantizer q(c.limit, 8);
    EXPECT_EQ(quantize(q, c.pixels), c.leaves) << c.what;
    EXPECT_EQ(q.LeafTotal, static_cast<int>(c.leaves.size())) << c.what;
  }
}

TEST(ColourOctree, MergeKeepsTheUpperLevels) {
  TColorQuantizer q(1, 8);
  quantize(q, {{40, 50, 60}, {40, 50, 61}});
  ASSERT_NE(q.TreeRoot, nullptr);
  EXPECT_FALSE(q.TreeRoot->Terminal);
  // Levels 0 to 6 still have their branch node; the level-7 node became the leaf.
  for (int level = 0; level < 7; ++level) EXPECT_NE(q.ReducibleLists[level], nullptr) << level;
  EXPECT_EQ(q.ReducibleLists[7], nullptr);
}

TEST(ColourOctree, NeverHoldsMoreThanTheLimit) {
  for (int limit : {2, 7, 16, 255}) {
    TColorQuantizer q(limit, 8);
    std::vector<uint8_t> row;
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
      seed = seed * 1103515245 + 12345;
      row.push_back(static_cast<uint8_t>(seed >> 8));
      row.push_back(static_cast<uint8_t>(seed >> 16));
      row.push_back(static_cast<uint8_t>(seed >> 24));
    }
    for (int i = 0; i < 5000; ++i) {
      q.ScanRow(row.data() + 3 * i, 1);
      ASSERT_LE(q.LeafTotal, limit);
    }
    EXPECT_GE(q.LeafTotal, 1);
  }
}

TEST(ColourOctree, EmptyPictureWritesNothing) {
  TBitmap empty;
  empty.SetPixelFormat(pf24bit);
  empty.SetSize(0, 5);
  TDIBReader reader(&empty, pf24bit);
  TColorQuantizer q(256, 8);
  EXPECT_TRUE(q.ScanImage(reader));
  EXPECT_EQ(q.TreeRoot, nullptr);
  EXPECT_EQ(q.LeafTotal, 0);
  uint8_t table[4] = {9, 9, 9, 9};
  q.FillColorTable(table);
  EXPECT_EQ(table[0], 9);
}

TEST(ColourOctree, LargeUniformAreaKeepsItsColour) {
  // More than 2^31 / 255 pixels of 255 in one leaf: 32-bit sums would wrap.
  const int width = 1 << 20;
  std::vector<uint8_t> row(3 * static_cast<size_t>(width), 255);
  TColorQuantizer q(256, 8);
  for (int i = 0; i < 9; ++i) q.ScanRow(row.data(), width);
  uint8_t table[4] = {};
  q.FillColorTable(table);
  EXPECT_EQ(q.LeafTotal, 1);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[1], 255);
  EXPECT_EQ(table[2], 255);
  EXPECT_EQ(q.TreeRoot->Child[7]->Child[7]->Child[7]->Child[7]->Child[7]->Child[7]->Child[7]->Child[7]->Hits,
            9LL * width);
}

TEST(ColourOctree, ScanImageReadsEveryRow) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memcpy(b.ScanLine(y) + 3 * x, colours[2 * y + x], 3);
  TDIBReader reader(&b, pf24bit);
  TColorQuantizer q(256, 8);
  q.ScanImage(reader);
  EXPECT_EQ(q.LeafTotal, 3);
}
