/*
 * Draws on in-memory bitmaps in software. Fills, canvas copies, bitmap drawing, StretchBlt,
 * MaskBlt and MaskedStretchCopy pack their rectangles and operation codes into a BlitArgs and hand
 * it to Blit, which maps, converts, combines and writes pixels row by row. Between those stages a
 * colour is one 0x00RRGGBB value; ReadPixel and WritePixel translate it from and to the bitmap's
 * format, with Nearest choosing colour table entries. The drawing methods of TCanvas bracket their
 * work with Changing and Changed, while the blit functions notify nobody. A canvas made by
 * TBitmap::Canvas belongs to its bitmap, so DeleteDC and SelectObject refuse it.
 */
#include "graphics/Canvas.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "codecs/DIBImage.h"
#include "codecs/Raster.h"
#include "graphics/PixelBits.h"

namespace {
// Internally colours are 0x00RRGGBB, so that raster operations act on whole pixels.
uint32_t ToRGB(TColor c) {
  const uint32_t v = ColorToRGB(c);
  // Swaps the outer bytes and drops the top one: red as a TColor, 0x000000FF, becomes 0x00FF0000.
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
TColor ToTColor(uint32_t rgb) { return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)); }
using pixelbits::Expand5;
using pixelbits::Expand6;

// The canvas writes into the bitmap's rows as the device would, without turning a
// device-dependent bitmap into a DIB (which ScanLine for writing does).
uint8_t* RowForWrite(TBitmap& b, int y) { return const_cast<uint8_t*>(static_cast<const TBitmap&>(b).ScanLine(y)); }
const uint8_t* RowForRead(const TBitmap& b, int y) { return b.ScanLine(y); }

// A 1-bit bitmap that is not flagged monochrome counts as an ordinary palette bitmap, so its two
// table colours are used instead of the canvas's text and background colours.
bool IsMono(const TBitmap& b) { return b.BitsPerPixel() == 1 && b.Monochrome(); }

using pixelbits::IndexAt;
// Stores a palette index without disturbing the neighbours that share its byte. The leftmost pixel
// sits in the highest bits: at 1 bit, x = 10 is byte 1, mask 0x80 >> 2 = 0x20; at 4 bits, x = 5 is
// the low half of byte 2.
void SetIndex(uint8_t* row, int bits, int x, unsigned v) {
  switch (bits) {
    case 1: {
      const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
      break;
    }
    case 4:
      row[x >> 1] = static_cast<uint8_t>((x & 1) ? ((row[x >> 1] & 0xF0) | (v & 0x0F)) : ((row[x >> 1] & 0x0F) | (v << 4)));
      break;
    default: row[x] = static_cast<uint8_t>(v);
  }
}

uint32_t TableRGB(const std::vector<TPaletteEntry>& t, unsigned i) {
  // Pixel data can hold an index beyond a short table; such a pixel reads as black.
  if (i >= t.size()) return 0;
  return (uint32_t(t[i].peRed) << 16) | (uint32_t(t[i].peGreen) << 8) | t[i].peBlue;
}

