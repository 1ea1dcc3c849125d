#include "gif/LZWEncoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "gif/GIFEncoder.h"
#include "tests/CodecTestUtil.h"

using namespace codec_test;

namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

Bytes Encode(const Frame& f, int bits, bool interlaced, TCompressionKind kind = ckLZW, int maxColor = -1) {
  TMemoryStream s;
  EncodeImageData(s, f.pixels.empty() ? nullptr : f.pixels.data(), f.width, f.height, interlaced,
                  maxColor < 0 ? 1 << std::max(bits, 1) : maxColor, bits, kind, nullptr);
  return Bytes(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

Bytes EncodeWith(const Frame& f, int bits, bool interlaced, TLZWStrategy strategy) {
  TMemoryStream s;
  TEncoderOptions options;
  options.LZWStrategy = strategy;
  EncodeImageData(s, f.pixels.data(), f.width, f.height, interlaced, 1 << bits, bits, ckLZW, nullptr, options);
  return Bytes(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Frames of several characters: noise, runs, smooth gradients, a repeating pattern, and long
// runs of a few values between bursts of noise (an animation's transparent pixels: runs across
// rows and passes, and clear codes in the middle of a run).
Frame MakeFrame(int width, int height, int bits, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f{width, height, std::vector<uint8_t>(size_t(width) * height)};
  const uint32_t colors = 1u << bits;
  if (kind == 4) {
    for (size_t i = 0; i < f.pixels.size();) {
      const uint8_t v = uint8_t(rng() % 3 % colors);
      for (size_t run = 1 + rng() % 6000; run > 0 && i < f.pixels.size(); --run) f.pixels[i++] = v;
      for (size_t noise = rng() % 400; noise > 0 && i < f.pixels.size(); --noise) f.pixels[i++] = uint8_t(rng() % colors);
    }
    return f;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      switch (kind) {
        case 0: v = rng(); break;
        case 1: v = (x / 13 + y / 7) ^ (rng() % 16 == 0 ? rng() : 0); break;
        case 2: v = (x + y) / 3; break;
        default: v = (x * 7 + y * 3) % 11; break;
      }
      f.pixels[size_t(y) * width + x] = uint8_t(v % colors);
    }
  }
  return f;
}

// The encoder as plainly as it can be put, with an ordered map for the string table: the codes it
// sends depend only on which strings the table holds.
Bytes ReferenceEncode(const Frame& f, int bits, bool interlaced) {
  const int S = std::max(bits, 2);
  Bytes out(1, char(S));
  Bytes block;
  auto putByte = [&](uint8_t b) {
    block.push_back(char(b));
    if (block.size() == 255) {
      out.push_back(char(255));
      out += block;
      block.clear();
    }
  };
  const int clear = 1 << S, end = clear + 1, init = S + 1;
  int width = init, maxCode = (1 << init) - 1, next = 0;
  bool justCleared = false;
  uint64_t bucket = 0;
  int count = 0;
  std::map<uint32_t, int> table;
  auto putCode = [&](int code) {
    bucket |= uint64_t(code) << count;
    count += width;
    while (count >= 8) putByte(uint8_t(bucket)), bucket >>= 8, count -= 8;
    if (code == end && count > 0) putByte(uint8_t(bucket)), count = 0;
    if (next > maxCode || justCleared) {
      if (justCleared) {
        width = init, maxCode = (1 << init) - 1, justCleared = false;
      } else {
        ++width;
        maxCode = width == 12 ? 4096 : (1 << width) - 1;
      }
    }
  };
  auto emitClear = [&] {
    justCleared = true;
    putCode(clear);
    table.clear();
    next = clear + 2;
  };
  std::vector<size_t> order;
  if (interlaced) {
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = starts[p]; y < f.height; y += steps[p])
        for (int x = 0; x < f.width; ++x) order.push_back(size_t(y) * f.width + x);
  } else {
    for (size_t i = 0; i < f.pixels.size(); ++i) order.push_back(i);
  }
  if (!order.empty()) {
    emitClear();
    int prefix = f.pixels[order[0]];
    for (size_t i = 1; i < order.size(); ++i) {
      const int c = f.pixels[order[i]];
      const uint32_t key = uint32_t(prefix) << 8 | uint32_t(c);
      auto it = table.find(key);
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      putCode(prefix);
      prefix = c;
      if (next >= 4095) {
        emitClear();
      } else {
        table[key] = next++;
      }
    }
    putCode(prefix);
  }
  putCode(end);
  if (!block.empty()) {
    out.push_back(char(block.size()));
    out += block;
  }
  out.push_back('\0');
  return out;
}

TEST(LZWEncoder, PublishedVectors) {
  struct Case {
    const char* name;
    Frame frame;
    int bits, maxColor;
    const char* hex;
  } cases[] = {
      {"OnePixelTwoColours", {1, 1, {1}}, 1, 2, "02 02 4C 01 00"},
      {"FourZerosFourColours", {4, 1, {0, 0, 0, 0}}, 2, 4, "02 02 84 51 00"},
      // Without pixels the data is a single end code, without a clear code.
      {"EmptyFrame", {0, 0, {}}, 1, 2, "02 01 05 00"},
      {"NoTableAtAll", {2, 1, {0, 0}}, 0, 1, "02 02 04 0A 00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Encode(c.frame, c.bits, false, ckLZW, c.maxColor)), c.hex) << c.name;
  }
}

TEST(LZWEncoder, SameBytesAsThePlainEncoder) {
  struct Shape {
    int width, height;
  } shapes[] = {{1, 1}, {2, 3}, {3, 4}, {17, 5}, {300, 300}, {1500, 40}};
  for (int bits = 1; bits <= 8; ++bits) {
    for (const Shape& s : shapes) {
      for (int kind = 0; kind < 5; ++kind) {
        for (bool interlaced : {false, true}) {
          const Frame f = MakeFrame(s.width, s.height, bits, kind, uint32_t(bits * 100 + kind));
          EXPECT_EQ(Encode(f, bits, interlaced), ReferenceEncode(f, bits, interlaced))
              << bits << " bits " << s.width << "x" << s.height << " kind " << kind << " interlaced " << interlaced;
        }
      }
    }
  }
}

TEST(LZWEncoder, RoundTripsThroughTheDecoder) {
  // Includes 2-bit noise of 300 x 300, which stores thousands of strings between clear codes: a probe
  // that reaches only part of the table would never end there.
  for (int bits = 1; bits <= 8; ++bits) {
    for (bool interlaced : {false, true}) {
      for (int kind : {0, 1, 3, 4}) {
        const Frame f = MakeFrame(300, 300, bits, kind, uint32_t(bits + 7 * kind));
        const Bytes data = Encode(f, bits, interlaced);
        const DecodeResult r = Decode(data + ";", f.width, f.height, interlaced);
        EXPECT_EQ(r.pixels, f.pixels) << bits << " " << interlaced << " " << kind;
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(r.position, int64_t(data.size()));
      }
    }
  }
}

TEST(LZWEncoder, SubBlocksAndTableOverflow) {
  const Frame f = MakeFrame(300, 300, 8, 0, 1);
  const Bytes data = Encode(f, 8, false);
  const Blocks b = ParseBlocks(data);
  EXPECT_EQ(b.codeSize, 8);
  ASSERT_TRUE(b.terminated);
  EXPECT_EQ(b.consumed, data.size());
  ASSERT_GT(b.lengths.size(), 1u);
  for (size_t i = 0; i + 1 < b.lengths.size(); ++i) ASSERT_EQ(b.lengths[i], 255u) << i;
  // The widths reach 12 bits and a clear code follows the code sent when the next free code was 4095.
  const std::vector<int> codes = ReadCodes(data);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 256);
  EXPECT_EQ(codes.back(), 257);
  std::vector<size_t> clears;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == 256) clears.push_back(i);
  ASSERT_GE(clears.size(), 3u);
  // Between clear codes: the first code defines nothing, each later one defines codes 258 to 4094.
  EXPECT_EQ(clears[1] - clears[0] - 1, size_t(4095 - 258 + 1));
  EXPECT_NE(codes[codes.size() - 2], 256);  // never a clear code right before the end code
}

TEST(LZWEncoder, InterlacedRowOrder) {
  // Rows hold their row number; the codes of a 1-pixel-wide frame list the rows in stream order.
  for (const auto& [height, order] : std::vector<std::pair<int, std::vector<int>>>{
           {2, {0, 1}}, {3, {0, 2, 1}}, {4, {0, 2, 1, 3}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}}) {
    Frame f{1, height, {}};
    for (int y = 0; y < height; ++y) f.pixels.push_back(uint8_t(y * 17));
    const std::vector<int> codes = ReadCodes(Encode(f, 8, true));
    std::vector<int> rows;
    for (int c : codes)
      if (c < 256) rows.push_back(c / 17);
    EXPECT_EQ(rows, order) << height;
  }
}

TEST(LZWEncoder, PixelOutsideTheTable) {
  struct Case {
    const char* name;
    int bits, maxColor;
    uint8_t pixel;
    bool raises;
  } cases[] = {
      // A frame on the global table is checked against 2^depth of the deepest table.
      {"DeepTableAllows200", 8, 256, 200, false},
      {"FourColoursRefuse200", 2, 4, 200, true},
      {"CountNotPowerOfTwo", 3, 5, 5, true},
      {"NoTableAllowsZeroOnly", 0, 1, 1, true},
      {"NoTableZero", 0, 1, 0, false},
      // A count beyond the code size cannot let a pixel pass as the clear code.
      {"CountBeyondCodeSize", 3, 256, 8, true},
      {"CountBeyondCodeSizeTwoBits", 1, 256, 4, true},
      {"CodeSizeTwoForOneBit", 1, 256, 3, false},
  };
  for (const Case& c : cases) {
    Frame f = MakeFrame(600, 10, 1, 3, 5);
    for (auto& p : f.pixels) p = 0;
    f.pixels[5000] = c.pixel;
    TMemoryStream s;
    bool raised = false;
    try {
      EncodeImageData(s, f.pixels.data(), f.width, f.height, false, c.maxColor, c.bits, ckLZW, nullptr);
    } catch (const GIFException& e) {
      raised = true;
      EXPECT_EQ(e.Message, "Color not in color table") << c.name;
    }
    EXPECT_EQ(raised, c.raises) << c.name;
    const Bytes written(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
    const Blocks b = ParseBlocks(written);
    // After a refusal the partly filled sub-block is there, but no end code and no terminator.
    EXPECT_EQ(b.terminated, !c.raises) << c.name;
    if (c.raises) {
      EXPECT_EQ(b.consumed, written.size()) << c.name;
      EXPECT_FALSE(b.lengths.empty()) << c.name;
    }
  }
}

// A target that takes only so many bytes.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min(count, room_);
    room_ -= n;
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t room_;
};

// The encoder keeps its string table and run strings between frames on the thread: whatever the
// frame before left (another code size, a full table, a refused pixel or a failed write midway), the
// next frame's bytes are those of the plain encoder.
TEST(LZWEncoder, FramesInARowShareNothing) {
  std::mt19937 rng(77);
  const int shapes[][2] = {{1, 1}, {2, 2}, {7, 3}, {16, 16}, {120, 90}, {300, 300}};
  for (int round = 0; round < 120; ++round) {
    const int bits = 1 + int(rng() % 8);
    const auto& shape = shapes[rng() % std::size(shapes)];
    const bool interlaced = rng() % 4 == 0;
    Frame f = MakeFrame(shape[0], shape[1], bits, int(rng() % 5), rng());
    const std::string what = "round " + std::to_string(round) + ", " + std::to_string(bits) + " bits, " +
                             std::to_string(f.width) + "x" + std::to_string(f.height);
    switch (rng() % 6) {
      case 0: {  // a pixel outside the table, somewhere in the frame
        Frame bad = f;
        const int top = (1 << std::max(bits, 1)) - 1;  // one colour fewer than the code size holds
        for (auto& p : bad.pixels) p = uint8_t(p % top);
        bad.pixels[rng() % bad.pixels.size()] = uint8_t(top);
        EXPECT_THROW(Encode(bad, bits, interlaced, ckLZW, top), GIFException) << what;
        break;
      }
      case 1: {  // a target that fails partway
        TShortStream s(int64_t(rng() % 600));
        try {
          EncodeImageData(s, f.pixels.data(), f.width, f.height, interlaced, 1 << std::max(bits, 1), bits, ckLZW, nullptr);
        } catch (const EWriteError&) {
        }
        break;
      }
      default:
        break;
    }
    ASSERT_EQ(Encode(f, bits, interlaced), ReferenceEncode(f, bits, interlaced)) << what;
  }
}

// A target that encodes another frame while it takes the first one's bytes: the two encodings on one
// thread do not share a table.
class TEncodingStream : public TMemoryStream {
 public:
  TEncodingStream(const Frame& other, codec_test::Bytes& out) : other_(other), out_(out) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (out_.empty()) {
      TMemoryStream s;
      EncodeImageData(s, other_.pixels.data(), other_.width, other_.height, false, 256, 8, ckLZW, nullptr);
      out_.assign(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
    }
    return TMemoryStream::Write(buffer, count);
  }

 private:
  const Frame& other_;
  codec_test::Bytes& out_;
};

TEST(LZWEncoder, AnEncodingInsideAnother) {
  const Frame outer = MakeFrame(300, 300, 8, 1, 8), inner = MakeFrame(200, 100, 8, 0, 9);
  Bytes innerBytes;
  TEncodingStream s(inner, innerBytes);
  EncodeImageData(s, outer.pixels.data(), outer.width, outer.height, false, 256, 8, ckLZW, nullptr);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size())), ReferenceEncode(outer, 8, false));
  EXPECT_EQ(innerBytes, ReferenceEncode(inner, 8, false));
}

