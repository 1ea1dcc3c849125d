#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "graphics/Canvas.h"
#include "graphics/Metafile.h"
#include "tests/PictureTestUtil.h"

namespace {

using picturetest::Load;

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u16(uint32_t x) { return v.push_back(x & 0xFF), v.push_back((x >> 8) & 0xFF), *this; }
  Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
  Bytes& rec16(uint16_t fn, std::initializer_list<uint16_t> params) {
    u32(3 + static_cast<uint32_t>(params.size())).u16(fn);
    for (auto p : params) u16(p);
    return *this;
  }
};

// A placeable WMF, 100 x 100 logical units at 96 per inch: a red rectangle with no pen
// from (20, 10) to (50, 60).
std::vector<uint8_t> RedRectangleWMF() {
  Bytes b;
  b.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(100).u16(96).u32(0).u16(0);
  b.u16(1).u16(9).u16(0x300).u32(0).u16(2).u32(0).u16(0);
  b.rec16(0x02FC, {0, 0x00FF, 0x0000, 0});  // CREATEBRUSHINDIRECT solid red
  b.rec16(0x012D, {0});                     // SELECTOBJECT
  b.rec16(0x02FA, {5, 0, 0, 0, 0});         // CREATEPENINDIRECT null pen
  b.rec16(0x012D, {1});
  b.rec16(0x041B, {60, 50, 10, 20});  // RECTANGLE bottom, right, top, left
  b.rec16(0x0000, {});
  return b.v;
}

// An EMF of 100 x 100 pixels: two overlapping green squares in one poly-polygon, filled with
// the given fill mode and no pen.
std::vector<uint8_t> OverlapEMF(uint32_t fillMode) {
  Bytes b;
  b.u32(1).u32(88).u32(0).u32(0).u32(99).u32(99).u32(0).u32(0).u32(2646).u32(2646);
  b.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(2).u16(0).u32(0).u32(0).u32(0);
  b.u32(960).u32(960).u32(254).u32(254);
  b.u32(39).u32(24).u32(1).u32(0).u32(0x0000FF00).u32(0);  // CREATEBRUSHINDIRECT green
  b.u32(37).u32(12).u32(1);                                // SELECTOBJECT
  b.u32(37).u32(12).u32(0x80000008);                       // NULL_PEN
  b.u32(19).u32(12).u32(fillMode);                         // SETPOLYFILLMODE
  b.u32(91).u32(72).u32(0).u32(0).u32(0).u32(0).u32(2).u32(8).u32(4).u32(4);
  for (int p : {10, 10, 50, 10, 50, 50, 10, 50, 30, 30, 70, 30, 70, 70, 30, 70}) b.u16(static_cast<uint16_t>(p));
  b.u32(14).u32(20).u32(0).u32(16).u32(20);  // EOF
  return b.v;
}

std::unique_ptr<TBitmap> Drawn(TMetafile& m, TColor background, const TRect& r) {
  auto b = std::make_unique<TBitmap>();
  b->NewImage(pf24bit, 100, 100);
  b->Canvas()->Brush.Color = background;
  b->Canvas()->FillRect(Rect(0, 0, 100, 100));
  b->Canvas()->StretchDraw(r, &m);
  return b;
}
}  // namespace

TEST(Metafile, PlaysPlaceableWMFAtItsOwnSizeWithoutBackground) {
  TMetafile m;
  Load(m, RedRectangleWMF());
  EXPECT_FALSE(m.Enhanced());
  EXPECT_EQ(m.Width(), 100);
  EXPECT_EQ(m.Height(), 100);
  for (TColor bg : {clWhite, clBlack}) {
    auto b = Drawn(m, bg, Rect(0, 0, 100, 100));
    TCanvas* c = b->Canvas();
    // With no pen the fill leaves out the box's last column and row, as GDI's does.
    EXPECT_EQ(c->Pixels(20, 10), 0x0000FF);
    EXPECT_EQ(c->Pixels(48, 58), 0x0000FF);
    EXPECT_EQ(c->Pixels(49, 30), bg);
    EXPECT_EQ(c->Pixels(30, 59), bg);
    EXPECT_EQ(c->Pixels(50, 30), bg);
    EXPECT_EQ(c->Pixels(19, 30), bg);
    EXPECT_EQ(c->Pixels(30, 60), bg);
    EXPECT_EQ(c->Pixels(5, 5), bg);
  }
  // Stretched into half the size, at an offset.
  auto b = Drawn(m, clWhite, Rect(50, 50, 100, 100));
  EXPECT_EQ(b->Canvas()->Pixels(60, 55), 0x0000FF);
  EXPECT_EQ(b->Canvas()->Pixels(20, 10), clWhite);
  EXPECT_EQ(b->Canvas()->Pixels(76, 55), clWhite);
}