uint32_t ReadPixel(const TBitmap& b, const uint8_t* row, int x) {
  const int bits = b.BitsPerPixel();
  switch (bits) {
    case 1:
    case 4:
    case 8: return TableRGB(b.ColorTable(), IndexAt(row, bits, x));
    case 16: {
      // 16-bit pixels are put together low byte first, whatever the byte order of the machine.
      // Full red is 0x7C00 in pf15bit and 0xF800 in the 5-6-5 layout, which is why the format has
      // to be checked before the shifts.
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      if (b.PixelFormat() == pf15bit)
        return (uint32_t(Expand5((v >> 10) & 31)) << 16) | (uint32_t(Expand5((v >> 5) & 31)) << 8) | Expand5(v & 31);
      return (uint32_t(Expand5((v >> 11) & 31)) << 16) | (uint32_t(Expand6((v >> 5) & 63)) << 8) | Expand5(v & 31);
    }
    case 24: return (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
    default: return (uint32_t(row[4 * x + 2]) << 16) | (uint32_t(row[4 * x + 1]) << 8) | row[4 * x];
  }
}

// Nearest colour of a table, remembered per colour for the length of one operation.
class Nearest {
 public:
  explicit Nearest(const std::vector<TPaletteEntry>& t) : t_(t) {}
  // Returns the index with the smallest squared RGB distance. With a table of black and white,
  // 0x808080 is 3 * 128 * 128 = 49152 from black and 3 * 127 * 127 = 48387 from white, so white
  // wins. Equal distances keep the lower index, and an empty table gives 0.
  unsigned Find(uint32_t rgb) {
    // Runs of one colour are common in a row, so the previous answer is tried before the hash
    // lookup.
    if (rgb == lastRGB_ && haveLast_) return lastIndex_;
    auto it = cache_.find(rgb);
    unsigned best = 0;
    if (it != cache_.end()) {
      best = it->second;
    } else {
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      int64_t bestD = INT64_MAX;
      for (size_t i = 0; i < t_.size(); ++i) {
        const int dr = r - t_[i].peRed, dg = g - t_[i].peGreen, db = b - t_[i].peBlue;
        const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
        if (d < bestD) bestD = d, best = static_cast<unsigned>(i);
        if (d == 0) break;
      }
      cache_.emplace(rgb, best);
    }
    lastRGB_ = rgb;
    lastIndex_ = best;
    haveLast_ = true;
    return best;
  }

 private:
  // Held by reference: the table must outlive this object and stay unchanged, or the remembered
  // indexes no longer match it.
  const std::vector<TPaletteEntry>& t_;
  std::unordered_map<uint32_t, unsigned> cache_;
  uint32_t lastRGB_ = 0;
  unsigned lastIndex_ = 0;
  // Needed because lastRGB_ starts at 0, which is also black; without the flag a first search for
  // black would return index 0 unsearched.
  bool haveLast_ = false;
};

// Converts a colour to the bitmap's format and stores it. nearest must have been built on b's own
// colour table, since its result is stored as an index into that table; the formats above 8 bits
// do not consult it.
void WritePixel(TBitmap& b, uint8_t* row, int x, uint32_t rgb, Nearest& nearest) {
  const int bits = b.BitsPerPixel();
  const uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, bl = rgb & 0xFF;
  switch (bits) {
    case 1:
    case 4:
    case 8: SetIndex(row, bits, x, nearest.Find(rgb)); break;
    case 16: {
      // The low bits of each channel are cut off, not rounded. For (255, 128, 0) in 5-6-5 this
      // gives 31 << 11 | 32 << 5 | 0 = 0xFC00, stored as the bytes 00 FC.
      unsigned v;
      if (b.PixelFormat() == pf15bit)
        v = ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3);
      else
        v = ((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3);
      row[2 * x] = v & 0xFF;
      row[2 * x + 1] = (v >> 8) & 0xFF;
      break;
    }
    case 24: row[3 * x] = bl, row[3 * x + 1] = g, row[3 * x + 2] = r; break;
    // The fourth byte of a 32-bit pixel keeps its old value.
    default: row[4 * x] = bl, row[4 * x + 1] = g, row[4 * x + 2] = r; break;
  }
}

// Tells whether raw pixel bytes mean the same colours in both bitmaps, so that Blit may copy them
// without conversion.
bool SameTables(const TBitmap& a, const TBitmap& b) {
  if (a.BitsPerPixel() != b.BitsPerPixel() || a.PixelFormat() != b.PixelFormat()) {
    // pfDevice and pf32bit share their storage.
    if (!(a.BitsPerPixel() == 32 && b.BitsPerPixel() == 32)) return false;
  }
  // Above 8 bits the pixel holds the colour itself, so an equal format is enough and the tables do
  // not matter.
  if (a.BitsPerPixel() > 8) return true;
  const auto &ta = a.ColorTable(), &tb = b.ColorTable();
  return ta.size() == tb.size() && std::equal(ta.begin(), ta.end(), tb.begin(), [](const TPaletteEntry& x, const TPaletteEntry& y) {
           return x.peRed == y.peRed && x.peGreen == y.peGreen && x.peBlue == y.peBlue;
         });
}

// One blit request. Negative sizes mirror, and Blit takes the struct by value because it
// normalises those sizes in place.
struct BlitArgs {
  TCanvas* dest = nullptr;
  int dx = 0, dy = 0, dw = 0, dh = 0;
  TBitmap* src = nullptr;
  TColor srcBk = clWhite;  // the source context's background: the colour that turns white in a monochrome copy
  int sx = 0, sy = 0, sw = 0, sh = 0;
  // Operation codes, the third byte of a raster operation constant: SRCCOPY 0x00CC0020 gives 0xCC.
  // Where the mask bit is 1 fore applies, elsewhere back. Without a mask only fore is carried out,
  // but Blit inspects both to decide what it must read, so callers then set the two equal.
  uint8_t fore = 0xCC, back = 0xCC;
  TBitmap* mask = nullptr;
  int mx = 0, my = 0;
  bool keyed = false;  // leave the destination where the source has keyColor
  uint32_t keyColor = 0;
};

// The one blit: nearest-neighbour stretching, mirroring by negative sizes, clipping to both
// bitmaps, colour conversion through the colour tables, and any ternary raster operation
// (pattern = the destination canvas's brush), optionally two of them chosen by a mask.
void Blit(BlitArgs a) {
  TBitmap* dst = a.dest ? a.dest->Bitmap() : nullptr;
  if (!dst || dst->GetEmpty() || a.dw == 0 || a.dh == 0) return;
  bool flipX = false, flipY = false;
  // A negative width means the rectangle extends to the left of dx: dx = 10, dw = -4 becomes dx =
  // 6, dw = 4, mirrored. A negative source width toggles the flag again, so mirroring both sides
  // cancels out.
  if (a.dw < 0) a.dx += a.dw, a.dw = -a.dw, flipX = !flipX;
  if (a.dh < 0) a.dy += a.dh, a.dh = -a.dh, flipY = !flipY;
  // Bit number 4P + 2S + D of an operation code is the result for those pattern, source and
  // destination bits. Shifting by 2 lines up the entries that differ only in S, so a difference
  // under 0x33 means the source matters: 0xCC gives 0x33, while 0xF0 gives 0. When it does not
  // matter, the source is never touched and may be empty.
  const bool usesSource = a.src != nullptr && (((a.fore >> 2) ^ a.fore) & 0x33) | (((a.back >> 2) ^ a.back) & 0x33);
  if (a.src) {
    if (a.sw < 0) a.sx += a.sw, a.sw = -a.sw, flipX = !flipX;
    if (a.sh < 0) a.sy += a.sh, a.sh = -a.sh, flipY = !flipY;
    if (usesSource && (a.sw == 0 || a.sh == 0 || a.src->GetEmpty())) return;
  }
  const int W = dst->Width(), H = dst->Height();
  // The right and bottom edges are summed in 64 bits, so a large offset plus a large size cannot
  // overflow before the clipping.
  const int64_t x0 = std::max<int64_t>(0, a.dx), x1 = std::min<int64_t>(W, int64_t(a.dx) + a.dw);
  const int64_t y0 = std::max<int64_t>(0, a.dy), y1 = std::min<int64_t>(H, int64_t(a.dy) + a.dh);
  if (x0 >= x1 || y0 >= y1) return;
  const int n = static_cast<int>(x1 - x0);

  // Source column (or -1 outside the source) of every destination column.
  std::vector<int> cols(static_cast<size_t>(n), 0);
  const int SW = usesSource ? a.src->Width() : 0, SH = usesSource ? a.src->Height() : 0;
  if (usesSource)
    for (int i = 0; i < n; ++i) {
      int64_t t = x0 + i - a.dx;
      // Samples at the centre of the destination pixel. Stretching 2 columns to 4 gives 0, 0, 1,
      // 1; shrinking 4 to 2 gives 1 and 3. t counts from the unclipped left edge, so clipping does
      // not shift the picture.
      int64_t c = ((2 * t + 1) * a.sw) / (2 * int64_t(a.dw));
      if (flipX) c = a.sw - 1 - c;
      c += a.sx;
      cols[i] = c >= 0 && c < SW ? static_cast<int>(c) : -1;
    }
  // With a clear brush the pattern is the background colour. FillRect does not get here in that
  // case, but the other blits do.
  const uint32_t pattern = a.dest->Brush.Style == TBrushStyle::bsClear ? ToRGB(a.dest->BkColor) : ToRGB(a.dest->Brush.Color);
  const bool srcMono = usesSource && IsMono(*a.src);
  const bool dstMono = IsMono(*dst);
  const uint32_t monoZero = ToRGB(a.dest->TextColor), monoOne = ToRGB(a.dest->BkColor);
  const uint32_t srcBkRGB = ToRGB(a.srcBk);
  Nearest nearest(dst->ColorTable());
  const int dbits = dst->BitsPerPixel();
  // Copies raw bytes when nothing has to be converted, combined, keyed or masked. Below 8 bits
  // several pixels share a byte, so those formats take the general path.
  const bool direct = usesSource && !a.mask && !a.keyed && a.fore == 0xCC && a.back == 0xCC && dbits >= 8 &&
                      SameTables(*a.src, *dst);
  const int bpp = dbits / 8;

  // Rows go through three tight loops: source pixels to colours (a table for the palette
  // formats), the raster operation, colours to destination pixels.
  const bool contiguous = !flipX && a.sw == a.dw && cols[0] >= 0 && cols[n - 1] == cols[0] + n - 1;
  const int sbits = usesSource ? a.src->BitsPerPixel() : 0;
  const bool src15 = usesSource && a.src->PixelFormat() == pf15bit;
  uint32_t lut[256] = {};
  if (usesSource && sbits <= 8) {
    const auto& t = a.src->ColorTable();
    // All 256 entries are filled, black past the end of the table, so that the row loops can look
    // up any index byte without a range check.
    for (unsigned i = 0; i < 256; ++i) lut[i] = TableRGB(t, i);
    // A monochrome source takes its colours from the destination canvas: 0 bits become TextColor
    // and 1 bits BkColor. Between two monochrome bitmaps black and white are used instead,
    // independent of those settings.
    if (srcMono) lut[0] = dstMono ? 0 : monoZero, lut[1] = dstMono ? 0xFFFFFF : monoOne;
  }
  std::vector<uint32_t> sv(static_cast<size_t>(n)), dv(static_cast<size_t>(n));
  std::vector<uint8_t> skip(static_cast<size_t>(n));
  // The same test as for the source, but for D: shifting by 1 pairs the entries that differ only
  // in the destination bit. 0xCC gives 0, so a plain copy does not read the destination, while
  // 0x66 does.
  const bool needsDest = ((a.fore ^ (a.fore >> 1)) & 0x55) || ((a.back ^ (a.back >> 1)) & 0x55);
  // A plain fill with the brush (FillRect) of a true-colour bitmap: rows of one colour.
  if (!usesSource && !a.mask && a.fore == 0xF0 && a.back == 0xF0 && (dbits == 24 || dbits == 32)) {
    // Only three of these bytes are copied per pixel, so the fourth byte of a 32-bit pixel stays
    // as it was.
    uint8_t px[4] = {uint8_t(pattern & 0xFF), uint8_t((pattern >> 8) & 0xFF), uint8_t((pattern >> 16) & 0xFF), 0};
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* p = RowForWrite(*dst, static_cast<int>(y)) + x0 * bpp;
      for (int i = 0; i < n; ++i, p += bpp) std::memcpy(p, px, 3);
    }
    return;
  }
  for (int64_t y = y0; y < y1; ++y) {
    int srow = 0;
    const uint8_t* srcRow = nullptr;
    if (usesSource) {
      const int64_t t = y - a.dy;
      int64_t r = ((2 * t + 1) * a.sh) / (2 * int64_t(a.dh));
      if (flipY) r = a.sh - 1 - r;
      r += a.sy;
      // A destination row that maps outside the source stays unchanged; columns with -1 are
      // treated alike.
      if (r < 0 || r >= SH) continue;
      srow = static_cast<int>(r);
      srcRow = RowForRead(*a.src, srow);
    }
    uint8_t* dRow = RowForWrite(*dst, static_cast<int>(y));
    if (direct) {
      if (contiguous) {
        // In 32-bit bitmaps this carries the fourth byte along, unlike the general path, which
        // writes three bytes per pixel.
        std::memcpy(dRow + x0 * bpp, srcRow + size_t(cols[0]) * bpp, static_cast<size_t>(n) * bpp);
      } else {
        for (int i = 0; i < n; ++i)
          if (cols[i] >= 0) std::memcpy(dRow + (x0 + i) * bpp, srcRow + size_t(cols[i]) * bpp, static_cast<size_t>(bpp));
      }
      continue;
    }
    // 1. Source colours.
    std::fill(skip.begin(), skip.end(), 0);
    // From here on skip marks the pixels this row must not write: outside the source, of the key
    // colour, or under the keep operation 0xAA.
    if (usesSource) {
      for (int i = 0; i < n; ++i)
        if (cols[i] < 0) skip[i] = 1;
      switch (sbits) {
        case 8:
          for (int i = 0; i < n; ++i)
            if (!skip[i]) sv[i] = lut[srcRow[cols[i]]];
          break;
        case 1:
        case 4:
          for (int i = 0; i < n; ++i)
            if (!skip[i]) sv[i] = lut[IndexAt(srcRow, sbits, cols[i])];
          break;
        case 16:
          for (int i = 0; i < n; ++i) {
            if (skip[i]) continue;
            const unsigned v = srcRow[2 * cols[i]] | (srcRow[2 * cols[i] + 1] << 8);
            sv[i] = src15 ? (uint32_t(Expand5((v >> 10) & 31)) << 16) | (uint32_t(Expand5((v >> 5) & 31)) << 8) | Expand5(v & 31)
                          : (uint32_t(Expand5((v >> 11) & 31)) << 16) | (uint32_t(Expand6((v >> 5) & 63)) << 8) | Expand5(v & 31);
          }
          break;
        case 24:
          for (int i = 0; i < n; ++i) {
            if (skip[i]) continue;
            const uint8_t* p = srcRow + 3 * size_t(cols[i]);
            sv[i] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          }
          break;
        default:
          for (int i = 0; i < n; ++i) {
            if (skip[i]) continue;
            const uint8_t* p = srcRow + 4 * size_t(cols[i]);
            sv[i] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          }
          break;
      }
      // The key has to be compared before the next step, which replaces the colours by black and
      // white.
      if (a.keyed)
        for (int i = 0; i < n; ++i)
          if (!skip[i] && sv[i] == a.keyColor) skip[i] = 1;
      // Colour to monochrome: pixels of exactly the source's background colour turn white, all
      // others black. With the default clWhite a nearly white 0xFEFEFE therefore turns black.
      if (dstMono && !srcMono)
        for (int i = 0; i < n; ++i) sv[i] = sv[i] == srcBkRGB ? 0xFFFFFF : 0;
    }
    // 2. The operation, chosen per pixel by the mask.
    const uint8_t* mRow = nullptr;
    // With a mask that is empty or not 1 bit deep mRow stays null, and back then applies to the
    // whole row.
    if (a.mask && !a.mask->GetEmpty() && a.mask->BitsPerPixel() == 1) {
      // The mask is addressed by source position, not destination position, so it stretches and
      // mirrors with the source. With sy = 10, srow = 12 and my = 3 the mask row is 5.
      const int mrow = a.my + (srow - a.sy);
      if (mrow >= 0 && mrow < a.mask->Height()) mRow = RowForRead(*a.mask, mrow);
    }
    if (needsDest)
      for (int i = 0; i < n; ++i) dv[i] = ReadPixel(*dst, dRow, static_cast<int>(x0 + i));
    const int mw = a.mask ? a.mask->Width() : 0;
    for (int i = 0; i < n; ++i) {
      if (skip[i]) continue;
      uint8_t rop = a.fore;
      if (a.mask) {
        const int mc = a.mx + (cols[i] - a.sx);
        rop = mRow && mc >= 0 && mc < mw && IndexAt(mRow, 1, mc) ? a.fore : a.back;
      }
      if (rop == 0xAA) {
        // 0xAA yields the destination itself, so the pixel is left alone. This also spares it a
        // round trip through the colour table. 0xCC needs no work either, as sv already holds the
        // result.
        skip[i] = 1;
      } else if (rop != 0xCC) {
        const uint32_t sp = usesSource ? sv[i] : 0, d = needsDest ? dv[i] : 0;
        switch (rop) {
          case 0x66: sv[i] = sp ^ d; break;
          case 0x88: sv[i] = sp & d; break;
          case 0xEE: sv[i] = sp | d; break;
          case 0x33: sv[i] = ~sp & 0xFFFFFF; break;
          case 0xF0: sv[i] = pattern; break;
          default: sv[i] = ApplyRop3(rop, pattern, sp, d); break;
        }
      }
    }
    // 3. Destination pixels.
    switch (dbits) {
      case 24:
        for (int i = 0; i < n; ++i) {
          if (skip[i]) continue;
          uint8_t* p = dRow + 3 * size_t(x0 + i);
          p[0] = sv[i] & 0xFF, p[1] = (sv[i] >> 8) & 0xFF, p[2] = (sv[i] >> 16) & 0xFF;
        }
        break;
      case 32:
        for (int i = 0; i < n; ++i) {
          if (skip[i]) continue;
          uint8_t* p = dRow + 4 * size_t(x0 + i);
          p[0] = sv[i] & 0xFF, p[1] = (sv[i] >> 8) & 0xFF, p[2] = (sv[i] >> 16) & 0xFF;
        }
        break;
      default:
        for (int i = 0; i < n; ++i)
          if (!skip[i]) WritePixel(*dst, dRow, static_cast<int>(x0 + i), sv[i], nearest);
        break;
    }
  }
}

