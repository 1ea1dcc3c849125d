/*
 * Matches a logical font to an installed scalable face through fontconfig, opens it with FreeType,
 * and serves that face's glyph indices, one-bit glyph images and outlines. The libraries, the
 * opened faces and the caches live in one process-wide state behind one mutex; helpers whose names
 * end in Locked expect the caller to hold it already. Opened faces are never dropped from that
 * state, so the image and outline caches can use a face's address as part of their keys. Images
 * and outlines are handed out as shared pointers, so a caller's result outlives the clearing of a
 * cache. Flattening an outline into polygons touches no shared state and takes no lock.
 */
#include "codecs/FontMatch.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "runtime/SysUtils.h"

class fonts::Face {
 public:
  // FreeType keeps the current charmap, size, transform and loaded glyph inside this object, so
  // even calls on a const Face change it. Calls that set or load any of these must run under the
  // state's lock.
  FT_Face ft = nullptr;
  // Both point into ft's own list of charmaps and are not freed separately. Either is null when
  // the font has no such map.
  FT_CharMap unicode = nullptr, symbol = nullptr;
  FaceMetrics metrics;
};

namespace fonts {
namespace {

// Drawn glyphs and outlines kept for later text; past these sizes the caches start afresh.
constexpr size_t kImageCacheBytes = size_t(32) << 20;
constexpr size_t kOutlineCacheBytes = size_t(16) << 20;
// This one counts entries rather than bytes. It is tested before an insertion, so the map holds at
// most 4096 matches.
constexpr size_t kMatchCacheEntries = 4096;

struct ImageKey {
  const Face* face;
  uint32_t glyph;
  double m[4];
  bool operator==(const ImageKey& o) const {
    // The matrix is compared bit by bit, in step with the hash below, which also reads the bits.
    // 0.0 and -0.0 therefore make two entries, which costs a second drawing but never gives a
    // wrong image.
    return face == o.face && glyph == o.glyph && std::memcmp(m, o.m, sizeof m) == 0;
  }
};
struct ImageKeyHash {
  size_t operator()(const ImageKey& k) const {
    size_t h = std::hash<const void*>()(k.face) ^ (size_t(k.glyph) * 0x9E3779B97F4A7C15ull);
    for (double v : k.m) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      // Multiplying after each value makes the hash depend on the order of the matrix entries, not
      // just on which values occur.
      h = (h ^ bits) * 0x100000001B3ull;
    }
    return h;
  }
};
struct OutlineKeyHash {
  size_t operator()(const std::pair<const Face*, uint32_t>& k) const {
    return std::hash<const void*>()(k.first) ^ (size_t(k.second) * 0x9E3779B97F4A7C15ull);
  }
};

// The one font state of the process. It is never destroyed: drawing may go on in other threads
// while the program ends, and what it holds is all reachable from here.
struct State {
  std::mutex lock;
  FT_Library lib = nullptr;
  // tried is set before the libraries are started, so a failed start is remembered and not
  // repeated.
  bool tried = false, ready = false;
  // Owns every opened face for the life of the process. The same file with another emboldening or
  // slant is a separate Face with its own FT_Face.
  std::map<std::tuple<std::string, int, bool, int>, std::shared_ptr<Face>> faces;  // file, index, embolden, slant
  // A stored null is a remembered failure, distinct from a key that is absent.
  std::map<std::string, std::shared_ptr<const Face>> matches;
  std::shared_ptr<const Face> fallback;
  bool fallbackTried = false;
  std::unordered_map<ImageKey, std::shared_ptr<const GlyphImage>, ImageKeyHash> images;
  size_t imageBytes = 0;
  std::unordered_map<std::pair<const Face*, uint32_t>, std::shared_ptr<const GlyphOutline>, OutlineKeyHash> outlines;
  size_t outlineBytes = 0;
};

State& S() {
  static State* s = new State;
  return *s;
}

bool ReadyLocked(State& s) {
  if (!s.tried) {
    s.tried = true;
    s.ready = FcInit() && FT_Init_FreeType(&s.lib) == 0;
  }
  return s.ready;
}

// The average width of a font's characters as fonts made for Windows state it: the lower-case
// letters and the space, weighted by how often English uses them. Newer fonts state the plain
// average of all their glyphs instead, which is wider; a logical font's width means the former.
double WeightedAverageWidth(FT_Face ft, FT_CharMap unicode) {
  // Entries 0 to 25 are the letters a to z and entry 26 is the space. They add up to 1000, hence
  // the division at the end.
  static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20,
                                  56, 56, 17, 4,  49, 56, 71, 31, 10, 18, 3,  18, 2, 166};
  if (!unicode || FT_Set_Charmap(ft, unicode) != 0) return 0;
  double sum = 0;
  for (int i = 0; i < 27; ++i) {
    const FT_UInt g = FT_Get_Char_Index(ft, i < 26 ? 'a' + i : ' ');
    FT_Fixed advance = 0;
    // One missing glyph or advance voids the whole average, since a partial sum would come out too
    // narrow. The 0 tells ReadMetrics to keep the width it already has.
    if (g == 0 || FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    sum += static_cast<double>(advance) * weights[i];
  }
  return sum / 1000;
}

// Fills the metrics in font units, trying the OS/2 table first, then FreeType's general fields,
// then fixed shares of the em. The order matters: each fallback tests whether the earlier source
// left a usable value, and the strikeout size borrows the underline size settled just before it.
void ReadMetrics(Face& f) {
  FT_Face ft = f.ft;
  FaceMetrics& m = f.metrics;
  m.UnitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  const double em = m.UnitsPerEm;
  // The character cell of a Windows font is its Windows ascent and descent.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    // FreeType marks a face that has no OS/2 table with version 0xFFFF, which is why the condition
    // tests the version as well as the pointer.
    m.Ascent = os2->usWinAscent;
    m.Descent = os2->usWinDescent;
    m.AvgCharWidth = os2->xAvgCharWidth;
    m.StrikePos = os2->yStrikeoutPosition;
    m.StrikeSize = os2->yStrikeoutSize;
  }
  if (m.Ascent + m.Descent <= 0) {
    m.Ascent = ft->ascender;
    // FreeType's descender is normally negative, below the baseline, while Descent is a positive
    // distance, hence the sign change.
    m.Descent = -ft->descender;
  }
  if (m.Ascent + m.Descent <= 0) m.Ascent = 0.8 * em, m.Descent = 0.2 * em;
  if (m.AvgCharWidth <= 0) m.AvgCharWidth = 0.5 * em;
  m.UnderlinePos = ft->underline_position;
  m.UnderlineSize = ft->underline_thickness;
  if (m.UnderlineSize <= 0) m.UnderlineSize = em / 20;
  if (m.UnderlinePos == 0) m.UnderlinePos = -em / 10;
  if (m.StrikeSize <= 0) m.StrikeSize = m.UnderlineSize;
  if (m.StrikePos <= 0) m.StrikePos = 0.3 * em;
  m.XMin = ft->bbox.xMin, m.YMin = ft->bbox.yMin, m.XMax = ft->bbox.xMax, m.YMax = ft->bbox.yMax;
  // An empty box is replaced by one three ems wide and high. RenderGlyph divides this box by the
  // em to estimate its work, so it must have a positive area.
  if (m.XMax <= m.XMin || m.YMax <= m.YMin) m.XMin = -em, m.YMin = -em, m.XMax = 2 * em, m.YMax = 2 * em;
  for (int i = 0; i < ft->num_charmaps; ++i) {
    FT_CharMap c = ft->charmaps[i];
    // The first map of each kind wins; later ones of the same encoding are ignored.
    if (c->encoding == FT_ENCODING_UNICODE && !f.unicode) f.unicode = c;
    if (c->encoding == FT_ENCODING_MS_SYMBOL && !f.symbol) f.symbol = c;
  }
  m.SymbolMap = f.symbol != nullptr;
  // This has to follow the charmap search, because it looks letters up through f.unicode. A result
  // of 0 leaves the earlier width standing.
  if (const double w = WeightedAverageWidth(ft, f.unicode); w > 0) m.AvgCharWidth = w;
  if (ft->family_name) m.Family = ft->family_name;
}