TEST(Metafile, FillModesOfEMFPolygons) {
  struct Case {
    uint32_t mode;
    TColor overlap;
  } cases[] = {{1, clWhite}, {2, 0x00FF00}};
  for (const auto& c : cases) {
    TMetafile m;
    Load(m, OverlapEMF(c.mode));
    EXPECT_TRUE(m.Enhanced());
    EXPECT_EQ(m.Width(), 100);
    auto b = Drawn(m, clWhite, Rect(0, 0, 100, 100));
    EXPECT_EQ(b->Canvas()->Pixels(20, 20), 0x00FF00) << c.mode;
    EXPECT_EQ(b->Canvas()->Pixels(60, 60), 0x00FF00) << c.mode;
    EXPECT_EQ(b->Canvas()->Pixels(40, 40), c.overlap) << c.mode;
    EXPECT_EQ(b->Canvas()->Pixels(80, 20), clWhite) << c.mode;
  }
}

TEST(Metafile, AssignsToABitmapDrawnOnWhite) {
  TMetafile m;
  Load(m, RedRectangleWMF());
  TBitmap b;
  b.Assign(&m);
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Canvas()->Pixels(30, 30), 0x0000FF);
  EXPECT_EQ(b.Canvas()->Pixels(5, 5), clWhite);
}

TEST(Metafile, FarCoordinatesAreClippedNotOverflowed) {
  // Found by fuzzing: an ellipse two billion units wide made the segment count overflow.
  Bytes b;
  b.u32(1).u32(88).u32(0).u32(0).u32(99).u32(99).u32(0).u32(0).u32(2646).u32(2646);
  b.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(1).u16(0).u32(0).u32(0).u32(0);
  b.u32(960).u32(960).u32(254).u32(254);
  b.u32(42).u32(24).u32(static_cast<uint32_t>(-2000000000)).u32(static_cast<uint32_t>(-2000000000)).u32(2000000000).u32(2000000000);
  b.u32(43).u32(24).u32(0x7FFFFFFF).u32(0x80000000u).u32(0x80000000u).u32(0x7FFFFFFF);
  b.u32(14).u32(20).u32(0).u32(16).u32(20);
  TMetafile m;
  Load(m, b.v);
  auto drawn = Drawn(m, clBlack, Rect(-100000, -100000, 100000, 100000));
  EXPECT_EQ(drawn->Canvas()->Pixels(50, 50), clWhite);  // inside the ellipse, white brush
}

TEST(Metafile, RefusesBrokenFiles) {
  const auto wmf = RedRectangleWMF();
  const auto emf = OverlapEMF(1);
  auto set32 = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return f;
  };
  picturetest::ExpectEachRefused<TMetafile>({
      {"empty", {}},
      {"not a metafile", {'B', 'M', 0, 0, 0, 0, 0, 0}},
      {"WMF header size 5", [&] { auto f = wmf; f.at(22 + 2) = 5; return f; }()},
      {"WMF cut before the end record", std::vector<uint8_t>(wmf.begin(), wmf.end() - 6)},
      {"WMF record past the end", set32(wmf, 22 + 18, 0x7FFFFFFF)},
      {"WMF zero units per inch", [&] { auto f = wmf; f.at(14) = 0; return f; }()},
      {"EMF signature", set32(emf, 40, 0)},
      {"EMF record size 0", set32(emf, 88 + 4, 0)},
      {"EMF cut", std::vector<uint8_t>(emf.begin(), emf.end() - 20)},
  });
}

