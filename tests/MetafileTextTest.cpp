// Text of WMF and EMF pictures: where the glyphs land, checked against the metrics FreeType
// reads from the very font file the player was given, so no one build of a font is assumed.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codecs/FontMatch.h"
#include "codecs/MetafileText.h"
#include "graphics/Canvas.h"
#include "graphics/Metafile.h"
#include "tests/HostileFiles.h"

namespace {
using hostile::Bytes;
using hostile::Put32;

constexpr int kSide = 400;
constexpr uint32_t kRed = 0x0000FF;  // COLORREF and TColor alike
constexpr TColor kGreen = 0x00FF00;
constexpr uint32_t kTaUpdateCP = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24;

// A character's box and advance and the font's cell, in font units, from the font file.
struct Metrics {
  double upem = 0, ascent = 0, descent = 0, advance = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double underline = 0, underlineSize = 0, strikeTop = 0;  // underline centre, strike-out top
};

Metrics Measure(const std::string& faceName, char32_t c) {
  fonts::LogFont lf;
  lf.FaceName = faceName;
  lf.Weight = 400;
  const auto face = fonts::MatchFont(lf);
  Metrics m;
  if (!face) {
    ADD_FAILURE() << "no font for " << faceName;
    return m;
  }
  FT_Library lib = nullptr;
  FT_Face ft = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, fonts::MetricsOf(*face).File.c_str(), 0, &ft) != 0 ||
      FT_Load_Char(ft, c, FT_LOAD_NO_SCALE) != 0) {
    ADD_FAILURE() << "FreeType cannot read " << fonts::MetricsOf(*face).File;
    return m;
  }
  m.upem = ft->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  m.ascent = os2 ? os2->usWinAscent : ft->ascender;
  m.descent = os2 ? os2->usWinDescent : -ft->descender;
  m.underline = ft->underline_position, m.underlineSize = ft->underline_thickness;
  m.strikeTop = os2 ? os2->yStrikeoutPosition : 0;
  const FT_Glyph_Metrics& g = ft->glyph->metrics;
  m.advance = g.horiAdvance;
  m.xMin = g.horiBearingX, m.xMax = g.horiBearingX + g.width;
  m.yMax = g.horiBearingY, m.yMin = g.horiBearingY - g.height;
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  return m;
}

struct Box {
  double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
  bool Empty() const { return r <= l; }
  void Add(double x, double y) { l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y); }
};

std::unique_ptr<TBitmap> Draw(const Bytes& file, int w = kSide, int h = kSide) {
  TMetafile m;
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  s.SetPosition(0);
  m.LoadFromStream(s);
  auto b = std::make_unique<TBitmap>();
  b->NewImage(pf24bit, w, h);
  b->Canvas()->Brush.Color = clWhite;
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  b->Canvas()->StretchDraw(Rect(0, 0, w, h), &m);
  return b;
}