// Returns the one shared Face for a file, index and style, opening it on first use. s.lib must
// already be initialised. The slant enters the key in thousandths, so 0.2 becomes 200, and slants
// that round to the same thousandth share a face.
std::shared_ptr<const Face> OpenLocked(State& s, const std::string& file, int index, bool embolden, double slant) {
  const auto key = std::make_tuple(file, index, embolden, static_cast<int>(std::lround(slant * 1000)));
  if (auto it = s.faces.find(key); it != s.faces.end()) return it->second;
  FT_Face ft = nullptr;
  if (FT_New_Face(s.lib, file.c_str(), index, &ft) != 0) return nullptr;
  // Faces with only fixed-size bitmaps are refused, since the drawing code below needs outlines.
  // The face is closed here because no Face has taken it over yet.
  if (!FT_IS_SCALABLE(ft)) {
    FT_Done_Face(ft);
    return nullptr;
  }
  auto face = std::make_shared<Face>();
  face->ft = ft;
  ReadMetrics(*face);
  face->metrics.Embolden = embolden;
  // The slant is only reported in the metrics; RenderGlyph and OutlineOf do not lean the glyph by
  // it, whereas both apply Embolden themselves.
  face->metrics.Slant = std::clamp(slant, -1.0, 1.0);
  face->metrics.File = file;
  s.faces[key] = face;
  return face;
}

