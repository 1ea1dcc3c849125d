// What the WMF and EMF players share: bounds-checked record views, the device context with its
// objects, transforms, clip region and path, and the drawing onto the rasterizer. The records of
// each format are played in WMFPlayer.cpp and EMFPlayer.cpp; MetafilePlayer.cpp reads headers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/FontMatch.h"
#include "codecs/MetafilePlayer.h"
#include "codecs/MetafileText.h"

namespace metafile {

[[noreturn]] inline void Fail(const char* why) { throw EInvalidGraphic(std::string("Invalid metafile: ") + why); }

// Bounds-checked view of one record's bytes: reads past the end give 0.
struct View {
  const uint8_t* p = nullptr;
  size_t n = 0;
  bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  uint8_t U8(size_t off) const { return Has(off, 1) ? p[off] : 0; }
  uint32_t U32(size_t off) const { return Has(off, 4) ? GetU32(p + off) : 0; }
  int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
  uint16_t U16(size_t off) const { return Has(off, 2) ? GetU16(p + off) : 0; }
  int16_t I16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  float F32(size_t off) const {
    const uint32_t v = U32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
};

// COLORREF (0x00BBGGRR, flags in the top byte) to 0x00RRGGBB.
inline uint32_t FromColorRef(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  TPointF Apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
  // this, then b
  Xform Then(const Xform& b) const {
    Xform r;
    r.m11 = m11 * b.m11 + m12 * b.m21;
    r.m12 = m11 * b.m12 + m12 * b.m22;
    r.m21 = m21 * b.m11 + m22 * b.m21;
    r.m22 = m21 * b.m12 + m22 * b.m22;
    r.dx = dx * b.m11 + dy * b.m21 + b.dx;
    r.dy = dx * b.m12 + dy * b.m22 + b.dy;
    return r;
  }
  bool Finite() const {
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) && std::isfinite(dx) &&
           std::isfinite(dy);
  }
};

struct PenObj {
  int style = 0;  // PS_SOLID .. PS_INSIDEFRAME in the low nibble
  double width = 0;
  uint32_t color = 0;
};

struct BrushObj {
  int style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, pattern otherwise
  uint32_t color = 0;
  int hatch = 0;
  bool pattern = false, mono = false;
  int patW = 0, patH = 0;
  std::shared_ptr<std::vector<uint32_t>> pat;  // RGB, or 0/1 for a monochrome pattern
};

// The stock fonts (GetStockObject 10 to 17); 13, the system font, is a device context's own.
inline fonts::LogFont StockFont(uint32_t index) {
  fonts::LogFont f;
  f.Weight = 400;
  switch (index) {
    case 10: f.Height = 12, f.FaceName = "Terminal", f.PitchAndFamily = 0x31, f.CharSet = 255; break;
    case 11: f.Height = 13, f.FaceName = "Courier", f.PitchAndFamily = 0x31; break;
    case 12: f.Height = 13, f.FaceName = "MS Sans Serif", f.PitchAndFamily = 0x22; break;
    case 16: f.Height = 15, f.FaceName = "Fixedsys", f.PitchAndFamily = 0x31, f.Weight = 700; break;
    case 17: f.Height = -11, f.FaceName = "MS Shell Dlg", f.PitchAndFamily = 0x22; break;
    default: f.Height = 16, f.FaceName = "System", f.PitchAndFamily = 0x22, f.Weight = 700; break;
  }
  return f;
}

// A logical palette's colours, shared by the object and every device context state that selects
// it: saving the state 4,096 times must not copy a 65,535-entry palette each time.
using PaletteColors = std::shared_ptr<const std::vector<uint32_t>>;

struct Obj {
  enum Kind { Empty, Pen, Brush, Palette, Font, Other } kind = Empty;
  PenObj pen;
  BrushObj brush;
  fonts::LogFont font;
  PaletteColors palette;
};

struct Box {
  double l = 0, t = 0, r = 0, b = 0;  // target pixels
  bool Empty() const { return r <= l || b <= t; }
};

// The clip region as disjoint rectangles; off means the whole target.
struct Clip {
  bool on = false;
  std::vector<Box> rects;
};

inline Box Meet(const Box& a, const Box& b) { return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)}; }

// The parts of a outside c, as up to four disjoint rectangles.
inline void Subtract(const Box& a, const Box& c, std::vector<Box>& out) {
  const Box m = Meet(a, c);
  if (m.Empty()) {
    out.push_back(a);
    return;
  }
  if (a.t < m.t) out.push_back({a.l, a.t, a.r, m.t});
  if (m.b < a.b) out.push_back({a.l, m.b, a.r, a.b});
  if (a.l < m.l) out.push_back({a.l, m.t, m.l, m.b});
  if (m.r < a.r) out.push_back({m.r, m.t, a.r, m.b});
}

inline constexpr Box kEverything{-1.0e7, -1.0e7, 1.0e7, 1.0e7};
// Regions of more rectangles than this are clipped to their bounding box instead.
inline constexpr size_t kMaxClipRects = 512;

struct DCState {
  PenObj pen;
  BrushObj brush;
  uint32_t bkColor = 0xFFFFFF, textColor = 0;
  int bkMode = 2;  // OPAQUE
  fonts::LogFont font = StockFont(13);
  uint32_t textAlign = 0;  // TA_*
  double charExtra = 0;    // logical units added to each character's advance
  int rop2 = 13;
  int fillMode = 1;  // ALTERNATE
  int mapMode = 1;
  double wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
  Xform world;
  double curX = 0, curY = 0;
  int arcDir = 1;  // counter-clockwise
  double brushOrgX = 0, brushOrgY = 0;
  Clip clip;
  PaletteColors palette;
};

