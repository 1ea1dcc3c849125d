#include "codecs/Raster.h"

#include <algorithm>
#include <cmath>

namespace {
// Coordinates far outside any buffer are pulled in so that integer conversions stay defined;
// the clip removes what lies beyond.
constexpr double kFar = 1.0e7;
double Tame(double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; }

struct Edge {
  double ya, yb, xa, slope;
  int dir;
};
}  // namespace

void TRasterWork::Add(uint64_t units) { Budget->Charge(units, SMetafileTooComplex); }

bool TRasterBrush::At(int x, int y, uint32_t& out) const {
  switch (Style) {
    case Null: return false;
    case Solid: out = Color; return true;
    case Hatched: {
      const int px = (x - OrgX) & 7, py = (y - OrgY) & 7;
      bool on = false;
      switch (Hatch) {
        case 0: on = py == 0; break;
        case 1: on = px == 0; break;
        case 2: on = px == py; break;
        case 3: on = px + py == 7; break;
        case 4: on = px == 0 || py == 0; break;
        default: on = px == py || px + py == 7; break;
      }
      if (on) {
        out = Color;
        return true;
      }
      if (BkOpaque) {
        out = BkColor;
        return true;
      }
      return false;
    }
    case Pattern: {
      if (PatW <= 0 || PatH <= 0) return false;
      int px = (x - OrgX) % PatW, py = (y - OrgY) % PatH;
      if (px < 0) px += PatW;
      if (py < 0) py += PatH;
      out = Pat[static_cast<size_t>(py) * PatW + px];
      return true;
    }
  }
  return false;
}

void TRasterizer::SetClipRects(const std::vector<TRasterClip>& rects) {
  std::vector<TRasterClip> kept;
  TRasterClip box{buf_.Width, buf_.Height, 0, 0};
  for (TRasterClip r : rects) {
    r.Left = std::clamp(r.Left, 0, buf_.Width);
    r.Right = std::clamp(r.Right, 0, buf_.Width);
    r.Top = std::clamp(r.Top, 0, buf_.Height);
    r.Bottom = std::clamp(r.Bottom, 0, buf_.Height);
    if (r.Left >= r.Right || r.Top >= r.Bottom) continue;
    kept.push_back(r);
    box.Left = std::min(box.Left, r.Left), box.Top = std::min(box.Top, r.Top);
    box.Right = std::max(box.Right, r.Right), box.Bottom = std::max(box.Bottom, r.Bottom);
  }
  if (kept.empty()) {
    clip_ = {0, 0, 0, 0};
    rects_.clear();
    return;
  }
  clip_ = box;
  rects_.clear();
  if (kept.size() > 1) rects_ = std::move(kept);
}

void TRasterizer::Put(int x, int y, uint32_t color) {
  const size_t i = static_cast<size_t>(y) * buf_.Width + x;
  buf_.Pixels[i] = Rop2 == 13 ? (color & 0xFFFFFF) : ApplyRop2(Rop2, color, buf_.Pixels[i]);
  buf_.Touched[i] = 1;
}

void TRasterizer::SetPixel(int x, int y, uint32_t color) {
  if (Inside(x, y)) Put(x, y, color);
}

void TRasterizer::Span(int y, int x0, int x1, const TRasterBrush& brush) {
  if (y < clip_.Top || y >= clip_.Bottom) return;
  if (rects_.empty()) {
    SpanIn(y, std::max(x0, clip_.Left), std::min(x1, clip_.Right), brush);
    return;
  }
  // The rectangles are disjoint, so no pixel is drawn twice.
  for (const auto& r : rects_)
    if (y >= r.Top && y < r.Bottom) SpanIn(y, std::max(x0, r.Left), std::min(x1, r.Right), brush);
}

void TRasterizer::SpanIn(int y, int x0, int x1, const TRasterBrush& brush) {
  if (x1 <= x0) return;
  const bool plain = brush.Style == TRasterBrush::Solid && Rop2 == 13;
  work_->Add(static_cast<uint64_t>(x1 - x0),
             plain ? 1 : brush.Style == TRasterBrush::Solid ? TRasterWork::kRopPixel : TRasterWork::kPatternPixel);
  if (brush.Style == TRasterBrush::Solid) {
    if (Rop2 == 13 && x0 < x1) {  // plain copy: a run of one colour
      const size_t i = static_cast<size_t>(y) * buf_.Width + x0, n = static_cast<size_t>(x1 - x0);
      std::fill_n(buf_.Pixels.begin() + static_cast<std::ptrdiff_t>(i), n, brush.Color & 0xFFFFFF);
      std::fill_n(buf_.Touched.begin() + static_cast<std::ptrdiff_t>(i), n, uint8_t{1});
      return;
    }
    for (int x = x0; x < x1; ++x) Put(x, y, brush.Color);
    return;
  }
  uint32_t c;
  for (int x = x0; x < x1; ++x)
    if (brush.At(x, y, c)) Put(x, y, c);
}