namespace {
// EMF records for the table below; the picture is 100 x 100 device pixels, MM_TEXT unless a
// case says otherwise.
struct Emf {
  Bytes b;
  uint32_t count = 0;
  Emf& rec(uint32_t type, std::initializer_list<uint32_t> words) {
    b.u32(type).u32(8 + 4 * static_cast<uint32_t>(words.size()));
    for (auto w : words) b.u32(w);
    ++count;
    return *this;
  }
  Emf& raw(uint32_t type, const std::vector<uint8_t>& payload) {
    b.u32(type).u32(8 + static_cast<uint32_t>(payload.size()));
    b.v.insert(b.v.end(), payload.begin(), payload.end());
    return *this;
  }
  std::vector<uint8_t> File() {
    Bytes h;
    h.u32(1).u32(88).u32(0).u32(0).u32(99).u32(99).u32(0).u32(0).u32(2646).u32(2646);
    h.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(8).u16(0).u32(0).u32(0).u32(0);
    h.u32(960).u32(960).u32(254).u32(254);
    h.v.insert(h.v.end(), b.v.begin(), b.v.end());
    h.u32(14).u32(20).u32(0).u32(16).u32(20);
    return h.v;
  }
};

uint32_t F(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
uint32_t I(int v) { return static_cast<uint32_t>(v); }

Emf RedBrushNoPen() {
  Emf e;
  e.rec(39, {1, 0, 0x000000FF, 0}).rec(37, {1}).rec(37, {0x80000008});
  return e;
}

// A 2 x 1 DIB, left pixel blue, right pixel yellow (rows bottom-up, blue, green, red).
std::vector<uint8_t> TwoPixelDIB() {
  Bytes d;
  d.u32(40).u32(2).u32(1).u16(1).u16(24).u32(0).u32(8).u32(0).u32(0).u32(0).u32(0);
  for (int v : {255, 0, 0, 0, 255, 255, 0, 0}) d.v.push_back(static_cast<uint8_t>(v));
  return d.v;
}
}  // namespace

TEST(Metafile, EMFRecordsDrawWhereTheySay) {
  const TColor red = 0x0000FF, blue = 0xFF0000, yellow = 0x00FFFF, black = 0, bg = 0x777777;
  struct Probe {
    int x, y;
    TColor c;
  };
  struct Case {
    const char* name;
    Emf records;
    std::vector<Probe> probes;
  };
  std::vector<Case> cases;
  cases.push_back({"ellipse", RedBrushNoPen().rec(42, {10, 20, 50, 40}), {{30, 30, red}, {11, 21, bg}, {48, 30, red}, {49, 30, bg}, {30, 40, bg}}});
  cases.push_back({"rectangle with a black pen", Emf().rec(37, {0x80000007}).rec(37, {0x80000005}).rec(43, {10, 10, 20, 20}),
                   {{10, 10, black}, {19, 15, black}, {15, 19, black}, {15, 15, bg}, {20, 15, bg}}});
  cases.push_back({"pie", RedBrushNoPen().rec(47, {0, 0, 80, 80, 80, 40, 40, 0}),  // first quadrant
                   {{60, 20, red}, {20, 20, bg}, {20, 60, bg}, {60, 60, bg}}});
  cases.push_back({"wide pen", Emf().rec(38, {2, 0, 9, 0, 0x00FF0000}).rec(37, {2}).rec(27, {10, 50}).rec(54, {90, 50}),
                   {{50, 46, blue}, {50, 54, blue}, {50, 40, bg}, {95, 50, bg}}});
  cases.push_back({"anisotropic mapping",
                   RedBrushNoPen().rec(17, {8}).rec(9, {10, 10}).rec(11, {100, 100}).rec(43, {1, 1, 3, 3}),
                   {{15, 15, red}, {28, 28, red}, {29, 29, bg}, {5, 5, bg}}});
  cases.push_back({"world transform: translate by 50",
                   RedBrushNoPen().rec(35, {F(1), F(0), F(0), F(1), F(50), F(0)}).rec(43, {0, 0, 10, 10}),
                   {{55, 5, red}, {5, 5, bg}}});
  cases.push_back({"save and restore", RedBrushNoPen().rec(33, {}).rec(37, {0x80000005}).rec(34, {I(-1)}).rec(43, {0, 0, 10, 10}),
                   {{5, 5, red}}});
  cases.push_back({"intersect clip", RedBrushNoPen().rec(30, {0, 0, 20, 100}).rec(43, {0, 0, 50, 50}),
                   {{10, 10, red}, {30, 10, bg}}});
  cases.push_back({"exclude clip", RedBrushNoPen().rec(29, {10, 10, 20, 20}).rec(43, {0, 0, 31, 31}),
                   {{5, 5, red}, {15, 15, bg}, {25, 15, red}, {15, 25, red}}});
  cases.push_back({"region of two rectangles",
                   RedBrushNoPen()
                       .rec(75, {64, 5, 32, 1, 2, 32, 0, 0, 60, 60, 0, 0, 10, 10, 50, 50, 60, 60})
                       .rec(43, {0, 0, 61, 61}),
                   {{5, 5, red}, {55, 55, red}, {30, 30, bg}, {5, 55, bg}}});
  cases.push_back({"path filled", RedBrushNoPen()
                                      .rec(59, {})
                                      .rec(27, {10, 10})
                                      .rec(54, {60, 10})
                                      .rec(54, {60, 60})
                                      .rec(61, {})
                                      .rec(60, {})
                                      .rec(62, {0, 0, 0, 0}),
                   {{50, 20, red}, {20, 50, bg}}});
  {
    Emf e;
    const auto dib = TwoPixelDIB();
    Bytes p;
    // bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmi, cbBmi, offBits, cbBits, usage, rop, cxDest, cyDest
    p.u32(0).u32(0).u32(0).u32(0).u32(10).u32(20).u32(0).u32(0).u32(2).u32(1);
    p.u32(8 + 72).u32(40).u32(8 + 72 + 40).u32(8).u32(0).u32(0x00CC0020).u32(40).u32(10);
    p.v.insert(p.v.end(), dib.begin(), dib.end());
    e.raw(81, p.v);
    cases.push_back({"stretched DIB", e, {{15, 25, blue}, {45, 25, yellow}, {55, 25, bg}, {15, 31, bg}}});
  }
  {
    Emf e;
    const auto dib = TwoPixelDIB();
    Bytes p;
    p.u32(3).u32(0).u32(8 + 24).u32(40).u32(8 + 24 + 40).u32(8);  // index, usage, offBmi, cbBmi, offBits, cbBits
    p.v.insert(p.v.end(), dib.begin(), dib.end());
    e.raw(94, p.v).rec(37, {3}).rec(37, {0x80000008}).rec(43, {0, 0, 10, 10});
    cases.push_back({"DIB pattern brush", e, {{0, 0, blue}, {1, 0, yellow}, {2, 0, blue}, {3, 5, yellow}}});
  }
  // A palette in object 2 (version 0x300, count, then red, green, blue, flags each), selected,
  // and brushes by palette index: entry 1 is blue; an entry past those the record holds is black.
  const Emf paletted = Emf().rec(49, {2, 0x00030300, 0x00000000, 0x00FF0000}).rec(48, {2}).rec(37, {0x80000008});
  cases.push_back({"brush by palette index", Emf(paletted).rec(39, {1, 0, 0x01000001, 0}).rec(37, {1}).rec(43, {0, 0, 10, 10}),
                   {{5, 5, blue}, {15, 5, bg}}});
  cases.push_back({"palette index past the record's entries",
                   Emf(paletted).rec(39, {1, 0, 0x01000002, 0}).rec(37, {1}).rec(43, {0, 0, 10, 10}), {{5, 5, black}}});
  cases.push_back({"XOR pen", Emf().rec(20, {7}).rec(38, {2, 0, 0, 0, 0x00FFFFFF}).rec(37, {2}).rec(27, {0, 5}).rec(54, {50, 5}),
                   {{10, 5, static_cast<TColor>(0x888888)}, {10, 6, bg}}});
  for (auto& c : cases) {
    TMetafile m;
    Load(m, c.records.File());
    ASSERT_EQ(m.Width(), 100) << c.name;
    auto b = Drawn(m, bg, Rect(0, 0, 100, 100));
    for (const auto& p : c.probes) EXPECT_EQ(b->Canvas()->Pixels(p.x, p.y), p.c) << c.name << " at " << p.x << "," << p.y;
  }
}

TEST(Metafile, EMFPointListsDrawInBothWidths) {
  const TColor red = 0x0000FF, black = 0, bg = 0x777777;
  struct Probe {
    int x, y;
    TColor c;
  };
  struct Case {
    const char* name;
    uint32_t type, type16;  // the record with 32-bit points, and with 16-bit ones
    Emf before;
    std::vector<std::pair<int, int>> points;
    std::vector<Probe> probes;
    uint32_t claimed = 0;  // the count the record gives, when not that of its points
  };
  const std::vector<std::pair<int, int>> square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  const std::vector<std::pair<int, int>> across = {{10, 50}, {30, 50}, {60, 50}, {90, 50}};
  const Emf moveToStart = Emf().rec(27, {10, 50});
  const std::vector<Case> cases = {
      {"polygon", 3, 86, RedBrushNoPen(), square, {{25, 25, red}, {12, 38, red}, {45, 25, bg}, {25, 45, bg}}},
      {"polyline", 4, 87, Emf(), {{10, 50}, {90, 50}}, {{10, 50, black}, {50, 50, black}, {50, 51, bg}, {95, 50, bg}}},
      {"polyline from the current position", 6, 89, moveToStart, {{90, 50}},
       {{10, 50, black}, {50, 50, black}, {5, 50, bg}, {50, 49, bg}}},
      {"bezier", 2, 85, Emf(), across, {{10, 50, black}, {50, 50, black}, {50, 51, bg}, {95, 50, bg}}},
      {"bezier from the current position", 5, 88, moveToStart, {across.begin() + 1, across.end()},
       {{10, 50, black}, {50, 50, black}, {5, 50, bg}}},
      {"bezier of fewer than four points", 2, 85, Emf(), {{10, 50}, {30, 50}, {60, 50}}, {{30, 50, bg}}},
      {"a count one past the record's points", 3, 86, RedBrushNoPen(), square, {{25, 25, bg}}, 5},
  };
  for (const Case& c : cases)
    for (bool small : {false, true}) {
      Bytes payload;
      payload.u32(0).u32(0).u32(0).u32(0);  // bounds
      payload.u32(c.claimed ? c.claimed : static_cast<uint32_t>(c.points.size()));
      for (const auto& [x, y] : c.points)
        if (small)
          payload.u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y));
        else
          payload.u32(I(x)).u32(I(y));
      Emf e = c.before;
      e.raw(small ? c.type16 : c.type, payload.v);
      TMetafile m;
      Load(m, e.File());
      auto b = Drawn(m, bg, Rect(0, 0, 100, 100));
      for (const auto& p : c.probes)
        EXPECT_EQ(b->Canvas()->Pixels(p.x, p.y), p.c) << c.name << (small ? " (16-bit)" : "") << " at " << p.x << "," << p.y;
    }
}

