// The EMF records.
#include "codecs/MetafileDrawing.h"
#include "codecs/MetafileRecords.h"

namespace metafile {

// Draws several polylines or polygons from one record. Everything is read and checked before
// anything is drawn, so a record with bad counts leaves no partial picture. With counts 3 and 4
// and 16-bit points, the points start at 24 + 8 = 32 and the second figure at 32 + 3 * 4 = 44.
void Player::EMFPolyPoly(const View& v, bool small, bool polygon) {
  // bounds (16), nPolys, total points, counts[nPolys], points
  const uint32_t n = v.U32(16), total = v.U32(20);
  const size_t each = small ? 4 : 8;
  // Comparing n with the record's size first keeps an absurd count out of the arithmetic that
  // follows.
  if (n > v.n / 4 || !v.Has(24, 4u * size_t(n))) return;
  const size_t ptsAt = 24 + 4u * size_t(n);
  // The inner min keeps the subtraction from wrapping when the counts already use up the record.
  if (total > (v.n - std::min(v.n, ptsAt)) / each) return;
  std::vector<std::vector<TPointF>> polys;
  size_t used = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t c = v.U32(24 + 4u * k);
    // used does not exceed total, so the subtraction cannot wrap, and no figure can read past the
    // points checked above.
    if (c > total - used) return;
    std::vector<TPointF> pts(c);
    for (uint32_t i = 0; i < c; ++i) {
      const size_t o = ptsAt + (used + i) * each;
      pts[i] = Map(small ? v.I16(o) : v.I32(o), small ? v.I16(o + 2) : v.I32(o + 4));
    }
    used += c;
    polys.push_back(std::move(pts));
  }
  // While a path is being recorded the figures are only collected; the polygon flag is kept as
  // their closed state.
  if (inPath_) {
    for (auto& p : polys) path_.push_back({std::move(p), polygon});
    return;
  }
  // All polygons go into one Fill, so that the fill rule can treat them as one shape, with holes.
  // The outlines follow so that they lie on top.
  if (polygon) Fill(polys);
  for (auto& p : polys) Stroke(p, polygon);
}

// Reads 92 bytes from at on: 28 of fixed fields, then 32 face name units of two bytes.
fonts::LogFont Player::EMFLogFont(const View& v, size_t at) {
  // LOGFONTW: height, width, escapement, orientation, weight, italic, underline, strike-out,
  // character set, three precision bytes, pitch and family, face name (32 UTF-16 units)
  fonts::LogFont f;
  f.Height = v.I32(at), f.Width = v.I32(at + 4), f.Escapement = v.I32(at + 8), f.Orientation = v.I32(at + 12);
  f.Weight = v.I32(at + 16);
  f.Italic = v.U8(at + 20) != 0, f.Underline = v.U8(at + 21) != 0, f.StrikeOut = v.U8(at + 22) != 0;
  f.CharSet = v.U8(at + 23), f.PitchAndFamily = v.U8(at + 27);
  uint16_t name[32];
  for (size_t i = 0; i < 32; ++i) name[i] = v.U16(at + 28 + 2 * i);
  f.FaceName = FaceNameOf(name, 32);
  return f;
}