void TRasterizer::Fill(const std::vector<std::vector<TPointF>>& polys, bool winding, const TRasterBrush& brush,
                       bool chargeEdges) {
  if (brush.Style == TRasterBrush::Null || clip_.Right <= clip_.Left || clip_.Bottom <= clip_.Top) return;
  std::vector<Edge> edges;
  double minY = kFar, maxY = -kFar;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      TPointF a{Tame(poly[i].X), Tame(poly[i].Y)};
      TPointF b{Tame(poly[(i + 1) % n].X), Tame(poly[(i + 1) % n].Y)};
      if (a.Y == b.Y) continue;
      Edge e;
      e.dir = a.Y < b.Y ? 1 : -1;
      if (a.Y > b.Y) std::swap(a, b);
      e.ya = a.Y;
      e.yb = b.Y;
      e.xa = a.X;
      e.slope = (b.X - a.X) / (b.Y - a.Y);
      edges.push_back(e);
      minY = std::min(minY, a.Y);
      maxY = std::max(maxY, b.Y);
    }
  }
  if (edges.empty()) return;
  const int y0 = std::max(clip_.Top, static_cast<int>(std::ceil(minY - 0.5)));
  const int y1 = std::min(clip_.Bottom, static_cast<int>(std::ceil(maxY - 0.5)));
  // Every edge is stepped once per row it crosses: that work is known, and charged, before
  // any of it is done.
  if (chargeEdges) {
    uint64_t edgeRows = edges.size();
    for (const Edge& e : edges)
      edgeRows += static_cast<uint64_t>(std::max(0.0, std::min(e.yb, double(y1)) - std::max(e.ya, double(y0))) + 1);
    work_->Add(edgeRows, TRasterWork::kEdgeRowCost);
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ya < b.ya; });
  std::vector<size_t> active;
  std::vector<std::pair<double, int>> xs;
  // With many crossings in a row, they are counted per pixel instead of sorted: pixel x is
  // inside when the crossings at or left of its centre say so, which is what the spans between
  // sorted crossings fill. Cells: one per pixel of the clip box, and one for all crossings
  // left of it.
  const int left = clip_.Left, width = clip_.Right - clip_.Left;
  std::vector<int> cells;
  size_t next = 0;
  for (int y = y0; y < y1; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].ya <= yc) active.push_back(next++);
    active.erase(std::remove_if(active.begin(), active.end(), [&](size_t k) { return edges[k].yb <= yc; }),
                 active.end());
    if (active.size() > 64 && active.size() > static_cast<size_t>(width) / 8) {
      work_->Add(static_cast<uint64_t>(width) + 1);  // the row's cells, cleared and summed
      cells.assign(static_cast<size_t>(width) + 1, 0);
      // Pixels are filled only up to the last crossing (cell last), or to the right edge
      // when a crossing lies beyond it.
      int last = 0;
      bool beyond = false;
      for (size_t k : active) {
        const Edge& e = edges[k];
        const double x = std::ceil(e.xa + (yc - e.ya) * e.slope - 0.5);
        if (!(x < clip_.Right)) {
          beyond = true;
          continue;
        }
        const int cell = x < left ? 0 : static_cast<int>(x) - left + 1;
        cells[static_cast<size_t>(cell)] += winding ? e.dir : 1;
        last = std::max(last, cell);
      }
      const int end = beyond ? width + 1 : last;
      int count = cells[0], runStart = -1;
      for (int c = 1; c <= width; ++c) {
        count += cells[static_cast<size_t>(c)];
        const bool inside = c < end && (winding ? count != 0 : (count & 1) != 0);
        if (inside && runStart < 0) runStart = c;
        if (!inside && runStart >= 0) {
          Span(y, left + runStart - 1, left + c - 1, brush);
          runStart = -1;
        }
        if (c >= end) break;
      }
      if (runStart >= 0) Span(y, left + runStart - 1, left + width, brush);
      continue;
    }
    xs.clear();
    for (size_t k : active) {
      const Edge& e = edges[k];
      if (e.ya > yc) continue;
      xs.emplace_back(e.xa + (yc - e.ya) * e.slope, e.dir);
    }
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int count = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      count += winding ? xs[i].second : 1;
      const bool inside = winding ? count != 0 : (count & 1) != 0;
      if (!inside) continue;
      const int xa = static_cast<int>(std::ceil(xs[i].first - 0.5));
      const int xb = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
      if (xb > xa) Span(y, xa, xb, brush);
    }
  }
}