struct SubPath {
  std::vector<TPointF> pts;
  bool closed = false;
};

class Player {
 public:
  Player(const TMetafileHeaderInfo& info, TRasterBuffer& buf, double left, double top, double width, double height,
         TRasterWork* work = nullptr)
      : info_(info), ras_(buf, work), buf_(buf) {
    // Picture frame -> target rectangle.
    fsx_ = info.FrameWidth != 0 ? width / info.FrameWidth : 1;
    fsy_ = info.FrameHeight != 0 ? height / info.FrameHeight : 1;
    fox_ = left - info.FrameLeft * fsx_;
    foy_ = top - info.FrameTop * fsy_;
    if (!info.Enhanced && !info.DeviceFrame) {
      dc_.mapMode = 8;
      dc_.wox = info.FrameLeft;
      dc_.woy = info.FrameTop;
      dc_.wex = info.FrameWidth != 0 ? info.FrameWidth : 1;
      dc_.wey = info.FrameHeight != 0 ? info.FrameHeight : 1;
    }
    dc_.pen.color = 0;
    dc_.pen.width = 0;
    dc_.brush.color = 0xFFFFFF;
  }
  void SetReference(int devX, int devY, int mmX, int mmY) {
    if (devX > 0 && mmX > 0) pxPerMmX_ = double(devX) / mmX;
    if (devY > 0 && mmY > 0) pxPerMmY_ = double(devY) / mmY;
  }
  void PlayWMF(const uint8_t* data, size_t size);
  void PlayEMF(const uint8_t* data, size_t size);
  // From now on nothing is drawn: what would be drawn widens box (target pixels) instead.
  void MeasureInto(Box* box) { measure_ = box; }

