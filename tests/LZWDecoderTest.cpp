#include "gif/LZWDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/CodecTestUtil.h"

using namespace codec_test;

namespace {

const std::string kUnderrun = "Decoder bit buffer under-run";
const std::string kPremature = "Premature end of data";
const std::string kCircular = "Circular decoder table entry";
const std::string kBadCodeSize = "Invalid LZW code size";

Bytes Codes(int codeSize, std::initializer_list<int> codes) {
  CodeStream cs(codeSize);
  for (int c : codes) cs.Put(c);
  return cs.Finish();
}

// A clear code, then count literals below it drawn from seed; answers the pixels they stand for.
std::vector<uint8_t> PutClearAndRandomLiterals(CodeStream& cs, int codeSize, int count, unsigned seed) {
  const int clear = 1 << codeSize;
  cs.Put(clear);
  std::vector<uint8_t> pixels;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const int v = int(rng() % unsigned(clear));
    cs.Put(v);
    pixels.push_back(uint8_t(v));
  }
  return pixels;
}

// The rows of a frame in the order the four interlace passes store them.
std::vector<int> InterlaceOrder(int height) {
  std::vector<int> rows;
  const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = starts[p]; y < height; y += steps[p]) rows.push_back(y);
  return rows;
}

struct VectorCase {
  const char* name;
  Bytes data;  // image data; a byte 0x3B follows it in the stream
  int width, height;
  uint8_t fill;
  std::vector<uint8_t> pixels;
  std::vector<std::string> problems;
  int64_t position;  // -1: just after data
  bool trailer = true;  // a byte 0x3B follows the data in the stream
};

std::vector<VectorCase> VectorCases() {
  std::vector<VectorCase> v;
  v.push_back({"OnePixel", FromHex("02 02 4C 01 00"), 1, 1, 0, {1}, {}, -1});
  // Codes 1 and end without the leading clear.
  v.push_back({"NoLeadingClear", ImageData(2, FromHex("29")), 1, 1, 0, {1}, {}, -1});
  v.push_back({"TwoClears", ImageData(2, Codes(2, {4, 4, 1, 5})), 1, 1, 0, {1}, {}, -1});
  // 6 is the code being defined: the previous string (1) and its first pixel.
  v.push_back({"CodeIsNextFree", ImageData(2, Codes(2, {4, 1, 6, 5})), 3, 1, 0, {1, 1, 1}, {}, -1});
  v.push_back({"CodeIsNextFreeTwice", ImageData(2, Codes(2, {4, 2, 6, 7, 5})), 6, 1, 0, {2, 2, 2, 2, 2, 2}, {}, -1});
  v.push_back({"StringCodes", ImageData(2, Codes(2, {4, 1, 2, 6, 8, 5})), 7, 1, 0, {1, 2, 1, 2, 1, 2, 1}, {}, -1});
  v.push_back({"EarlyEndKeepsFill", ImageData(2, Codes(2, {4, 1, 2, 5})), 2, 2, 3, {1, 2, 3, 3}, {}, -1});
  v.push_back({"EarlyEndSkipsRest", Bytes(1, 2) + SubBlocks(Codes(2, {4, 1, 5}) + Bytes(20, '\x55'), 4), 4, 1, 0,
               {1, 0, 0, 0}, {}, -1});
  // The terminator comes before the end code: the next code request reports the under-run.
  // The padding bits give a 0, the code cut by the terminator another; then the under-run.
  v.push_back({"TerminatorBeforeEnd", ImageData(2, Codes(2, {4, 1, 2})), 8, 1, 9, {1, 2, 0, 0, 9, 9, 9, 9}, {kUnderrun},
               -1});
  // A sub-block promises 10 bytes and the stream ends after 2: the codes that fit in them are decoded
  // (the last one needs more bits than the buffer holds beyond it, so it is not).
  v.push_back({"TruncatedSubBlock", FromHex("02 0A") + Codes(2, {4, 1, 2, 3, 0, 1, 5}).substr(0, 2), 6, 1, 9,
               {1, 2, 3, 9, 9, 9}, {kPremature}, -1, false});
  // Cut before the code size or the first sub-block: the fill stays, and the cut is reported.
  v.push_back({"NoData", Bytes(), 2, 1, 7, {7, 7}, {kPremature}, -1, false});
  v.push_back({"OnlyCodeSize", FromHex("02"), 2, 1, 7, {7, 7}, {kPremature}, -1, false});
  // Six pixels of data for a frame of four: the rest of the data is stepped over.
  v.push_back({"ExtraPixels", Bytes(1, 2) + SubBlocks(Codes(2, {4, 1, 2, 3, 0, 1, 2, 5}), 1), 2, 2, 0, {1, 2, 3, 0},
               {}, -1});
  v.push_back({"ExtraPixelsInOneString", ImageData(2, Codes(2, {4, 1, 6, 7, 5})), 2, 1, 0, {1, 1}, {}, -1});
  // Run-length data often ends with a clear code and the end code.
  v.push_back({"ClearThenEndAtFrameEnd", ImageData(2, Codes(2, {4, 3, 6, 4, 5})), 3, 1, 0, {3, 3, 3}, {}, -1});
  v.push_back({"ClearThenEndMidFrame", ImageData(2, Codes(2, {4, 3, 6, 4, 5, 1, 1})), 6, 1, 2, {3, 3, 3, 2, 2, 2},
               {}, -1});
  v.push_back({"CodeSize12Refused", ImageData(12, FromHex("00 01 02 03 04 05")), 2, 1, 9, {9, 9}, {kBadCodeSize},
               -1});
  v.push_back({"CodeSize255Refused", Bytes(1, '\xFF') + SubBlocks(Bytes(300, '\x7F'), 100), 1, 1, 0, {0},
               {kBadCodeSize}, -1});
  v.push_back({"CodeSize11", ImageData(11, Codes(11, {2048, 0x7FF, 0x101, 2049})), 2, 1, 0, {0xFF, 0x01}, {}, -1});
  v.push_back({"CodeSize1", ImageData(1, Codes(1, {2, 1, 0, 4, 3})), 4, 1, 0, {1, 0, 1, 0}, {}, -1});
  v.push_back({"CodeSize0", ImageData(0, Codes(0, {1, 0, 0, 3, 2})), 4, 1, 5, {0, 0, 0, 0}, {}, -1});
  return v;
}

class DecodeVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(DecodeVectors, PixelsProblemsAndPosition) {
  const VectorCase& c = GetParam();
  const DecodeResult r = Decode(c.trailer ? c.data + ";" : c.data, c.width, c.height, false, c.fill);
  EXPECT_FALSE(r.threw) << r.error;
  EXPECT_EQ(r.pixels, c.pixels);
  EXPECT_EQ(r.problems, c.problems);
  const int64_t expected = c.position == -1 ? int64_t(c.data.size()) : c.position;
  EXPECT_EQ(r.position, expected);
}

INSTANTIATE_TEST_SUITE_P(LZWDecoder, DecodeVectors, ::testing::ValuesIn(VectorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LZWDecoder, CircularTableEntries) {
  struct Case {
    const char* name;
    int codeSize;
    std::vector<int> codes;
  } cases[] = {
      // 7 is defined with itself as prefix (the code before it was 7, beyond the next free code).
      {"OwnPrefix", 2, {4, 0, 7, 7, 7, 5}},
      // 11 and 13 end up as each other's prefix.
      {"TwoEntryLoop", 3, {8, 0, 13, 0, 11, 0, 11, 9}},
  };
  for (const auto& c : cases) {
    CodeStream cs(c.codeSize);
    for (int code : c.codes) cs.Put(code);
    const DecodeResult r = Decode(ImageData(c.codeSize, cs.Finish()), 100, 1, false, 3);
    EXPECT_TRUE(r.threw) << c.name;
    EXPECT_EQ(r.error, kCircular) << c.name;
    // No pixel is left as the buffer held it: a decoding that fails leaves the fill.
    EXPECT_EQ(r.pixels, std::vector<uint8_t>(100, 3)) << c.name;
  }
}

TEST(LZWDecoder, InterlacedRowOrders) {
  // Each row holds its stream position plus the column, so a display row shows which stream row
  // it got, and in which order its pixels came.
  for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 100}) {
    for (int width : {1, 3, 13, 300}) {
      CodeStream cs(8);
      cs.Put(256);
      std::vector<uint8_t> expected(size_t(width) * height);
      const std::vector<int> order = InterlaceOrder(height);
      for (int k = 0; k < height; ++k) {
        for (int x = 0; x < width; ++x) {
          cs.Put((k + x) % 256);
          if (cs.NextCode() >= 4000) cs.Put(256);
          expected[size_t(order[k]) * width + x] = uint8_t(k + x);
        }
      }
      cs.Put(257);
      const DecodeResult r = Decode(ImageData(8, cs.Finish()), width, height, true);
      EXPECT_EQ(r.pixels, expected) << width << "x" << height;
      EXPECT_TRUE(r.problems.empty());
    }
  }
  const std::vector<int> five = InterlaceOrder(5);
  EXPECT_EQ(five, (std::vector<int>{0, 4, 2, 1, 3}));
}