// Draws the whole bitmap stretched into rect with the canvas's CopyMode. For a transparent bitmap,
// pixels of its transparent colour leave the canvas as it is.
void DrawBitmapOnCanvas(TBitmap& bitmap, TCanvas* canvas, const TRect& rect) {
  if (bitmap.GetEmpty() || canvas == nullptr) return;
  BlitArgs a;
  a.dest = canvas;
  a.dx = rect.Left, a.dy = rect.Top, a.dw = rect.Width(), a.dh = rect.Height();
  a.src = &bitmap;
  a.sw = bitmap.Width(), a.sh = bitmap.Height();
  a.fore = a.back = static_cast<uint8_t>(canvas->CopyMode >> 16);
  if (bitmap.GetTransparent()) {
    a.keyed = true;
    a.keyColor = ToRGB(bitmap.TransparentColor());
  }
  Blit(a);
}
}  // namespace

TCanvas* TBitmap::Canvas() {
  if (!canvas_) {
    // The deleter is held as a function pointer, so code that destroys the pointer does not need
    // the full definition of TCanvas.
    canvas_ = std::unique_ptr<TCanvas, void (*)(TCanvas*)>(new TCanvas(this), [](TCanvas* c) { delete c; });
    // Setting owner_ makes Changed report to this bitmap and bars the canvas from DeleteDC and
    // SelectObject. The bitmap would otherwise free it a second time, or its canvas could end up
    // drawing on another bitmap.
    canvas_->owner_ = this;
  }
  return canvas_.get();
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
  if (canvas != nullptr) DrawBitmapOnCanvas(*this, canvas, rect);
}

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {
  if (!bitmap_) {
    stock_ = std::make_unique<TBitmap>();
    stock_->NewImage(pf1bit, 1, 1);
    stock_->SetMonochrome(true);
    bitmap_ = stock_.get();
  }
}