TEST(Metafile, WMFWindowMappingFlipsWithNegativeExtents) {
  // A plain WMF whose window is (0, 100) extent (100, -100): y grows upwards.
  Bytes b;
  b.u16(1).u16(9).u16(0x300).u32(0).u16(2).u32(0).u16(0);
  b.rec16(0x020B, {100, 0});                 // SETWINDOWORG y, x
  b.rec16(0x020C, {static_cast<uint16_t>(-100), 100});  // SETWINDOWEXT y, x
  b.rec16(0x02FC, {0, 0xFF00, 0x0000, 0});   // green brush
  b.rec16(0x012D, {0});
  b.rec16(0x02FA, {5, 0, 0, 0, 0});
  b.rec16(0x012D, {1});
  b.rec16(0x041B, {20, 30, 0, 0});  // logical (0,0)-(30,20): the bottom-left corner
  b.rec16(0x0000, {});
  TMetafile m;
  Load(m, b.v);
  EXPECT_EQ(m.Width(), 100);
  EXPECT_EQ(m.Height(), 100);
  auto d = Drawn(m, clWhite, Rect(0, 0, 100, 100));
  EXPECT_EQ(d->Canvas()->Pixels(10, 90), 0x00FF00);
  EXPECT_EQ(d->Canvas()->Pixels(10, 10), clWhite);
  EXPECT_EQ(d->Canvas()->Pixels(40, 90), clWhite);
}

