#include "codecs/MetafilePlayer.h"

#include <algorithm>
#include <cmath>

#include "codecs/MetafileDrawing.h"
#include "codecs/MetafileRecords.h"

using metafile::Box;
using metafile::Fail;
using metafile::Player;

namespace {
// The box, in target pixels, of what the records would draw with the frame mapped 1:1 onto
// the target; empty when they draw nothing.
Box MeasureDrawing(const uint8_t* d, size_t n, const TMetafileHeaderInfo& info) {
  TRasterBuffer none;
  none.Resize(1, 1, 0);
  Player player(info, none, 0, 0, info.FrameWidth, info.FrameHeight);
  Box box;
  player.MeasureInto(&box);
  if (info.Enhanced)
    player.PlayEMF(d, n);
  else
    player.PlayWMF(d, n);
  return box;
}

int ClampSize(double v) { return static_cast<int>(std::clamp(std::round(v), 1.0, double(INT32_MAX))); }
}  // namespace

TMetafileHeaderInfo ReadMetafileHeader(const uint8_t* d, size_t n) {
  TMetafileHeaderInfo info;
  if (n >= 88 && GetU32(d) == emf::kHeader && GetU32(d + 40) == kEmfSignature) {
    info.Enhanced = true;
    const uint32_t headerSize = GetU32(d + 4);
    if (headerSize < 88 || headerSize > n) Fail("bad header size");
    const int32_t fl = GetI32(d + 24), ft = GetI32(d + 28), fr = GetI32(d + 32), fb = GetI32(d + 36);
    const int32_t devX = GetI32(d + 72), devY = GetI32(d + 76), mmX = GetI32(d + 80), mmY = GetI32(d + 84);
    const double pxmmX = devX > 0 && mmX > 0 ? double(devX) / mmX : 96 / 25.4;
    const double pxmmY = devY > 0 && mmY > 0 ? double(devY) / mmY : 96 / 25.4;
    info.MillimetersX = mmX;
    info.MillimetersY = mmY;
    info.RecordsOffset = headerSize;
    // Every record must lie inside the file, and the last one must be the end record.
    size_t pos = headerSize;
    bool ended = false;
    while (pos + 8 <= n) {
      const uint32_t type = GetU32(d + pos), len = GetU32(d + pos + 4);
      if (len < 8 || len > n - pos) Fail("record runs past the end of the file");
      pos += len;
      if (type == emf::kEOF) {
        ended = true;
        break;
      }
    }
    if (!ended) Fail("the end record is missing");
    const int64_t fw = int64_t(fr) - fl, fh = int64_t(fb) - ft;
    if (fw > 0 && fh > 0) {
      info.FrameLeft = fl / 100.0 * pxmmX;
      info.FrameTop = ft / 100.0 * pxmmY;
      info.FrameWidth = fw / 100.0 * pxmmX;
      info.FrameHeight = fh / 100.0 * pxmmY;
      // The size on the screen: the frame (in 0.01 mm) at 96 pixels per inch.
      info.Width = ClampSize(fw * 96 / 2540.0);
      info.Height = ClampSize(fh * 96 / 2540.0);
      return info;
    }
    // No frame: the bounds (device pixels, both edges inside), else what the records draw.
    const int32_t bl = GetI32(d + 8), bt = GetI32(d + 12), br = GetI32(d + 16), bb = GetI32(d + 20);
    Box box{double(bl), double(bt), double(br) + 1, double(bb) + 1};
    if (box.Empty() || (bl == 0 && bt == 0 && br == 0 && bb == 0)) {
      TMetafileHeaderInfo unit = info;
      unit.FrameWidth = unit.FrameHeight = 1;
      box = MeasureDrawing(d, n, unit);
      box = {std::floor(box.l), std::floor(box.t), std::ceil(box.r), std::ceil(box.b)};
    }
    if (box.Empty()) return info;  // draws nothing: an empty picture
    info.FrameLeft = box.l;
    info.FrameTop = box.t;
    info.FrameWidth = box.r - box.l;
    info.FrameHeight = box.b - box.t;
    info.Width = ClampSize(info.FrameWidth / pxmmX * 96 / 25.4);
    info.Height = ClampSize(info.FrameHeight / pxmmY * 96 / 25.4);
    return info;
  }
  size_t pos = 0;
  bool sized = false;
  if (n >= 22 && GetU32(d) == kPlaceableKey) {
    info.Placeable = true;
    const int16_t l = GetI16(d + 6), t = GetI16(d + 8), r = GetI16(d + 10), b = GetI16(d + 12);
    const uint16_t inch = GetU16(d + 14);
    if (inch == 0) Fail("no units per inch");
    info.Inch = inch;
    // An empty bounding box leaves the size to the records, as in a plain file.
    if (r != l && b != t) {
      sized = true;
      info.FrameLeft = l;
      info.FrameTop = t;
      info.FrameWidth = int(r) - l;
      info.FrameHeight = int(b) - t;
      info.Width = MulDiv(std::abs(int(r) - l), 96, inch);
      info.Height = MulDiv(std::abs(int(b) - t), 96, inch);
    }
    pos = 22;
  }
  if (n < pos + 18) Fail("not a metafile");
  const uint16_t type = GetU16(d + pos), headerWords = GetU16(d + pos + 2);
  if ((type != 1 && type != 2) || headerWords != 9) Fail("not a metafile");
  info.RecordsOffset = pos + 18;
  // Logical units of a plain file are screen pixels; a placeable one says how many make an inch.
  auto toScreen = [&](double units) {
    return info.Placeable ? ClampSize(units * 96 / info.Inch) : ClampSize(units);
  };
  bool ended = false;
  double wox = 0, woy = 0;
  size_t at = info.RecordsOffset;
  while (at + 6 <= n) {
    const uint32_t words = GetU32(d + at);
    const uint16_t fn = GetU16(d + at + 4);
    if (words < 3 || words > (n - at) / 2) Fail("record runs past the end of the file");
    if (fn == wmf::kEOF) {
      ended = true;
      break;
    }
    if (!sized && words >= 5) {
      if (fn == wmf::kSetWindowOrg) woy = GetI16(d + at + 6), wox = GetI16(d + at + 8);
      if (fn == wmf::kSetWindowExt) {
        const int16_t ey = GetI16(d + at + 6), ex = GetI16(d + at + 8);
        if (ex != 0 && ey != 0) {
          sized = true;
          info.FrameLeft = wox;
          info.FrameTop = woy;
          info.FrameWidth = ex;
          info.FrameHeight = ey;
          info.Width = toScreen(std::abs(ex));
          info.Height = toScreen(std::abs(ey));
        }
      }
    }
    at += static_cast<size_t>(words) * 2;
  }
  if (!ended) Fail("the end record is missing");
  if (sized) return info;
  // No window extent anywhere: the box of what the records draw, in device pixels.
  info.DeviceFrame = true;
  info.FrameWidth = info.FrameHeight = 1;
  Box box = MeasureDrawing(d, n, info);
  box = {std::floor(box.l), std::floor(box.t), std::ceil(box.r), std::ceil(box.b)};
  info.FrameWidth = info.FrameHeight = 0;
  if (box.Empty()) {
    info.DeviceFrame = false;
    return info;  // draws nothing: an empty picture
  }
  info.FrameLeft = box.l;
  info.FrameTop = box.t;
  info.FrameWidth = box.r - box.l;
  info.FrameHeight = box.b - box.t;
  info.Width = toScreen(info.FrameWidth);
  info.Height = toScreen(info.FrameHeight);
  return info;
}

void PlayMetafile(const uint8_t* data, size_t size, const TMetafileHeaderInfo& info, TRasterBuffer& buf, double left,
                  double top, double width, double height, TRasterWork* work) {
  if (buf.Width <= 0 || buf.Height <= 0 || info.FrameWidth == 0 || info.FrameHeight == 0) return;
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height)) return;
  Player player(info, buf, left, top, width, height, work);
  if (info.Enhanced)
    player.PlayEMF(data, size);
  else
    player.PlayWMF(data, size);
}
