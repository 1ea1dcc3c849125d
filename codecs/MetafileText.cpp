// Text records drawn: the font matched and scaled through the current mapping, the characters
// decoded, laid out along the baseline (the font's advances or the record's own), aligned on
// the reference point, then the opaque box, the glyphs and the lines under and through them,
// all through the rasterizer's clip and work budget.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "codecs/MetafileDrawing.h"
#include "runtime/SysUtils.h"

namespace metafile {

namespace {

// ---- decoding

const char* CodePageOf(uint8_t charSet) {
  switch (charSet) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "CP1361";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";  // ANSI, DEFAULT and what no code page names
  }
}

bool DoubleByte(uint8_t charSet) {
  return charSet == 128 || charSet == 129 || charSet == 130 || charSet == 134 || charSet == 136;
}

// Converts one character of n bytes; 0 when the bytes are no complete character, -1 when they
// are not one at all.
int Convert(iconv_t cd, const uint8_t* bytes, size_t n, char32_t& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char buf[16];
  char* ip = in;
  char* op = buf;
  size_t il = n, ol = sizeof buf;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r == static_cast<size_t>(-1)) {
    if (errno == EINVAL) return 0;
    if (errno != E2BIG) return -1;
  }
  iconv(cd, nullptr, nullptr, &op, &ol);  // what a converter holds back for combining marks
  if (op - buf < 4) return 0;
  out = static_cast<char32_t>(static_cast<uint8_t>(buf[0]) | (static_cast<uint8_t>(buf[1]) << 8) |
                              (static_cast<uint8_t>(buf[2]) << 16) | (static_cast<uint8_t>(buf[3]) << 24));
  return 1;
}

// Converters and the tables of one-byte code pages, made once for the process.
struct CodePages {
  std::mutex lock;
  std::unordered_map<uint8_t, iconv_t> converters;
  std::unordered_map<uint8_t, std::array<char32_t, 256>> tables;

  iconv_t ConverterLocked(uint8_t charSet) {
    auto it = converters.find(charSet);
    if (it != converters.end()) return it->second;
    iconv_t cd = iconv_open("UTF-32LE", CodePageOf(charSet));
    converters[charSet] = cd;
    return cd;
  }
  const std::array<char32_t, 256>& TableLocked(uint8_t charSet) {
    auto it = tables.find(charSet);
    if (it != tables.end()) return it->second;
    std::array<char32_t, 256> t;
    iconv_t cd = ConverterLocked(charSet);
    for (int c = 0; c < 256; ++c) {
      const uint8_t b = static_cast<uint8_t>(c);
      char32_t u = c;
      if (cd == reinterpret_cast<iconv_t>(-1) || Convert(cd, &b, 1, u) != 1) u = c;
      t[c] = u;
    }
    return tables[charSet] = t;
  }
};

CodePages& Pages() {
  static CodePages* p = new CodePages;  // kept to the end: drawing may run on other threads then
  return *p;
}

void AppendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6)), s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12)), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18)), s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void DecodeBytes(const uint32_t* units, size_t n, uint8_t charSet, std::vector<TextChar>& out) {
  out.reserve(out.size() + n);
  if (charSet == 2) {
    for (size_t i = 0; i < n; ++i) out.push_back({static_cast<char32_t>(units[i] & 0xFF), 1});
    return;
  }
  CodePages& pages = Pages();
  std::lock_guard<std::mutex> guard(pages.lock);
  if (!DoubleByte(charSet)) {
    const auto& t = pages.TableLocked(charSet);
    for (size_t i = 0; i < n; ++i) out.push_back({t[units[i] & 0xFF], 1});
    return;
  }
  iconv_t cd = pages.ConverterLocked(charSet);
  for (size_t i = 0; i < n;) {
    const uint8_t b[2] = {static_cast<uint8_t>(units[i]), static_cast<uint8_t>(i + 1 < n ? units[i + 1] : 0)};
    char32_t c = 0xFFFD;
    if (b[0] < 0x80 || cd == reinterpret_cast<iconv_t>(-1)) {
      out.push_back({b[0], 1});
      ++i;
      continue;
    }
    int got = Convert(cd, b, 1, c);
    if (got == 0 && i + 1 < n && Convert(cd, b, 2, c) == 1) {
      out.push_back({c, 2});
      i += 2;
      continue;
    }
    out.push_back({got == 1 ? c : 0xFFFD, 1});
    ++i;
  }
}