TColor At(TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

// The box of the pixels of one colour (right and bottom exclusive), and how many there are.
Box InkOf(TBitmap& b, TColor c, int* count = nullptr) {
  Box box;
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (At(b, x, y) == c) box.Add(x, y), box.Add(x + 1, y + 1), ++n;
  if (count) *count = n;
  return box;
}

Bytes WMFText(const std::string& face, double height, int escapement, uint32_t align, int x, int y,
              const std::string& text, const std::vector<int>& dx, uint16_t options = 0,
              std::initializer_list<int16_t> rect = {}, int bkMode = 1) {
  hostile::WMFWriter w;
  w.objects = 4;
  w.Font(static_cast<int16_t>(height), face, static_cast<int16_t>(escapement));
  w.Record(0x012D, {0});                                         // SELECTOBJECT
  w.Record(0x0209, {uint16_t(kRed & 0xFFFF), uint16_t(kRed >> 16)});  // SETTEXTCOLOR
  w.Record(0x0201, {0xFF00, 0x0000});                           // SETBKCOLOR green
  w.Record(0x0102, {uint16_t(bkMode)});                          // SETBKMODE
  w.Record(0x012E, {uint16_t(align)});                           // SETTEXTALIGN
  w.ExtTextOut(static_cast<int16_t>(x), static_cast<int16_t>(y), text, options, rect,
               std::vector<int16_t>(dx.begin(), dx.end()));
  return w.File(kSide, kSide);
}

Bytes EMFRecord(uint32_t type, std::initializer_list<uint32_t> words) {
  Bytes b;
  Put32(b, type), Put32(b, 8 + 4 * static_cast<uint32_t>(words.size()));
  for (uint32_t v : words) Put32(b, v);
  return b;
}

Bytes EMFText(const std::string& face, double height, int escapement, uint32_t align, int x, int y,
              const std::string& text, const std::vector<int>& dx, uint32_t options = 0,
              std::initializer_list<int32_t> rect = {0, 0, -1, -1}, int bkMode = 1, const Bytes& before = {},
              bool advanced = false) {
  Bytes r = before;
  hostile::Append(r, hostile::EMFFont(1, static_cast<int32_t>(height), std::u16string(face.begin(), face.end()), escapement));
  hostile::Append(r, EMFRecord(24, {kRed}));            // SETTEXTCOLOR
  hostile::Append(r, EMFRecord(25, {0x0000FF00}));      // SETBKCOLOR green
  hostile::Append(r, EMFRecord(18, {uint32_t(bkMode)}));  // SETBKMODE
  hostile::Append(r, EMFRecord(22, {align}));           // SETTEXTALIGN
  hostile::Append(r, hostile::EMFTextOut(x, y, std::u16string(text.begin(), text.end()),
                                         std::vector<int32_t>(dx.begin(), dx.end()), options, rect, advanced));
  return hostile::EMFFile(kSide, kSide, r);
}

// Where a run of glyphs should put its ink: the layout a screen makes of it from the font's own
// metrics, in pixels.
struct Layout {
  std::string face = "Arial";
  double height = -100;  // logical font height: negative the em, positive the cell
  int escapement = 0;    // tenths of degrees, counter-clockwise
  uint32_t align = 0;
  int x = 200, y = 200;
  std::string text = "H";
  std::vector<int> dx;   // per character, or the font's advances
  double scale = 1;      // pixels per logical unit
};

Box ExpectedInk(const Layout& c) {
  std::vector<Metrics> g;
  for (char ch : c.text) g.push_back(Measure(c.face, static_cast<unsigned char>(ch)));
  const Metrics& f = g.front();
  const double em = c.height < 0 ? -c.height : c.height * f.upem / (f.ascent + f.descent);
  const double s = em * c.scale / f.upem, a = c.escapement * M_PI / 1800;
  const double ux = std::cos(a), uy = -std::sin(a), vx = -std::sin(a), vy = -std::cos(a);  // along, up
  std::vector<double> adv;
  double total = 0;
  for (size_t i = 0; i < g.size(); ++i) total += adv.emplace_back(c.dx.empty() ? g[i].advance * s : c.dx[i] * c.scale);
  double px = c.x * c.scale, py = c.y * c.scale;
  const uint32_t h = c.align & 6, v = c.align & 24;
  if (h == kTaRight) px -= total * ux, py -= total * uy;
  if (h == kTaCenter) px -= total / 2 * ux, py -= total / 2 * uy;
  if (v == 0) px -= f.ascent * s * vx, py -= f.ascent * s * vy;
  if (v == kTaBottom) px += f.descent * s * vx, py += f.descent * s * vy;
  Box box;
  for (size_t i = 0; i < g.size(); ++i) {
    for (double fx : {g[i].xMin, g[i].xMax})
      for (double fy : {g[i].yMin, g[i].yMax}) box.Add(px + fx * s * ux + fy * s * vx, py + fx * s * uy + fy * s * vy);
    px += adv[i] * ux, py += adv[i] * uy;
  }
  return box;
}

void ExpectInkNear(TBitmap& b, const Box& want, double tolerance, const std::string& name) {
  int count = 0;
  const Box got = InkOf(b, kRed, &count);
  ASSERT_GT(count, 50) << name << ": no text drawn";
  EXPECT_NEAR(got.l, want.l, tolerance) << name << " left";
  EXPECT_NEAR(got.t, want.t, tolerance) << name << " top";
  EXPECT_NEAR(got.r, want.r, tolerance) << name << " right";
  EXPECT_NEAR(got.b, want.b, tolerance) << name << " bottom";
}
}  // namespace