TEST(LZWDecoder, InterlacedEarlyEndKeepsFillInDisplayRows) {
  // 2 of 5 rows decoded: they are display rows 0 and 4; the others keep the fill.
  const Bytes data = ImageData(2, Codes(2, {4, 1, 1, 2, 2, 5}));
  const DecodeResult r = Decode(data, 2, 5, true, 3);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{1, 1, 3, 3, 3, 3, 3, 3, 2, 2}));
}

TEST(LZWDecoder, FullTableKeepsTwelveBitCodes) {
  // Literals only, well past the 4096th entry and without a clear code: the width stays at 12.
  CodeStream cs(8);
  std::vector<uint8_t> expected = PutClearAndRandomLiterals(cs, 8, 6000, 7);
  EXPECT_EQ(cs.Width(), 12);
  // A string code at the top of the table: the strings of entries 4094 and 4095 are pairs of literals.
  cs.Put(4095);
  expected.push_back(expected[4095 - 258]);
  expected.push_back(expected[4095 - 258 + 1]);
  cs.Put(257);
  const DecodeResult r = Decode(ImageData(8, cs.Finish()), int(expected.size()), 1);
  EXPECT_EQ(r.pixels, expected);
  EXPECT_TRUE(r.problems.empty());
}

TEST(LZWDecoder, SubBlockBoundariesInsideCodes) {
  // The same codes cut into sub-blocks of every size from 1 to 255 decode alike.
  CodeStream cs(5);
  const std::vector<uint8_t> expected = PutClearAndRandomLiterals(cs, 5, 700, 3);
  cs.Put(33);
  const Bytes codes = cs.Finish();
  for (size_t block : {1, 2, 3, 7, 100, 254, 255}) {
    const Bytes data = ImageData(5, codes, block);
    const DecodeResult r = Decode(data + ",", 700, 1);
    EXPECT_EQ(r.pixels, expected) << block;
    EXPECT_EQ(r.position, int64_t(data.size())) << block;
  }
}

// The decoding algorithm stated plainly, one value at a time, for comparison with the fast decoder on
// arbitrary data.
struct Reference {
  TStream& s;
  std::vector<std::string>& problems;
  int S, clear, end, width, limit, next, first = 0, old = 0;
  int bitPos = 0, bitsAvail = 0, bufLen = 2;
  bool firstCall = true, done = false, zeroBlock = false, endHandled = false;
  uint8_t buf[266] = {};
  int prefix[4096] = {}, suffix[4096] = {};
  std::vector<int> stack;

  Reference(TStream& st, std::vector<std::string>& p, int codeSize)
      : s(st), problems(p), S(codeSize), clear(1 << codeSize), end(clear + 1), width(S + 1), limit(2 * clear),
        next(clear + 2) {}