// fontconfig's language for a Windows character set, so that a face it does not know gives way
// to one that can show the text.
const char* LanguageOf(uint8_t charSet) {
  switch (charSet) {
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "cs";
    default: return nullptr;
  }
}

// The generic family of the font's pitch and family byte.
const char* GenericOf(uint8_t pitchAndFamily) {
  // Fixed pitch in the low two bits takes precedence over the family in the high four. For example
  // 0x11 gives monospace, 0x12 gives serif, and 0x22 falls through to sans-serif.
  if ((pitchAndFamily & 3) == 1) return "monospace";
  switch (pitchAndFamily & 0xF0) {
    case 0x10: return "serif";
    case 0x30: return "monospace";
    case 0x40: return "cursive";
    case 0x50: return "fantasy";
    default: return "sans-serif";
  }
}

// Asks fontconfig for the nearest scalable font and opens the file it names. The requested family
// is added before the generic one because fontconfig prefers earlier values. An absent family
// still yields some other face, so a result does not prove that the named font is installed.
std::shared_ptr<const Face> FcMatchLocked(State& s, const std::string& family, const LogFont& f) {
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  if (!family.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(GenericOf(f.PitchAndFamily)));
  // A weight of 0 or less means no preference and becomes 400, the regular weight.
  const int weight = f.Weight > 0 ? std::clamp<int>(f.Weight, 1, 1000) : 400;
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p, FC_SLANT, f.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  if (const char* lang = LanguageOf(f.CharSet)) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  // fontconfig requires both substitutions before FcFontMatch: the first applies the configured
  // rules and aliases, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!m) return nullptr;
  std::shared_ptr<const Face> face;
  FcChar8* file = nullptr;
  int index = 0;
  FcBool embolden = FcFalse;
  FcMatrix* matrix = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden);
    double slant = 0;
    // xy is how far x shifts for each unit of y, which is the lean of a synthetic italic.
    if (FcPatternGetMatrix(m, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) slant = matrix->xy;
    face = OpenLocked(s, reinterpret_cast<const char*>(file), index, embolden == FcTrue, slant);
  }
  // file and matrix point into m, so it may be released only after OpenLocked has copied the path.
  FcPatternDestroy(m);
  return face;
}