TEST(MetafileText, GlyphsLandWhereTheFontsMetricsPutThem) {
  struct Case {
    const char* name;
    Layout layout;
  };
  auto with = [](std::function<void(Layout&)> f) {
    Layout l;
    f(l);
    return l;
  };
  const Case cases[] = {
      {"left top", Layout{}},
      {"left baseline", with([](Layout& l) { l.align = kTaBaseline; })},
      {"left bottom", with([](Layout& l) { l.align = kTaBottom; })},
      {"right baseline", with([](Layout& l) { l.align = kTaRight | kTaBaseline; })},
      {"centre bottom", with([](Layout& l) { l.align = kTaCenter | kTaBottom; })},
      {"right top, two glyphs", with([](Layout& l) { l.align = kTaRight, l.text = "Hx"; })},
      {"rotated 90 degrees", with([](Layout& l) { l.escapement = 900, l.align = kTaBaseline; })},
      {"rotated 30 degrees", with([](Layout& l) { l.escapement = 300, l.align = kTaCenter | kTaBaseline; })},
      {"dx array", with([](Layout& l) { l.text = "HH", l.dx = {150, 0}, l.x = 60; })},
      {"dx array, rotated 90 degrees, right", with([](Layout& l) {
         l.text = "HH", l.dx = {130, 5}, l.escapement = 900, l.align = kTaRight | kTaBaseline, l.y = 60;
       })},
      {"positive height: the cell", with([](Layout& l) { l.height = 120; })},
      {"larger than glyph images: outlines", with([](Layout& l) { l.height = -300, l.x = 20, l.y = 20; })},
      {"another face: Times New Roman", with([](Layout& l) { l.face = "Times New Roman", l.text = "Ag"; })},
      {"a face no one has: the default face", with([](Layout& l) { l.face = "No Such Face At All", l.text = "Ag"; })},
  };
  for (const Case& c : cases) {
    const Layout& l = c.layout;
    const double tolerance = l.escapement % 900 ? 3 : 2;  // hinting, and origins on whole pixels
    const Box want = ExpectedInk(l);
    for (bool wmf : {true, false}) {
      const std::string name = std::string(c.name) + (wmf ? " (WMF)" : " (EMF)");
      const Bytes file = wmf ? WMFText(l.face, l.height, l.escapement, l.align, l.x, l.y, l.text, l.dx)
                             : EMFText(l.face, l.height, l.escapement, l.align, l.x, l.y, l.text, l.dx);
      auto b = Draw(file);
      ExpectInkNear(*b, want, tolerance, name);
    }
  }
}

TEST(MetafileText, FontsAndTextScaleWithTheMapping) {
  // The same text in a picture drawn at half its size, and in an EMF whose world transform
  // doubles it in GM_ADVANCED.
  Layout half;
  half.scale = 0.5;
  auto b = Draw(EMFText("Arial", -100, 0, 0, 200, 200, "H", {}), kSide / 2, kSide / 2);
  ExpectInkNear(*b, ExpectedInk(half), 2, "drawn at half size");

  Layout twice;
  twice.scale = 2, twice.x = 50, twice.y = 50;
  const Bytes worldTwice = EMFRecord(35, {0x40000000, 0, 0, 0x40000000, 0, 0});  // SETWORLDTRANSFORM 2, 0, 0, 2
  b = Draw(EMFText("Arial", -100, 0, 0, 50, 50, "H", {}, 0, {0, 0, -1, -1}, 1, worldTwice, true));
  ExpectInkNear(*b, ExpectedInk(twice), 2, "world transform, advanced");

  // A world transform that turns y upwards: in GM_ADVANCED the glyphs turn with it and hang
  // from the top-aligned reference point (200, 300) upside down; in GM_COMPATIBLE they stand.
  const Metrics m = Measure("Arial", 'H');
  const double s = 100 / m.upem;
  const Bytes flip = EMFRecord(35, {0x3F800000, 0, 0, 0xBF800000, 0, 0x43C80000});  // 1, 0, 0, -1, 0, 400
  b = Draw(EMFText("Arial", -100, 0, 0, 200, 100, "H", {}, 0, {0, 0, -1, -1}, 1, flip, true));
  const Box upsideDown{200 + m.xMin * s, 300 - (m.ascent - m.yMin) * s, 200 + m.xMax * s, 300 - (m.ascent - m.yMax) * s};
  ExpectInkNear(*b, upsideDown, 2, "y upwards, advanced");
  b = Draw(EMFText("Arial", -100, 0, 0, 200, 100, "H", {}, 0, {0, 0, -1, -1}, 1, flip, false));
  Layout upright;
  upright.y = 300;
  ExpectInkNear(*b, ExpectedInk(upright), 2, "y upwards, compatible");
}

