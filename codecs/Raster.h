// A small scan-converter on a plain RGB buffer: polygon fills with the even-odd and
// winding rules, thin and wide lines, raster operations. Aliased on purpose: every pixel is
// either drawn or left alone, which frame import relies on to tell drawn pixels from the
// background.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/DIBImage.h"
#include "runtime/WorkBudget.h"

struct TPointF {
  double X = 0, Y = 0;
};

// Pixels as 0x00RRGGBB, with a flag per pixel for "drawn by this player".
struct TRasterBuffer {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  std::vector<uint8_t> Touched;
  void Resize(int w, int h, uint32_t fill) {
    Width = w;
    Height = h;
    Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
    Touched.assign(Pixels.size(), 0);
  }
};

// How a brush colours a pixel.
struct TRasterBrush {
  enum Kind { Null, Solid, Hatched, Pattern } Style = Solid;
  uint32_t Color = 0;      // 0x00RRGGBB
  int Hatch = 0;           // 0..5
  uint32_t BkColor = 0xFFFFFF;
  bool BkOpaque = false;   // hatch background drawn
  // Pattern pixels (0x00RRGGBB), tiled from the brush origin.
  int PatW = 0, PatH = 0;
  std::vector<uint32_t> Pat;
  int OrgX = 0, OrgY = 0;
  bool At(int x, int y, uint32_t& out) const;
};

struct TRasterClip {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // pixels, exclusive right/bottom
};

// The work of drawing one picture (all its bands and backgrounds), charged to the operation's
// work budget before it is done: pixels drawn, polygon edges stepped row by row, records played.
// A small hostile file can ask for a very large amount of it (200,000 full-picture rectangles, a
// polygon of millions of points crossing every row); past the budget the drawing stops with
// EWorkLimit "Metafile too complex to draw".
struct TRasterWork {
  // What each kind of work costs, in plain pixel writes (a pixel of a one-colour span, about
  // 0.6 ns here), measured on pictures that do little else: a pixel of a patterned or hatched
  // span, or of one drawn with a raster operation other than a copy; an edge stepped over a
  // row; a step of a one-pixel line (each on another row: a cache miss); a pixel of a blit
  // (stretched source, ternary operation); a pixel of a bitmap decoded or a pattern copied; a
  // point of a wide line's outline made; a record played.
  static constexpr uint64_t kPatternPixel = 9;
  static constexpr uint64_t kRopPixel = 4;
  static constexpr uint64_t kEdgeRowCost = 14;
  static constexpr uint64_t kLineStep = 18;
  static constexpr uint64_t kBlitPixel = 14;
  static constexpr uint64_t kBitmapPixel = 4;
  static constexpr uint64_t kOutlinePoint = 48;
  static constexpr uint64_t kRecordCost = 64;
  // The operation running now, or a budget of the picture's own outside one.
  explicit TRasterWork(std::shared_ptr<TWorkBudget> budget = nullptr)
      : Budget(budget ? std::move(budget) : TWorkBudget::CurrentOrNew()) {}
  void Add(uint64_t units);
  // count pieces of work of cost each.
  void Add(uint64_t count, uint64_t cost) { Add(WorkUnits(count, cost)); }
  std::shared_ptr<TWorkBudget> Budget;
};
inline constexpr const char* SMetafileTooComplex = "Metafile too complex to draw";

class TRasterizer {
 public:
  explicit TRasterizer(TRasterBuffer& buf, TRasterWork* work = nullptr) : buf_(buf), work_(work != nullptr ? work : &ownWork_) {
    ResetClip();
  }
  TRasterWork& Work() { return *work_; }

  void ResetClip() {
    clip_ = {0, 0, buf_.Width, buf_.Height};
    rects_.clear();
  }
  // A clip region of several disjoint rectangles (none: nothing is drawn).
  void SetClipRects(const std::vector<TRasterClip>& rects);
  // The bounding box of the clip region.
  const TRasterClip& Clip() const { return clip_; }
  bool Inside(int x, int y) const {
    if (x < clip_.Left || x >= clip_.Right || y < clip_.Top || y >= clip_.Bottom) return false;
    if (rects_.empty()) return true;
    for (const auto& r : rects_)
      if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
    return false;
  }
  int Rop2 = 13;  // R2_COPYPEN

  // Fills polygons (each implicitly closed) with a brush.
  void FillPolygons(const std::vector<std::vector<TPointF>>& polys, bool winding, const TRasterBrush& brush) {
    Fill(polys, winding, brush, true);
  }
  // A one-pixel line from a to b; the end point is not drawn. dashStyle 0 solid, 1..4 the
  // cosmetic dash styles; the dash phase carries over between calls.
  void ThinLine(TPointF a, TPointF b, uint32_t color, int dashStyle);
  // A stroke of width w (pixels) along the points, round joins and caps.
  void WideLine(const std::vector<TPointF>& pts, bool closed, double w, uint32_t color);
  void SetPixel(int x, int y, uint32_t color);
  void ResetDash() { dashPos_ = 0; }

  // Writes one span with the current ROP2 (brush may be patterned).
  void Span(int y, int x0, int x1, const TRasterBrush& brush);

 private:
  // chargeEdges false: the caller has charged the edges' rows already.
  void Fill(const std::vector<std::vector<TPointF>>& polys, bool winding, const TRasterBrush& brush, bool chargeEdges);
  void Put(int x, int y, uint32_t color);
  void SpanIn(int y, int x0, int x1, const TRasterBrush& brush);
  TRasterBuffer& buf_;
  TRasterWork ownWork_;
  TRasterWork* work_;
  TRasterClip clip_;
  std::vector<TRasterClip> rects_;  // empty: the clip is clip_ alone
  int dashPos_ = 0;
};

// Applies a binary raster operation (R2_* code 1..16) to pen colour p and destination d.
inline uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d) {
  const unsigned r = static_cast<unsigned>(rop2 - 1) & 15;
  uint32_t out = 0;
  if (r & 1) out |= ~p & ~d;
  if (r & 2) out |= ~p & d;
  if (r & 4) out |= p & ~d;
  if (r & 8) out |= p & d;
  return out & 0xFFFFFF;
}

// Applies a ternary raster operation (the high byte of the 0x00XX0000 code) to pattern p,
// source s and destination d.
inline uint32_t ApplyRop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1 << i))) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out & 0xFFFFFF;
}