TEST(LZWEncoder, FailedWriteRaises) {
  const Frame f = MakeFrame(200, 200, 8, 0, 2);
  for (int64_t room : {0, 1, 100, 300, 2000}) {
    TShortStream s(room);
    EXPECT_THROW(EncodeImageData(s, f.pixels.data(), f.width, f.height, false, 256, 8, ckLZW, nullptr), EWriteError)
        << room;
  }
  // The last, partly filled sub-block is written in the open too.
  const Frame small = MakeFrame(4, 4, 2, 0, 3);
  const Bytes full = Encode(small, 2, false);
  TShortStream s(1);
  EXPECT_THROW(EncodeImageData(s, small.pixels.data(), 4, 4, false, 4, 2, ckLZW, nullptr), EWriteError);
  EXPECT_LT(full.size(), 255u);
}

TEST(LZWEncoder, SubBlockStreamRefusesPlainTransfers) {
  TGIFStream plain;
  uint8_t b = 0;
  EXPECT_THROW(plain.Read(&b, 1), Exception);
  EXPECT_THROW(plain.Write(&b, 1), Exception);
  EXPECT_THROW(plain.Seek(0, TSeekOrigin::soBeginning), Exception);
  TMemoryStream target;
  {
    TGIFWriter w(target);
    EXPECT_THROW(w.Read(&b, 1), Exception);
    EXPECT_THROW(w.Seek(0, TSeekOrigin::soCurrent), Exception);
    const Bytes data(600, 'x');
    EXPECT_EQ(w.Write(data.data(), 600), 600);
  }
  // 255 + 255 + 90, and no zero-length block of its own.
  const Bytes out(reinterpret_cast<const char*>(target.Memory()), size_t(target.Size()));
  ASSERT_EQ(out.size(), 603u);
  EXPECT_EQ(uint8_t(out[0]), 255);
  EXPECT_EQ(uint8_t(out[256]), 255);
  EXPECT_EQ(uint8_t(out[512]), 90);
  TMemoryStream exact;
  {
    TGIFWriter w(exact);
    const Bytes data(255, 'y');
    w.Write(data.data(), 255);
  }
  EXPECT_EQ(exact.Size(), 256);
}