TCanvas::~TCanvas() = default;

TRect TCanvas::ClipRect() const { return bitmap_ ? Rect(0, 0, bitmap_->Width(), bitmap_->Height()) : TRect{}; }

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

// The canvas's own listener runs first, then the owning bitmap is told. A canvas without an owner,
// such as a memory context, stops after OnChange.
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
  if (owner_) owner_->Changed(owner_);
}

void TCanvas::FillRect(const TRect& rect) {
  Changing();
  if (Brush.Style != TBrushStyle::bsClear) {
    BlitArgs a;
    a.dest = this;
    a.dx = rect.Left, a.dy = rect.Top, a.dw = rect.Width(), a.dh = rect.Height();
    a.fore = a.back = 0xF0;  // PATCOPY
    // Blit would take a negative size as mirroring and fill it, so inverted rectangles are stopped
    // here. Changing and Changed fire even when nothing is filled.
    if (a.dw > 0 && a.dh > 0) Blit(a);
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  Changing();
  if (canvas) {
    BlitArgs a;
    a.dest = this;
    a.dx = dest.Left, a.dy = dest.Top, a.dw = dest.Width(), a.dh = dest.Height();
    a.src = canvas->Bitmap();
    // The background colour of the source canvas decides what turns white on a monochrome
    // destination, while the operation comes from the CopyMode of this canvas.
    a.srcBk = canvas->BkColor;
    a.sx = source.Left, a.sy = source.Top, a.sw = source.Width(), a.sh = source.Height();
    a.fore = a.back = static_cast<uint8_t>(CopyMode >> 16);
    Blit(a);
  }
  Changed();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) {
  // An empty graphic causes no notifications here, whereas StretchDraw passes it on and notifies.
  if (graphic == nullptr || graphic->Empty()) return;
  Changing();
  graphic->Draw(this, Rect(x, y, x + graphic->Width(), y + graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (graphic == nullptr) return;
  Changing();
  graphic->Draw(this, rect);
  Changed();
}

TColor TCanvas::Pixels(int x, int y) const {
  if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return CLR_INVALID;
  return ToTColor(ReadPixel(*bitmap_, RowForRead(*bitmap_, y), x));
}

// Positions outside the bitmap are ignored without notification. Each call builds a new Nearest,
// so on palette bitmaps each pixel set this way searches the table afresh.
void TCanvas::SetPixels(int x, int y, TColor color) {
  if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return;
  Changing();
  Nearest nearest(bitmap_->ColorTable());
  WritePixel(*bitmap_, RowForWrite(*bitmap_, y), x, ToRGB(color), nearest);
  Changed();
}

// The argument has no influence: the context starts on its own 1 x 1 monochrome bitmap until
// SelectObject gives it another. The caller frees it with DeleteDC.
HDC CreateCompatibleDC(HDC) { return new TCanvas(nullptr); }

bool DeleteDC(HDC dc) {
  if (dc == nullptr || dc->owner_ != nullptr) return false;
  // Frees the context and its stock bitmap; a bitmap selected into it survives and remains the
  // caller's.
  delete dc;
  return true;
}

// Swaps pointers without transferring ownership. For a new memory context the first call returns
// the stock bitmap, which the context still owns and frees itself, so it must not be passed to
// DeleteObject.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || bitmap == nullptr || dc->owner_ != nullptr) return nullptr;
  HBITMAP old = dc->bitmap_;
  dc->bitmap_ = bitmap;
  return old;
}

bool DeleteObject(HBITMAP bitmap) {
  if (bitmap == nullptr) return false;
  delete bitmap;
  return true;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
  if (dc == nullptr) return nullptr;
  // Without a selected palette the stock palette is returned, so a caller can hand the result back
  // later to restore the state.
  HPALETTE old = dc->Palette ? dc->Palette : GetStockPalette();
  dc->Palette = palette;
  return old;
}

TColor SetTextColor(HDC dc, TColor color) {
  if (!dc) return CLR_INVALID;
  const TColor old = dc->TextColor;
  dc->TextColor = color;
  return old;
}

// The colour has two roles: on a destination it is what the 1 bits of a monochrome source become,
// and on a source it is the colour that turns white in a monochrome copy.
TColor SetBkColor(HDC dc, TColor color) {
  if (!dc) return CLR_INVALID;
  const TColor old = dc->BkColor;
  dc->BkColor = color;
  return old;
}

int SetStretchBltMode(HDC dc, int mode) {
  // 0 signals failure; it cannot be mistaken for an old mode, as the valid ones run from 1 to 4.
  // The mode is only stored, and Blit does not read it.
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int old = dc->StretchMode;
  dc->StretchMode = mode;
  return old;
}

uint32_t GetObjectType(HDC dc) { return dc == nullptr ? 0 : (dc->IsDisplay ? OBJ_DC : OBJ_MEMDC); }

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
  // The product is taken in 64 bits, so two large ints cannot wrap round and slip under the limit
  // of 2^28 pixels.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > (uint64_t(1) << 28)) return nullptr;
  auto b = std::make_unique<TBitmap>();
  if (bitsPerPixel == 1) {
    b->NewImage(pf1bit, width, height);
    b->SetMonochrome(true);
  } else {
    b->NewImage(pf32bit, width, height);
  }
  // Rows of the input are padded to 16 bits: 17 pixels of 1 bit give (17 + 15) / 16 * 2 = 4 bytes.
  const size_t srcRow = ((static_cast<size_t>(width) * bitsPerPixel + 15) / 16) * 2;
  const auto* p = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = RowForWrite(*b, y);
    std::memset(row, 0, b->RowBytes());
    // The two row lengths may be padded differently, so the shorter one limits the copy; the
    // memset before it has cleared whatever remains.
    if (p) std::memcpy(row, p + srcRow * static_cast<size_t>(y), std::min(srcRow, b->RowBytes()));
  }
  return b.release();
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc == nullptr || width <= 0 || height <= 0) return nullptr;
  // A new memory context still holds its monochrome stock bitmap, so asking it for a compatible
  // bitmap gives a monochrome one. For colour, pass a context that holds a colour bitmap.
  if (dc->Bitmap() && IsMono(*dc->Bitmap())) return CreateBitmap(width, height, 1, 1, nullptr);
  auto b = std::make_unique<TBitmap>();
  b->NewImage(pfDevice, width, height);
  for (int y = 0; y < height; ++y) std::memset(RowForWrite(*b, y), 0, b->RowBytes());
  return b.release();
}

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop) {
  return StretchBlt(dest, x, y, w, h, src, sx, sy, w, h, rop);
}