namespace {
// A WMF of the given records: placeable with the bounding box (l, t, r, b) at 96 units per
// inch when placeable is set, plain otherwise.
std::vector<uint8_t> WMFOf(bool placeable, std::initializer_list<int16_t> box, const Bytes& records) {
  Bytes b;
  if (placeable) {
    b.u32(0x9AC6CDD7).u16(0);
    for (int16_t v : box) b.u16(static_cast<uint16_t>(v));
    b.u16(96).u32(0).u16(0);
  }
  b.u16(1).u16(9).u16(0x300).u32(0).u16(2).u32(0).u16(0);
  b.v.insert(b.v.end(), records.v.begin(), records.v.end());
  b.rec16(0x0000, {});
  return b.v;
}

// Red brush, no pen, then the records.
Bytes RedNoPen(const Bytes& more) {
  Bytes b;
  b.rec16(0x02FC, {0, 0x00FF, 0x0000, 0}).rec16(0x012D, {0}).rec16(0x02FA, {5, 0, 0, 0, 0}).rec16(0x012D, {1});
  b.v.insert(b.v.end(), more.v.begin(), more.v.end());
  return b;
}

std::vector<uint8_t> EMFWithoutFrame(std::initializer_list<int32_t> bounds, Emf records) {
  std::vector<uint8_t> f = records.File();
  size_t at = 8;
  for (int32_t v : bounds)
    for (int i = 0; i < 4; ++i) f[at++] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  for (size_t k = 24; k < 40; ++k) f[k] = 0;  // frame 0, 0, 0, 0
  return f;
}
}  // namespace