TEST(MetafileText, TextInAPathAddsItsOutlines) {
  // BEGINPATH, "H", ENDPATH, FILLPATH with a red brush: the outline of the H filled in red,
  // nothing in the text colour.
  Bytes r = EMFRecord(39, {2, 0, kRed, 0});  // CREATEBRUSHINDIRECT solid red
  hostile::Append(r, EMFRecord(37, {2}));
  hostile::Append(r, EMFRecord(37, {0x80000008}));  // NULL_PEN
  hostile::Append(r, hostile::EMFFont(1, -100, u"Arial"));
  hostile::Append(r, EMFRecord(24, {0x00FF0000}));  // blue text
  hostile::Append(r, EMFRecord(59, {}));
  hostile::Append(r, hostile::EMFTextOut(200, 200, u"H"));
  hostile::Append(r, EMFRecord(60, {}));
  hostile::Append(r, EMFRecord(62, {0, 0, 0, 0}));
  auto b = Draw(hostile::EMFFile(kSide, kSide, r));
  ExpectInkNear(*b, ExpectedInk(Layout{}), 2, "path");
  int blue = 0;
  InkOf(*b, 0xFF0000, &blue);
  EXPECT_EQ(blue, 0);
}

TEST(MetafileText, TextDrawsAlikeOnSeveralThreadsAtOnce) {
  // Fonts, glyph caches and code pages are shared by the process: pictures drawn on four
  // threads at once come out as one drawn alone.
  const Bytes file = WMFText("Times New Roman", -40, 300, kTaCenter | kTaBaseline, 200, 200, "Ab\xC4\xE9", {});
  std::vector<std::unique_ptr<TBitmap>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& d : drawn)
    threads.emplace_back([&file, &d] {
      for (int k = 0; k < 5; ++k) d = Draw(file);
    });
  for (auto& t : threads) t.join();
  const auto alone = Draw(file);
  for (auto& d : drawn)
    for (int y = 0; y < kSide; y += 3)
      ASSERT_EQ(std::memcmp(d->ScanLine(y), alone->ScanLine(y), 3 * kSide), 0) << "row " << y;
}