namespace {
// The rectangles of a blit from src (which may be null: pattern-only operations) to dest.
BlitArgs BlitBetween(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh) {
  BlitArgs a;
  a.dest = dest;
  a.dx = x, a.dy = y, a.dw = w, a.dh = h;
  if (src) {
    a.src = src->Bitmap();
    a.srcBk = src->BkColor;
  }
  a.sx = sx, a.sy = sy, a.sw = sw, a.sh = sh;
  return a;
}
}  // namespace

// True means only that there was a destination; a blit that is clipped away entirely also returns
// true.
bool StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop) {
  if (dest == nullptr) return false;
  BlitArgs a = BlitBetween(dest, x, y, w, h, src, sx, sy, sw, sh);
  a.fore = a.back = static_cast<uint8_t>(rop >> 16);
  Blit(a);
  return true;
}

bool MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask, int mx, int my, uint32_t rop4) {
  if (dest == nullptr) return false;
  BlitArgs a = BlitBetween(dest, x, y, w, h, src, sx, sy, w, h);
  // MAKEROP4(SRCCOPY, DSTCOPY) is 0xAACC0020: the third byte 0xCC becomes fore and the top byte
  // 0xAA becomes back, so the source is copied where the mask has a 1.
  a.fore = static_cast<uint8_t>(rop4 >> 16);
  a.back = static_cast<uint8_t>(rop4 >> 24);
  a.mask = mask;
  a.mx = mx, a.my = my;
  if (mask == nullptr) a.back = a.fore;
  Blit(a);
  return true;
}