TEST(Metafile, SizeComesFromExtentBoundsOrDrawingWhenTheHeaderHasNone) {
  const TColor red = 0x0000FF, bg = 0x777777;
  struct Probe {
    int x, y;
    TColor c;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int width, height;
    std::vector<Probe> probes;  // drawn at its own size on bg
  };
  Bytes rect;  // RECTANGLE (20, 10) - (50, 60): filled 20..48 x 10..58 without a pen
  rect.rec16(0x041B, {60, 50, 10, 20});
  Bytes extent;  // window origin (10, 0), extent 200 x 100
  extent.rec16(0x020B, {0, 10}).rec16(0x020C, {100, 200});
  extent.v.insert(extent.v.end(), rect.v.begin(), rect.v.end());
  Bytes shifted;  // window origin (5, 5) without an extent: the rectangle lands at (15, 5)
  shifted.rec16(0x020B, {5, 5});
  shifted.v.insert(shifted.v.end(), rect.v.begin(), rect.v.end());
  Bytes objectsOnly;
  objectsOnly.rec16(0x02FC, {0, 0x00FF, 0x0000, 0}).rec16(0x012D, {0});
  std::vector<Case> cases = {
      {"placeable, empty box, window extent", WMFOf(true, {0, 0, 0, 0}, RedNoPen(extent)), 200, 100,
       {{10, 10, red}, {38, 58, red}, {39, 30, bg}, {9, 10, bg}}},
      {"plain, no extent: the box of the drawing", WMFOf(false, {}, RedNoPen(rect)), 29, 49,
       {{0, 0, red}, {28, 48, red}}},
      {"plain, window origin, no extent", WMFOf(false, {}, RedNoPen(shifted)), 29, 49, {{0, 0, red}, {28, 48, red}}},
      {"placeable, empty box, no extent", WMFOf(true, {5, 5, 5, 5}, RedNoPen(rect)), 29, 49, {{0, 0, red}, {28, 48, red}}},
      {"plain, draws nothing", WMFOf(false, {}, objectsOnly), 0, 0, {}},
      {"EMF, no frame: its bounds", EMFWithoutFrame({10, 20, 59, 99}, RedBrushNoPen().rec(43, {10, 20, 40, 50})), 50, 80,
       {{0, 0, red}, {28, 28, red}, {29, 29, bg}, {49, 79, bg}}},
      {"EMF, no frame, no bounds: the box of the drawing", EMFWithoutFrame({0, 0, -1, -1}, RedBrushNoPen().rec(43, {10, 20, 40, 50})),
       29, 29, {{0, 0, red}, {28, 28, red}}},
      {"EMF that draws nothing", EMFWithoutFrame({0, 0, -1, -1}, RedBrushNoPen()), 0, 0, {}},
  };
  for (auto& c : cases) {
    TMetafile m;
    ASSERT_NO_THROW(Load(m, c.file)) << c.name;
    EXPECT_EQ(m.Width(), c.width) << c.name;
    EXPECT_EQ(m.Height(), c.height) << c.name;
    EXPECT_EQ(m.Empty(), c.width == 0) << c.name;
    if (m.Empty()) continue;
    auto b = Drawn(m, bg, Rect(0, 0, m.Width(), m.Height()));
    for (const auto& p : c.probes) EXPECT_EQ(b->Canvas()->Pixels(p.x, p.y), p.c) << c.name << " at " << p.x << "," << p.y;
  }
}