TEST(MetafileText, OpaqueAndClippedRectangles) {
  const Box all = ExpectedInk(Layout{});  // "H" at (200, 200), left top
  const int midY = static_cast<int>((all.t + all.b) / 2);
  for (bool wmf : {true, false}) {
    const std::string fmt = wmf ? " (WMF)" : " (EMF)";
    auto file = [&](uint32_t options, int l, int t, int r, int bottom, int bkMode) {
      if (!wmf) return EMFText("Arial", -100, 0, 0, 200, 200, "H", {}, options, {l, t, r, bottom}, bkMode);
      if (options == 0) return WMFText("Arial", -100, 0, 0, 200, 200, "H", {}, 0, {}, bkMode);
      return WMFText("Arial", -100, 0, 0, 200, 200, "H", {}, static_cast<uint16_t>(options),
                     {int16_t(l), int16_t(t), int16_t(r), int16_t(bottom)}, bkMode);
    };
    {  // ETO_OPAQUE: the rectangle in the background colour, right and bottom edges left out
      auto b = Draw(file(0x2, 150, 150, 350, 350, 1));
      EXPECT_EQ(At(*b, 150, 150), kGreen) << fmt;
      EXPECT_EQ(At(*b, 349, 349), kGreen) << fmt;
      EXPECT_EQ(At(*b, 350, 349), clWhite) << fmt;
      EXPECT_EQ(At(*b, 149, 200), clWhite) << fmt;
      ExpectInkNear(*b, all, 2, "opaque" + fmt);
    }
    {  // ETO_CLIPPED: no ink outside the rectangle, all of it inside
      auto b = Draw(file(0x4, 0, midY, kSide, kSide, 1));
      Box want = all;
      want.t = midY;
      ExpectInkNear(*b, want, 2, "clipped" + fmt);
      EXPECT_EQ(At(*b, 5, midY), clWhite) << "a clipping rectangle is not filled" << fmt;
    }
    {  // OPAQUE background mode: the character cell in the background colour
      auto b = Draw(file(0, 0, 0, 0, 0, 2));
      const Metrics m = Measure("Arial", 'H');
      const double s = 100 / m.upem;
      const Box cell{200, 200, 200 + m.advance * s, 200 + (m.ascent + m.descent) * s};
      const Box got = InkOf(*b, kGreen);
      EXPECT_NEAR(got.l, cell.l, 1) << fmt;
      EXPECT_NEAR(got.t, cell.t, 1) << fmt;
      EXPECT_NEAR(got.r, cell.r, 1) << fmt;
      EXPECT_NEAR(got.b, cell.b, 1) << fmt;
      ExpectInkNear(*b, all, 2, "opaque background" + fmt);
    }
  }
}

TEST(MetafileText, UpdatingTheCurrentPositionRunsRecordsOnFromEachOther) {
  // MOVETOEX (50, 50), then "H" and "x" in two records with TA_UPDATECP: the x follows the H.
  Bytes r = EMFRecord(27, {50, 50});
  hostile::Append(r, hostile::EMFFont(1, -100, u"Arial"));
  hostile::Append(r, EMFRecord(24, {kRed}));
  hostile::Append(r, EMFRecord(18, {1}));
  hostile::Append(r, EMFRecord(22, {kTaUpdateCP}));
  hostile::Append(r, hostile::EMFTextOut(300, 300, u"H"));
  hostile::Append(r, hostile::EMFTextOut(300, 300, u"x"));
  auto b = Draw(hostile::EMFFile(kSide, kSide, r));
  Layout both;
  both.x = both.y = 50, both.text = "Hx";
  ExpectInkNear(*b, ExpectedInk(both), 2, "current position");
}

TEST(MetafileText, UnderlineAndStrikeOutSpanTheText) {
  // "ii" of 100 pixels, left baseline at (100, 200), underlined or struck out: the line runs
  // through the gap between the two letters where the font puts it.
  const Metrics m = Measure("Arial", 'i');
  const double s = 100 / m.upem;
  const int gapX = static_cast<int>(100 + (m.advance + (m.xMax + m.xMin + m.advance) / 2) / 2 * s);
  ASSERT_GT(m.strikeTop, 0);
  for (bool strike : {false, true}) {
    hostile::WMFWriter w;
    w.objects = 2;
    Bytes p;
    for (int v : {-100, 0, 0, 0, 400}) hostile::Put16(p, uint16_t(v));
    hostile::Append(p, {0, uint8_t(!strike), uint8_t(strike), 1, 0, 0, 0, 0});
    for (char c : std::string("Arial")) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
    w.RecordWith(0x02FB, {}, p);
    w.Record(0x012D, {0});
    w.Record(0x0209, {uint16_t(kRed), 0});
    w.Record(0x0102, {1});
    w.Record(0x012E, {uint16_t(kTaBaseline)});
    w.ExtTextOut(100, 200, "ii");
    auto b = Draw(w.File(kSide, kSide));
    int top = -1;
    for (int y = 0; y < kSide && top < 0; ++y)
      if (At(*b, gapX, y) == kRed) top = y;
    const double want = strike ? 200 - m.strikeTop * s : 200 - (m.underline + m.underlineSize / 2) * s;
    EXPECT_NEAR(top, want, 1.5) << (strike ? "strike-out" : "underline");
  }
}