void TRasterizer::ThinLine(TPointF a, TPointF b, uint32_t color, int dashStyle) {
  static const int patterns[5][7] = {
      {0}, {18, 6, 0}, {3, 3, 0}, {9, 6, 3, 6, 0}, {9, 3, 3, 3, 3, 3, 0}};
  int x = static_cast<int>(std::lround(Tame(a.X))), y = static_cast<int>(std::lround(Tame(a.Y)));
  const int xe = static_cast<int>(std::lround(Tame(b.X))), ye = static_cast<int>(std::lround(Tame(b.Y)));
  // Only the part of the line near the clip box is walked.
  const int64_t dx = std::llabs(int64_t(xe) - x), dy = std::llabs(int64_t(ye) - y);
  const int sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1;
  int period = 0;
  const int* pat = dashStyle >= 1 && dashStyle <= 4 ? patterns[dashStyle] : nullptr;
  if (pat)
    for (int k = 0; pat[k]; ++k) period += pat[k];
  int64_t err = dx - dy;
  const int64_t steps = std::max(dx, dy);
  // Lines far longer than the buffer are shortened to the stretch that can touch it.
  const int64_t limit = 4 * int64_t(std::max(buf_.Width, buf_.Height)) + 4;
  if (steps > limit && dx != 0 && dy != 0) {
    // Fall back to a parametric walk over the visible range.
    const double fx = Tame(a.X), fy = Tame(a.Y), gx = Tame(b.X), gy = Tame(b.Y);
    double t0 = 0, t1 = 1;
    auto clipT = [&](double p, double q) {
      if (p == 0) return q >= 0;
      const double r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    const double ddx = gx - fx, ddy = gy - fy;
    if (!clipT(-ddx, fx + 1) || !clipT(ddx, buf_.Width + 1 - fx) || !clipT(-ddy, fy + 1) ||
        !clipT(ddy, buf_.Height + 1 - fy) || t0 >= t1)
      return;
    ThinLine({fx + ddx * t0, fy + ddy * t0}, {fx + ddx * t1, fy + ddy * t1}, color, dashStyle);
    return;
  }
  work_->Add(static_cast<uint64_t>(steps), TRasterWork::kLineStep);
  for (int64_t i = 0; i < steps; ++i) {
    bool on = true;
    if (pat && period > 0) {
      int pos = dashPos_ % period, k = 0;
      while (pos >= pat[k]) pos -= pat[k++];
      on = (k & 1) == 0;
      ++dashPos_;
    }
    if (on) SetPixel(x, y, color);
    const int64_t e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
  }
}

void TRasterizer::WideLine(const std::vector<TPointF>& pts, bool closed, double w, uint32_t color) {
  if (pts.empty() || clip_.Right <= clip_.Left || clip_.Bottom <= clip_.Top) return;
  const double r = std::min(Tame(w), 16384.0) / 2.0;
  std::vector<std::vector<TPointF>> shapes;
  auto orient = [](std::vector<TPointF>& p) {
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      area += a.X * b.Y - b.X * a.Y;
    }
    if (area < 0) std::reverse(p.begin(), p.end());
  };
  const int segs = std::clamp(static_cast<int>(r * 2), 8, 64);
  // The outline is a quad per segment and a disc per point: its points, and the rows its edges
  // cross in the clip box (each row of a convex shape is crossed by two of them, plus one step
  // per edge), are charged before any of it is made. A pen far wider than the picture makes
  // every shape cross every row.
  {
    const double top = clip_.Top, bottom = clip_.Bottom;
    auto rowsIn = [&](double a, double b) { return std::max(0.0, std::min(b, bottom) - std::max(a, top)) + 1; };
    const size_t n = pts.size();
    const size_t segCount = closed ? n : n - 1;
    double rows = 0;
    for (size_t i = 0; i < n; ++i) {
      const double y = Tame(pts[i].Y) + 0.5;
      rows += 2 * rowsIn(y - r, y + r) + segs;
      if (i < segCount) {
        const double y2 = Tame(pts[(i + 1) % n].Y) + 0.5;
        rows += 2 * rowsIn(std::min(y, y2) - r, std::max(y, y2) + r) + 4;
      }
    }
    work_->Add(WorkUnits(static_cast<uint64_t>(std::min(rows, 1e18)), TRasterWork::kEdgeRowCost));
    work_->Add(static_cast<uint64_t>(n) * static_cast<uint64_t>(segs + 4), TRasterWork::kOutlinePoint);
  }
  auto disc = [&](TPointF c) {
    std::vector<TPointF> d(segs);
    for (int k = 0; k < segs; ++k) {
      const double t = 2 * M_PI * k / segs;
      d[k] = {c.X + r * std::cos(t), c.Y + r * std::sin(t)};
    }
    orient(d);
    shapes.push_back(std::move(d));
  };
  const size_t n = pts.size();
  const size_t segCount = closed ? n : n - 1;
  // Line coordinates name pixels, whose centres lie half a pixel further on.
  for (size_t i = 0; i < segCount; ++i) {
    const TPointF a{Tame(pts[i].X) + 0.5, Tame(pts[i].Y) + 0.5};
    const TPointF b{Tame(pts[(i + 1) % n].X) + 0.5, Tame(pts[(i + 1) % n].Y) + 0.5};
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    if (len <= 0) continue;
    const double nx = -dy / len * r, ny = dx / len * r;
    std::vector<TPointF> q = {{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}};
    orient(q);
    shapes.push_back(std::move(q));
  }
  for (size_t i = 0; i < n; ++i) disc({Tame(pts[i].X) + 0.5, Tame(pts[i].Y) + 0.5});
  TRasterBrush pen;
  pen.Color = color;
  Fill(shapes, true, pen, false);
}