TEST(Metafile, PixelRecordsSetTheirColourWhateverTheMixMode) {
  // SETPIXEL at (30, 20) in red, after SETROP2 R2_XORPEN: one pixel changes, and it is red, not
  // red XOR the background. (The EMF's frame of 2646 hundredths of a millimetre is a little
  // over 100 pixels, so its pixel may land one to the left and up.)
  const TColor red = 0x0000FF, bg = 0x777777;
  Bytes wmf;
  wmf.rec16(0x0104, {7}).rec16(0x041F, {0x00FF, 0x0000, 20, 30});
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"WMF", WMFOf(true, {0, 0, 100, 100}, wmf)},
      {"EMF", Emf().rec(20, {7}).rec(15, {30, 20, 0x000000FF}).File()},
  };
  for (const auto& [name, file] : files) {
    TMetafile m;
    Load(m, file);
    auto b = Drawn(m, bg, Rect(0, 0, 100, 100));
    std::vector<std::tuple<int, int, TColor>> changed;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (b->Canvas()->Pixels(x, y) != bg) changed.emplace_back(x, y, b->Canvas()->Pixels(x, y));
    ASSERT_EQ(changed.size(), 1u) << name;
    const auto [x, y, c] = changed[0];
    EXPECT_EQ(c, red) << name;
    EXPECT_TRUE(x >= 29 && x <= 30 && y >= 19 && y <= 20) << name << " at " << x << "," << y;
  }
  // A plain WMF of one pixel and no extent takes its size from the drawing.
  Bytes only;
  only.rec16(0x041F, {0x00FF, 0x0000, 20, 30});
  TMetafile m;
  Load(m, WMFOf(false, {}, only));
  EXPECT_GT(m.Width(), 0);
  EXPECT_GT(m.Height(), 0);
}