// Fills run from one text description starting at at, and returns whether there is anything to
// draw. whole must begin at the record's own header, because the string and advance offsets count
// from there.
bool Player::EMFText(const View& whole, size_t at, bool wide, TextRun& run) {
  // reference point, characters, offset of the string, options, rectangle, offset of the dx
  // array; offsets from the start of the record
  if (!whole.Has(at, 40)) return false;
  run.x = whole.I32(at), run.y = whole.I32(at + 4);
  const uint32_t chars = whole.U32(at + 8), offString = whole.U32(at + 12), offDx = whole.U32(at + 36);
  run.options = whole.U32(at + 16);
  // The flag says that the rectangle is absent, so a clear bit means there is one.
  if (!(run.options & kEtoNoRect)) {
    run.hasRect = true;
    run.left = whole.I32(at + 20), run.top = whole.I32(at + 24), run.right = whole.I32(at + 28), run.bottom = whole.I32(at + 32);
  }
  const size_t unit = wide ? 2 : 1;
  // A string longer than the record keeps what the record holds.
  const size_t count = whole.Has(offString, 0) ? std::min<size_t>(chars, (whole.n - offString) / unit) : 0;
  run.units.resize(count);
  for (size_t i = 0; i < count; ++i) run.units[i] = wide ? whole.U16(offString + 2 * i) : whole.U8(offString + i);
  // Glyph indexes take precedence over the character width: with that flag the units are not text
  // at all.
  run.kind = (run.options & kEtoGlyphIndex) ? TextRun::Glyphs : wide ? TextRun::Utf16 : TextRun::Bytes;
  // An advance array that runs past the record is left out: the font's own advances serve.
  const size_t per = (run.options & kEtoPdy) ? 2 : 1;
  // An offset below 8 would point into the record's type and length, so such a value, zero
  // included, means no array.
  if (count > 0 && offDx >= 8 && whole.Has(offDx, 4 * per * count)) {
    run.dx.resize(count);
    if (per == 2) run.dy.resize(count);
    for (size_t i = 0; i < count; ++i) {
      run.dx[i] = whole.I32(offDx + 4 * per * i);
      if (per == 2) run.dy[i] = whole.I32(offDx + 8 * i + 4);
    }
  }
  // A run without characters still matters when its rectangle is to be painted with the
  // background.
  return count > 0 || (run.hasRect && (run.options & kEtoOpaque));
}

// Handles the three layouts of text records: a single text, a counted list, and the compact form,
// which keeps its fields and string in line.
void Player::EMFTextOut(const View& v, uint32_t type) {
  // Steps back over the type and length that PlayEMF cut off, so that offsets stored in the record
  // can be used unchanged.
  const View whole{v.p - 8, v.n + 8};
  // The compact record has its mode at 16 as well, after x, y, count and options, so one read
  // serves all three layouts.
  const bool advanced = v.U32(16) == 2;  // the graphics mode, after the bounds
  switch (type) {
    case emf::kExtTextOutA:
    case emf::kExtTextOutW: {  // bounds, mode, x and y scales, EMRTEXT
      TextRun run;
      run.advanced = advanced;
      // 36 is the 8-byte record header, 16 bytes of bounds, 4 of mode and 8 of scales.
      if (EMFText(whole, 36, type == emf::kExtTextOutW, run)) DrawText(run);
      break;
    }
    case emf::kPolyTextOutA:
    case emf::kPolyTextOutW: {  // bounds, mode, x and y scales, count, EMRTEXTs
      const uint32_t n = v.U32(28);
      // The count is not enough on its own: the loop also ends where the record has no room for
      // another 40-byte entry.
      for (uint32_t k = 0; k < n && whole.Has(40 + 40 * size_t(k), 40); ++k) {
        TextRun run;
        run.advanced = advanced;
        if (EMFText(whole, 40 + 40 * size_t(k), type == emf::kPolyTextOutW, run)) DrawText(run);
      }
      break;
    }
    case emf::kSmallTextOut: {  // x, y, count, options, mode, x and y scales, [rectangle], string
      TextRun run;
      run.x = v.I32(0), run.y = v.I32(4);
      const uint32_t n = v.U32(8);
      run.options = v.U32(12);
      run.advanced = advanced;
      // Seven 4-byte fields come first. If a rectangle is present, its 16 bytes move the string
      // from 28 to 44.
      size_t at = 28;
      if (!(run.options & kEtoNoRect)) {
        run.hasRect = true;
        run.left = v.I32(28), run.top = v.I32(32), run.right = v.I32(36), run.bottom = v.I32(40);
        at = 44;
      }
      // Small characters are the low bytes of UTF-16 units.
      const size_t unit = (run.options & kEtoSmallChars) ? 1 : 2;
      // Cuts the count to what the record holds. The check on at comes first so that v.n - at
      // cannot wrap.
      const size_t count = v.Has(at, 0) ? std::min<size_t>(n, (v.n - at) / unit) : 0;
      run.units.resize(count);
      for (size_t i = 0; i < count; ++i) run.units[i] = unit == 1 ? v.U8(at + i) : v.U16(at + 2 * i);
      run.kind = (run.options & kEtoGlyphIndex) ? TextRun::Glyphs : TextRun::Utf16;
      if (count > 0 || run.hasRect) DrawText(run);
      break;
    }
    default: break;
  }
}

