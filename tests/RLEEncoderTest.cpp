#include "gif/RLEEncoder.h"

#include <gtest/gtest.h>

#include <random>

#include "gif/GIFEncoder.h"
#include "tests/CodecTestUtil.h"
#include "tests/ErrorOf.h"

using namespace codec_test;

namespace {

Bytes EncodeRLE(const std::vector<uint8_t>& pixels, int width, int height, int bits, bool interlaced = false) {
  TMemoryStream s;
  EncodeImageData(s, pixels.data(), width, height, interlaced, 1 << std::max(bits, 1), bits, ckRunLength, nullptr);
  return Bytes(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

Bytes Expected(int codeSize, std::initializer_list<int> codes) {
  CodeStream cs(codeSize);
  for (int c : codes) cs.Put(c);
  return ImageData(codeSize, cs.Finish());
}

TEST(RLEEncoder, PublishedVectors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    int bits;
    Bytes expected;
  } cases[] = {
      {"OnePixel", {1}, 1, FromHex("02 02 4C 01 00")},
      // Literal 0, the run of 2 (code 6), the last pixel as a literal; the end code in 4 bits.
      {"FourZeros", {0, 0, 0, 0}, 2, FromHex("02 02 84 51 00")},
      // Ten pixels after the clear code: the literal and the run codes for 2, 3 and 4 pixels.
      {"TenThrees", std::vector<uint8_t>(10, 3), 2, Expected(2, {4, 3, 6, 7, 8, 5})},
      // The triangle's second step has one pixel left: a literal.
      {"RunOfTwo", {2, 2}, 2, Expected(2, {4, 2, 2, 5})},
      {"RunOfThree", {2, 2, 2}, 2, Expected(2, {4, 2, 6, 5})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(EncodeRLE(c.pixels, int(c.pixels.size()), 1, c.bits)), Hex(c.expected)) << c.name;
  }
}

TEST(RLEEncoder, ClearAfterPlainCodes) {
  // Pixels that never repeat their neighbour: one literal per pixel, and a clear code whenever the
  // ordinary limit is reached.
  struct Case {
    int bits;
    size_t limit;
  } cases[] = {{1, 9}, {2, 9}, {3, 9}, {4, 14}, {5, 30}, {8, 254}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 1000; ++i) pixels.push_back(uint8_t(i % 2 ? 1 : 0));
    const std::vector<int> codes = ReadCodes(EncodeRLE(pixels, 1000, 1, c.bits));
    const int clear = 1 << std::max(c.bits, 2);
    std::vector<size_t> clears;
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == clear) clears.push_back(i);
    ASSERT_GE(clears.size(), 2u) << c.bits;
    for (size_t k = 1; k < clears.size(); ++k) ASSERT_EQ(clears[k] - clears[k - 1] - 1, c.limit) << c.bits;
  }
}

TEST(RLEEncoder, EndsWithClearThenEnd) {
  // Nine literals reach the limit exactly: the data closes with a clear code and the end code, which
  // the decoder reads back exactly and steps past.
  const std::vector<uint8_t> pixels = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  const Bytes data = EncodeRLE(pixels, 9, 1, 1);
  const std::vector<int> codes = ReadCodes(data);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], 4);
  EXPECT_EQ(codes.back(), 5);
  const DecodeResult r = Decode(data + ",", 9, 1);
  EXPECT_EQ(r.pixels, pixels);
  EXPECT_EQ(r.position, int64_t(data.size()));
}

TEST(RLEEncoder, IntegerHelpers) {
  for (int x : {0, 1, 2, 3, 4, 8, 9, 15, 16, 17, 99, 100, 4095, 65535, 1 << 20, 2147395600, 2147483647}) {
    const int64_t r = IntSqrt(x);
    EXPECT_LE(r * r, x) << x;
    EXPECT_GT((r + 1) * (r + 1), x) << x;
  }
  TRLEEncoder e;
  // The fewest triangle codes whose runs 1, 2, ..., K cover the count, plus whole triangles of N.
  EXPECT_EQ(e.CountRunCodes(1, 3837), 1);
  EXPECT_EQ(e.CountRunCodes(10, 3837), 4);
  EXPECT_EQ(e.CountRunCodes(11, 3837), 5);
  EXPECT_EQ(e.CountRunCodes(3837 * 3838 / 2, 3837), 3837);
  EXPECT_EQ(e.CountRunCodes(3837 * 3838 / 2 + 1, 3837), 3838);
  EXPECT_EQ(e.CountRunCodes(3 * (3837 * 3838 / 2) + 3, 3837), 3 * 3837 + 2);
}