// Looks for the default face once and remembers the outcome, even a null one.
std::shared_ptr<const Face> DefaultLocked(State& s) {
  if (!s.fallbackTried) {
    s.fallbackTried = true;
    if (ReadyLocked(s)) s.fallback = FcMatchLocked(s, "sans-serif", LogFont{});
  }
  return s.fallback;
}

// Holds just the fields FcMatchLocked reads, so any further field used there must be added here
// too. The zero byte keeps a family that ends in digits from running into the weight. Arial at
// weight 700, italic, character set 0 and pitch byte 34 gives "arial", a zero byte, then
// "700i0/34".
std::string MatchKey(const std::string& family, const LogFont& f) {
  std::string key = LowerAscii(family);
  key += '\0';
  key += std::to_string(f.Weight) + (f.Italic ? "i" : "r") + std::to_string(f.CharSet) + "/" +
         std::to_string(f.PitchAndFamily);
  return key;
}

}  // namespace

// Returns null only when neither a match nor the default face can be opened. Work is charged only
// when the match is not cached.
std::shared_ptr<const Face> MatchFont(const LogFont& f, TRasterWork* work) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // A face name with an @ draws vertical text; its letters are those of the plain face.
  std::string family = f.FaceName;
  if (!family.empty() && family[0] == '@') family.erase(0, 1);
  while (!family.empty() && std::isspace(static_cast<unsigned char>(family.back()))) family.pop_back();
  // The key is built after the @ and trailing spaces are gone, so "@Arial " and "arial" share an
  // entry.
  const std::string key = MatchKey(family, f);
  if (auto it = s.matches.find(key); it != s.matches.end()) return it->second;
  if (work) work->Add(kMatchWork);
  std::shared_ptr<const Face> face;
  if (ReadyLocked(s)) face = FcMatchLocked(s, family, f);
  if (!face) face = DefaultLocked(s);
  if (s.matches.size() >= kMatchCacheEntries) s.matches.clear();
  // The default face, or null, is stored under the requested key too, so a font that cannot be
  // matched is not searched for again until the cache is cleared.
  s.matches[key] = face;
  return face;
}

std::shared_ptr<const Face> DefaultFace() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DefaultLocked(s);
}

// No lock is needed: the metrics are written while the face is being opened and do not change
// afterwards. The reference is good for as long as the face is.
const FaceMetrics& MetricsOf(const Face& face) { return face.metrics; }

uint32_t GlyphCount(const Face& face) { return static_cast<uint32_t>(std::max<FT_Long>(face.ft->num_glyphs, 0)); }

// A result of 0 is the font's missing glyph, and also stands for a face without the wanted map.
uint32_t GlyphIndex(const Face& face, char32_t c, bool symbolCode) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  FT_CharMap map = symbolCode ? face.symbol : face.unicode;
  if (!map) return 0;
  // The charmap is chosen on every call because the face has just one current map and the previous
  // call may have selected the other.
  if (FT_Set_Charmap(face.ft, map) != 0) return 0;
  if (!symbolCode) return FT_Get_Char_Index(face.ft, c);
  // Symbol fonts put their codes at U+F000 and up; old ones at the codes themselves.
  const uint32_t g = FT_Get_Char_Index(face.ft, 0xF000 | (c & 0xFF));
  // With c as 0x41 or 0xF041 alike, the lookup tries 0xF041 first and then 0x41.
  return g != 0 ? g : FT_Get_Char_Index(face.ft, c & 0xFF);
}

