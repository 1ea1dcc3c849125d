#include <gtest/gtest.h>

#include <vector>

#include "platform/Canvas.h"
#include "platform/Metafile.h"

namespace {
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

void Load(TMetafile& m, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  m.LoadFromStream(s);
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
    EXPECT_EQ(c->Pixels(20, 10), 0x0000FF);
    EXPECT_EQ(c->Pixels(49, 59), 0x0000FF);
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
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"not a metafile", {'B', 'M', 0, 0, 0, 0, 0, 0}},
      {"WMF header size 5", [&] { auto f = wmf; f.at(22 + 2) = 5; return f; }()},
      {"WMF cut before the end record", std::vector<uint8_t>(wmf.begin(), wmf.end() - 6)},
      {"WMF record past the end", set32(wmf, 22 + 18, 0x7FFFFFFF)},
      {"WMF zero units per inch", [&] { auto f = wmf; f.at(14) = 0; return f; }()},
      {"EMF signature", set32(emf, 40, 0)},
      {"EMF record size 0", set32(emf, 88 + 4, 0)},
      {"EMF cut", std::vector<uint8_t>(emf.begin(), emf.end() - 20)},
      {"EMF empty frame", set32(emf, 32, 0)},
  };
  for (auto& c : cases) {
    TMetafile m;
    EXPECT_THROW(Load(m, c.file), EInvalidGraphic) << c.name;
    EXPECT_TRUE(m.Empty()) << c.name;
  }
}