// Plays one record: it changes the drawing state in dc_, fills or clears a slot of objects_, edits
// the path, or draws. v starts after the record's type and length, so offsets here are 8 less than
// those counted from the start of the record. Changes to extents, origins, map mode or world
// transform are followed by UpdateXform, which a new case of that kind needs too.
void Player::EMFRecord(uint32_t type, const View& v) {
  switch (type) {
    case emf::kPolyBezier:
    case emf::kPolyBezier16: {
      const auto pts = EMFPoints(v, type == emf::kPolyBezier16);
      // One curve needs a start point and three more.
      if (pts.size() < 4) break;
      std::vector<TPointF> out{pts[0]};
      // Each curve starts at the end of the one before. An incomplete last group is left out: of
      // six points the first four are drawn.
      for (size_t i = 1; i + 2 < pts.size(); i += 3) Bezier(out, pts[i - 1], pts[i], pts[i + 1], pts[i + 2]);
      Lines(out);
      break;
    }
    case emf::kPolygon:
    case emf::kPolygon16:
      if (const auto pts = EMFPoints(v, type == emf::kPolygon16); !pts.empty()) Shape(pts);
      break;
    case emf::kPolyline:
    case emf::kPolyline16:
      if (const auto pts = EMFPoints(v, type == emf::kPolyline16); !pts.empty()) Lines(pts);
      break;
    case emf::kPolyBezierTo:
    case emf::kPolyBezierTo16: {
      const auto pts = EMFPoints(v, type == emf::kPolyBezierTo16);
      std::vector<TPointF> out;
      // The first curve starts at the current position, which the record does not repeat, so here
      // the points form groups of three from index 0.
      TPointF p0{dc_.curX, dc_.curY};
      for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        Bezier(out, p0, pts[i], pts[i + 1], pts[i + 2]);
        p0 = pts[i + 2];
      }
      if (!out.empty()) {
        out.back() = p0;  // end exactly on the control point
        LinesFromCurrent(out);
      }
      break;
    }
    case emf::kPolylineTo:
    case emf::kPolylineTo16:
      if (const auto pts = EMFPoints(v, type == emf::kPolylineTo16); !pts.empty()) LinesFromCurrent(pts);
      break;
    case emf::kPolyPolyline: EMFPolyPoly(v, false, false); break;
    case emf::kPolyPolygon: EMFPolyPoly(v, false, true); break;
    case emf::kPolyPolyline16: EMFPolyPoly(v, true, false); break;
    case emf::kPolyPolygon16: EMFPolyPoly(v, true, true); break;
    case emf::kSetWindowExtEx:
      // A zero extent on either axis would leave no usable scale, so the old extents stay.
      if (v.I32(0) != 0 && v.I32(4) != 0) dc_.wex = v.I32(0), dc_.wey = v.I32(4), UpdateXform();
      break;
    case emf::kSetWindowOrgEx: dc_.wox = v.I32(0), dc_.woy = v.I32(4), UpdateXform(); break;
    case emf::kSetViewportExtEx:
      if (v.I32(0) != 0 && v.I32(4) != 0) dc_.vex = v.I32(0), dc_.vey = v.I32(4), UpdateXform();
      break;
    case emf::kSetViewportOrgEx: dc_.vox = v.I32(0), dc_.voy = v.I32(4), UpdateXform(); break;
    case emf::kSetBrushOrgEx: dc_.brushOrgX = v.I32(0), dc_.brushOrgY = v.I32(4); break;
    case emf::kSetPixelV:
      SetPixelAt(v.I32(0), v.I32(4), Color(v.U32(8)));
      break;
    case emf::kSetMapMode: {
      const uint32_t m = v.U32(0);
      // Unknown mapping modes are ignored and the current one stays.
      if (m >= 1 && m <= 8) {
        dc_.mapMode = static_cast<int>(m);
        UpdateXform();
      }
      break;
    }
    case emf::kSetBkMode: dc_.bkMode = static_cast<int>(v.U32(0)); break;
    case emf::kSetPolyFillMode: dc_.fillMode = static_cast<int>(v.U32(0)); break;
    // Out-of-range values go to the nearest end: 0 becomes 1 and 20 becomes 16.
    case emf::kSetROP2: dc_.rop2 = std::clamp<int>(static_cast<int>(v.U32(0)), 1, 16); break;
    case emf::kSetTextColor: dc_.textColor = Color(v.U32(0)); break;
    case emf::kSetTextAlign: dc_.textAlign = v.U32(0); break;
    case emf::kExtCreateFontIndirectW: {  // index, LOGFONTW (then more that drawing needs not)
      // Slot may give null for an index it does not accept; the record is then skipped, here and
      // in the other create cases.
      Obj* slot = Slot(v.U32(0));
      if (!slot) break;
      Obj o;
      o.kind = Obj::Font;
      o.font = EMFLogFont(v, 4);
      *slot = o;
      break;
    }
    case emf::kExtTextOutA:
    case emf::kExtTextOutW:
    case emf::kPolyTextOutA:
    case emf::kPolyTextOutW:
    case emf::kSmallTextOut: EMFTextOut(v, type); break;
    case emf::kSetBkColor: dc_.bkColor = Color(v.U32(0)); break;
    case emf::kOffsetClipRgn: OffsetClip(v.I32(0) * fsx_, v.I32(4) * fsy_); break;  // device units
    case emf::kExcludeClipRect: ExcludeClipLogical(v.I32(0), v.I32(4), v.I32(8), v.I32(12)); break;
    case emf::kMoveToEx: MoveTo(v.I32(0), v.I32(4)); break;
    case emf::kIntersectClipRect: IntersectClipLogical(v.I32(0), v.I32(4), v.I32(8), v.I32(12)); break;
    case emf::kScaleViewportExtEx:
    case emf::kScaleWindowExtEx: {
      const int32_t xn = v.I32(0), xd = v.I32(4), yn = v.I32(8), yd = v.I32(12);
      // Zero divisors cannot be used, and zero multipliers would make an extent zero, which the
      // set records refuse as well.
      if (xn == 0 || xd == 0 || yn == 0 || yd == 0) break;
      if (type == emf::kScaleViewportExtEx)
        dc_.vex = dc_.vex * xn / xd, dc_.vey = dc_.vey * yn / yd;
      else
        dc_.wex = dc_.wex * xn / xd, dc_.wey = dc_.wey * yn / yd;
      UpdateXform();
      break;
    }
    case emf::kSaveDC: SaveDC(); break;
    case emf::kRestoreDC: RestoreDC(v.I32(0)); break;
    case emf::kSetWorldTransform:
    case emf::kModifyWorldTransform: {
      Xform x{v.F32(0), v.F32(4), v.F32(8), v.F32(12), v.F32(16), v.F32(20)};
      // A NaN or an infinity must not reach the world transform, since it would spread to later
      // coordinates.
      if (!x.Finite()) break;
      // Setting is handled as mode 4, replace. Mode 1 resets the transform, 2 puts the record's
      // transform before the current one and 3 after it; other modes change nothing.
      const uint32_t mode = type == emf::kSetWorldTransform ? 4 : v.U32(24);
      if (mode == 1)
        dc_.world = Xform{};
      else if (mode == 2)
        dc_.world = x.Then(dc_.world);
      else if (mode == 3)
        dc_.world = dc_.world.Then(x);
      else if (mode == 4)
        dc_.world = x;
      UpdateXform();
      break;
    }
    case emf::kSelectObject: {
      const uint32_t i = v.U32(0);
      // The top bit marks a stock object, which has no slot in the table.
      if (i & 0x80000000u)
        SelectStock(i);
      else if (i < objects_.size())
        SelectObj(objects_[i]);
      break;
    }
    case emf::kCreatePen: {  // index, style, width (x, y), colour
      Obj* slot = Slot(v.U32(0));
      if (!slot) break;
      Obj o;
      o.kind = Obj::Pen;
      o.pen.style = static_cast<int>(v.U32(4) & 0xF);
      // The width is a point of which x is used; its y at offset 12 is skipped, which puts the
      // colour at 16.
      o.pen.width = v.I32(8);
      o.pen.color = Color(v.U32(16));
      *slot = o;
      break;
    }
    case emf::kExtCreatePen: {  // index, offBmi, cbBmi, offBits, cbBits, style, width, brush style, colour
      Obj* slot = Slot(v.U32(0));
      if (!slot) break;
      Obj o;
      o.kind = Obj::Pen;
      o.pen.style = static_cast<int>(v.U32(20) & 0xF);
      // Cosmetic pens are one pixel wide whatever their width says.
      o.pen.width = (v.U32(20) & 0x00010000) ? v.U32(24) : 0;
      if (o.pen.width > 1e6) o.pen.width = 1e6;
      o.pen.color = Color(v.U32(32));
      if (v.U32(28) == 1) o.pen.style = 5;  // a null brush draws nothing
      *slot = o;
      break;
    }
    case emf::kCreateBrushIndirect: {  // index, style, colour, hatch
      Obj* slot = Slot(v.U32(0));
      if (!slot) break;
      Obj o;
      o.kind = Obj::Brush;
      o.brush.style = static_cast<int>(v.U32(4));
      o.brush.color = Color(v.U32(8));
      o.brush.hatch = static_cast<int>(v.U32(12));
      // Solid, null and hatched are 0 to 2. Any other style is drawn as solid in the record's
      // colour.
      if (o.brush.style > 2) o.brush.style = 0;
      *slot = o;
      break;
    }
    case emf::kCreateMonoBrush:
    case emf::kCreateDIBPatternBrushPt: {  // index, usage, offBmi, cbBmi, offBits, cbBits (from record start)
      Obj* slot = Slot(v.U32(0));
      if (!slot) break;
      Obj o;
      o.kind = Obj::Brush;
      TParsedDIB dib;
      const View whole{v.p - 8, v.n + 8};
      // If the bitmap cannot be loaded, the slot still receives a brush with default settings, so
      // selecting it later finds an object of the right kind.
      if (LoadDIB(whole, v.U32(8), v.U32(12), v.U32(16), v.U32(20), dib))
        o.brush = type == emf::kCreateMonoBrush ? MonoPatternBrush(dib) : PatternBrush(dib);
      *slot = o;
      break;
    }
    case emf::kCreatePalette:  // index, LOGPALETTE
      if (Obj* slot = Slot(v.U32(0))) *slot = PaletteObj(v, 4);
      break;
    case emf::kSelectPalette: {
      const uint32_t i = v.U32(0);
      if (i < objects_.size()) SelectObj(objects_[i]);
      break;
    }
    case emf::kDeleteObject: {
      const uint32_t i = v.U32(0);
      // The slot is emptied, not removed, so the other indexes keep their meaning.
      if (i < objects_.size()) objects_[i] = Obj{};
      break;
    }
    case emf::kAngleArc: {  // centre, radius, start angle, sweep (degrees)
      const double cx = v.I32(0), cy = v.I32(4), r = v.U32(8);
      const double a0 = v.F32(12) * M_PI / 180, sw = v.F32(16) * M_PI / 180;
      if (!std::isfinite(a0) || !std::isfinite(sw) || r > 1e8) break;
      // The steps grow with the sweep: a quarter turn takes a quarter of Segments' full-circle
      // count plus one. Counting at most two turns keeps a huge sweep from asking for endless
      // points, and the minimum is 2.
      const int n = std::max(2, static_cast<int>(Segments(r, r) * std::min(std::fabs(sw), 4 * M_PI) / (2 * M_PI)) + 1);
      std::vector<TPointF> pts;
      for (int k = 0; k <= n; ++k) {
        const double a = a0 + sw * k / n;
        // The sine is subtracted because angles run anticlockwise while y grows downwards.
        pts.push_back({cx + r * std::cos(a), cy - r * std::sin(a)});
      }
      // Starting from the current position also draws the straight line to the beginning of the
      // arc.
      LinesFromCurrent(pts);
      break;
    }
    case emf::kEllipse: BoxShape(1, v.I32(0), v.I32(4), v.I32(8), v.I32(12)); break;
    case emf::kRectangle: RectangleShape(v.I32(0), v.I32(4), v.I32(8), v.I32(12)); break;
    case emf::kRoundRect: BoxShape(2, v.I32(0), v.I32(4), v.I32(8), v.I32(12), v.I32(16), v.I32(20)); break;
    case emf::kArc:
    case emf::kArcTo:
    case emf::kChord:
    case emf::kPie: {
      const double l = v.I32(0), t = v.I32(4), r = v.I32(8), b = v.I32(12);
      // The four kinds share the same curve points. An arc is drawn alone, an arc-to is joined to
      // the current position, and a chord and a pie become filled shapes. The pie adds the centre
      // of the box, so 0, 0, 100, 60 adds the point 50, 30.
      auto pts = ArcPoints(l, t, r, b, v.I32(16), v.I32(20), v.I32(24), v.I32(28));
      if (type == emf::kArc) {
        Lines(pts);
      } else if (type == emf::kArcTo) {
        LinesFromCurrent(pts);
      } else {
        if (type == emf::kPie) pts.push_back({(l + r) / 2, (t + b) / 2});
        Shape(pts);
      }
      break;
    }
    case emf::kLineTo: LinesFromCurrent({{double(v.I32(0)), double(v.I32(4))}}); break;
    // 2 is clockwise; any other value counts as 1, anticlockwise.
    case emf::kSetArcDirection: dc_.arcDir = v.U32(0) == 2 ? 2 : 1; break;
    case emf::kBeginPath: inPath_ = true, path_.clear(), figureOpen_ = false; break;
    // Only the recording stops. path_ is kept for the fill, stroke or clip record that comes next.
    case emf::kEndPath: inPath_ = false; break;
    case emf::kCloseFigure:
      if (!path_.empty()) path_.back().closed = true;
      figureOpen_ = false;
      break;
    // The flags are fill and stroke, in that order.
    case emf::kFillPath: FillPathNow(true, false); break;
    case emf::kStrokeAndFillPath: FillPathNow(true, true); break;
    case emf::kStrokePath: FillPathNow(false, true); break;
    case emf::kAbortPath: inPath_ = false, path_.clear(); break;
    case emf::kSelectClipPath: {  // the path's bounding box
      // The limits start inside out, so an empty path leaves l greater than r and the clip is not
      // touched.
      double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
      for (auto& s : path_)
        for (auto& p : s.pts) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
      // Selecting the path as a clip uses it up, whether or not it had any points.
      inPath_ = false;
      path_.clear();
      if (l <= r) IntersectClip(l, t, r, b);
      break;
    }
    case emf::kFillRgn: {  // bounds, cbRgnData, brush index, region
      std::vector<TPointF> corners;
      EMFRegionRects(v, 24, v.U32(16), corners);
      const uint32_t i = v.U32(20);
      // The current brush is the fallback when the index names no brush.
      BrushObj b = dc_.brush;
      if (i & 0x80000000u) {
        // SelectStock puts its object into dc_, so the current brush is saved and put back:
        // filling a region must not change the selection.
        const BrushObj keep = dc_.brush;
        SelectStock(i);
        b = dc_.brush;
        dc_.brush = keep;
      } else if (i < objects_.size() && objects_[i].kind == Obj::Brush) {
        b = objects_[i].brush;
      }
      FillRects(corners, MakeBrush(b), dc_.rop2);
      break;
    }
    case emf::kPaintRgn: {
      std::vector<TPointF> corners;
      EMFRegionRects(v, 20, v.U32(16), corners);
      FillRects(corners, MakeBrush(dc_.brush), dc_.rop2);
      break;
    }
    case emf::kInvertRgn: {
      std::vector<TPointF> corners;
      EMFRegionRects(v, 20, v.U32(16), corners);
      TRasterBrush black;
      // Operation 6 inverts what is already on the picture and does not use the brush colour, so a
      // default brush will do.
      FillRects(corners, black, 6);
      break;
    }
    case emf::kExtSelectClipRgn: {  // cbRgnData, mode, region
      const uint32_t len = v.U32(0), mode = v.U32(4);
      if (len == 0) {  // no region: copy means no clipping; the others leave it
        if (mode == 5) dc_.clip.on = false, dc_.clip.rects.clear(), ApplyClip();
        break;
      }
      std::vector<TPointF> corners;
      EMFRegionRects(v, 8, len, corners);
      std::vector<Box> region;
      // Corners come in pairs. Ordering them by min and max keeps a box valid when the mapping
      // flips an axis.
      for (size_t i = 0; i + 1 < corners.size(); i += 2)
        region.push_back({std::min(corners[i].X, corners[i + 1].X), std::min(corners[i].Y, corners[i + 1].Y),
                          std::max(corners[i].X, corners[i + 1].X), std::max(corners[i].Y, corners[i + 1].Y)});
      CombineClip(mode, region);
      break;
    }
    case emf::kBitBlt:
    case emf::kStretchBlt:
    case emf::kAlphaBlend: {  // drawn as a copy
      // bounds(16) xDest yDest cxDest cyDest rop xSrc ySrc xform(24) bk usage offBmi cbBmi offBits cbBits [cxSrc cySrc]
      const double dx = v.I32(16), dy = v.I32(20), cx = v.I32(24), cy = v.I32(28);
      uint32_t rop = v.U32(32);
      // In this record the field holds blending parameters, not a raster operation, so it is
      // replaced by a plain source copy.
      if (type == emf::kAlphaBlend) rop = 0x00CC0020;
      const double sx = v.I32(36), sy = v.I32(40);
      const uint32_t offBmi = v.U32(76), cbBmi = v.U32(80), offBits = v.U32(84), cbBits = v.U32(88);
      // A plain blit does not scale and has no source size fields, so the source takes the size of
      // the destination.
      double scx = cx, scy = cy;
      if (type != emf::kBitBlt) scx = v.I32(92), scy = v.I32(96);
      TParsedDIB dib;
      const View whole{v.p - 8, v.n + 8};
      // Without a bitmap the record still paints, using the operation on the destination with a
      // null source.
      if (cbBmi == 0) {
        Blit(Map(dx, dy), Map(dx + cx, dy + cy), rop, nullptr, false, 0, 0, 0, 0);
      } else if (LoadDIB(whole, offBmi, cbBmi, offBits, cbBits, dib)) {
        // Both corners are mapped rather than the size, so that scaling and flips of the mapping
        // apply.
        Blit(Map(dx, dy), Map(dx + cx, dy + cy), rop, &dib.Image, false, sx, sy, scx, scy);
      }
      break;
    }
    case emf::kSetDIBitsToDevice:
    case emf::kStretchDIBits: {
      // bounds(16) xDest yDest xSrc ySrc cxSrc cySrc offBmi cbBmi offBits cbBits usage rop cxDest cyDest
      const double dx = v.I32(16), dy = v.I32(20), sx = v.I32(24), sy = v.I32(28), scx = v.I32(32), scy = v.I32(36);
      const uint32_t offBmi = v.U32(40), cbBmi = v.U32(44), offBits = v.U32(48), cbBits = v.U32(52);
      // The device form carries no operation and no destination size: it is a source copy at the
      // size of the source. The stretching form reads both below.
      uint32_t rop = 0x00CC0020;
      double cx = scx, cy = scy;
      if (type == emf::kStretchDIBits) rop = v.U32(60), cx = v.I32(64), cy = v.I32(68);
      TParsedDIB dib;
      const View whole{v.p - 8, v.n + 8};
      if (LoadDIB(whole, offBmi, cbBmi, offBits, cbBits, dib)) {
        // The decoded image has its top row first whatever the file had, so the stored row order
        // is read again from the header and passed on with the source position. The 12 bytes
        // checked cover the header's size, width and height.
        const bool bottomUp = whole.Has(offBmi, 12) ? DIBIsBottomUp(whole.p + offBmi, cbBmi) : true;
        Blit(Map(dx, dy), Map(dx + cx, dy + cy), rop, &dib.Image, bottomUp, sx, sy, scx, scy);
      }
      break;
    }
    default: break;  // comments, colour adjustment, gradients...: nothing drawn
  }
}

