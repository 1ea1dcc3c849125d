/*
 * Builds the colour tree one pixel at a time and shrinks it as it grows. ScanImage hands rows to
 * ScanRow, which inserts each pixel and then merges until LeafTotal is back within ColorLimit. The
 * tree owns its nodes, while ReducibleLists links the interior ones by level through raw pointers,
 * so a merge finds its node without walking the tree. FillColorTable comes after scanning, into a
 * table of at least 4 * LeafTotal bytes.
 */
#include "colour/OctreeQuantizer.h"

#include <algorithm>

namespace {
constexpr uint8_t OctreeLevelMasks[8] = {128, 64, 32, 16, 8, 4, 2, 1};
}

TOctreeNode::TOctreeNode(int level, int leafLevel, int& leafTotal, TOctreeNode* (&reducibleLists)[8])
    : Terminal(level == leafLevel) {
  if (Terminal) {
    ++leafTotal;
  } else {
    // Pushed at the head, so the newest node of a level is merged first.
    NextReducible = reducibleLists[level];
    reducibleLists[level] = this;
  }
}

TColorQuantizer::TColorQuantizer(int colorLimit, int leafLevel)
    : ColorLimit(colorLimit), LeafLevel(std::clamp(leafLevel, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() { FreeTree(); }

void TColorQuantizer::FreeTree() {
  TreeRoot.reset();
  LeafTotal = 0;
  // The lists point into the tree just freed, so they must be emptied with it.
  std::fill(std::begin(ReducibleLists), std::end(ReducibleLists), nullptr);
}

void TColorQuantizer::InsertColor(uint8_t red, uint8_t green, uint8_t blue) {
  std::unique_ptr<TOctreeNode>* slot = &TreeRoot;
  for (int level = 0;; ++level) {
    if (!*slot) *slot = std::make_unique<TOctreeNode>(level, LeafLevel, LeafTotal, ReducibleLists);
    TOctreeNode* node = slot->get();
    if (node->Terminal) {
      ++node->Hits;
      node->SumR += red;
      node->SumG += green;
      node->SumB += blue;
      return;
    }
    const uint8_t mask = OctreeLevelMasks[level];
    // For red 200, green 100, blue 50, level 0 (mask 128) gives child 4 and level 1 (mask 64)
    // gives 4 | 2 = 6.
    const int index = ((red & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) | ((blue & mask) ? 1 : 0);
    slot = &node->Child[index];
  }
}

bool TColorQuantizer::MergeDeepestNode() {
  // Nodes at LeafLevel are always leaves, so the deepest interior level is one above. With no
  // interior nodes below the chosen level, all children are leaves and their sums are complete.
  int level = LeafLevel - 1;
  while (level > 0 && ReducibleLists[level] == nullptr) --level;
  TOctreeNode* node = ReducibleLists[level];
  // Only a limit below 1 empties every list; the root is then already one leaf.
  if (node == nullptr) return false;
  ReducibleLists[level] = node->NextReducible;
  int64_t r = 0, g = 0, b = 0, hits = 0;
  int children = 0;
  for (auto& child : node->Child) {
    if (!child) continue;
    r += child->SumR;
    g += child->SumG;
    b += child->SumB;
    hits += child->Hits;
    child.reset();
    ++children;
  }
  // Later colours that reach this node now stop here instead of growing new children.
  node->Terminal = true;
  node->Hits = hits;
  node->SumR = r;
  node->SumG = g;
  node->SumB = b;
  // Three leaves becoming one lowers the total by 2; a single child lowers it by 0, which is why
  // ScanRow loops.
  LeafTotal -= children - 1;
  return true;
}

void TColorQuantizer::ScanRow(const uint8_t* row, int width) {
  for (int x = 0; x < width; ++x, row += 3) {
    InsertColor(row[2], row[1], row[0]);
    while (LeafTotal > ColorLimit)
      if (!MergeDeepestNode()) break;
  }
}

bool TColorQuantizer::ScanImage(TDIB& reader) {
  TBitmap* bitmap = reader.TargetBitmap;
  const int width = bitmap->Width(), height = bitmap->Height();
  for (int y = 0; y < height; ++y) ScanRow(reader.RowPointer(y), width);
  return true;
}

void TColorQuantizer::CollectLeafColors(const TOctreeNode* node, uint8_t* table, int& index) {
  if (node->Terminal) {
    uint8_t* e = table + 4 * index;
    if (node->Hits != 0) {
      e[0] = static_cast<uint8_t>(node->SumB / node->Hits);
      e[1] = static_cast<uint8_t>(node->SumG / node->Hits);
      e[2] = static_cast<uint8_t>(node->SumR / node->Hits);
    } else {
      e[0] = e[1] = e[2] = 0;
    }
    e[3] = 0;
    ++index;
    return;
  }
  for (const auto& child : node->Child)
    if (child) CollectLeafColors(child.get(), table, index);
}

void TColorQuantizer::FillColorTable(uint8_t* table) const {
  int index = 0;
  if (TreeRoot) CollectLeafColors(TreeRoot.get(), table, index);
}