  int ReadCode() {
    if (firstCall) {
      firstCall = false;
      return clear;
    }
    bool full = true;
    while (full && bitPos + width >= bitsAvail) {
      full = false;
      if (done) {
        if (bitPos >= bitsAvail) problems.push_back(kUnderrun);
        return -1;
      }
      buf[0] = buf[bufLen - 2];
      buf[1] = buf[bufLen - 1];
      uint8_t n8;
      if (cut) return -1;
      if (s.Read(&n8, 1) != 1) {
        Cut();
        return -1;
      }
      int n = n8;
      if (n == 0) {
        done = zeroBlock = true;
      } else {
        const int64_t left = s.Size() - s.Position();
        if (left < n) {
          Cut();
          n = int(std::max<int64_t>(left, 0));
        } else {
          full = true;
        }
        if (n > 0) s.ReadBuffer(buf + 2, n);
      }
      bitPos = bitPos - bitsAvail + 16;
      bufLen = n + 2;
      bitsAvail = 8 * (n + 2);
    }
    int code = 0;
    for (int b = bitPos / 8; b <= (bitPos + width) / 8; ++b) code |= buf[b] << (8 * (b - bitPos / 8));
    code = (code >> (bitPos % 8)) & ((1 << width) - 1);
    bitPos += width;
    return code;
  }
  // The stream ended inside the data: one report.
  bool cut = false;
  void Cut() {
    if (!cut) problems.push_back(kPremature);
    cut = true;
  }
  // Sub-blocks through their terminator, never past the end of the stream.
  void Skip() {
    if (cut) return;
    for (;;) {
      uint8_t n;
      if (s.Read(&n, 1) != 1) return Cut();
      if (n == 0) return;
      if (s.Size() - s.Position() < n) {
        s.Seek(0, TSeekOrigin::soEnd);
        return Cut();
      }
      s.Seek(n, TSeekOrigin::soCurrent);
    }
  }
  int End() {
    endHandled = true;
    if (!zeroBlock) Skip();
    return -2;
  }
  int Next() {
    int code = ReadCode();
    if (code < 0) return code;
    if (code == clear) {
      for (int i = 0; i < 4096; ++i) prefix[i] = 0, suffix[i] = i < clear ? i : 0;
      width = S + 1, limit = 2 * clear, next = clear + 2;
      stack.clear();
      do code = ReadCode();
      while (code == clear);
      first = old = code;
      return code == end ? End() : code;
    }
    if (code == end) return End();
    const int incoming = code;
    if (code >= next) stack.push_back(first), code = old;
    int steps = 0;
    while (code >= clear) {
      stack.push_back(suffix[code]);
      if (prefix[code] == code || ++steps > 4096) throw GIFException(kCircular);
      code = prefix[code];
    }
    first = suffix[code];
    stack.push_back(first);
    if (next <= 4095) {
      prefix[next] = old, suffix[next] = first, ++next;
      if (next >= limit && limit <= 4095) limit *= 2, ++width;
    }
    old = incoming;
    const int v = stack.back();
    stack.pop_back();
    return v;
  }
  int Value() {
    if (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      return v;
    }
    return Next();
  }
};

DecodeResult DecodeReference(const Bytes& data, int width, int height, bool interlaced, uint8_t fill) {
  TMemoryStream stream;
  if (!data.empty()) stream.WriteBuffer(data.data(), int64_t(data.size()));
  stream.SetPosition(0);
  DecodeResult r;
  const size_t total = size_t(width) * height;
  std::vector<uint8_t> streamOrder(total, fill);
  uint8_t S;
  if (stream.Read(&S, 1) != 1) {
    r.problems.push_back(kPremature);
  } else {
    if (S > 11) {
      r.problems.push_back(kBadCodeSize);
      Reference(stream, r.problems, 0).Skip();
    } else {
      Reference d(stream, r.problems, S);
      try {
        size_t i = 0;
        for (; i < total; ++i) {
          const int v = d.Value();
          if (v < 0) break;
          streamOrder[i] = uint8_t(v);
        }
        if (i == total) d.Value();
        if (!d.done && !d.endHandled) d.Skip();
      } catch (const GIFException& e) {
        r.threw = true;
        r.error = e.Message;
      }
    }
  }
  r.pixels = streamOrder;
  if (interlaced) {
    const std::vector<int> order = InterlaceOrder(height);
    for (int k = 0; k < height; ++k)
      std::copy_n(streamOrder.begin() + size_t(k) * width, width, r.pixels.begin() + size_t(order[k]) * width);
  }
  r.position = stream.Position();
  return r;
}