void DrawOnWhite(TGraphic& picture, TBitmap& bitmap) {
  if (picture.Empty()) {
    bitmap.Assign(nullptr);
    return;
  }
  const int w = picture.Width(), h = picture.Height();
  bitmap.NewImage(pf24bit, w, h);
  TCanvas* c = bitmap.Canvas();
  // The bitmap keeps its canvas between calls, so a brush set earlier could still be in place;
  // colour and style are both set before the fill. The fill must come before Draw, as a picture
  // need not cover its whole rectangle.
  c->Brush.Color = clWhite;
  c->Brush.Style = TBrushStyle::bsSolid;
  c->FillRect(Rect(0, 0, w, h));
  c->Draw(0, 0, &picture);
}

// Ignores the CopyMode of dest and fires no change events. Without a mask the whole rectangle is
// copied.
void MaskedStretchCopy(TCanvas* dest, const TRect& destRect, TBitmap* src, const TRect& srcRect, TBitmap* mask) {
  if (!dest || !src) return;
  BlitArgs a;
  a.dest = dest;
  a.dx = destRect.Left, a.dy = destRect.Top, a.dw = destRect.Width(), a.dh = destRect.Height();
  a.src = src;
  a.sx = srcRect.Left, a.sy = srcRect.Top, a.sw = srcRect.Width(), a.sh = srcRect.Height();
  a.fore = 0xAA;  // mask 1: keep
  a.back = 0xCC;  // mask 0: copy
  a.mask = mask;
  a.mx = 0, a.my = 0;
  if (!mask) a.fore = 0xCC;
  Blit(a);
}

