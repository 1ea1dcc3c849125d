// Octree colour quantization: every pixel is sorted into a tree by the bits of its red, green
// and blue values, and whenever the tree holds more leaf colours than allowed, the most
// recently created branch of the deepest level is folded into one colour. The leaves that
// remain, each the average of its pixels, are the palette.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "colour/DIBReader.h"
#include "runtime/Classes.h"

class TOctreeNode : public TObject {
 public:
  TOctreeNode(int level, int leafLevel, int& leafTotal, TOctreeNode* (&reducibleLists)[8]);

  bool Terminal;
  // 64 bits: one leaf may count every pixel of a large uniform picture.
  int64_t Hits = 0;
  int64_t SumR = 0;
  int64_t SumG = 0;
  int64_t SumB = 0;
  TOctreeNode* NextReducible = nullptr;  // not owned
  // Destroyed child 7 first.
  std::array<std::unique_ptr<TOctreeNode>, 8> Child;
};

class TColorQuantizer : public TObject {
 public:
  TColorQuantizer(int colorLimit, int leafLevel);
  ~TColorQuantizer() override;
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  // Counts every pixel of the reader's bitmap, which must be read at pf24bit.
  bool ScanImage(TDIB& reader);
  // One colour per pixel for a row of blue, green, red bytes.
  void ScanRow(const uint8_t* row, int width);
  // One entry (blue, green, red, 0) per leaf, depth first in child order: LeafTotal entries.
  void FillColorTable(uint8_t* table) const;

  std::unique_ptr<TOctreeNode> TreeRoot;
  int LeafTotal = 0;
  TOctreeNode* ReducibleLists[8] = {};
  int ColorLimit;
  int LeafLevel;

 private:
  void InsertColor(uint8_t red, uint8_t green, uint8_t blue);
  bool MergeDeepestNode();
  static void CollectLeafColors(const TOctreeNode* node, uint8_t* table, int& index);
  void FreeTree();
};