std::vector<uint8_t> RunFrame(int width, int height, int bits, uint32_t seed, int maxRun) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> pixels;
  const size_t total = size_t(width) * height;
  while (pixels.size() < total) {
    const uint8_t v = uint8_t(rng() % (1u << bits));
    size_t run = 1 + rng() % maxRun;
    if (rng() % 50 == 0) run = 1 + rng() % 20000;  // now and then a very long run
    for (size_t k = 0; k < run && pixels.size() < total; ++k) pixels.push_back(v);
  }
  return pixels;
}

TEST(RLEEncoder, DecodesToItsPixels) {
  for (int bits = 1; bits <= 8; ++bits) {
    for (bool interlaced : {false, true}) {
      for (int maxRun : {1, 3, 40, 3000}) {
        const int width = 257, height = 123;
        const std::vector<uint8_t> pixels = RunFrame(width, height, bits, uint32_t(bits * 31 + maxRun), maxRun);
        const Bytes data = EncodeRLE(pixels, width, height, bits, interlaced);
        const DecodeResult r = Decode(data + ";", width, height, interlaced);
        ASSERT_EQ(r.pixels, pixels) << bits << " " << interlaced << " " << maxRun;
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(r.position, int64_t(data.size()));
        // The codes never outgrow 12 bits.
        const Blocks b = ParseBlocks(data);
        EXPECT_TRUE(b.terminated);
#ifdef OMBRIN_HAVE_GIFLIB
        std::vector<uint8_t> ref;
        ASSERT_TRUE(GiflibDecode(MinimalGif(width, height, bits, interlaced, data), ref));
        EXPECT_EQ(ref, pixels) << bits << " " << interlaced << " " << maxRun;
#endif
      }
    }
  }
}

TEST(RLEEncoder, InterlacedSmallFrames) {
  // Passes that start beyond the last row are skipped by the walk as by the decoder.
  for (int height = 1; height <= 10; ++height) {
    for (int width : {1, 5}) {
      const std::vector<uint8_t> pixels = RunFrame(width, height, 3, uint32_t(height * 10 + width), 3);
      const Bytes data = EncodeRLE(pixels, width, height, 3, true);
      const DecodeResult r = Decode(data, width, height, true);
      EXPECT_EQ(r.pixels, pixels) << width << "x" << height;
      EXPECT_EQ(r.position, int64_t(data.size())) << width << "x" << height;
    }
  }
}

TEST(RLEEncoder, TableFillsDuringRuns) {
  // Runs long enough that the decoder's table fills while run codes are sent: inside a triangle right
  // after a clear code, and while repeating the longest run the table holds.
  struct Case {
    const char* name;
    int bits;
    std::vector<std::pair<uint8_t, size_t>> runs;
  } cases[] = {
      {"TriangleFillsTable", 8, {{5, 7400000}}},
      {"TriangleFillsTableTwoBits", 1, {{1, 8400000}, {0, 3}}},
      {"RepeatsFillTable", 8, {{7, 100}, {1, 1}, {7, 13 * 4000 + 5}, {2, 2}, {7, 40000}}},
      {"RepeatsAfterShortTriangle", 2, {{3, 10}, {0, 1}, {3, 4 * 4100 + 3}, {1, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    for (const auto& [value, count] : c.runs) pixels.insert(pixels.end(), count, value);
    const int width = 1000;
    const int height = int((pixels.size() + width - 1) / width);
    pixels.resize(size_t(width) * height, c.runs.back().first);
    const Bytes data = EncodeRLE(pixels, width, height, c.bits);
    const DecodeResult r = Decode(data, width, height);
    EXPECT_TRUE(r.pixels == pixels) << c.name;
    EXPECT_TRUE(r.problems.empty()) << c.name;
    EXPECT_EQ(r.position, int64_t(data.size())) << c.name;
#ifdef OMBRIN_HAVE_GIFLIB
    std::vector<uint8_t> ref;
    ASSERT_TRUE(GiflibDecode(MinimalGif(width, height, c.bits, false, data), ref)) << c.name;
    EXPECT_TRUE(ref == pixels) << c.name;
#endif
  }
}

TEST(RLEEncoder, RefusesPixelOutsideTable) {
  std::vector<uint8_t> pixels(100, 1);
  pixels[50] = 4;
  TMemoryStream s;
  const auto encode = [&] { EncodeImageData(s, pixels.data(), 10, 10, false, 4, 2, ckRunLength, nullptr); };
  EXPECT_EQ(ErrorOf<GIFException>(encode), "Color not in color table");
}

}  // namespace