// Pixel (x, y) ends up at index (y - area.Top) * area.Width() + (x - area.Left). A rectangle from
// (-2, -2) to (3, 3) on a 10 x 10 bitmap gives an area from (0, 0) to (3, 3) and 9 pixels. With
// nothing to read, both outputs are empty.
void ReadCanvasRGB(TCanvas* canvas, const TRect& rect, TRect& area, std::vector<uint32_t>& pixels) {
  area = {};
  pixels.clear();
  TBitmap* b = canvas ? canvas->Bitmap() : nullptr;
  if (!b || b->GetEmpty()) return;
  area.Left = std::max(0, rect.Left);
  area.Top = std::max(0, rect.Top);
  area.Right = std::min(b->Width(), rect.Right);
  area.Bottom = std::min(b->Height(), rect.Bottom);
  if (area.IsEmpty()) {
    area = {};
    return;
  }
  pixels.resize(static_cast<size_t>(area.Width()) * static_cast<size_t>(area.Height()));
  size_t k = 0;
  const int bits = b->BitsPerPixel();
  for (int y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* row = RowForRead(*b, y);
    if (bits == 24 || bits == 32) {  // the common targets, without a call per pixel
      const int step = bits / 8;
      for (const uint8_t* p = row + size_t(area.Left) * step; p != row + size_t(area.Right) * step; p += step)
        pixels[k++] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      continue;
    }
    for (int x = area.Left; x < area.Right; ++x) pixels[k++] = ReadPixel(*b, row, x);
  }
}