TEST(LZWEncoder, HashTableFindsWhatItStores) {
  // Every key shape a frame can produce, up to a full table between clears.
  THashTable t;
  std::mt19937 rng(4);
  std::map<uint32_t, int> stored;
  for (int code = 6; code < 4095; ++code) {
    uint32_t key;
    do key = (uint32_t(rng() % 4095) << 8) | (rng() % 4);
    while (stored.count(key));
    t.Store(key, code);
    stored[key] = code;
  }
  for (const auto& [key, code] : stored) ASSERT_EQ(t.FindCode(key), code);
  EXPECT_EQ(t.FindCode(0xFFFFE), -1);
  t.Reset();
  EXPECT_EQ(t.FindCode(stored.begin()->first), -1);
}

#ifdef OMBRIN_HAVE_GIFLIB

TEST(LZWEncoder, GiflibDecodesOurOutput) {
  struct Shape {
    int width, height;
  } shapes[] = {{1, 1}, {5, 3}, {64, 33}, {400, 300}};
  for (int bits = 1; bits <= 8; ++bits) {
    for (const Shape& s : shapes) {
      for (bool interlaced : {false, true}) {
        for (TCompressionKind kind : {ckLZW, ckRunLength}) {
          const Frame f = MakeFrame(s.width, s.height, bits, bits % 4, uint32_t(s.width + bits));
          const Bytes gif = MinimalGif(s.width, s.height, bits, interlaced, Encode(f, bits, interlaced, kind));
          std::vector<uint8_t> pixels;
          ASSERT_TRUE(GiflibDecode(gif, pixels)) << bits << " " << s.width;
          EXPECT_EQ(pixels, f.pixels) << bits << " bits " << s.width << "x" << s.height << " " << interlaced
                                      << " kind " << int(kind);
        }
      }
    }
  }
}