void DecodeUtf16(const uint32_t* units, size_t n, std::vector<TextChar>& out) {
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = units[i] & 0xFFFF;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && (units[i + 1] & 0xFC00) == 0xDC00) {
      out.push_back({0x10000 + ((u - 0xD800) << 10) + ((units[i + 1] & 0xFFFF) - 0xDC00), 2});
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      out.push_back({0xFFFD, 1});
    } else {
      out.push_back({u, 1});
    }
  }
}

std::string FaceNameOf(const uint8_t* bytes, size_t n, uint8_t charSet) {
  size_t len = 0;
  while (len < n && bytes[len]) ++len;
  std::vector<uint32_t> units(bytes, bytes + len);
  std::vector<TextChar> chars;
  DecodeBytes(units.data(), units.size(), charSet, chars);
  std::string s;
  for (const TextChar& c : chars) AppendUtf8(s, c.code);
  return s;
}

std::string FaceNameOf(const uint16_t* units, size_t n) {
  size_t len = 0;
  while (len < n && units[len]) ++len;
  std::vector<uint32_t> u(units, units + len);
  std::vector<TextChar> chars;
  DecodeUtf16(u.data(), u.size(), chars);
  std::string s;
  for (const TextChar& c : chars) AppendUtf8(s, c.code);
  return s;
}

bool SymbolEncodedFace(const std::string& faceName) {
  const std::string n = LowerAscii(faceName);
  return n == "symbol" || n == "euclid symbol" || n == "mt symbol" || n == "symbol mt" || n == "symbolmt";
}

char32_t SymbolToUnicode(uint8_t code) {
  // The Adobe Symbol encoding of 0x20 to 0x7E (mostly ASCII, Greek at the Latin letters), then
  // of 0xA0 to 0xFE.
  static const char32_t table[190] = {
      0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
      0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
      0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
      0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
      0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
      0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
      0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
      0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,
      0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
      0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
      0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118,
      0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
      0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4,
      0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
      0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0xFFFD, 0x232A, 0x222B, 0x2320,
      0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD};
  if (code >= 0x20 && code < 0x7F) return table[code - 0x20];
  if (code >= 0xA0 && code < 0xFF) return table[95 + code - 0xA0];
  return code;
}

// ---- drawing

namespace {
// Work charged for each character walked, in the budget's pixel units.
constexpr uint64_t kCharCost = 16;
// Glyphs this many pixels per em or larger are not drawn: no picture shows them, and the
// arithmetic of their outlines would lose its precision.
constexpr double kMaxPixelsPerEm = double(1 << 20);

TPointF Add(TPointF a, TPointF b) { return {a.X + b.X, a.Y + b.Y}; }
TPointF Sub(TPointF a, TPointF b) { return {a.X - b.X, a.Y - b.Y}; }
TPointF Scale(TPointF a, double k) { return {a.X * k, a.Y * k}; }

struct Glyph {
  const fonts::Face* face = nullptr;  // null: nothing to draw (a control character)
  uint32_t index = 0;
  TPointF advance;  // device pixels, to the next glyph's origin
};
}  // namespace

