// Small GIF-writing helpers for tests: streams built from frames given as arrays, with image data
// in a plain literal-only LZW form (a clear code before the width would grow) that is independent
// of the encoder under test.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "gif/GIFTypes.h"
#include "gif/PixelBudget.h"
#include "runtime/Classes.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

struct Frame {
  uint16_t Left = 0, Top = 0, Width = 1, Height = 1;
  Bytes Pixels;       // Width x Height indexes, display order
  Bytes LocalTable;   // RGB triples, a power of two of them (2..256), or empty
  bool Interlaced = false;
  Bytes Extensions;   // raw extension blocks written ahead of the descriptor
  int CodeSize = 0;   // 0: from the deepest table, at least 2
};

struct Gif {
  std::string Version = "89a";
  uint16_t Width = 1, Height = 1;
  Bytes GlobalTable;  // RGB triples, a power of two of them, or empty
  uint8_t Background = 0, Aspect = 0;
  uint8_t ExtraPacked = 0;  // or-ed into the screen packed byte (sort flag, resolution)
  std::vector<Frame> Frames;
  Bytes Tail;  // raw bytes before the trailer
  bool Trailer = true;
};

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline int SizeCode(size_t entries) {
  int code = 0;
  while ((size_t{2} << code) < entries) ++code;
  return code;
}

// The bytes cut into sub-blocks of at most 255, then the empty block that ends them.
inline void AppendSubBlocks(Bytes& out, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i += 255) {
    const size_t n = std::min<size_t>(255, size - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data + i, data + i + n);
  }
  out.push_back(0);
}

// Rows in the order the stream carries them.
inline std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
  return rows;
}

// Code-size byte, sub-blocks and terminator for the pixels, literals only.
inline Bytes PlainImageData(const Bytes& pixels, int width, int height, bool interlaced, int codeSize) {
  Bytes codes;  // packed bit string
  uint32_t bucket = 0;
  int bits = 0;
  const int clear = 1 << codeSize, width0 = codeSize + 1;
  auto put = [&](int code) {
    bucket |= static_cast<uint32_t>(code) << bits;
    bits += width0;
    while (bits >= 8) {
      codes.push_back(static_cast<uint8_t>(bucket));
      bucket >>= 8;
      bits -= 8;
    }
  };
  int sinceClear = clear;  // forces a leading clear
  for (int y : RowOrder(height, interlaced))
    for (int x = 0; x < width; ++x) {
      if (sinceClear >= clear - 2) {
        put(clear);
        sinceClear = 0;
      }
      put(pixels[static_cast<size_t>(y) * width + x]);
      ++sinceClear;
    }
  put(clear + 1);
  if (bits > 0) codes.push_back(static_cast<uint8_t>(bucket));
  Bytes out{static_cast<uint8_t>(codeSize)};
  AppendSubBlocks(out, codes.data(), codes.size());
  return out;
}

inline Bytes Build(const Gif& g) {
  const std::string signature = "GIF" + g.Version;
  Bytes b(signature.begin(), signature.end());
  Put16(b, g.Width);
  Put16(b, g.Height);
  uint8_t packed = g.ExtraPacked;
  if (!g.GlobalTable.empty()) packed |= static_cast<uint8_t>(0x80 | SizeCode(g.GlobalTable.size() / 3));
  b.push_back(packed);
  b.push_back(g.Background);
  b.push_back(g.Aspect);
  b.insert(b.end(), g.GlobalTable.begin(), g.GlobalTable.end());
  int deepest = g.GlobalTable.empty() ? 0 : SizeCode(g.GlobalTable.size() / 3) + 1;
  for (const Frame& f : g.Frames)
    if (!f.LocalTable.empty()) deepest = std::max(deepest, SizeCode(f.LocalTable.size() / 3) + 1);
  for (const Frame& f : g.Frames) {
    b.insert(b.end(), f.Extensions.begin(), f.Extensions.end());
    b.push_back(0x2C);
    Put16(b, f.Left);
    Put16(b, f.Top);
    Put16(b, f.Width);
    Put16(b, f.Height);
    uint8_t fp = f.Interlaced ? 0x40 : 0;
    if (!f.LocalTable.empty()) fp |= static_cast<uint8_t>(0x80 | SizeCode(f.LocalTable.size() / 3));
    b.push_back(fp);
    b.insert(b.end(), f.LocalTable.begin(), f.LocalTable.end());
    int cs = f.CodeSize;
    if (cs == 0) cs = std::max(2, f.LocalTable.empty() ? deepest : SizeCode(f.LocalTable.size() / 3) + 1);
    const Bytes data = PlainImageData(f.Pixels, f.Width, f.Height, f.Interlaced, cs);
    b.insert(b.end(), data.begin(), data.end());
  }
  b.insert(b.end(), g.Tail.begin(), g.Tail.end());
  if (g.Trailer) b.push_back(0x3B);
  return b;
}

