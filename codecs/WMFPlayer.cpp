// The WMF records.
#include "codecs/MetafileDrawing.h"
#include "codecs/MetafileRecords.h"

namespace metafile {

// The record holds a polygon count, one point count per polygon, then the points of all polygons
// in a row. Everything is read before anything is drawn, so a record cut short draws nothing
// instead of its first polygons.
void Player::WMFPolyPolygon(const View& v) {
  const uint16_t n = v.U16(0);
  if (!v.Has(2, 2u * n)) return;
  std::vector<std::vector<TPointF>> polys;
  // The points start behind the n count words: with n = 2 the counts are at 2 and 4 and the first
  // point is at 6.
  size_t at = 2 + 2u * n;
  for (uint16_t k = 0; k < n; ++k) {
    const uint16_t c = v.U16(2 + 2u * k);
    if (!v.Has(at, 4u * c)) return;
    std::vector<TPointF> pts(c);
    for (uint16_t i = 0; i < c; ++i) pts[i] = Map(v.I16(at + 4u * i), v.I16(at + 4u * i + 2));
    at += 4u * c;
    polys.push_back(std::move(pts));
  }
  if (inPath_) return;
  // One fill for all polygons, so that one lying inside another can leave a hole. The outlines
  // come second, or the fill would cover their inner half.
  Fill(polys);
  for (auto& p : polys) Stroke(p, true);
}

fonts::LogFont Player::WMFLogFont(const View& v) {
  // height, width, escapement, orientation, weight, italic, underline, strike-out, character
  // set, three precision bytes, pitch and family, face name (up to 32 bytes)
  fonts::LogFont f;
  f.Height = v.I16(0), f.Width = v.I16(2), f.Escapement = v.I16(4), f.Orientation = v.I16(6), f.Weight = v.I16(8);
  f.Italic = v.U8(10) != 0, f.Underline = v.U8(11) != 0, f.StrikeOut = v.U8(12) != 0;
  f.CharSet = v.U8(13), f.PitchAndFamily = v.U8(17);
  // The name takes what follows the 18 fixed bytes, 32 at most: a view of 26 bytes gives 8.
  // FaceNameOf needs the character set, so that is read first.
  if (v.n > 18) f.FaceName = FaceNameOf(v.p + 18, std::min<size_t>(v.n - 18, 32), f.CharSet);
  return f;
}

void Player::WMFTextOut(const View& v) {  // length, string (padded to words), y, x
  const int16_t n = v.I16(0);
  // An odd string carries a pad byte: n = 5 gives padded = 6, which puts y at 8 and x at 10. A
  // negative n is raised to 0 before the cast, which would make it huge.
  const size_t padded = (static_cast<size_t>(std::max<int16_t>(n, 0)) + 1) & ~size_t{1};
  if (n <= 0 || !v.Has(2, padded + 4)) return;
  TextRun run;
  run.units.assign(v.p + 2, v.p + 2 + n);
  run.y = v.I16(2 + padded);
  run.x = v.I16(4 + padded);
  DrawText(run);
}

void Player::WMFExtTextOut(const View& v) {  // y, x, length, options, [rectangle], string, [dx]
  TextRun run;
  run.y = v.I16(0), run.x = v.I16(2);
  const int16_t n = v.I16(4);
  run.options = v.U16(6);
  size_t at = 8;
  // The rectangle is in the record only with one of these two options; it moves the start of the
  // string from 8 to 16.
  if (run.options & (kEtoOpaque | kEtoClipped)) {
    run.hasRect = true;
    run.left = v.I16(8), run.top = v.I16(10), run.right = v.I16(12), run.bottom = v.I16(14);
    at = 16;
  }
  // Keeps v.n - at below from wrapping around when the record ends before the string.
  if (!v.Has(at, 0)) return;
  // A string longer than the record keeps what the record holds.
  const size_t len = std::min(static_cast<size_t>(std::max<int16_t>(n, 0)), v.n - at);
  run.units.assign(v.p + at, v.p + at + len);
  if (run.options & kEtoGlyphIndex) run.kind = TextRun::Glyphs;
  // The advances start at the next even offset behind the string: at = 8 and len = 3 give 12.
  const size_t dxAt = at + ((len + 1) & ~size_t{1});
  // With kEtoPdy each character has a pair of words, dx then dy, so character 1 is at dxAt + 4 and
  // dxAt + 6.
  const size_t per = (run.options & kEtoPdy) ? 2 : 1;
  // The advances are optional and taken whole or not at all: 3 characters need 6 bytes, or 12 with
  // pairs. Otherwise dx and dy stay empty.
  if (len > 0 && v.Has(dxAt, 2 * per * len)) {
    run.dx.resize(len);
    if (per == 2) run.dy.resize(len);
    for (size_t i = 0; i < len; ++i) {
      run.dx[i] = v.I16(dxAt + 2 * per * i);
      if (per == 2) run.dy[i] = v.I16(dxAt + 4 * i + 2);
    }
  }
  DrawText(run);
}

// Parameters mostly lie in the reverse order of the GDI call, the last argument first. Hence y is
// read before x, and a box comes as bottom, right, top, left at 0, 2, 4 and 6. Each record that
// creates an object must add one even when its data is unusable, since later records name objects
// by slot number.
void Player::WMFRecord(uint16_t fn, const View& v) {
  switch (fn) {
    case wmf::kSetBkColor: dc_.bkColor = Color(v.U32(0)); break;
    case wmf::kSetBkMode: dc_.bkMode = v.U16(0); break;
    case wmf::kSetMapMode: dc_.mapMode = v.U16(0); break;  // window mapping kept
    // ApplyRop2 masks its code to four bits, so a 0 let through would act there as 16 (white); the
    // clamp makes it 1 (black).
    case wmf::kSetROP2: dc_.rop2 = std::clamp<int>(v.U16(0), 1, 16); break;
    case wmf::kSetPolyFillMode: dc_.fillMode = v.U16(0); break;
    case wmf::kSetTextColor: dc_.textColor = Color(v.U32(0)); break;
    case wmf::kSetTextAlign: dc_.textAlign = v.U16(0); break;
    case wmf::kSetTextCharExtra: dc_.charExtra = v.I16(0); break;
    case wmf::kTextOut: WMFTextOut(v); break;
    case wmf::kExtTextOut: WMFExtTextOut(v); break;
    case wmf::kSetWindowOrg: dc_.woy = v.I16(0), dc_.wox = v.I16(2), UpdateXform(); break;
    case wmf::kSetWindowExt:
      // A zero in either direction drops the whole record, since an extent of 0 has no scale.
      if (v.I16(0) != 0 && v.I16(2) != 0) dc_.wey = v.I16(0), dc_.wex = v.I16(2), UpdateXform();
      break;
    case wmf::kOffsetWindowOrg: dc_.woy += v.I16(0), dc_.wox += v.I16(2), UpdateXform(); break;
    case wmf::kScaleWindowExt: {
      const int16_t yd = v.I16(0), yn = v.I16(2), xd = v.I16(4), xn = v.I16(6);
      // A zero divisor cannot be used and a zero numerator would leave an extent of 0, so either
      // one keeps both extents. A width of 1000 with xn = 1 and xd = 2 becomes 500.
      if (xd != 0 && yd != 0 && xn != 0 && yn != 0) dc_.wex = dc_.wex * xn / xd, dc_.wey = dc_.wey * yn / yd;
      UpdateXform();
      break;
    }
    case wmf::kMoveTo: MoveTo(v.I16(2), v.I16(0)); break;
    case wmf::kLineTo: LinesFromCurrent({{double(v.I16(2)), double(v.I16(0))}}); break;
    case wmf::kIntersectClipRect: IntersectClipLogical(v.I16(6), v.I16(4), v.I16(2), v.I16(0)); break;
    case wmf::kExcludeClipRect: ExcludeClipLogical(v.I16(6), v.I16(4), v.I16(2), v.I16(0)); break;
    // The offset is a distance, not a point, so it takes the scale factors of the transform
    // without its translation.
    case wmf::kOffsetClipRgn: OffsetClip(v.I16(2) * xf_.m11, v.I16(0) * xf_.m22); break;
    case wmf::kSelectClipRegion: dc_.clip.on = false, dc_.clip.rects.clear(), ApplyClip(); break;
    case wmf::kRectangle: RectangleShape(v.I16(6), v.I16(4), v.I16(2), v.I16(0)); break;
    case wmf::kEllipse: BoxShape(1, v.I16(6), v.I16(4), v.I16(2), v.I16(0)); break;
    case wmf::kRoundRect:
      // The corner height and width come first, at 0 and 2, which moves the box up to 4 through
      // 10.
      BoxShape(2, v.I16(10), v.I16(8), v.I16(6), v.I16(4), v.I16(2), v.I16(0));
      break;
    case wmf::kArc:
    case wmf::kPie:
    case wmf::kChord: {
      const double ye = v.I16(0), xe = v.I16(2), ys = v.I16(4), xs = v.I16(6);
      const double b = v.I16(8), r = v.I16(10), t = v.I16(12), l = v.I16(14);
      std::vector<TPointF> pts = ArcPoints(l, t, r, b, xs, ys, xe, ye);
      if (fn == wmf::kArc) {
        Lines(pts);
      } else {
        // A pie also runs through the centre of its box; a chord goes to Shape without that point.
        // Doubles keep half units: edges 0 and 5 give 2.5.
        if (fn == wmf::kPie) pts.push_back({(l + r) / 2, (t + b) / 2});
        Shape(pts);
      }
      break;
    }
    case wmf::kPolygon:
    case wmf::kPolyline: {
      const uint16_t n = v.U16(0);
      // Four bytes per point, checked before the vector is made, so a false count allocates
      // nothing.
      if (!v.Has(2, 4u * n)) break;
      std::vector<TPointF> pts(n);
      // These points stay in logical units for Shape and Lines, whereas WMFPolyPolygon maps its
      // points before it calls Fill and Stroke.
      for (uint16_t i = 0; i < n; ++i) pts[i] = {double(v.I16(2 + 4u * i)), double(v.I16(4 + 4u * i))};
      if (fn == wmf::kPolygon)
        Shape(pts);
      else
        Lines(pts);
      break;
    }
    case wmf::kPolyPolygon: WMFPolyPolygon(v); break;
    case wmf::kSetPixel:
      SetPixelAt(v.I16(6), v.I16(4), Color(v.U32(0)));
      break;
    case wmf::kPatBlt: {  // rop, height, width, y, x
      const double h = v.I16(4), w = v.I16(6), y = v.I16(8), x = v.I16(10);
      // Both corners are mapped, not the size, so that origin and scale apply to each. A pattern
      // operation has no source, hence the null image and the zeros.
      Blit(Map(x, y), Map(x + w, y + h), v.U32(0), nullptr, false, 0, 0, 0, 0);
      break;
    }
    case wmf::kSaveDC: SaveDC(); break;
    case wmf::kRestoreDC: RestoreDC(v.I16(0)); break;
    case wmf::kSelectObject: {
      const uint16_t i = v.U16(0);
      // A slot number beyond the table leaves the current selection as it is.
      if (i < objects_.size()) SelectObj(objects_[i]);
      break;
    }
    case wmf::kDeleteObject: DeleteWMFObject(v.U16(0)); break;
    case wmf::kCreatePenIndirect: {  // style, width (x, y), colour
      Obj o;
      o.kind = Obj::Pen;
      o.pen.style = v.U16(0);
      // The width is stored as a point of which only x is used; the y at 4 is skipped, so the
      // colour is at 6.
      o.pen.width = v.I16(2);
      o.pen.color = Color(v.U32(6));
      AddWMFObject(o);
      break;
    }
    case wmf::kCreateBrushIndirect: {  // style, colour, hatch
      Obj o;
      o.kind = Obj::Brush;
      o.brush.style = v.U16(0);
      o.brush.color = Color(v.U32(2));
      o.brush.hatch = v.U16(6);
      // Styles 0 to 2 are solid, null and hatched. The others need data that this record does not
      // carry, so they become solid.
      if (o.brush.style > 2) o.brush.style = 0;
      AddWMFObject(o);
      break;
    }
    case wmf::kDIBCreatePatternBrush: {  // style, usage, DIB
      Obj o;
      o.kind = Obj::Brush;
      TParsedDIB dib;
      // Style 3 (BS_PATTERN) marks the old bitmap form. When the bitmap does not load, a brush of
      // colour 0 still takes the slot.
      if (v.n > 4 && LoadWMFBitmap(v.U16(0) == 3, v.p + 4, v.n - 4, dib))
        o.brush = PatternBrush(dib);
      else
        o.brush.color = 0;
      AddWMFObject(o);
      break;
    }
    case wmf::kCreatePalette:  // LOGPALETTE: start, count, entries
      AddWMFObject(PaletteObj(v, 0));
      break;
    case wmf::kCreateFontIndirect: {
      Obj o;
      o.kind = Obj::Font;
      o.font = WMFLogFont(v);
      AddWMFObject(o);
      break;
    }
    case wmf::kCreatePatternBrush:  // the old bitmap form; a placeholder keeps the slot numbers
    case wmf::kCreateRegion: {
      Obj o;
      o.kind = fn == wmf::kCreatePatternBrush ? Obj::Brush : Obj::Other;
      AddWMFObject(o);
      break;
    }
    case wmf::kSelectPalette: {
      // Palettes share the one object table with pens, brushes and fonts, and so its numbering.
      const uint16_t i = v.U16(0);
      if (i < objects_.size()) SelectObj(objects_[i]);
      break;
    }
    case wmf::kStretchDIB: {  // rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
      const double sh = v.I16(6), sw = v.I16(8), sy = v.I16(10), sx = v.I16(12);
      const double dh = v.I16(14), dw = v.I16(16), dy = v.I16(18), dx = v.I16(20);
      TParsedDIB dib;
      // The DIB follows 22 bytes of parameters. Blit is told whether its rows are stored bottom
      // up, because the source y of such a DIB counts from the lowest row.
      if (v.n > 22 && LoadPackedDIB(v.p + 22, v.n - 22, dib))
        Blit(Map(dx, dy), Map(dx + dw, dy + dh), v.U32(0), &dib.Image, DIBIsBottomUp(v.p + 22, v.n - 22), sx, sy, sw, sh);
      break;
    }
    case wmf::kDIBStretchBlt:  // rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    case wmf::kStretchBlt: {  // the same with an old bitmap
      const double sh = v.I16(4), sw = v.I16(6), sy = v.I16(8), sx = v.I16(10);
      // The parameters with a bitmap take 20 bytes. Without one, a reserved word follows xSrc, so
      // the destination fields move from 12 through 18 to 14 through 20 and the parameters end at
      // 22.
      if (v.n <= 22 + 2) {
        // Without a bitmap: a pattern operation over the destination (one reserved word).
        const double dh = v.I16(14), dw = v.I16(16), dy = v.I16(18), dx = v.I16(20);
        Blit(Map(dx, dy), Map(dx + dw, dy + dh), v.U32(0), nullptr, false, 0, 0, 0, 0);
        break;
      }
      const double dh = v.I16(12), dw = v.I16(14), dy = v.I16(16), dx = v.I16(18);
      TParsedDIB dib;
      if (LoadWMFBitmap(fn == wmf::kStretchBlt, v.p + 20, v.n - 20, dib))
        Blit(Map(dx, dy), Map(dx + dw, dy + dh), v.U32(0), &dib.Image, false, sx, sy, sw, sh);
      break;
    }
    case wmf::kDIBBitBlt:  // rop, ySrc, xSrc, height, width, yDest, xDest, DIB
    case wmf::kBitBlt: {  // the same with an old bitmap
      // As for the stretched form: the reserved word at 8 moves height, width and destination up
      // by two, and the parameters end at 18 instead of 16.
      if (v.n <= 18 + 2) {
        const double h = v.I16(10), w = v.I16(12), dy = v.I16(14), dx = v.I16(16);
        Blit(Map(dx, dy), Map(dx + w, dy + h), v.U32(0), nullptr, false, 0, 0, 0, 0);
        break;
      }
      const double sy = v.I16(4), sx = v.I16(6), h = v.I16(8), w = v.I16(10), dy = v.I16(12), dx = v.I16(14);
      TParsedDIB dib;
      // The record has a single size: w and h are logical units at the destination but bitmap
      // pixels at the source, so the mapping may still stretch the picture.
      if (LoadWMFBitmap(fn == wmf::kBitBlt, v.p + 16, v.n - 16, dib))
        Blit(Map(dx, dy), Map(dx + w, dy + h), v.U32(0), &dib.Image, false, sx, sy, w, h);
      break;
    }
    case wmf::kSetDIBToDev: {  // usage, scans, startScan, ySrc, xSrc, h, w, yDest, xDest, DIB
      const double sy = v.I16(6), sx = v.I16(8), h = v.I16(10), w = v.I16(12), dy = v.I16(14), dx = v.I16(16);
      TParsedDIB dib;
      // The record names no raster operation, so the blit is a plain source copy (SRCCOPY).
      if (v.n > 18 && LoadPackedDIB(v.p + 18, v.n - 18, dib))
        Blit(Map(dx, dy), Map(dx + w, dy + h), 0x00CC0020, &dib.Image, DIBIsBottomUp(v.p + 18, v.n - 18), sx, sy, w, h);
      break;
    }
    default: break;  // escapes, palettes animation, regions: nothing to draw
  }
}

void Player::PlayWMF(const uint8_t* data, size_t size) {
  size_t pos = info_.RecordsOffset;
  // The 18-byte WMF header lies directly before the first record, with its object count at offset
  // 10. RecordsOffset must therefore be at least 18.
  const uint16_t numObjects = GetU16(data + pos - 18 + 10);
  ResetWMFObjects(numObjects);
  UpdateXform();
  while (pos + 6 <= size) {
    const uint32_t words = GetU32(data + pos);
    const uint16_t fn = GetU16(data + pos + 4);
    // The size counts 16-bit words and includes the three of the record header: 5 words give a
    // view of 4 bytes and a step of 10. A size below 3 would wrap the view's length, and 0 would
    // never advance. Dividing the remainder avoids an overflow in words * 2. What was drawn before
    // a bad record stays.
    if (words < 3 || words > (size - pos) / 2) return;
    if (fn == wmf::kEOF) return;
    // Charged for records that draw nothing too, so that a long run of them also uses up the
    // budget.
    ras_.Work().Add(TRasterWork::kRecordCost);
    WMFRecord(fn, View{data + pos + 6, static_cast<size_t>(words) * 2 - 6});
    pos += static_cast<size_t>(words) * 2;
  }
}

}  // namespace metafile
