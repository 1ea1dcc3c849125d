/*
 * Builds BMP files byte by byte in memory, loads them and compares the pixels, the pixel format or
 * the refusal with what is expected. MakeBMP lays out a file, Load feeds it to the reader through
 * a stream, and Pixels flattens the result so that a whole picture can be compared in one step.
 * The later tests write pictures out and read them back, and wrap complete PNG and JPEG streams in
 * a BMP header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "tests/JPEGTestUtil.h"
#include "graphics/BMPReader.h"
#include "graphics/Canvas.h"

namespace {
// Grows a byte string in little-endian order, as BMP stores its numbers: u16(0x1234) appends 0x34,
// then 0x12. Each call returns the object, so fields can be chained in file order.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) { return v.push_back(static_cast<uint8_t>(x)), *this; }
  Bytes& u16(uint32_t x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
  Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
  Bytes& raw(std::initializer_list<uint8_t> b) { return v.insert(v.end(), b), *this; }
};

// A BMP with a 40-byte (or given-size) info header; body = colour table/masks + pixels.
std::vector<uint8_t> MakeBMP(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::vector<uint8_t>& table,
                             const std::vector<uint8_t>& pixels, uint32_t clrUsed = 0, uint32_t headerSize = 40,
                             uint16_t planes = 1) {
  Bytes b;
  // Pixels start after the 14-byte file header, the info header and the table: a 40-byte header
  // with a 16-byte table gives 14 + 40 + 16 = 70.
  const uint32_t off = 14 + headerSize + static_cast<uint32_t>(table.size());
  b.raw({'B', 'M'}).u32(off + static_cast<uint32_t>(pixels.size())).u32(0).u32(off);
  // A negative height, which marks a top-down picture, goes out as its two's complement bit
  // pattern. The fields up to the last u32 below fill exactly 40 bytes; the loop pads a longer
  // header with zeros, 24 of them for a 64-byte one.
  b.u32(headerSize).u32(static_cast<uint32_t>(w)).u32(static_cast<uint32_t>(h)).u16(planes).u16(bits).u32(compression);
  b.u32(static_cast<uint32_t>(pixels.size())).u32(2835).u32(2835).u32(clrUsed).u32(0);
  while (b.v.size() < 14 + headerSize) b.u8(0);
  b.v.insert(b.v.end(), table.begin(), table.end());
  b.v.insert(b.v.end(), pixels.begin(), pixels.end());
  return b.v;
}

void Load(const std::vector<uint8_t>& bytes, TBitmap& bmp) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, so without this the reader would find nothing to read.
  s.SetPosition(0);
  LoadBMPFromStream(s, bmp);
}

// Lists the pixels from the top row down, left to right, whatever the row order in the file; the
// expected lists in the tests are written in the same order.
std::vector<TColor> Pixels(TBitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.Canvas()->Pixels(x, y));
  return out;
}

// A TColor keeps red in its low byte, while the files store blue first: the pixel bytes 255, 0, 0
// are B, not R.
const TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0, W = 0xFFFFFF;
// Colour table entries are blue, green, red, 0.
const std::vector<uint8_t> kRGBWTable = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
}  // namespace

// Indexed cases can be checked against kRGBWTable, where 0 to 3 are red, green, blue and white:
// 0x1B is 00 01 10 11 in two-bit steps, hence R, G, B, W. Stored rows are padded to four bytes, so
// a 24-bit row of two pixels takes 6 + 2. In the RLE8 case the pixel skipped by the delta and the
// whole unwritten top row come out as index 0, red.
TEST(BMPReader, ReadsEveryDepthAndLayout) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    TPixelFormat format;
    std::vector<TColor> pixels;  // top row first
  } cases[] = {
      // 24-bit bottom-up 2x2: the first stored row is the bottom one.
      {"24 bottom-up", MakeBMP(2, 2, 24, 0, {}, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0}),
       pf24bit, {R, W, B, G}},
      {"24 top-down", MakeBMP(2, -2, 24, 0, {}, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0}),
       pf24bit, {B, G, R, W}},
      {"1 bit", MakeBMP(3, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA0, 0, 0, 0}), pf1bit, {W, K, W}},
      {"4 bit short table", MakeBMP(3, 1, 4, 0, kRGBWTable, {0x12, 0x30, 0, 0}, 4), pf4bit, {G, B, W}},
      {"8 bit", MakeBMP(2, 1, 8, 0, kRGBWTable, {3, 0, 0, 0}, 4), pf8bit, {W, R}},
      {"2 bit widened", MakeBMP(4, 1, 2, 0, kRGBWTable, {0x1B, 0, 0, 0}, 4), pf4bit, {R, G, B, W}},
      // RLE8: run of 2 x index 1, delta (1, 0), absolute run 3,0,2 (padded), end of line, end of bitmap.
      {"RLE8", MakeBMP(6, 2, 8, 1, kRGBWTable, {2, 1, 0, 2, 1, 0, 0, 3, 3, 0, 2, 0, 0, 0, 0, 1}, 4), pf8bit,
       {R, R, R, R, R, R, G, G, R, W, R, B}},
      // RLE4: run of 3 pixels alternating 1 and 2, absolute 4 nibbles 3,0,1,2.
      {"RLE4", MakeBMP(7, 1, 4, 2, kRGBWTable, {3, 0x12, 0, 4, 0x30, 0x12, 0, 1}, 4), pf4bit, {G, B, G, W, R, G, B}},
      // 16-bit 565 bit fields: red, green.
      {"16 565", MakeBMP(2, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0x00, 0xF8, 0xE0, 0x07}),
       pf16bit, {R, G}},
      {"16 555", MakeBMP(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}), pf15bit, {R, B}},
      // 32-bit with unusual masks (red in the top byte) becomes 24-bit.
      {"32 odd masks",
       MakeBMP(1, 1, 32, 3, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, {0x00, 0x00, 0x00, 0xFF}), pf24bit, {R}},
      {"32 plain", MakeBMP(1, 1, 32, 0, {}, {0xFF, 0, 0, 0x7F}), pf32bit, {B}},
  };
  for (auto& c : cases) {
    TBitmap bmp;
    // A failed load ends the test here, since the checks below would only look at an unloaded
    // bitmap.
    ASSERT_NO_THROW(Load(c.file, bmp)) << c.name;
    EXPECT_EQ(bmp.PixelFormat(), c.format) << c.name;
    EXPECT_EQ(Pixels(bmp), c.pixels) << c.name;
  }
}

// The 12-byte header has 16-bit width and height and no colour count, and its table holds three
// bytes per colour, so the pixels start at 14 + 12 + 6 = 32. The pixel byte 0x40 begins with the
// bits 0 and 1, which pick red and then blue. The file size field is left 0 and the file must
// still load.
TEST(BMPReader, ReadsCoreHeadersWithThreeByteColours) {
  Bytes b;
  b.raw({'B', 'M'}).u32(0).u32(0).u32(14 + 12 + 6);
  b.u32(12).u16(2).u16(1).u16(1).u16(1);
  b.raw({0, 0, 255, 255, 0, 0});  // red, blue
  b.raw({0x40, 0, 0, 0});
  TBitmap bmp;
  Load(b.v, bmp);
  EXPECT_EQ(Pixels(bmp), (std::vector<TColor>{R, B}));
}

TEST(BMPReader, RefusesMalformedFilesAndKeepsTheBitmap) {
  // The valid starting point is 70 bytes long: 54 of headers and two rows of 6 + 2 bytes. Most
  // cases differ from a valid file in one respect, so that the refusal can be put down to it.
  const std::vector<uint8_t> good = MakeBMP(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0));
  // Overwrites four bytes, little-endian, at an offset from the start of the file: 10 is the pixel
  // offset, 14 the header size, 18 the width and 22 the height.
  auto patched = [&](size_t at, uint32_t v) {
    auto f = good;
    if (f.size() < at + 4) return f;
    const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::copy(le, le + 4, f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"signature", [&] { auto f = good; f[0] = 'X'; return f; }()},
      {"cut after file header", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
      {"header size 66", patched(14, 66)},
      {"width 0", patched(18, 0)},
      {"negative width", patched(18, static_cast<uint32_t>(-2))},
      {"height INT32_MIN", patched(22, 0x80000000u)},
      {"huge", MakeBMP(3000000, 2000000, 24, 0, {}, std::vector<uint8_t>(16, 0))},
      {"planes", MakeBMP(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0), 0, 40, 3)},
      {"bit count 7", MakeBMP(2, 2, 7, 0, {}, std::vector<uint8_t>(16, 0))},
      {"pixels truncated", MakeBMP(2, 2, 24, 0, {}, std::vector<uint8_t>(10, 0))},
      {"palette count absurd", MakeBMP(2, 1, 8, 0, kRGBWTable, {0, 0, 0, 0}, 0xFF000006u)},
      {"RLE on 24 bits", MakeBMP(2, 1, 24, 1, {}, {0, 1})},
      {"RLE cut", MakeBMP(4, 4, 8, 1, kRGBWTable, {2, 1, 0, 0, 2}, 4)},
      {"RLE absolute run cut", MakeBMP(8, 1, 8, 1, kRGBWTable, {0, 8, 1, 2}, 4)},
      {"overlapping masks", MakeBMP(1, 1, 16, 3, {0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0x1F, 0, 0, 0}, {0, 0, 0, 0})},
      {"offset inside header", patched(10, 20)},
      {"offset past the end", patched(10, 100000)},
      {"embedded JPEG cut", MakeBMP(2, 2, 0, 4, {}, {0xFF, 0xD8})},
      {"embedded PNG cut", MakeBMP(2, 2, 0, 5, {}, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0})},
      {"RLE24 on 8 bits", MakeBMP(2, 1, 8, 4, kRGBWTable, {2, 0, 0, 1}, 4, 64)},
      {"RLE24 run cut", MakeBMP(2, 1, 24, 4, {}, {2, 0, 0}, 0, 64)},
      {"RLE24 absolute run cut", MakeBMP(4, 1, 24, 4, {}, {0, 4, 1, 2, 3, 4, 5, 6}, 0, 64)},
  };
  for (auto& c : cases) {
    TBitmap bmp;
    // Gives the bitmap a size and format that none of the files has in common with it, so a load
    // that changed it before failing would show below.
    bmp.NewImage(pf8bit, 3, 3);
    EXPECT_THROW(Load(c.file, bmp), EInvalidGraphic) << c.name;
    EXPECT_EQ(bmp.Width(), 3) << c.name;
    EXPECT_EQ(bmp.PixelFormat(), pf8bit) << c.name;
  }
}

TEST(BMPReader, RoundTripsThroughTheWriter) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap a;
    a.NewImage(pf24bit, 5, 3);
    // A black and white chequerboard survives conversion to every format in the list, one bit
    // included. The width of 5 also forces row padding: 15 bytes become 16 at 24 bits.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) a.Canvas()->SetPixels(x, y, (x + y) % 2 ? clWhite : clBlack);
    a.SetPixelFormat(f);
    TMemoryStream s;
    SaveBMPToStream(s, a);
    s.SetPosition(0);
    TBitmap b;
    LoadBMPFromStream(s, b);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(Pixels(b), Pixels(a)) << "format " << f;
  }
}

namespace {
// Pictures of w x h pixels, colour(x, y) as 0xRRGGBB, in another format's bytes.
std::vector<uint8_t> EncodePNG(int w, int h, uint32_t (*colour)(int, int)) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  png_image image;
  // libpng wants the structure zeroed, with the version set, before its first use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second call writes the data and
  // sets size to the bytes used, to which the vector is then cut.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJPEG(int w, int h, uint32_t (*colour)(int, int)) {
  // The lambda fills one row at a time, in the order red, green, blue that JCS_RGB calls for.
  return jpegtest::EncodeJPEG(w, h, JCS_RGB, 3, 100, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      row[3 * x] = uint8_t(c >> 16), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c);
    }
  });
}

// Quarters: red, green above blue, white; 16 x 16 so that a JPEG keeps them apart.
uint32_t Quarters(int x, int y) { return y < 8 ? (x < 8 ? 0xFF0000 : 0x00FF00) : (x < 8 ? 0x0000FF : 0xFFFFFF); }

// Compares channel by channel, because JPEG is lossy: 255 against 231 differs by 24 and passes,
// 255 against 230 does not.
bool Near(TColor a, TColor b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
  return true;
}
}  // namespace

TEST(BMPReader, ReadsRLE24AndEmbeddedJPEGAndPNG) {
  // OS/2 RLE24, bottom row first: a run of one red, an absolute run of green, blue and white
  // (padded), end of line; then an absolute run of red, green and blue, a delta of one
  // column, end of bitmap.
  const std::vector<uint8_t> rle24 = {1, 0, 0, 255, 0, 3, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0,
                                      0, 3, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 2, 1, 0, 0, 1};
  TBitmap bmp;
  // Compression 4 means RLE24 with this 64-byte header but JPEG with the 40-byte one used below.
  // The column skipped by the delta ends the top row and is expected black.
  ASSERT_NO_THROW(Load(MakeBMP(4, 2, 24, 4, {}, rle24, 0, 64), bmp));
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(bmp), (std::vector<TColor>{R, G, B, K, R, G, B, W}));

  // Whole PNG and JPEG streams as the pixels, in a BMP file and in a packed DIB.
  struct Case {
    const char* name;
    uint32_t compression;
    std::vector<uint8_t> stream;
    bool exact;
  } cases[] = {{"PNG", 5, EncodePNG(16, 16, Quarters), true}, {"JPEG", 4, EncodeJPEG(16, 16, Quarters), false}};
  for (auto& c : cases) {
    // The bit count is 0 because the embedded stream carries its own pixel layout.
    const std::vector<uint8_t> file = MakeBMP(16, 16, 0, c.compression, {}, c.stream);
    for (bool packed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (packed ? " in a packed DIB" : " in a BMP file"));
      TBitmap b;
      // A packed DIB is the same data without the 14-byte file header.
      if (packed)
        ASSERT_NO_THROW(LoadBMPOrDIBFromBytes(file.data() + 14, file.size() - 14, b));
      else
        ASSERT_NO_THROW(Load(file, b));
      ASSERT_EQ(b.Width(), 16);
      ASSERT_EQ(b.Height(), 16);
      // One point in each quarter, all at least two pixels from the borders at 8, where JPEG may
      // blend the colours.
      for (auto [x, y] : {std::pair{1, 1}, {14, 2}, {3, 13}, {12, 12}}) {
        const uint32_t rgb = Quarters(x, y);
        // Quarters gives 0xRRGGBB, so the channels are taken apart and reordered: 0xFF0000 becomes
        // the TColor 0x0000FF, red in both.
        const TColor want = static_cast<TColor>(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        if (c.exact)
          EXPECT_EQ(b.Canvas()->Pixels(x, y), want) << x << "," << y;
        else
          EXPECT_TRUE(Near(b.Canvas()->Pixels(x, y), want)) << x << "," << y << ": " << std::hex << b.Canvas()->Pixels(x, y);
      }
    }
  }
}