// Plays the records in file order until the end record, the end of the data or a bad length. The
// caller must have made sure that data holds at least the first 88 bytes, as the header fields are
// read here without a check.
void Player::PlayEMF(const uint8_t* data, size_t size) {
  const uint16_t handles = GetU16(data + 56);
  // At least one slot is made even if the header declares none.
  objects_.assign(std::max<uint16_t>(handles, 1), Obj{});
  refDevX_ = GetI32(data + 72);
  refDevY_ = GetI32(data + 76);
  SetReference(refDevX_, refDevY_, GetI32(data + 80), GetI32(data + 84));
  UpdateXform();
  // The header is itself a record, and its length leads to the first one to play.
  size_t pos = GetU32(data + 4);
  while (pos + 8 <= size) {
    const uint32_t type = GetU32(data + pos), len = GetU32(data + pos + 4);
    // A length below 8 could not cover its own header, and with 0 the loop would not move on. One
    // that runs past the data would give a view beyond it. Either stops playing, and what was
    // drawn so far stays.
    if (len < 8 || len > size - pos) return;
    if (type == emf::kEOF) return;
    // Charged before playing and for unknown types too, so a file made of very many idle records
    // also counts as work.
    ras_.Work().Add(TRasterWork::kRecordCost);
    EMFRecord(type, View{data + pos + 8, len - 8});
    pos += len;
  }
}

}  // namespace metafile