// Draws a one-bit image of a glyph, where m takes em units with y upwards to device pixels with y
// downwards. The matrix is split into a size in x and y, at which FreeType hints, and a remaining
// transform. Null means the glyph cannot be drawn this way; failures are not cached, so a repeated
// attempt does the work again.
std::shared_ptr<const GlyphImage> RenderGlyph(const Face& face, uint32_t glyph, const double m[4], TRasterWork* work) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(m[i])) return nullptr;
  // FreeType hints at a size of so many pixels per em in x and y, then turns the glyph.
  const double px = std::hypot(m[0], m[2]), py = std::hypot(m[1], m[3]);
  if (px > 1.5 * kMaxImagePixelsPerEm || py > 1.5 * kMaxImagePixelsPerEm || px < 1e-3 || py < 1e-3) return nullptr;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  const ImageKey key{&face, glyph, {m[0], m[1], m[2], m[3]}};
  if (auto it = s.images.find(key); it != s.images.end()) return it->second;
  if (work) {
    // Loading, then the pixels of the image: at most those of the face's box at this size.
    const FaceMetrics& fm = face.metrics;
    // The box in square ems times the pixels of one em, with one pixel added each way. A box of
    // 1.2 by 1.2 ems at 9 pixels per em gives 1.44 * 10 * 10 = 144. The cap on the next line keeps
    // the conversion to an integer in range.
    const double area = (fm.XMax - fm.XMin) * (fm.YMax - fm.YMin) / (fm.UnitsPerEm * fm.UnitsPerEm) * (px + 1) * (py + 1);
    work->Add(kGlyphWork + static_cast<uint64_t>(std::min(area, 1e9)));
  }
  FT_Face ft = face.ft;
  // Sizes are in 64ths of a pixel, since 72 dpi makes a point equal a pixel, and are held to at
  // least one pixel. The matrix is divided by the size actually set, so small glyphs still come
  // out right: 0.5 pixels is set as 1 and xx becomes 32768, one half in 16.16.
  const FT_F26Dot6 cw = std::max<FT_F26Dot6>(64, std::lround(px * 64)), ch = std::max<FT_F26Dot6>(64, std::lround(py * 64));
  if (FT_Set_Char_Size(ft, cw, ch, 72, 72) != 0) return nullptr;
  const double sx = cw / 64.0, sy = ch / 64.0;
  // FreeType's y grows upwards, the device's downwards.
  FT_Matrix mat;
  // An upright 12-pixel font has m = {12, 0, 0, -12}; sx and sy are 12, and xx and yy both become
  // 65536, the identity.
  mat.xx = static_cast<FT_Fixed>(std::lround(m[0] / sx * 65536));
  mat.xy = static_cast<FT_Fixed>(std::lround(m[1] / sy * 65536));
  mat.yx = static_cast<FT_Fixed>(std::lround(-m[2] / sx * 65536));
  mat.yy = static_cast<FT_Fixed>(std::lround(-m[3] / sy * 65536));
  FT_Set_Transform(ft, &mat, nullptr);
  const FT_Error err = FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
  // The transform stays with the face until replaced, so it is reset before the error check can
  // return.
  FT_Set_Transform(ft, nullptr, nullptr);
  if (err != 0 || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_GlyphSlot slot = ft->glyph;
  auto img = std::make_shared<GlyphImage>();
  // FT_Load_Glyph has already put the advance through the transform, so only the fixed-point scale
  // and the direction of y remain to be converted.
  img->AdvanceX = slot->advance.x / 64.0;
  img->AdvanceY = -slot->advance.y / 64.0;
  if (face.metrics.Embolden) {
    // As much as FreeType's own emboldening: a 24th of the em.
    const FT_Pos strength = static_cast<FT_Pos>(std::lround(std::min(sx, sy) * 64 / 24));
    // This must come before FT_Render_Glyph, which turns the slot's outline into a bitmap. At 24
    // pixels per em the strength is 64, one pixel, so an advance of 14 grows to 15 in its own
    // direction; a zero advance stays zero.
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    const double len = std::hypot(img->AdvanceX, img->AdvanceY);
    if (len > 0) {
      const double grow = (len + strength / 64.0) / len;
      img->AdvanceX *= grow, img->AdvanceY *= grow;
    }
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return nullptr;
  const FT_Bitmap& bm = slot->bitmap;
  img->Left = slot->bitmap_left;
  img->Top = slot->bitmap_top;
  img->Width = static_cast<int>(bm.width);
  img->Height = static_cast<int>(bm.rows);
  // Rows are packed to whole bytes, so a width of 9 takes 2. FreeType's rows may be padded
  // further, so the loop steps by its pitch but copies only this many bytes.
  img->Pitch = (img->Width + 7) / 8;
  img->Bits.resize(static_cast<size_t>(img->Pitch) * img->Height);
  for (int y = 0; y < img->Height; ++y) {
    // A negative pitch means the bottom row comes first in memory; Bits always has the top row
    // first.
    const int row = bm.pitch >= 0 ? y : img->Height - 1 - y;
    std::memcpy(img->Bits.data() + static_cast<size_t>(y) * img->Pitch,
                bm.buffer + static_cast<ptrdiff_t>(row) * std::abs(bm.pitch), static_cast<size_t>(img->Pitch));
  }
  // The test precedes the addition, so the total can pass the limit by the last image before the
  // next one empties the cache.
  if (s.imageBytes > kImageCacheBytes) s.images.clear(), s.imageBytes = 0;
  s.imageBytes += img->Bits.size() + sizeof(GlyphImage) + 64;
  s.images[key] = img;
  return img;
}

namespace {
// Receives FreeType's outline callbacks and records them as one op plus its points: one for Move
// and Line, two for Conic, three for Cubic. FlattenOutline consumes points by the same counts, so
// the two must change together. Returning 0 tells FreeType to go on.
struct Decomposer {
  GlyphOutline* g;
  static TPointF P(const FT_Vector* v) { return {double(v->x), double(v->y)}; }
  static int Move(const FT_Vector* to, void* u) {
    auto* d = static_cast<Decomposer*>(u);
    d->g->Ops.push_back(GlyphOutline::Move), d->g->Points.push_back(P(to));
    return 0;
  }
  static int Line(const FT_Vector* to, void* u) {
    auto* d = static_cast<Decomposer*>(u);
    d->g->Ops.push_back(GlyphOutline::Line), d->g->Points.push_back(P(to));
    return 0;
  }
  static int Conic(const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* d = static_cast<Decomposer*>(u);
    d->g->Ops.push_back(GlyphOutline::Conic), d->g->Points.push_back(P(c)), d->g->Points.push_back(P(to));
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto* d = static_cast<Decomposer*>(u);
    d->g->Ops.push_back(GlyphOutline::Cubic);
    d->g->Points.push_back(P(c1)), d->g->Points.push_back(P(c2)), d->g->Points.push_back(P(to));
    return 0;
  }
};
}  // namespace

// Returns the unhinted outline in font units with y upwards. No size enters the key, so one cached
// outline serves text of any scale.
std::shared_ptr<const GlyphOutline> OutlineOf(const Face& face, uint32_t glyph, TRasterWork* work) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  const auto key = std::make_pair(&face, glyph);
  if (auto it = s.outlines.find(key); it != s.outlines.end()) return it->second;
  if (work) work->Add(kGlyphWork);
  FT_Face ft = face.ft;
  FT_Set_Transform(ft, nullptr, nullptr);
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return nullptr;
  FT_GlyphSlot slot = ft->glyph;
  auto g = std::make_shared<GlyphOutline>();
  g->Advance = static_cast<double>(slot->metrics.horiAdvance);
  if (face.metrics.Embolden) {
    // Without scaling the outline is in font units, and so is the strength: 85 for an em of 2048.
    const FT_Pos strength = static_cast<FT_Pos>(std::lround(face.metrics.UnitsPerEm / 24));
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    g->Advance += static_cast<double>(strength);
  }
  Decomposer d{g.get()};
  // Zeroed shift and delta make FreeType pass the coordinates on unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Decomposer::Move;
  funcs.line_to = &Decomposer::Line;
  funcs.conic_to = &Decomposer::Conic;
  funcs.cubic_to = &Decomposer::Cubic;
  if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) return nullptr;
  if (s.outlineBytes > kOutlineCacheBytes) s.outlines.clear(), s.outlineBytes = 0;
  s.outlineBytes += g->Ops.size() + g->Points.size() * sizeof(TPointF) + 64;
  s.outlines[key] = g;
  return g;
}