void ExpectSameAsReference(const Bytes& data, int width, int height, bool interlaced, uint8_t fill,
                           const std::string& what) {
  const DecodeResult fast = Decode(data, width, height, interlaced, fill);
  const DecodeResult ref = DecodeReference(data, width, height, interlaced, fill);
  ASSERT_EQ(fast.threw, ref.threw) << what;
  if (!fast.threw) {
    EXPECT_EQ(fast.pixels, ref.pixels) << what;
  }
  EXPECT_EQ(fast.error, ref.error) << what;
  EXPECT_EQ(fast.problems, ref.problems) << what;
  EXPECT_EQ(fast.position, ref.position) << what;
}

TEST(LZWDecoder, MatchesPlainAlgorithmOnArbitraryData) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    const int codeSize = int(rng() % 10);
    // Every fourth frame large enough that the fast loop's unchecked copies (before the last 4 KB)
    // meet the data's surprises too.
    const bool large = round % 4 == 3;
    const int width = large ? 100 + int(rng() % 200) : 1 + int(rng() % 40);
    const int height = large ? 20 + int(rng() % 30) : 1 + int(rng() % 12);
    Bytes data(1, char(codeSize));
    const int kind = round % 3;
    if (kind == 0) {
      // Random bytes in random sub-blocks, sometimes cut short.
      int blocks = 1 + int(rng() % 4);
      while (blocks--) {
        const int n = 1 + int(rng() % 60);
        data.push_back(char(n));
        for (int i = 0; i < n; ++i) data.push_back(char(rng()));
      }
      if (rng() % 2) data.push_back('\0');
      if (rng() % 4 == 0) data.resize(data.size() - rng() % 5);
    } else {
      // Mostly plausible codes with the right widths, mixed with out-of-range codes, clears and ends.
      CodeStream cs(codeSize);
      cs.Put(cs.Clear());
      const int n = int(rng() % (large ? 6000 : 400));
      for (int i = 0; i < n; ++i) {
        // Per ten thousand: literals, string codes, codes beyond the next free one, clear codes;
        // the rest end codes. A large frame's surprises are rarer, so that its data reaches past
        // the first 4 KB.
        static constexpr unsigned kSmall[4] = {6000, 9000, 9400, 9800}, kLarge[4] = {6000, 9985, 9993, 9998};
        const unsigned* odds = large ? kLarge : kSmall;
        const unsigned pick = unsigned(rng() % 10000);
        int code;
        if (pick < odds[0]) code = int(rng() % (1u << codeSize));
        else if (pick < odds[1]) code = cs.Clear() + 2 + int(rng() % std::max(1, cs.NextCode() - cs.Clear() - 1));
        else if (pick < odds[2]) code = cs.NextCode() + int(rng() % 4);
        else if (pick < odds[3]) code = cs.Clear();
        else code = cs.End();
        cs.Put(std::min(code, (1 << cs.Width()) - 1));
      }
      if (kind == 1) cs.Put(cs.End());
      data += SubBlocks(cs.Finish(), 1 + rng() % 255, rng() % 8 != 0);
    }
    data += "!\x01\x02\x00";
    ExpectSameAsReference(data, width, height, rng() % 3 == 0, uint8_t(rng()), "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

#ifdef OMBRIN_HAVE_GIFLIB

// Frames giflib encodes, decoded by ours: 1- to 8-bit, interlaced or not, long enough to clear the table.
TEST(LZWDecoder, DecodesWhatGiflibEncodes) {
  std::mt19937 rng(99);
  struct Shape {
    int width, height;
  } shapes[] = {{1, 1}, {7, 3}, {64, 64}, {300, 300}, {1000, 17}};
  for (int bits = 1; bits <= 8; ++bits) {
    for (const Shape& s : shapes) {
      for (bool interlaced : {false, true}) {
        std::vector<uint8_t> pixels(size_t(s.width) * s.height);
        // Runs and noise, so both long strings and table overflow occur.
        for (size_t i = 0; i < pixels.size(); ++i)
          pixels[i] = uint8_t((rng() % 4 == 0 ? rng() : (i / 7) * 3 + (i / size_t(s.width))) % (1u << bits));
        const Bytes file = GiflibEncode(pixels, s.width, s.height, bits, interlaced);
        const auto frames = WalkFrames(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        ASSERT_EQ(frames.size(), 1u);
        const Bytes data = file.substr(frames[0].dataStart);
        const DecodeResult r = Decode(data, s.width, s.height, interlaced);
        EXPECT_EQ(r.pixels, pixels) << bits << " bits " << s.width << "x" << s.height << " " << interlaced;
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(r.position, int64_t(frames[0].dataEnd - frames[0].dataStart));
      }
    }
  }
}

#endif

TEST(LZWDecoder, CorpusFramesDecodeLikeGiflib) {
#if !defined(OMBRIN_HAVE_GIFLIB)
  GTEST_SKIP() << "giflib not available";
#else
  const std::string root = CorpusRoot() + "/gif";
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    if (it->is_regular_file() && it->path().extension() == ".gif" && p.find("/malformed/") == std::string::npos &&
        !corpus::LeftToOtherBuilds(it->file_size()))
      files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "corpus not available";
  int compared = 0;
  for (const std::string& path : files) {
    std::vector<uint8_t> file;
    {
      TMemoryStream m;
      m.LoadFromFile(path);
      file.assign(m.Memory(), m.Memory() + m.Size());
    }
    std::vector<std::vector<uint8_t>> ref;
    if (!GiflibDecodeFrames(file.data(), file.size(), ref)) continue;
    const auto frames = WalkFrames(file.data(), file.size());
    if (frames.size() != ref.size()) continue;
    for (size_t k = 0; k < frames.size(); ++k) {
      const FrameSpan& f = frames[k];
      const Bytes data(reinterpret_cast<const char*>(file.data()) + f.dataStart, f.dataEnd - f.dataStart);
      const DecodeResult r = Decode(data, f.width, f.height, f.interlaced);
      if (!r.problems.empty() || r.threw) continue;  // damaged frames: each decoder has its own recovery
      EXPECT_EQ(r.pixels, ref[k]) << path << " frame " << k;
      EXPECT_EQ(r.position, int64_t(data.size())) << path << " frame " << k;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
#endif
}

}  // namespace

namespace {

// Frames of the corpus's malformed files (as far as a block walk reaches) decode exactly as the plain
// decoder decodes them: the same pixels, problems, exceptions and stream positions.
TEST(LZWDecoder, MalformedCorpusFramesMatchPlainAlgorithm) {
  const std::string root = CorpusRoot() + "/gif/malformed";
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && !corpus::LeftToOtherBuilds(it->file_size())) files.push_back(it->path().string());
  if (files.empty()) GTEST_SKIP() << "corpus not available";
  std::sort(files.begin(), files.end());
  int frames = 0, truncated = 0;
  for (const std::string& path : files) {
    TMemoryStream m;
    m.LoadFromFile(path);
    const uint8_t* p = m.Memory();
    const size_t size = size_t(m.Size());
    // The walker stops where the blocks break; a frame whose data is cut off runs to the file's end.
    std::vector<FrameSpan> spans = WalkFrames(p, size);
    for (const FrameSpan& f : spans) {
      if (size_t(f.width) * f.height > (size_t(1) << 24)) continue;
      const Bytes data(reinterpret_cast<const char*>(p) + f.dataStart, size - f.dataStart);
      ExpectSameAsReference(data, f.width, f.height, f.interlaced, 0, path);
      ++frames;
      truncated += f.truncated;
    }
  }
  EXPECT_GT(frames, 0);
  EXPECT_GT(truncated, 0);
}

}  // namespace