// The counterpart of ReadCanvasRGB: pixels, and touched unless it is null, hold one entry per
// pixel of area in the same order. An area that sticks out of the bitmap is rejected, not clipped,
// so pass the one that ReadCanvasRGB returned. A null touched writes everything, and no change
// event is fired.
void WriteCanvasRGB(TCanvas* canvas, const TRect& area, const uint32_t* pixels, const uint8_t* touched) {
  TBitmap* b = canvas ? canvas->Bitmap() : nullptr;
  if (!b || area.IsEmpty() || area.Left < 0 || area.Top < 0 || area.Right > b->Width() || area.Bottom > b->Height())
    return;
  Nearest nearest(b->ColorTable());
  size_t k = 0;
  const int bits = b->BitsPerPixel();
  for (int y = area.Top; y < area.Bottom; ++y) {
    uint8_t* row = RowForWrite(*b, y);
    if (bits == 24 || bits == 32) {  // the common targets, without a call per pixel
      const int step = bits / 8;
      // k advances for untouched pixels too, which keeps both arrays in step with the position in
      // the row.
      for (uint8_t* p = row + size_t(area.Left) * step; p != row + size_t(area.Right) * step; p += step, ++k)
        if (!touched || touched[k]) p[0] = pixels[k] & 0xFF, p[1] = (pixels[k] >> 8) & 0xFF, p[2] = (pixels[k] >> 16) & 0xFF;
      continue;
    }
    for (int x = area.Left; x < area.Right; ++x, ++k)
      if (!touched || touched[k]) WritePixel(*b, row, x, pixels[k], nearest);
  }
}