namespace {
// A 4 x 4 bitmap of one colour (0xRRGGBB), 24 bits: a packed DIB (bottom-up rows padded to 32
// bits), or the old device-dependent form (type, width, height, row bytes, planes, bits, rows).
Bytes SolidBitmap(bool oldForm, uint32_t rgb, uint8_t bits = 24) {
  Bytes b;
  if (oldForm)
    b.u16(0).u16(4).u16(4).u16(12).v.insert(b.v.end(), {1, bits});
  else
    b.u32(40).u32(4).u32(4).u16(1).u16(bits).u32(0).u32(48).u32(0).u32(0).u32(0).u32(0);
  for (int i = 0; i < 16; ++i) b.v.insert(b.v.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
  return b;
}

// A record of the given words followed by bytes (an even number of them).
Bytes& RecordWith(Bytes& b, uint16_t fn, std::initializer_list<uint16_t> params, const Bytes& tail) {
  b.u32(3 + static_cast<uint32_t>(params.size() + tail.v.size() / 2)).u16(fn);
  for (auto p : params) b.u16(p);
  b.v.insert(b.v.end(), tail.v.begin(), tail.v.end());
  return b;
}
}  // namespace

TEST(Metafile, WMFBitmapRecordsTakeBothBitmapForms) {
  // Each record that carries a bitmap, with the form it names; a bitmap of 3 bits per pixel is
  // refused: the blit draws nothing, the pattern brush falls back to solid black.
  const TColor bg = 0x777777, blue = 0xCC6633;  // the bitmaps' 0x3366CC as a TColor
  struct Case {
    const char* name;
    uint16_t fn;
    bool oldForm;
    bool broken;
  };
  const Case cases[] = {
      {"DIBSTRETCHBLT", 0x0B41, false, false}, {"STRETCHBLT", 0x0B23, true, false},
      {"DIBBITBLT", 0x0940, false, false},     {"BITBLT", 0x0922, true, false},
      {"DIBCREATEPATTERNBRUSH DIB", 0x0142, false, false}, {"DIBCREATEPATTERNBRUSH old", 0x0142, true, false},
      {"DIBSTRETCHBLT refused", 0x0B41, false, true},      {"STRETCHBLT refused", 0x0B23, true, true},
      {"DIBBITBLT refused", 0x0940, false, true},          {"BITBLT refused", 0x0922, true, true},
      {"DIBCREATEPATTERNBRUSH refused", 0x0142, false, true},
      {"DIBCREATEPATTERNBRUSH old refused", 0x0142, true, true},
  };
  for (const Case& c : cases) {
    const Bytes bitmap = SolidBitmap(c.oldForm, 0x3366CC, c.broken ? 3 : 24);
    Bytes records;
    TRect painted;  // where the bitmap or the brush lands
    if (c.fn == 0x0142) {  // style (3: the old form, 5: a DIB), usage; then a box in no pen
      RecordWith(records, c.fn, {uint16_t(c.oldForm ? 3 : 5), 0}, bitmap).rec16(0x012D, {0});
      records.rec16(0x02FA, {5, 0, 0, 0, 0}).rec16(0x012D, {1}).rec16(0x041B, {61, 61, 20, 20});
      painted = Rect(20, 20, 60, 60);
    } else if (c.fn == 0x0B41 || c.fn == 0x0B23) {  // SRCCOPY, source 4 x 4 at 0, into 40 x 40 at (20, 20)
      RecordWith(records, c.fn, {0x0020, 0x00CC, 4, 4, 0, 0, 40, 40, 20, 20}, bitmap);
      painted = Rect(20, 20, 60, 60);
    } else {  // SRCCOPY, source at 0, 4 x 4 at (30, 40)
      RecordWith(records, c.fn, {0x0020, 0x00CC, 0, 0, 4, 4, 40, 30}, bitmap);
      painted = Rect(30, 40, 34, 44);
    }
    TMetafile m;
    Load(m, WMFOf(true, {0, 0, 100, 100}, records));
    auto b = Drawn(m, bg, Rect(0, 0, 100, 100));
    const TColor inside = !c.broken ? blue : c.fn == 0x0142 ? TColor(0) : bg;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const bool in = x >= painted.Left && x < painted.Right && y >= painted.Top && y < painted.Bottom;
        ASSERT_EQ(b->Canvas()->Pixels(x, y), in ? inside : bg) << c.name << " at " << x << "," << y;
      }
  }
}