#endif

}  // namespace

// Pixels with a second value they may hold: each ends with one of its two values, the one that
// runs the encoder's string on where only that one does, and the encoding never grows.
TEST(LZWEncoder, ChoosesTheValueThatExtendsTheString) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels, other, expected;
  } cases[] = {
      // The 2 in a run of 0s may be a 0, which the table already extends the string with.
      {"GapInARun", {0, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      // Where neither value extends the string, the new one starts with the value the next
      // pixel extends...
      {"NextExtends", {0, 0, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      // ...or with the pixel's own when the next extends neither.
      {"NothingExtends", {0, 0, 0, 0, 0, 0, 2, 3}, {0, 0, 0, 0, 0, 0, 1, 3}, {0, 0, 0, 0, 0, 0, 2, 3}},
      // Where both values extend the string, the pixel keeps its own.
      {"BothExtend", {1, 2, 1, 2, 1, 2}, {1, 2, 1, 2, 3, 2}, {1, 2, 1, 2, 1, 2}},
      // A pixel without a choice keeps its value.
      {"NoChoice", {3, 1, 3, 1}, {3, 1, 3, 1}, {3, 1, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f{int(c.pixels.size()), 1, c.pixels};
    ChooseForLongerStrings(f.pixels.data(), c.other.data(), f.width, 1, false, 2);
    EXPECT_EQ(f.pixels, c.expected);
  }
  // Noise with every third pixel free to be a 0: the chosen pixels never encode longer.
  for (bool interlaced : {false, true}) {
    Frame f = MakeFrame(300, 200, 3, 0, 5);
    std::vector<uint8_t> other = f.pixels;
    for (size_t i = 0; i < other.size(); i += 3) other[i] = 0;
    const Frame before = f;
    ChooseForLongerStrings(f.pixels.data(), other.data(), f.width, f.height, interlaced, 3);
    for (size_t i = 0; i < f.pixels.size(); ++i)
      ASSERT_TRUE(f.pixels[i] == before.pixels[i] || f.pixels[i] == other[i]) << i;
    EXPECT_LE(Encode(f, 3, interlaced).size(), Encode(before, 3, interlaced).size());
  }
}

// The choice of ChooseForLongerStrings made pixel by pixel, with an ordered map for the table.
void ReferenceChoose(std::vector<uint8_t>& p, const std::vector<uint8_t>& o, int width, int height, bool interlaced,
                     int bits) {
  const int clear = 1 << std::max(bits, 2);
  std::map<uint32_t, int> table;
  int next = clear + 2;
  bool started = false;
  uint32_t prefix = 0;
  auto find = [&](uint32_t key) { return table.count(key) > 0; };
  auto row = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i) {
      if (!started) {
        prefix = p[i];
        started = true;
        continue;
      }
      if (!find(prefix << 8 | p[i]) && find(prefix << 8 | o[i])) p[i] = o[i];
      if (find(prefix << 8 | p[i])) {
        prefix = uint32_t(table[prefix << 8 | p[i]]);
        continue;
      }
      if (o[i] != p[i] && i + 1 < at + n) {
        auto extends = [&](uint32_t v) { return find(v << 8 | p[i + 1]) || find(v << 8 | o[i + 1]); };
        if (!extends(p[i]) && extends(o[i])) p[i] = o[i];
      }
      if (next >= 4095) {
        table.clear();
        next = clear + 2;
      } else {
        table[prefix << 8 | p[i]] = next++;
      }
      prefix = p[i];
    }
  };
  const size_t w = size_t(width);
  if (!interlaced) return row(0, w * size_t(height));
  for (int start : {0, 4, 2, 1})
    for (int y = start; y < height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) row(size_t(y) * w, w);
}

// Long runs of one value, every pixel of some runs free to hold another (hidden pixels over a
// screen): the runs are taken a string at a time, and the choices are still the pixel-by-pixel
// ones, through tables that fill and clear.
TEST(LZWEncoder, ChoicesInLongRunsAreThePixelByPixelOnes) {
  for (int bits : {2, 8}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, interlaced " << interlaced);
      const Frame f = MakeFrame(500, 300, bits, 4, uint32_t(bits + interlaced));
      std::mt19937 rng(7);
      std::vector<uint8_t> other = f.pixels;
      for (size_t i = 0; i < other.size();) {
        const size_t stretch = 1 + rng() % 3000;
        const bool free = rng() % 2 == 0;
        const uint8_t v = uint8_t(rng() % (1u << bits));
        for (size_t k = 0; k < stretch && i < other.size(); ++k, ++i)
          if (free) other[i] = rng() % 8 == 0 ? uint8_t(rng() % (1u << bits)) : v;
      }
      std::vector<uint8_t> expected = f.pixels, chosen = f.pixels;
      ReferenceChoose(expected, other, f.width, f.height, interlaced, bits);
      ChooseForLongerStrings(chosen.data(), other.data(), f.width, f.height, interlaced, bits);
      ASSERT_NE(expected, f.pixels);
      EXPECT_EQ(chosen, expected);
    }
  }
}

// A full table kept instead of cleared (for a window of pixels, or to the end) still decodes to
// the same pixels, here and in giflib; with the shortest codes the data written is the shortest
// of the ways and never longer than the plain codes.
TEST(LZWEncoder, KeptFullTableDecodesAlike) {
  for (int bits : {2, 5, 8}) {
    for (bool interlaced : {false, true}) {
      for (int kind : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, kind " << kind << ", interlaced " << interlaced);
        const Frame f = MakeFrame(400, 300, bits, kind, uint32_t(bits * 3 + kind));
        for (size_t window : {size_t{4096}, size_t{32768}, SIZE_MAX}) {
          TMemoryStream s;
          TLZWEncoder encoder;
          encoder.DeferClear = true;
          encoder.DeferWindow = window;
          encoder.Encode(s, uint8_t(bits), f.width, f.height, interlaced, f.pixels.data(), 1 << bits);
          const Bytes data(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
          const DecodeResult r = Decode(data + ";", f.width, f.height, interlaced);
          EXPECT_EQ(r.pixels, f.pixels) << window;
          EXPECT_TRUE(r.problems.empty()) << window;
#ifdef OMBRIN_HAVE_GIFLIB
          std::vector<uint8_t> pixels;
          ASSERT_TRUE(GiflibDecode(MinimalGif(f.width, f.height, bits, interlaced, data), pixels)) << window;
          EXPECT_EQ(pixels, f.pixels) << window;
#endif
        }
        const Bytes plain = Encode(f, bits, interlaced);
        const Bytes chosen = EncodeWith(f, bits, interlaced, lzwShortest);
        EXPECT_LE(chosen.size(), plain.size());
        const DecodeResult r = Decode(chosen + ";", f.width, f.height, interlaced);
        EXPECT_EQ(r.pixels, f.pixels);
      }
    }
  }
}

// With the shortest codes a frame whose pixels use only the low part of its table may start
// with a smaller code size; the pixels read back the same, here and in giflib.
TEST(LZWEncoder, ShortestCodesMayUseASmallerCodeSize) {
  const Frame f = MakeFrame(120, 80, 2, 3, 11);  // values 0 to 3 of an 8-bit table
  const Bytes plain = EncodeWith(f, 8, false, lzwPlain);
  const Bytes chosen = EncodeWith(f, 8, false, lzwShortest);
  EXPECT_EQ(plain[0], 8);
  EXPECT_EQ(chosen[0], 2);
  EXPECT_LT(chosen.size(), plain.size());
  const DecodeResult r = Decode(chosen + ";", f.width, f.height, false);
  EXPECT_EQ(r.pixels, f.pixels);
#ifdef OMBRIN_HAVE_GIFLIB
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(GiflibDecode(MinimalGif(f.width, f.height, 8, false, chosen), pixels));
  EXPECT_EQ(pixels, f.pixels);
#endif
}

// The strategy passed decides; without one the codes are plain.
TEST(LZWEncoder, TheOptionsPassedChooseTheCodes) {
  const Frame f = MakeFrame(300, 300, 8, 4, 5);  // fills the table, so the ways differ
  const Bytes plain = EncodeWith(f, 8, false, lzwPlain);
  const Bytes shortest = EncodeWith(f, 8, false, lzwShortest);
  ASSERT_NE(plain, shortest);
  EXPECT_EQ(Encode(f, 8, false), plain);
}