TEST(MetafileText, GlyphIndicesAreDrawnOnlyInTheFontTheyIndex) {
  // ETO_GLYPH_INDEX text names glyphs of the font it was made with: drawn when the record names
  // the installed face, left out in a face that only stands in for another.
  fonts::LogFont lf;
  lf.FaceName = "Arial";
  lf.Weight = 400;
  const auto face = fonts::MatchFont(lf);
  ASSERT_TRUE(face);
  const std::string family = fonts::MetricsOf(*face).Family;
  const uint32_t glyphH = fonts::GlyphIndex(*face, 'H');
  ASSERT_NE(glyphH, 0u);
  auto draw = [&](const std::string& name) {
    Bytes r = hostile::EMFFont(1, -100, std::u16string(name.begin(), name.end()));
    hostile::Append(r, EMFRecord(24, {kRed}));
    hostile::Append(r, EMFRecord(18, {1}));
    hostile::Append(r, hostile::EMFTextOut(200, 200, std::u16string(1, static_cast<char16_t>(glyphH)), {}, 0x10));
    return Draw(hostile::EMFFile(kSide, kSide, r));
  };
  Layout own;
  own.face = family;
  ExpectInkNear(*draw(family), ExpectedInk(own), 2, "the face itself");
  if (family != "Arial") {
    int count = 0;
    InkOf(*draw("Arial"), kRed, &count);
    EXPECT_EQ(count, 0) << "glyph indices drawn in a stand-in face";
  }
}

TEST(MetafileText, EightBitTextIsDecodedByTheFontsCharacterSet) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bytes;
    uint8_t charSet;
    std::u32string want;
    std::vector<uint32_t> units;  // units each character took
  } cases[] = {
      {"ANSI: the euro and e acute", {0x80, 0xE9, 'A'}, 0, U"\u20AC\u00E9A", {1, 1, 1}},
      {"DEFAULT is ANSI here", {0x93, 0x94}, 1, U"\u201C\u201D", {1, 1}},
      {"Russian", {0xC4, 0xE0}, 204, U"\u0414\u0430", {1, 1}},
      {"Greek", {0xC1}, 161, U"\u0391", {1}},
      {"Eastern Europe", {0x8A}, 238, U"\u0160", {1}},
      {"Shift-JIS: two bytes a character, one for ASCII", {0x82, 0xA0, 'a', 0x93, 0xFA}, 128, U"\u3042a\u65E5", {2, 1, 2}},
      {"GB2312", {0xD6, 0xD0}, 134, U"\u4E2D", {2}},
      {"Symbol: the codes themselves", {'a', 0xB0}, 2, U"a\u00B0", {1, 1}},
      {"a lead byte at the end", {'a', 0x82}, 128, U"a\uFFFD", {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<metafile::TextChar> out;
    metafile::DecodeBytes(c.bytes.data(), c.bytes.size(), c.charSet, out);
    ASSERT_EQ(out.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].code, c.want[i]) << c.name << " at " << i;
      EXPECT_EQ(out[i].units, c.units[i]) << c.name << " at " << i;
    }
  }
  std::vector<metafile::TextChar> wide;
  const std::vector<uint32_t> utf16 = {'A', 0xD83D, 0xDE00, 0xDC00, 'B'};
  metafile::DecodeUtf16(utf16.data(), utf16.size(), wide);
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[1].code, U'\U0001F600');
  EXPECT_EQ(wide[1].units, 2u);
  EXPECT_EQ(wide[2].code, U'\uFFFD');  // a lone low surrogate
  EXPECT_EQ(metafile::FaceNameOf(std::vector<uint8_t>{0xCB, 0xCE, 0xCC, 0xE5, 0}.data(), 5, 134), "\u5B8B\u4F53");
}