// A table of n colours (n a power of two): entry i is (i, 255 - i, i * 7).
inline Bytes Table(int n) {
  Bytes t;
  for (int i = 0; i < n; ++i) {
    t.push_back(static_cast<uint8_t>(i));
    t.push_back(static_cast<uint8_t>(255 - i));
    t.push_back(static_cast<uint8_t>(i * 7));
  }
  return t;
}

// A width x height screen with a global table (RGB triples, or none), without frames.
inline Gif Screen(uint16_t width, uint16_t height, Bytes globalTable) {
  Gif g;
  g.Width = width;
  g.Height = height;
  g.GlobalTable = std::move(globalTable);
  return g;
}

// A width x height frame at (left, top) holding pixels.
inline Frame FrameOf(uint16_t left, uint16_t top, uint16_t width, uint16_t height, Bytes pixels) {
  Frame f;
  f.Left = left;
  f.Top = top;
  f.Width = width;
  f.Height = height;
  f.Pixels = std::move(pixels);
  return f;
}

// A width x height screen with a global table of two colours and `frames` frames covering it,
// every pixel of them `index`.
inline Gif FlatGif(uint16_t width, uint16_t height, size_t frames = 1, uint8_t index = 0) {
  Gif g = Screen(width, height, Table(2));
  g.Frames.assign(frames, FrameOf(0, 0, width, height, Bytes(size_t(width) * height, index)));
  return g;
}

// Sets the unit's default pixel budget while it lives, and restores it whatever the test did.
struct DefaultBudget {
  explicit DefaultBudget(uint64_t bytes) : saved(DefaultPixelBudget) { DefaultPixelBudget = bytes; }
  ~DefaultBudget() { DefaultPixelBudget = saved; }
  DefaultBudget(const DefaultBudget&) = delete;
  DefaultBudget& operator=(const DefaultBudget&) = delete;
  uint64_t saved;
};

inline Bytes GraphicControl(uint8_t packed, uint16_t delay, uint8_t transparent) {
  Bytes b{0x21, 0xF9, 0x04, packed};
  Put16(b, delay);
  b.push_back(transparent);
  b.push_back(0);
  return b;
}

inline Bytes Comment(const std::string& text) {
  Bytes b{0x21, 0xFE};
  AppendSubBlocks(b, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return b;
}

inline Bytes NetscapeLoop(uint16_t count) {
  Bytes b{0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01};
  Put16(b, count);
  b.push_back(0);
  return b;
}

// A problem handler that keeps each message, in order.
inline TProblemEvent ProblemsInto(std::vector<std::string>& messages) {
  return [&messages](TObject*, TProblemSeverity, const std::string& m) { messages.push_back(m); };
}

inline void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

inline TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

inline Bytes BytesOf(TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Deterministic pseudo-random bytes below limit.
inline Bytes Noise(size_t n, int limit, uint32_t seed = 1) {
  Bytes out(n);
  for (auto& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>((seed >> 24) % static_cast<uint32_t>(limit));
  }
  return out;
}

// A parameterized case's name from its description: what is not a letter or a digit becomes '_'.
inline std::string CaseName(std::string what) {
  for (char& ch : what)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return what;
}

}  // namespace giftest