void Player::DrawText(const TextRun& run) {
  const fonts::LogFont& lf = dc_.font;
  const size_t units = run.units.size();
  ras_.Work().Add(WorkUnits(units + 1, kCharCost));
  const std::shared_ptr<const fonts::Face> face = fonts::MatchFont(lf, &ras_.Work());

  // The characters, and where each begins among the units (for the advances of the record).
  std::vector<TextChar> chars;
  if (run.kind == TextRun::Bytes)
    DecodeBytes(run.units.data(), units, lf.CharSet, chars);
  else if (run.kind == TextRun::Utf16)
    DecodeUtf16(run.units.data(), units, chars);
  else
    for (uint32_t u : run.units) chars.push_back({u, 1});

  // The font's em in logical units; a positive height is the whole character cell.
  const fonts::FaceMetrics* fm = face ? &fonts::MetricsOf(*face) : nullptr;
  const double upem = fm ? fm->UnitsPerEm : 2048;
  const double asc = fm ? fm->Ascent / upem : 0.8, desc = fm ? fm->Descent / upem : 0.2;  // in ems
  const TPointF lx{xf_.m11, xf_.m12}, ly{xf_.m21, xf_.m22};
  const double sxDev = std::hypot(lx.X, lx.Y), syDev = std::hypot(ly.X, ly.Y);
  double emL = lf.Height < 0 ? -double(lf.Height) : double(lf.Height) / (asc + desc);
  if (lf.Height == 0) emL = syDev > 0 ? 16 / (asc + desc) / syDev : 0;  // the system font's 16-pixel cell
  const double avg = fm ? fm->AvgCharWidth / upem : 0.5;
  const double esc = lf.Escapement * M_PI / 1800, ori = (run.advanced ? lf.Orientation : lf.Escapement) * M_PI / 1800;
  // m: a point of the glyph in ems (y up) to device pixels; up: the unslanted em upwards;
  // along: one logical unit of advance; rise: one logical unit up the font (ETO_PDY).
  double m[4];
  TPointF up, along, rise;
  if (!run.advanced) {
    // As the screen draws it: the glyphs stand upright in the device, sized by the y scale, the
    // angles counter-clockwise there.
    const double emDev = emL * syDev;
    const double xs = lf.Width != 0 && emDev > 0 ? std::abs(double(lf.Width)) * sxDev / (avg * emDev) : 1;
    const TPointF gx = Scale({std::cos(ori), -std::sin(ori)}, emDev * std::clamp(xs, 1e-3, 1e3));
    up = Scale({-std::sin(ori), -std::cos(ori)}, emDev);
    m[0] = gx.X, m[1] = up.X, m[2] = gx.Y, m[3] = up.Y;
    along = Scale({std::cos(esc), -std::sin(esc)}, std::hypot(std::cos(esc) * sxDev, std::sin(esc) * syDev));
    rise = Scale({-std::sin(esc), -std::cos(esc)}, syDev);
  } else {
    // The glyphs are shapes of the logical space, with y growing down as in the text mapping.
    const double xs = lf.Width != 0 && emL > 0 ? std::abs(double(lf.Width)) / (avg * emL) : 1;
    auto dev = [&](TPointF v) { return TPointF{v.X * lx.X + v.Y * ly.X, v.X * lx.Y + v.Y * ly.Y}; };
    const TPointF gx = dev(Scale({std::cos(ori), -std::sin(ori)}, emL * std::clamp(xs, 1e-3, 1e3)));
    up = dev(Scale({-std::sin(ori), -std::cos(ori)}, emL));
    m[0] = gx.X, m[1] = up.X, m[2] = gx.Y, m[3] = up.Y;
    along = dev({std::cos(esc), -std::sin(esc)});
    rise = dev({-std::sin(esc), -std::cos(esc)});
  }
  const double slant = fm ? fm->Slant : 0;
  m[1] += slant * m[0], m[3] += slant * m[2];
  const double ppem = std::max(std::hypot(m[0], m[2]), std::hypot(m[1], m[3]));
  const bool drawable = face && std::isfinite(ppem) && ppem >= 1e-3 && ppem <= kMaxPixelsPerEm &&
                        std::isfinite(along.X) && std::isfinite(along.Y);
  const bool images = drawable && !inPath_ && !measure_ && ppem <= fonts::kMaxImagePixelsPerEm;
  const double alongLen = std::hypot(along.X, along.Y);
  const TPointF alongUnit = alongLen > 0 ? Scale(along, 1 / alongLen) : TPointF{1, 0};
  const double mfu[4] = {m[0] / upem, m[1] / upem, m[2] / upem, m[3] / upem};

  // Glyphs and advances. Glyph-index text names the glyphs of the font it was made with, which
  // is only known to be the one here when the names agree.
  const bool glyphText = run.kind == TextRun::Glyphs;
  const bool ownGlyphs = glyphText && fm && !fm->Family.empty() && LowerAscii(fm->Family) == LowerAscii(lf.FaceName);
  const bool symbolName = SymbolEncodedFace(lf.FaceName);
  std::shared_ptr<const fonts::Face> fallback;
  std::unordered_map<char32_t, std::pair<const fonts::Face*, uint32_t>> glyphOf;
  std::unordered_map<uint64_t, std::shared_ptr<const fonts::GlyphImage>> imageOf;
  std::unordered_map<uint64_t, std::shared_ptr<const fonts::GlyphOutline>> outlineOf;
  auto key = [&](const fonts::Face* f, uint32_t g) { return (uint64_t(f == face.get() ? 0 : 1) << 32) | g; };
  auto image = [&](const fonts::Face* f, uint32_t g) -> const fonts::GlyphImage* {
    auto& slot = imageOf[key(f, g)];
    if (!slot) slot = fonts::RenderGlyph(*f, g, m, &ras_.Work());
    return slot.get();
  };
  auto outline = [&](const fonts::Face* f, uint32_t g) -> const fonts::GlyphOutline* {
    auto& slot = outlineOf[key(f, g)];
    if (!slot) slot = fonts::OutlineOf(*f, g, &ras_.Work());
    return slot.get();
  };
  auto lookup = [&](char32_t c) -> std::pair<const fonts::Face*, uint32_t> {
    auto it = glyphOf.find(c);
    if (it != glyphOf.end()) return it->second;
    std::pair<const fonts::Face*, uint32_t> r{nullptr, 0};
    const bool symbolic = lf.CharSet == 2 || (c >= 0xF020 && c <= 0xF0FF) || (symbolName && run.kind == TextRun::Bytes);
    char32_t u = c;
    if (symbolic && fm->SymbolMap) {
      if (uint32_t g = fonts::GlyphIndex(*face, c, true)) r = {face.get(), g};
    } else if (symbolic && symbolName) {
      u = SymbolToUnicode(static_cast<uint8_t>(c));
    } else if (c >= 0xF020 && c <= 0xF0FF) {
      u = c & 0xFF;  // a symbol font's private codes, drawn as the letters they sit on
    }
    if (!r.first && u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) {
      if (uint32_t g = fonts::GlyphIndex(*face, u)) {
        r = {face.get(), g};
      } else {
        if (!fallback) fallback = fonts::DefaultFace();
        if (fallback && fallback != face)
          if (uint32_t g2 = fonts::GlyphIndex(*fallback, u)) r = {fallback.get(), g2};
        if (!r.first) r = {face.get(), 0};  // the font's own box for what it cannot show
      }
    }
    glyphOf[c] = r;
    return r;
  };

  std::vector<Glyph> glyphs(chars.size());
  std::vector<TPointF> lifts;  // ETO_PDY: each glyph's rise after it
  const bool hasDx = !run.dx.empty() && run.dx.size() >= units;
  const bool hasDy = hasDx && (run.options & kEtoPdy) && run.dy.size() >= units;
  TPointF total{0, 0};
  size_t at = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    Glyph& g = glyphs[i];
    if (drawable) {
      if (glyphText) {
        if (ownGlyphs && chars[i].code < fonts::GlyphCount(*face)) g.face = face.get(), g.index = chars[i].code;
      } else {
        std::tie(g.face, g.index) = lookup(chars[i].code);
      }
    }
    if (hasDx) {
      double d = 0, r = 0;
      for (uint32_t k = 0; k < chars[i].units && at + k < units; ++k) {
        d += run.dx[at + k];
        if (hasDy) r += run.dy[at + k];
      }
      g.advance = Scale(along, d);
      if (hasDy) {
        if (lifts.empty()) lifts.resize(chars.size());
        lifts[i] = Scale(rise, r);
      }
    } else if (g.face) {
      double len = 0;
      if (images) {
        if (const fonts::GlyphImage* im = image(g.face, g.index)) len = std::hypot(im->AdvanceX, im->AdvanceY);
      } else if (const fonts::GlyphOutline* o = outline(g.face, g.index)) {
        len = o->Advance * std::hypot(mfu[0], mfu[2]);
      }
      g.advance = Add(Scale(alongUnit, len), Scale(along, dc_.charExtra));
    }
    at += chars[i].units;
    total = Add(total, g.advance);
  }
  if (!std::isfinite(total.X) || !std::isfinite(total.Y)) return;

  // The reference point and the alignment on it.
  const bool useCP = (dc_.textAlign & kTaUpdateCP) != 0;
  const TPointF ref = useCP ? Map(dc_.curX, dc_.curY) : Map(run.x, run.y);
  TPointF start = ref;
  const uint32_t h = dc_.textAlign & 6, v = dc_.textAlign & 24;
  if (h == kTaRight) start = Sub(start, total);
  if (h == kTaCenter) start = Sub(start, Scale(total, 0.5));
  if (v == 0) start = Sub(start, Scale(up, asc));
  if (v == kTaBottom) start = Add(start, Scale(up, desc));
  if (useCP) {
    // The current position moves to the other end of the text, in logical units.
    const double det = xf_.m11 * xf_.m22 - xf_.m12 * xf_.m21;
    const TPointF w = h == kTaRight ? Scale(total, -1) : h == kTaCenter ? TPointF{0, 0} : total;
    if (std::isfinite(det) && std::fabs(det) > 1e-12) {
      dc_.curX += (w.X * xf_.m22 - w.Y * xf_.m21) / det;
      dc_.curY += (w.Y * xf_.m11 - w.X * xf_.m12) / det;
    }
  }
  // Origins land on whole device pixels, as on a screen.
  auto snap = [](TPointF p) { return TPointF{std::round(std::clamp(p.X, -1.0e9, 1.0e9)), std::round(std::clamp(p.Y, -1.0e9, 1.0e9))}; };
  start = snap(start);
  const TPointF top = Scale(up, asc), bottom = Scale(up, -desc);
  const std::vector<TPointF> cell{Add(start, top), Add(Add(start, total), top), Add(Add(start, total), bottom),
                                  Add(start, bottom)};
  const bool hasBox = run.hasRect && (run.options & (kEtoOpaque | kEtoClipped));
  std::vector<TPointF> box;
  if (hasBox) box = MapAll({{run.left, run.top}, {run.right, run.top}, {run.right, run.bottom}, {run.left, run.bottom}});
  auto boxBounds = [&] {
    Box b{box[0].X, box[0].Y, box[0].X, box[0].Y};
    for (const TPointF& p : box) b = {std::min(b.l, p.X), std::min(b.t, p.Y), std::max(b.r, p.X), std::max(b.b, p.Y)};
    return b;
  };

  if (measure_) {
    if (hasBox && (run.options & kEtoOpaque)) MeasurePoints(box, 0);
    if (drawable && !glyphs.empty()) {
      if (hasBox && (run.options & kEtoClipped)) {
        const Box b = boxBounds();
        Box c{1e18, 1e18, -1e18, -1e18};
        for (const TPointF& p : cell) c = {std::min(c.l, p.X), std::min(c.t, p.Y), std::max(c.r, p.X), std::max(c.b, p.Y)};
        const Box k = Meet(b, c);
        if (!k.Empty()) Measure(k.l, k.t, k.r, k.b);
      } else {
        MeasurePoints(cell, 0);
      }
    }
    return;
  }

  // Text inside a path bracket adds the outlines of its glyphs to the path, and draws nothing.
  if (inPath_) {
    TPointF pen = start;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      if (g.face)
        if (const fonts::GlyphOutline* o = outline(g.face, g.index)) {
          std::vector<std::vector<TPointF>> polys;
          fonts::FlattenOutline(*o, mfu, pen, 0.25, polys);
          for (auto& p : polys) path_.push_back({std::move(p), true});
        }
      pen = Add(pen, g.advance);
      if (!lifts.empty()) pen = Add(pen, lifts[i]);
    }
    return;
  }

  ras_.Rop2 = 13;  // text is drawn in its colour whatever the mix mode of the pen
  TRasterBrush bk;
  bk.Color = dc_.bkColor;
  if (hasBox && (run.options & kEtoOpaque)) ras_.FillPolygons({box}, false, bk);
  if (hasBox && (run.options & kEtoClipped)) {
    const Box b = boxBounds();
    std::vector<Box> rects;
    for (const Box& c : CurrentClip()) rects.push_back(Meet(c, b));
    auto toInt = [](double v) { return static_cast<int>(std::clamp(std::ceil(v - 0.5), -1.0e7, 1.0e7)); };
    std::vector<TRasterClip> clip;
    for (const Box& r : rects)
      if (!r.Empty()) clip.push_back({toInt(r.l), toInt(r.t), toInt(r.r), toInt(r.b)});
    ras_.SetClipRects(clip);
  }
  if (drawable && dc_.bkMode == 2 && !glyphs.empty()) ras_.FillPolygons({cell}, false, bk);

  TRasterBrush ink;
  ink.Color = dc_.textColor;
  if (drawable) {
    const TRasterClip& c = ras_.Clip();
    TPointF pen = start;
    std::vector<std::vector<TPointF>> polys;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      const TPointF o = snap(pen);
      pen = Add(pen, g.advance);
      if (!lifts.empty()) pen = Add(pen, lifts[i]);
      if (!g.face || c.Right <= c.Left || c.Bottom <= c.Top) continue;
      // Glyphs wholly outside the clip are passed by on the face's box alone.
      const fonts::FaceMetrics& gm = fonts::MetricsOf(*g.face);
      double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
      for (double fx : {gm.XMin, gm.XMax})
        for (double fy : {gm.YMin, gm.YMax}) {
          const double x = o.X + mfu[0] * fx + mfu[1] * fy, y = o.Y + mfu[2] * fx + mfu[3] * fy;
          l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
      if (r < c.Left - 1 || l > c.Right + 1 || b < c.Top - 1 || t > c.Bottom + 1) continue;
      if (images) {
        if (const fonts::GlyphImage* im = image(g.face, g.index)) DrawGlyphImage(*im, o, ink);
      } else if (const fonts::GlyphOutline* ol = outline(g.face, g.index)) {
        polys.clear();
        fonts::FlattenOutline(*ol, mfu, o, 0.25, polys);
        ras_.FillPolygons(polys, true, ink);
      }
    }
    // Underline and strike-out run under and through the whole text, at least a pixel thick.
    auto line = [&](double centre, double size) {
      const double upLen = std::hypot(up.X, up.Y);
      if (upLen <= 0) return;
      const double half = std::max(size * upLen, 1.0) / 2 / upLen;
      const TPointF a = Scale(up, centre + half), b = Scale(up, centre - half);
      ras_.FillPolygons({{Add(start, a), Add(Add(start, total), a), Add(Add(start, total), b), Add(start, b)}}, false, ink);
    };
    if (lf.Underline && fm) line(fm->UnderlinePos / upem, fm->UnderlineSize / upem);
    if (lf.StrikeOut && fm) line((fm->StrikePos - fm->StrikeSize / 2) / upem, fm->StrikeSize / upem);
  }
  if (hasBox && (run.options & kEtoClipped)) ApplyClip();
}

void Player::DrawGlyphImage(const fonts::GlyphImage& g, TPointF origin, const TRasterBrush& ink) {
  const TRasterClip& c = ras_.Clip();
  const int x0 = static_cast<int>(origin.X) + g.Left, y0 = static_cast<int>(origin.Y) - g.Top;
  const int ya = std::max(y0, c.Top), yb = std::min(y0 + g.Height, c.Bottom);
  if (ya >= yb || x0 >= c.Right || x0 + g.Width <= c.Left) return;
  ras_.Work().Add(static_cast<uint64_t>(yb - ya) * static_cast<uint64_t>(g.Width));
  for (int y = ya; y < yb; ++y) {
    const uint8_t* row = g.Bits.data() + static_cast<size_t>(y - y0) * g.Pitch;
    int x = 0;
    while (x < g.Width) {
      while (x < g.Width && !(row[x >> 3] & (0x80 >> (x & 7)))) ++x;
      const int run = x;
      while (x < g.Width && (row[x >> 3] & (0x80 >> (x & 7)))) ++x;
      if (x > run) ras_.Span(y, x0 + run, x0 + x, ink);
    }
  }
}

}  // namespace metafile