 private:
  // ---- coordinates
  // Reference-device pixels onto the target rectangle (DeviceToTarget as a transform).
  Xform DeviceToTargetXform() const {
    Xform frame;
    frame.m11 = fsx_;
    frame.m22 = fsy_;
    frame.dx = fox_;
    frame.dy = foy_;
    return frame;
  }
  Xform PageToTarget() const {
    double sx = 1, sy = 1;
    switch (dc_.mapMode) {
      case 2: sx = 0.1 * pxPerMmX_, sy = -0.1 * pxPerMmY_; break;
      case 3: sx = 0.01 * pxPerMmX_, sy = -0.01 * pxPerMmY_; break;
      case 4: sx = 0.254 * pxPerMmX_, sy = -0.254 * pxPerMmY_; break;
      case 5: sx = 0.0254 * pxPerMmX_, sy = -0.0254 * pxPerMmY_; break;
      case 6: sx = 25.4 / 1440 * pxPerMmX_, sy = -25.4 / 1440 * pxPerMmY_; break;
      case 7:
      case 8: {
        sx = dc_.wex != 0 ? dc_.vex / dc_.wex : 1;
        sy = dc_.wey != 0 ? dc_.vey / dc_.wey : 1;
        if (dc_.mapMode == 7) {
          const double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx);
          sy = std::copysign(m, sy);
        }
        break;
      }
      default: break;
    }
    Xform page;
    if (info_.Enhanced) {
      page.m11 = sx;
      page.m22 = sy;
      page.dx = dc_.vox - dc_.wox * sx;
      page.dy = dc_.voy - dc_.woy * sy;
      return page.Then(DeviceToTargetXform());
    }
    if (info_.DeviceFrame) {
      // One pixel per logical unit from the window origin, as on a screen; the frame is a
      // rectangle of those pixels.
      page.dx = -dc_.wox;
      page.dy = -dc_.woy;
      return page.Then(DeviceToTargetXform());
    }
    // WMF: the window maps onto the target rectangle directly.
    const double tw = info_.FrameWidth * fsx_, th = info_.FrameHeight * fsy_;
    const double ox = info_.FrameLeft * fsx_ + fox_, oy = info_.FrameTop * fsy_ + foy_;
    page.m11 = dc_.wex != 0 ? tw / dc_.wex : 1;
    page.m22 = dc_.wey != 0 ? th / dc_.wey : 1;
    page.dx = ox - dc_.wox * page.m11;
    page.dy = oy - dc_.woy * page.m22;
    return page;
  }
  void UpdateXform() {
    xf_ = dc_.world.Then(PageToTarget());
    if (!xf_.Finite()) xf_ = Xform{};
    ApplyClip();
  }
  TPointF Map(double x, double y) const { return xf_.Apply(x, y); }
  double MapLen(double w) const {
    const double a = w * xf_.m11, b = w * xf_.m12;
    return std::hypot(a, b);
  }
  void ApplyClip() {
    if (!dc_.clip.on) {
      ras_.ResetClip();
      return;
    }
    auto toInt = [](double v) { return static_cast<int>(std::clamp(std::ceil(v - 0.5), -1.0e7, 1.0e7)); };
    std::vector<TRasterClip> rects;
    for (const Box& b : dc_.clip.rects) rects.push_back({toInt(b.l), toInt(b.t), toInt(b.r), toInt(b.b)});
    ras_.SetClipRects(rects);
  }
  void SetClipRects(std::vector<Box> rects) {
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Box& b) { return b.Empty(); }), rects.end());
    if (rects.size() > kMaxClipRects) {
      Box bb{1e18, 1e18, -1e18, -1e18};
      for (const Box& b : rects) bb = {std::min(bb.l, b.l), std::min(bb.t, b.t), std::max(bb.r, b.r), std::max(bb.b, b.b)};
      rects = {bb};
    }
    dc_.clip.on = true;
    dc_.clip.rects = std::move(rects);
    ApplyClip();
  }
  const std::vector<Box> CurrentClip() const { return dc_.clip.on ? dc_.clip.rects : std::vector<Box>{kEverything}; }
  void IntersectClip(double l, double t, double r, double b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    std::vector<Box> out;
    for (const Box& a : CurrentClip()) out.push_back(Meet(a, {l, t, r, b}));
    SetClipRects(std::move(out));
  }
  void ExcludeClip(double l, double t, double r, double b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    std::vector<Box> out;
    for (const Box& a : CurrentClip()) Subtract(a, {l, t, r, b}, out);
    SetClipRects(std::move(out));
  }
  // Combines a region (disjoint rectangles) with the clip: 1 and, 2 or, 3 xor, 4 diff, 5 copy.
  void CombineClip(uint32_t mode, const std::vector<Box>& region) {
    std::vector<Box> out;
    const std::vector<Box> cur = CurrentClip();
    switch (mode) {
      case 1:
        for (const Box& a : cur)
          for (const Box& b : region) out.push_back(Meet(a, b));
        break;
      case 2:
      case 3: {  // exclusive or is taken as or
        if (!dc_.clip.on) return;
        out = cur;
        for (const Box& b : region) {
          std::vector<Box> pieces{b};
          for (const Box& a : cur) {
            std::vector<Box> next;
            for (const Box& p : pieces) Subtract(p, a, next);
            pieces.swap(next);
            if (pieces.size() > kMaxClipRects) break;
          }
          out.insert(out.end(), pieces.begin(), pieces.end());
        }
        break;
      }
      case 4: {
        out = cur;
        for (const Box& b : region) {
          std::vector<Box> next;
          for (const Box& a : out) Subtract(a, b, next);
          out.swap(next);
          if (out.size() > 4 * kMaxClipRects) break;
        }
        break;
      }
      default: out = region; break;
    }
    SetClipRects(std::move(out));
  }
  void OffsetClip(double dx, double dy) {
    if (!dc_.clip.on) return;
    for (Box& b : dc_.clip.rects) b.l += dx, b.r += dx, b.t += dy, b.b += dy;
    ApplyClip();
  }
  void IntersectClipLogical(double l, double t, double r, double b) {
    const TPointF a = Map(l, t), c = Map(r, b), p = Map(r, t), q = Map(l, b);
    IntersectClip(std::min({a.X, c.X, p.X, q.X}), std::min({a.Y, c.Y, p.Y, q.Y}), std::max({a.X, c.X, p.X, q.X}),
                  std::max({a.Y, c.Y, p.Y, q.Y}));
  }
  void ExcludeClipLogical(double l, double t, double r, double b) {
    const TPointF a = Map(l, t), c = Map(r, b), p = Map(r, t), q = Map(l, b);
    ExcludeClip(std::min({a.X, c.X, p.X, q.X}), std::min({a.Y, c.Y, p.Y, q.Y}), std::max({a.X, c.X, p.X, q.X}),
                std::max({a.Y, c.Y, p.Y, q.Y}));
  }
  // EMF regions and bounds are in reference-device pixels.
  TPointF DeviceToTarget(double x, double y) const { return {x * fsx_ + fox_, y * fsy_ + foy_}; }

  // ---- drawing
  TRasterBrush MakeBrush(const BrushObj& b) {
    TRasterBrush r;
    const TPointF org = info_.Enhanced ? DeviceToTarget(dc_.brushOrgX, dc_.brushOrgY) : TPointF{0, 0};
    r.OrgX = static_cast<int>(std::lround(std::clamp(org.X, -1.0e7, 1.0e7)));
    r.OrgY = static_cast<int>(std::lround(std::clamp(org.Y, -1.0e7, 1.0e7)));
    if (b.style == 1) {
      r.Style = TRasterBrush::Null;
    } else if (b.style == 2) {
      r.Style = TRasterBrush::Hatched;
      r.Color = b.color;
      r.Hatch = std::clamp(b.hatch, 0, 5);
      r.BkColor = dc_.bkColor;
      r.BkOpaque = dc_.bkMode == 2;
    } else if (b.pattern && b.pat && b.patW > 0 && b.patH > 0) {
      r.Style = TRasterBrush::Pattern;
      r.PatW = b.patW;
      r.PatH = b.patH;
      ras_.Work().Add(b.pat->size(), TRasterWork::kBitmapPixel);  // copied for every drawing
      r.Pat = *b.pat;
      if (b.mono)
        for (auto& v : r.Pat) v = v ? dc_.bkColor : dc_.textColor;
    } else {
      r.Style = TRasterBrush::Solid;
      r.Color = b.color;
    }
    return r;
  }
  bool PenVisible() const { return (dc_.pen.style & 0xF) != 5; }
  // Widens the measured box by a drawing over (l, t, r, b), as far as the clip lets it show.
  void Measure(double l, double t, double r, double b) {
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return;
    Box d{std::max(l, kEverything.l), std::max(t, kEverything.t), std::min(r, kEverything.r), std::min(b, kEverything.b)};
    if (dc_.clip.on) {
      Box c{1e18, 1e18, -1e18, -1e18};
      for (const Box& k : dc_.clip.rects) c = {std::min(c.l, k.l), std::min(c.t, k.t), std::max(c.r, k.r), std::max(c.b, k.b)};
      d = Meet(d, c);
    }
    if (d.Empty()) return;
    Box& m = *measure_;
    m = m.Empty() ? d : Box{std::min(m.l, d.l), std::min(m.t, d.t), std::max(m.r, d.r), std::max(m.b, d.b)};
  }
  void MeasurePoints(const std::vector<TPointF>& pts, double margin) {
    if (pts.empty()) return;
    double l = pts[0].X, t = pts[0].Y, r = l, b = t;
    for (const TPointF& p : pts) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    Measure(l - margin, t - margin, r + margin, b + margin);
  }
  // The pixel at a logical point, in the colour given whatever the drawing mode.
  void SetPixelAt(double x, double y, uint32_t color) {
    const TPointF p = Map(x, y);
    if (measure_) return MeasurePoints({p}, 1);
    ras_.Rop2 = 13;
    ras_.SetPixel(static_cast<int>(std::floor(std::clamp(p.X, -1.0e7, 1.0e7))),
                  static_cast<int>(std::floor(std::clamp(p.Y, -1.0e7, 1.0e7))), color);
  }
  void Stroke(const std::vector<TPointF>& pts, bool closed) {
    if (!PenVisible() || pts.empty()) return;
    if (measure_) {
      // A thin line covers the pixels its points fall in; a wide one reaches half its width out.
      const double w = MapLen(dc_.pen.width);
      if (dc_.pen.width <= 1 || w < 1.5) {
        double l = pts[0].X, t = pts[0].Y, r = l, b = t;
        for (const TPointF& p : pts) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
        return Measure(l, t, r + 1, b + 1);
      }
      return MeasurePoints(pts, w / 2 + 0.5);
    }
    ras_.Rop2 = dc_.rop2;
    const double w = MapLen(dc_.pen.width);
    const int style = dc_.pen.style & 0xF;
    if (dc_.pen.width <= 1 || w < 1.5) {
      ras_.ResetDash();
      const int dash = style >= 1 && style <= 4 ? style : 0;
      if (pts.size() == 1) {
        ras_.SetPixel(static_cast<int>(std::floor(pts[0].X)), static_cast<int>(std::floor(pts[0].Y)), dc_.pen.color);
        return;
      }
      for (size_t i = 0; i + 1 < pts.size(); ++i) ras_.ThinLine(pts[i], pts[i + 1], dc_.pen.color, dash);
      if (closed && pts.size() > 2) ras_.ThinLine(pts.back(), pts.front(), dc_.pen.color, dash);
    } else {
      ras_.WideLine(pts, closed, w, dc_.pen.color);
    }
  }
  void Fill(const std::vector<std::vector<TPointF>>& polys) {
    if (measure_) {
      if (dc_.brush.style != 1)
        for (const auto& poly : polys) MeasurePoints(poly, 0);
      return;
    }
    ras_.Rop2 = dc_.rop2;
    ras_.FillPolygons(polys, dc_.fillMode == 2, MakeBrush(dc_.brush));
  }
  std::vector<TPointF> MapAll(const std::vector<TPointF>& logical) const {
    std::vector<TPointF> out(logical.size());
    for (size_t i = 0; i < logical.size(); ++i) out[i] = Map(logical[i].X, logical[i].Y);
    return out;
  }
  // Shapes: a closed outline in logical coordinates, filled then framed (or added to the path).
  void Shape(const std::vector<TPointF>& logical) { ShapeDevice(MapAll(logical)); }
  void ShapeDevice(std::vector<TPointF> dev) {
    if (inPath_) {
      path_.push_back({std::move(dev), true});
      return;
    }
    Fill({dev});
    Stroke(dev, true);
  }
  void Lines(const std::vector<TPointF>& logical) {
    std::vector<TPointF> dev = MapAll(logical);
    if (inPath_) {
      path_.push_back({std::move(dev), false});
      return;
    }
    Stroke(dev, false);
  }
  // Continues the current figure of the path, or draws from the current position.
  void LinesFromCurrent(const std::vector<TPointF>& logical) {
    std::vector<TPointF> pts;
    pts.reserve(logical.size() + 1);
    pts.push_back({dc_.curX, dc_.curY});
    pts.insert(pts.end(), logical.begin(), logical.end());
    if (!logical.empty()) dc_.curX = logical.back().X, dc_.curY = logical.back().Y;
    std::vector<TPointF> dev = MapAll(pts);
    if (inPath_) {
      if (path_.empty() || path_.back().closed || !figureOpen_) {
        path_.push_back({{dev.front()}, false});
        figureOpen_ = true;
      }
      path_.back().pts.insert(path_.back().pts.end(), dev.begin() + 1, dev.end());
      return;
    }
    Stroke(dev, false);
  }
  void MoveTo(double x, double y) {
    dc_.curX = x;
    dc_.curY = y;
    figureOpen_ = false;
  }
  int Segments(double rx, double ry) const {
    const double r = std::max(MapLen(std::fabs(rx)), MapLen(std::fabs(ry)));
    if (!std::isfinite(r)) return 2048;
    return static_cast<int>(std::clamp(r * 1.5 + 8, 8.0, 2048.0));
  }
  std::vector<TPointF> EllipsePoints(double l, double t, double r, double b) const {
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    const int n = Segments(rx, ry);
    std::vector<TPointF> pts(n);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      pts[k] = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
    }
    return pts;
  }
  // Points of the arc of the ellipse in (l, t, r, b) from the radial through (xs, ys) to the
  // one through (xe, ye), in the current arc direction.
  std::vector<TPointF> ArcPoints(double l, double t, double r, double b, double xs, double ys, double xe, double ye) const {
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    double rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    if (rx == 0) rx = 1e-9;
    if (ry == 0) ry = 1e-9;
    double a0 = std::atan2(-(ys - cy) / ry, (xs - cx) / rx);
    double a1 = std::atan2(-(ye - cy) / ry, (xe - cx) / rx);
    double sweep = a1 - a0;
    if (dc_.arcDir == 1) {
      if (sweep <= 0) sweep += 2 * M_PI;
    } else {
      if (sweep >= 0) sweep -= 2 * M_PI;
    }
    const int n = std::max(2, static_cast<int>(Segments(rx, ry) * std::fabs(sweep) / (2 * M_PI)) + 1);
    std::vector<TPointF> pts(n + 1);
    for (int k = 0; k <= n; ++k) {
      const double a = a0 + sweep * k / n;
      pts[k] = {cx + rx * std::cos(a), cy - ry * std::sin(a)};
    }
    return pts;
  }
  std::vector<TPointF> RoundRectPoints(double l, double t, double r, double b, double w, double h) const {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const double rx = std::min(std::fabs(w) / 2, (r - l) / 2), ry = std::min(std::fabs(h) / 2, (b - t) / 2);
    return RoundedCorners(l, t, r, b, rx, ry, std::max(2, Segments(rx, ry) / 4));
  }
  // The outline of a box with corners of radii rx, ry, each quarter in q steps.
  static std::vector<TPointF> RoundedCorners(double l, double t, double r, double b, double rx, double ry, int q) {
    std::vector<TPointF> pts;
    auto corner = [&](double cx, double cy, double a0) {
      for (int k = 0; k <= q; ++k) {
        const double a = a0 + M_PI / 2 * k / q;
        pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
      }
    };
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    corner(r - rx, t + ry, 3 * M_PI / 2);
    return pts;
  }
  static void Bezier(std::vector<TPointF>& out, TPointF p0, TPointF p1, TPointF p2, TPointF p3) {
    const int n = 16;
    for (int k = 1; k <= n; ++k) {
      const double t = double(k) / n, u = 1 - t;
      out.push_back({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                     u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
    }
  }
  static std::vector<TPointF> EllipseAround(double cx, double cy, double rx, double ry) {
    const double rr = std::max(std::fabs(rx), std::fabs(ry));
    const int n = std::isfinite(rr) ? static_cast<int>(std::clamp(rr * 1.5 + 8, 8.0, 2048.0)) : 2048;
    std::vector<TPointF> pts(n);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      pts[k] = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
    }
    return pts;
  }
  // Rectangles (kind 0), ellipses (1) and rounded rectangles (2) fill and frame their box
  // without its right and bottom edge in device pixels, as GDI draws them: a 1-pixel frame
  // lies on the box's first and last pixels, and with no pen the fill is one pixel smaller.
  void BoxShape(int kind, double l, double t, double r, double b, double w = 0, double h = 0) {
    if (xf_.m12 != 0 || xf_.m21 != 0) {  // rotated: no pixel edges to speak of
      Shape(kind == 0 ? std::vector<TPointF>{{l, t}, {r, t}, {r, b}, {l, b}}
                      : kind == 1 ? EllipsePoints(l, t, r, b) : RoundRectPoints(l, t, r, b, w, h));
      return;
    }
    const TPointF a = Map(l, t), c = Map(r, b);
    const double dl = std::min(a.X, c.X), dt = std::min(a.Y, c.Y);
    const double dr = std::max(dl, std::max(a.X, c.X) - 1), db = std::max(dt, std::max(a.Y, c.Y) - 1);
    if (kind == 0) {
      ShapeDevice({{dl, dt}, {dr, dt}, {dr, db}, {dl, db}});
    } else if (kind == 1) {
      ShapeDevice(EllipseAround((dl + dr) / 2, (dt + db) / 2, (dr - dl) / 2, (db - dt) / 2));
    } else {
      const double cw = std::fabs(w * xf_.m11), ch = std::fabs(h * xf_.m22);
      const double rx = std::min(cw / 2, (dr - dl) / 2), ry = std::min(ch / 2, (db - dt) / 2);
      const double rr = std::max(rx, ry);
      const int q = std::max(2, static_cast<int>(std::clamp(rr * 1.5 + 8, 8.0, 2048.0)) / 4);
      ShapeDevice(RoundedCorners(dl, dt, dr, db, rx, ry, q));
    }
  }
  void RectangleShape(double l, double t, double r, double b) { BoxShape(0, l, t, r, b); }

  void FillRects(const std::vector<TPointF>& corners, const TRasterBrush& brush, int rop2) {
    if (measure_) {
      if (brush.Style != TRasterBrush::Null) MeasurePoints(corners, 0);
      return;
    }
    ras_.Rop2 = rop2;
    std::vector<std::vector<TPointF>> polys;
    for (size_t i = 0; i + 1 < corners.size(); i += 2) {
      const TPointF a = corners[i], c = corners[i + 1];
      polys.push_back({{a.X, a.Y}, {c.X, a.Y}, {c.X, c.Y}, {a.X, c.Y}});
    }
    ras_.FillPolygons(polys, true, brush);
  }

  // A raster operation over a device rectangle, with an optional source picture; for a
  // bottom-up DIB, (sx, sy) counts from its lower left corner as the DIB calls do.
  void Blit(TPointF d0, TPointF d1, uint32_t rop, const TDecodedImage* src, bool bottomUp, double sx, double sy,
            double sw, double sh) {
    const uint8_t r3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
    if (r3 == 0xAA) return;  // destination unchanged
    const double dw = d1.X - d0.X, dh = d1.Y - d0.Y;
    if (dw == 0 || dh == 0) return;
    if (measure_) return MeasurePoints({d0, d1}, 0);
    const TRasterClip& c = ras_.Clip();
    const double lo_x = std::min(d0.X, d1.X), hi_x = std::max(d0.X, d1.X);
    const double lo_y = std::min(d0.Y, d1.Y), hi_y = std::max(d0.Y, d1.Y);
    const int x0 = std::max(c.Left, static_cast<int>(std::clamp(std::ceil(lo_x - 0.5), -1.0e7, 1.0e7)));
    const int x1 = std::min(c.Right, static_cast<int>(std::clamp(std::ceil(hi_x - 0.5), -1.0e7, 1.0e7)));
    const int y0 = std::max(c.Top, static_cast<int>(std::clamp(std::ceil(lo_y - 0.5), -1.0e7, 1.0e7)));
    const int y1 = std::min(c.Bottom, static_cast<int>(std::clamp(std::ceil(hi_y - 0.5), -1.0e7, 1.0e7)));
    if (x0 >= x1 || y0 >= y1) return;
    ras_.Work().Add(static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0), TRasterWork::kBlitPixel);
    const TRasterBrush brush = MakeBrush(dc_.brush);
    const bool usesPattern = ((r3 >> 4) & 0x0F) != (r3 & 0x0F);
    double top = sy;
    if (src && bottomUp) top = src->Height - sy - sh;
    for (int y = y0; y < y1; ++y) {
      int srow = 0;
      if (src) {
        const double v = (y + 0.5 - d0.Y) / dh;
        // A record's source rectangle may lie far outside the bitmap: test before converting.
        const double row = std::floor(sh < 0 ? top + sh + (1 - v) * -sh : top + v * sh);
        if (!(row >= 0 && row < src->Height)) continue;
        srow = static_cast<int>(row);
      }
      for (int x = x0; x < x1; ++x) {
        if (!ras_.Inside(x, y)) continue;
        uint32_t s = 0;
        if (src) {
          const double u = (x + 0.5 - d0.X) / dw;
          const double col = std::floor(sx + u * sw);
          if (!(col >= 0 && col < src->Width)) continue;
          const int scol = static_cast<int>(col);
          s = src->PixelRGB(scol, srow);
        }
        uint32_t p = 0;
        if (usesPattern && !brush.At(x, y, p)) p = 0;
        const size_t i = static_cast<size_t>(y) * buf_.Width + x;
        buf_.Pixels[i] = r3 == 0xCC ? s : ApplyRop3(r3, p, s, buf_.Pixels[i]);
        buf_.Touched[i] = 1;
      }
    }
  }

  // A packed DIB split into header/colours at [offBmi, +cbBmi) and bits at [offBits, +cbBits)
  // of the record.
  // Compressed bitmaps can claim far more pixels than their bytes hold; a playback decodes at
  // most this many pixels of bitmaps in all, so a small hostile file cannot keep it busy.
  bool Afford(const uint8_t* p, size_t n) {
    int32_t w = 0, h = 0;
    int bits = 0;
    if (!PeekDIBHeader(p, n, false, w, h, bits)) return false;
    const uint64_t px = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (px > dibBudget_) return false;
    dibBudget_ -= px;
    ras_.Work().Add(px, TRasterWork::kBitmapPixel);
    return true;
  }
  bool LoadDIB(const View& v, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, TParsedDIB& out) {
    if (cbBmi == 0 || !v.Has(offBmi, cbBmi) || !v.Has(offBits, cbBits)) return false;
    if (!Afford(v.p + offBmi, cbBmi)) return false;
    std::vector<uint8_t> bytes(v.p + offBmi, v.p + offBmi + cbBmi);
    bytes.insert(bytes.end(), v.p + offBits, v.p + offBits + cbBits);
    TDIBParseOptions opt;
    opt.BitsOffset = cbBmi;
    try {
      out = ParsePackedDIB(bytes.data(), bytes.size(), opt);
    } catch (const EInvalidGraphic&) {
      return false;
    }
    return true;
  }
  bool LoadPackedDIB(const uint8_t* p, size_t n, TParsedDIB& out) {
    if (!Afford(p, n)) return false;
    try {
      out = ParsePackedDIB(p, n);
    } catch (const EInvalidGraphic&) {
      return false;
    }
    return true;
  }
  // An old device-dependent bitmap (Type, Width, Height, WidthBytes, Planes, BitsPixel, then
  // top-down rows); monochrome ones take the text and background colours.
  bool LoadBitmap16(const uint8_t* p, size_t n, TDecodedImage& out) const {
    if (n < 10) return false;
    const int w = GetI16(p + 2), h = GetI16(p + 4), wb = GetI16(p + 6), planes = p[8], bpp = p[9];
    if (w <= 0 || h <= 0 || wb <= 0 || planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
      return false;
    if (static_cast<int64_t>(wb) * 8 < static_cast<int64_t>(w) * bpp || static_cast<size_t>(wb) * h > n - 10) return false;
    try {
      out.Allocate(w, h, 24);
    } catch (const EInvalidGraphic&) {
      return false;
    }
    for (int y = 0; y < h; ++y) {
      const uint8_t* r = p + 10 + static_cast<size_t>(wb) * y;
      uint8_t* t = out.Row(y);
      for (int x = 0; x < w; ++x) {
        uint32_t c;
        switch (bpp) {
          case 1: c = ((r[x >> 3] >> (7 - (x & 7))) & 1) ? dc_.bkColor : dc_.textColor; break;
          case 4: c = ((x & 1) ? (r[x >> 1] & 15) : (r[x >> 1] >> 4)) * 0x111111u; break;
          case 8: c = r[x] * 0x010101u; break;
          case 24: c = (uint32_t(r[3 * x + 2]) << 16) | (uint32_t(r[3 * x + 1]) << 8) | r[3 * x]; break;
          default: c = (uint32_t(r[4 * x + 2]) << 16) | (uint32_t(r[4 * x + 1]) << 8) | r[4 * x]; break;
        }
        t[3 * x] = c & 0xFF, t[3 * x + 1] = (c >> 8) & 0xFF, t[3 * x + 2] = (c >> 16) & 0xFF;
      }
    }
    return true;
  }
  // The bitmap a WMF record carries: the old device-dependent form, or a packed DIB.
  bool LoadWMFBitmap(bool oldBitmap, const uint8_t* p, size_t n, TParsedDIB& out) {
    return oldBitmap ? LoadBitmap16(p, n, out.Image) : LoadPackedDIB(p, n, out);
  }
  static bool DIBIsBottomUp(const uint8_t* p, size_t n) {
    if (n < 12) return true;
    if (GetU32(p) == 12) return true;
    return n >= 12 && GetI32(p + 8) > 0;
  }
  BrushObj PatternBrush(const TParsedDIB& dib) {
    BrushObj b;
    b.style = 3;
    const TDecodedImage& img = dib.Image;
    if (static_cast<uint64_t>(img.Width) * img.Height > 1024 * 1024) return b;  // absurd pattern: solid black
    b.pattern = true;
    b.patW = img.Width;
    b.patH = img.Height;
    b.pat = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(img.Width) * img.Height);
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) (*b.pat)[static_cast<size_t>(y) * img.Width + x] = img.PixelRGB(x, y);
    return b;
  }
  BrushObj MonoPatternBrush(const TParsedDIB& dib) {
    BrushObj b = PatternBrush(dib);
    if (!b.pattern || dib.Image.BitCount != 1) return b;
    b.mono = true;
    for (int y = 0; y < dib.Image.Height; ++y)
      for (int x = 0; x < dib.Image.Width; ++x)
        (*b.pat)[static_cast<size_t>(y) * b.patW + x] = (dib.Image.Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
    return b;
  }

  void SelectObj(const Obj& o) {
    if (o.kind == Obj::Pen) dc_.pen = o.pen;
    if (o.kind == Obj::Brush) dc_.brush = o.brush;
    if (o.kind == Obj::Palette) dc_.palette = o.palette;
    if (o.kind == Obj::Font) dc_.font = o.font;
  }
  // A palette object from the LOGPALETTE at offset at (version, count, then red, green, blue
  // and flags each), as far as the record holds its entries.
  static Obj PaletteObj(const View& v, size_t at) {
    Obj o;
    o.kind = Obj::Palette;
    const uint16_t n = v.U16(at + 2);
    std::vector<uint32_t> colors;
    for (uint16_t k = 0; k < n && v.Has(at + 4 + 4u * k, 4); ++k) {
      const uint8_t* e = v.p + at + 4 + 4 * k;
      colors.push_back((uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2]);
    }
    o.palette = std::make_shared<const std::vector<uint32_t>>(std::move(colors));
    return o;
  }
  static BrushObj SolidBrush(int style, uint32_t color) {
    BrushObj b;
    b.style = style;
    b.color = color;
    return b;
  }
  void SelectStock(uint32_t index) {
    switch (index & 0x7FFFFFFF) {
      case 0: dc_.brush = SolidBrush(0, 0xFFFFFF); break;
      case 1: dc_.brush = SolidBrush(0, 0xC0C0C0); break;
      case 2: dc_.brush = SolidBrush(0, 0x808080); break;
      case 3: dc_.brush = SolidBrush(0, 0x404040); break;
      case 4: dc_.brush = SolidBrush(0, 0x000000); break;
      case 5: dc_.brush = SolidBrush(1, 0); break;
      case 6: dc_.pen = {0, 0, 0xFFFFFF}; break;
      case 7: dc_.pen = {0, 0, 0x000000}; break;
      case 8: dc_.pen = {5, 0, 0}; break;
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 16:
      case 17: dc_.font = StockFont(index & 0x7FFFFFFF); break;
      case 18: dc_.brush = SolidBrush(0, dcBrushColor_); break;
      case 19: dc_.pen = {0, 0, dcPenColor_}; break;
      default: break;
    }
  }
  uint32_t Color(uint32_t colorRef) const {
    if ((colorRef >> 24) == 1) {
      const uint32_t i = colorRef & 0xFFFF;
      return dc_.palette && i < dc_.palette->size() ? (*dc_.palette)[i] : 0;
    }
    return FromColorRef(colorRef);
  }
  void SaveDC() {
    if (stack_.size() < 4096) stack_.push_back(dc_);
  }
  void RestoreDC(int32_t n) {
    if (n < 0) {
      const size_t k = static_cast<size_t>(-static_cast<int64_t>(n));
      if (k > stack_.size()) return;
      dc_ = stack_[stack_.size() - k];
      stack_.resize(stack_.size() - k);
    } else if (n > 0) {
      if (static_cast<size_t>(n) > stack_.size()) return;
      dc_ = stack_[static_cast<size_t>(n) - 1];
      stack_.resize(static_cast<size_t>(n) - 1);
    }
    UpdateXform();
  }
  void FillPathNow(bool fill, bool stroke) {
    inPath_ = false;
    std::vector<std::vector<TPointF>> polys;
    for (auto& s : path_) polys.push_back(s.pts);
    if (fill) Fill(polys);
    if (stroke)
      for (auto& s : path_) Stroke(s.pts, s.closed);
    path_.clear();
  }

  // ---- text (MetafileText.cpp)
  void DrawText(const TextRun& run);
  void DrawGlyphImage(const fonts::GlyphImage& g, TPointF origin, const TRasterBrush& ink);

  // ---- records
  void WMFRecord(uint16_t fn, const View& v);
  void EMFRecord(uint32_t type, const View& v);
  // The points of a point-list record (bounds, count at 16, points at 20), 16-bit ones when
  // small; none when the record is too short for its count.
  std::vector<TPointF> EMFPoints(const View& v, bool small) const {
    constexpr size_t ptsOff = 20;
    uint32_t count = v.U32(16);
    const size_t each = small ? 4 : 8;
    if (count > (v.n - std::min(v.n, ptsOff)) / each) count = 0;
    std::vector<TPointF> pts(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t o = ptsOff + i * each;
      pts[i] = small ? TPointF{double(v.I16(o)), double(v.I16(o + 2))} : TPointF{double(v.I32(o)), double(v.I32(o + 4))};
    }
    return pts;
  }
  void WMFPolyPolygon(const View& v);
  static fonts::LogFont WMFLogFont(const View& v);
  void WMFTextOut(const View& v);
  void WMFExtTextOut(const View& v);
  static fonts::LogFont EMFLogFont(const View& v, size_t at);
  // An EMRTEXT at offset at of the whole record; false when it names no text.
  static bool EMFText(const View& whole, size_t at, bool wide, TextRun& run);
  void EMFTextOut(const View& v, uint32_t type);
  void EMFPolyPoly(const View& v, bool small, bool polygon);
  void EMFRegionRects(const View& v, size_t off, size_t len, std::vector<TPointF>& corners) const {
    // RGNDATA: 32-byte header (size, type, count, rgnSize, bound), then the rectangles.
    if (!v.Has(off, 32) || len < 32) return;
    const uint32_t count = v.U32(off + 8);
    const size_t room = std::min<size_t>(len - 32, v.n - off - 32) / 16;
    for (uint32_t i = 0; i < count && i < room; ++i) {
      const size_t o = off + 32 + 16 * i;
      corners.push_back(DeviceToTarget(v.I32(o), v.I32(o + 4)));
      corners.push_back(DeviceToTarget(v.I32(o + 8), v.I32(o + 12)));
    }
  }
  // EMF object slots; files that use an index past their header's count get a bigger table.
  Obj* Slot(uint32_t i) {
    if (i >= 65536) return nullptr;
    if (i >= objects_.size()) objects_.resize(i + 1);
    return &objects_[i];
  }
  // A new WMF object takes the lowest free slot, as GDI gives them out; the free slots are
  // kept in a min-heap, since files with many objects made a linear search quadratic.
  int AddWMFObject(const Obj& o) {
    while (!freeSlots_.empty()) {
      std::pop_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<>());
      const uint16_t i = freeSlots_.back();
      freeSlots_.pop_back();
      if (i < objects_.size() && objects_[i].kind == Obj::Empty) {
        objects_[i] = o;
        return i;
      }
    }
    return -1;
  }
  void DeleteWMFObject(uint16_t i) {
    if (i >= objects_.size() || objects_[i].kind == Obj::Empty) return;
    objects_[i] = Obj{};
    freeSlots_.push_back(i);
    std::push_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<>());
  }
  void ResetWMFObjects(uint16_t count) {
    objects_.assign(count, Obj{});
    freeSlots_.resize(count);
    for (uint16_t i = 0; i < count; ++i) freeSlots_[i] = i;  // ascending: already a min-heap
  }

  const TMetafileHeaderInfo& info_;
  TRasterizer ras_;
  TRasterBuffer& buf_;
  double fsx_ = 1, fsy_ = 1, fox_ = 0, foy_ = 0;
  double pxPerMmX_ = 96 / 25.4, pxPerMmY_ = 96 / 25.4;
  int refDevX_ = 0, refDevY_ = 0;
  DCState dc_;
  std::vector<DCState> stack_;
  Xform xf_;
  std::vector<Obj> objects_;
  std::vector<uint16_t> freeSlots_;  // WMF: the empty slots, a min-heap
  bool inPath_ = false, figureOpen_ = false;
  std::vector<SubPath> path_;
  uint32_t dcBrushColor_ = 0xFFFFFF, dcPenColor_ = 0;
  uint64_t dibBudget_ = uint64_t(1) << 28;
  Box* measure_ = nullptr;
};

}  // namespace metafile