TEST(MetafileText, SymbolFontsDrawTheirOwnCharacters) {
  // "Symbol" text of the code 'a' is an alpha; with no symbol font installed it is drawn as
  // U+03B1 of whatever face stands in, where the glyph's ink is measured.
  EXPECT_EQ(metafile::SymbolToUnicode('a'), U'\u03B1');
  EXPECT_EQ(metafile::SymbolToUnicode(0xB0), U'\u00B0');
  EXPECT_EQ(metafile::SymbolToUnicode('1'), U'1');
  fonts::LogFont lf;
  lf.FaceName = "Symbol";
  lf.Weight = 400;
  lf.CharSet = 2;
  const auto face = fonts::MatchFont(lf);
  ASSERT_TRUE(face);
  if (fonts::MetricsOf(*face).SymbolMap) GTEST_SKIP() << "a real symbol font is installed";
  hostile::WMFWriter w;
  w.objects = 2;
  w.Font(-100, "Symbol", 0, 2);
  w.Record(0x012D, {0});
  w.Record(0x0209, {uint16_t(kRed), 0});
  w.Record(0x0102, {1});
  w.ExtTextOut(200, 200, "a");
  auto b = Draw(w.File(kSide, kSide));
  const Metrics alpha = Measure("Symbol", U'\u03B1'), latin = Measure("Symbol", 'a');
  Layout l;
  l.face = "Symbol";
  const double s = 100 / alpha.upem;
  Box want{200 + alpha.xMin * s, 200 + (alpha.ascent - alpha.yMax) * s, 200 + alpha.xMax * s,
           200 + (alpha.ascent - alpha.yMin) * s};
  ExpectInkNear(*b, want, 2, "alpha");
  EXPECT_TRUE(alpha.xMax != latin.xMax || alpha.yMax != latin.yMax) << "the two letters cannot be told apart";
}

TEST(MetafileText, HostileTextRecordsAreRefusedOrClipped) {
  // A font a million pixels high: drawn within the picture and the work budget, or refused.
  {
    const Bytes file = hostile::EMFHugeText(64, 1000000, 3);
    TMetafile m;
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    s.SetPosition(0);
    m.LoadFromStream(s);
    TBitmap b;
    b.NewImage(pf24bit, 64, 64);
    try {
      b.Canvas()->Draw(0, 0, &m);
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Metafile too complex to draw");
    }
  }
  // A height past any picture (2^31 pixels) draws nothing, and its record stops nothing.
  {
    Bytes r = hostile::EMFFont(1, static_cast<int32_t>(0x80000000u), u"Arial");
    hostile::Append(r, EMFRecord(24, {kRed}));
    hostile::Append(r, hostile::EMFTextOut(10, 10, u"HHHH"));
    hostile::Append(r, hostile::EMFFont(2, -100, u"Arial"));
    hostile::Append(r, hostile::EMFTextOut(200, 200, u"H"));
    auto b = Draw(hostile::EMFFile(kSide, kSide, r));
    int count = 0;
    const Box got = InkOf(*b, kRed, &count);
    EXPECT_GT(count, 50);
    EXPECT_GE(got.l, 200);  // only the second text
  }
  // An advance array past the end of the record is left out; a string past it is cut to what
  // the record holds.
  {
    auto withField = [](Bytes record, size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(v >> (8 * i));
      return record;
    };
    const Bytes text = hostile::EMFTextOut(200, 200, u"HH", {300, 300});
    Layout l;
    l.text = "HH";  // at the font's advances, not 300 apart
    const struct {
      const char* name;
      Bytes record;
    } cases[] = {
        {"dx past the record", withField(text, 72, static_cast<uint32_t>(text.size() - 4))},
        {"a count past the record", withField(hostile::EMFTextOut(200, 200, u"HH"), 44, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
      Bytes r = hostile::EMFFont(1, -100, u"Arial");
      hostile::Append(r, EMFRecord(24, {kRed}));
      hostile::Append(r, EMFRecord(18, {1}));
      hostile::Append(r, c.record);
      auto b = Draw(hostile::EMFFile(kSide, kSide, r));
      ExpectInkNear(*b, ExpectedInk(l), 3, c.name);
    }
  }
  // A hundred thousand characters along a line: only those in the picture cost pixels.
  {
    auto b = Draw(hostile::EMFLongText(kSide, 100000));
    int count = 0;
    InkOf(*b, clBlack, &count);
    EXPECT_GT(count, 100);
  }
}