// Appends one polygon for each Move in the outline and leaves those already in polys alone. Here m
// multiplies the outline's points as they stand, so for font units it is in pixels per unit,
// unlike RenderGlyph's pixels per em. The tolerance is a divisor and must be above zero.
void FlattenOutline(const GlyphOutline& g, const double m[4], TPointF origin, double tolerance,
                    std::vector<std::vector<TPointF>>& polys) {
  auto map = [&](TPointF p) { return TPointF{origin.X + m[0] * p.X + m[1] * p.Y, origin.Y + m[2] * p.X + m[3] * p.Y}; };
  // Pieces for a curve whose control points stray d pixels from a straight course: a piece of
  // a parabola of n pieces errs by about d / (8 n^2).
  auto pieces = [&](double d) {
    // An infinity or NaN from extreme coordinates cannot be converted to int, so it takes the
    // maximum count.
    if (!std::isfinite(d)) return 64;
    // With d = 8 and a tolerance of 0.25, 8 / 2 = 4 and its root is 2, so two pieces. The limits
    // give each curve at least its end point and at most 64 points.
    return static_cast<int>(std::clamp(std::ceil(std::sqrt(d / (8 * tolerance))), 1.0, 64.0));
  };
  size_t at = 0;
  std::vector<TPointF>* cur = nullptr;
  TPointF last{};
  for (GlyphOutline::Op op : g.Ops) {
    switch (op) {
      case GlyphOutline::Move:
        polys.emplace_back();
        // Growing polys may move its elements, so the pointer is taken anew right after each
        // addition.
        cur = &polys.back();
        last = map(g.Points[at++]);
        cur->push_back(last);
        break;
      case GlyphOutline::Line:
        last = map(g.Points[at++]);
        // Points that come before any Move are not stored, yet at and last still advance, so the
        // later ops read the right points.
        if (cur) cur->push_back(last);
        break;
      case GlyphOutline::Conic: {
        const TPointF c = map(g.Points[at]), e = map(g.Points[at + 1]);
        at += 2;
        // The points are mapped first, so the distance is in pixels. It is zero when the control
        // point lies midway between the ends, and the curve becomes a single line.
        const int n = pieces(std::hypot(last.X - 2 * c.X + e.X, last.Y - 2 * c.Y + e.Y));
        // Counting starts at 1 because the curve's start is already in the polygon; k = n gives t
        // = 1, which is the end point.
        for (int k = 1; k <= n && cur; ++k) {
          const double t = double(k) / n, u = 1 - t;
          cur->push_back({u * u * last.X + 2 * u * t * c.X + t * t * e.X, u * u * last.Y + 2 * u * t * c.Y + t * t * e.Y});
        }
        last = e;
        break;
      }
      case GlyphOutline::Cubic: {
        const TPointF c1 = map(g.Points[at]), c2 = map(g.Points[at + 1]), e = map(g.Points[at + 2]);
        at += 3;
        // A cubic has two such second differences, and the larger decides the count.
        const double d = std::max(std::hypot(last.X - 2 * c1.X + c2.X, last.Y - 2 * c1.Y + c2.Y),
                                  std::hypot(c1.X - 2 * c2.X + e.X, c1.Y - 2 * c2.Y + e.Y));
        const int n = pieces(1.5 * d);
        for (int k = 1; k <= n && cur; ++k) {
          const double t = double(k) / n, u = 1 - t;
          cur->push_back({u * u * u * last.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * e.X,
                          u * u * u * last.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * e.Y});
        }
        // Moved on only after the loop, which reads last as the curve's start for every piece.
        last = e;
        break;
      }
    }
  }
}

}  // namespace fonts
