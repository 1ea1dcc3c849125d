// Small helpers for the codec tests and benchmarks: building image data from codes, wrapping it
// in a minimal GIF, walking the blocks of a GIF, and giflib as an independent reference.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/CorpusUtil.h"
#include "gif/GIFTypes.h"
#include "gif/LZWDecoder.h"
#include "runtime/Classes.h"

#ifdef OMBRIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace codec_test {

using Bytes = std::string;

inline std::string CorpusRoot() { return corpus::Root(); }

// Packs codes least significant bit first, following the code width a decoder keeps: S + 1 bits
// after a clear code, one entry defined per code but the first after a clear, one bit more when the
// next free code reaches 2^width (up to 12 bits).
class CodeStream {
 public:
  explicit CodeStream(int codeSize) : codeSize_(codeSize), clear_(1 << codeSize) { Restart(); }

  int Clear() const { return clear_; }
  int End() const { return clear_ + 1; }
  int Width() const { return width_; }
  int NextCode() const { return next_; }

  CodeStream& Put(int code) { return PutWidth(code, width_); }
  // Puts a code with a width of the caller's choosing, then follows the usual table growth.
  CodeStream& PutWidth(int code, int width) {
    acc_ |= uint64_t(uint32_t(code) & ((1u << width) - 1)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(char(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
    if (code == clear_) {
      Restart();
    } else if (code != End()) {
      if (afterClear_) {
        afterClear_ = false;
      } else if (next_ < 4096) {
        ++next_;
        if (next_ >= (1 << width_) && width_ < 12) ++width_;
      }
    }
    return *this;
  }
  // The code bytes, the last one padded with zero bits.
  Bytes Finish() const {
    Bytes b = out_;
    if (bits_ > 0) b.push_back(char(acc_ & 0xFF));
    return b;
  }

 private:
  void Restart() {
    width_ = codeSize_ + 1;
    next_ = clear_ + 2;
    afterClear_ = true;
  }
  int codeSize_, clear_;
  int width_ = 0, next_ = 0;
  bool afterClear_ = true;
  uint64_t acc_ = 0;
  int bits_ = 0;
  Bytes out_;
};

// Cuts code bytes into length-prefixed sub-blocks, with a terminator unless told otherwise.
inline Bytes SubBlocks(const Bytes& data, size_t blockSize = 255, bool terminator = true) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    const size_t n = std::min(blockSize, data.size() - i);
    out.push_back(char(n));
    out.append(data, i, n);
  }
  if (terminator) out.push_back('\0');
  return out;
}

inline Bytes ImageData(int codeSize, const Bytes& codeBytes, size_t blockSize = 255) {
  // Appended rather than written as a sum: g++ 12 at -O3 sees a false overlap in the
  // inlined insert of "Bytes(1, c) + ..." and warns (-Wrestrict).
  Bytes out(1, char(codeSize));
  out += SubBlocks(codeBytes, blockSize);
  return out;
}

inline Bytes Hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  Bytes s;
  for (unsigned char c : b) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

inline Bytes FromHex(const char* text) {
  Bytes out;
  int nibbles = 0, value = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    value = value * 16 + v;
    if (++nibbles == 2) {
      out.push_back(char(value));
      nibbles = value = 0;
    }
  }
  return out;
}

// The data bytes of the sub-blocks after the code-size byte, and whether the blocks were well formed:
// every block but the last 255 bytes long (when fullBlocks), a terminator as the only zero length.
struct Blocks {
  int codeSize = -1;
  Bytes data;
  std::vector<size_t> lengths;
  bool terminated = false;
  size_t consumed = 0;
};

inline Blocks ParseBlocks(const Bytes& imageData) {
  Blocks b;
  if (imageData.empty()) return b;
  b.codeSize = uint8_t(imageData[0]);
  size_t i = 1;
  while (i < imageData.size()) {
    const size_t n = uint8_t(imageData[i++]);
    if (n == 0) {
      b.terminated = true;
      break;
    }
    b.lengths.push_back(n);
    b.data.append(imageData, i, n);
    i += n;
  }
  b.consumed = i;
  return b;
}

// The codes of image data, read with the widths a decoder keeps (as CodeStream writes them), up to
// and including the end code.
inline std::vector<int> ReadCodes(const Bytes& imageData) {
  const Blocks b = ParseBlocks(imageData);
  std::vector<int> codes;
  const int clear = 1 << b.codeSize;
  int width = b.codeSize + 1, next = clear + 2;
  bool afterClear = true;
  size_t bit = 0;
  while (bit + size_t(width) <= b.data.size() * 8) {
    int code = 0;
    for (int k = 0; k < width; ++k, ++bit)
      code |= ((uint8_t(b.data[bit / 8]) >> (bit % 8)) & 1) << k;
    codes.push_back(code);
    if (code == clear + 1) break;
    if (code == clear) {
      width = b.codeSize + 1, next = clear + 2, afterClear = true;
    } else if (afterClear) {
      afterClear = false;
    } else if (next < 4096) {
      ++next;
      if (next >= (1 << width) && width < 12) ++width;
    }
  }
  return codes;
}

struct DecodeResult {
  std::vector<uint8_t> pixels;
  std::vector<std::string> problems;
  int64_t position = 0;
  bool threw = false;
  std::string error;
};

inline DecodeResult Decode(const Bytes& data, int width, int height, bool interlaced = false, uint8_t fill = 0) {
  TMemoryStream stream;
  if (!data.empty()) stream.WriteBuffer(data.data(), int64_t(data.size()));
  stream.SetPosition(0);
  DecodeResult r;
  r.pixels.assign(size_t(width) * size_t(height), 0xEE);
  try {
    DecodeImageData(stream, r.pixels.data(), width, height, interlaced, fill,
                    [&](const std::string& m) { r.problems.push_back(m); });
  } catch (const GIFException& e) {
    r.threw = true;
    r.error = e.Message;
  }
  r.position = stream.Position();
  return r;
}

// A GIF89a of one frame with a global table of 2^bits grey entries around the given image data.
inline Bytes MinimalGif(int width, int height, int bits, bool interlaced, const Bytes& imageData) {
  if (bits < 1) bits = 1;
  Bytes g = "GIF89a";
  auto u16 = [&](int v) {
    g.push_back(char(v & 0xFF));
    g.push_back(char((v >> 8) & 0xFF));
  };
  u16(width);
  u16(height);
  g.push_back(char(0x80 | ((bits - 1) << 4) | (bits - 1)));
  g.push_back('\0');
  g.push_back('\0');
  for (int i = 0; i < (1 << bits); ++i) {
    const char v = char(i * 255 / ((1 << bits) - 1));
    g.append(3, v);
  }
  g.push_back(',');
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  g.push_back(char(interlaced ? 0x40 : 0));
  g += imageData;
  g.push_back(';');
  return g;
}

// One frame as the block walker finds it: geometry and where its image data lies in the file.
struct FrameSpan {
  int width = 0, height = 0;
  bool interlaced = false;
  int tableBits = 0;     // depth of the local table, else of the global one; 0 without either
  size_t dataStart = 0;  // the code-size byte
  size_t dataEnd = 0;    // just after the terminator, or the end of the file
  bool truncated = false;  // the file ends inside the image data
};

// Walks header, tables, extensions and descriptors; stops quietly at anything it does not know.
inline std::vector<FrameSpan> WalkFrames(const uint8_t* p, size_t size) {
  std::vector<FrameSpan> frames;
  if (size < 13 || std::memcmp(p, "GIF", 3) != 0) return frames;
  size_t i = 13;
  const int globalBits = (p[10] & 0x80) ? (p[10] & 7) + 1 : 0;
  if (p[10] & 0x80) i += 3u * (2u << (p[10] & 7));
  auto skipBlocks = [&](size_t& at) -> bool {
    while (at < size) {
      const size_t n = p[at++];
      if (n == 0) return true;
      at += n;
    }
    return false;
  };
  while (i < size) {
    const uint8_t b = p[i];
    if (b == 0x21) {
      i += 2;
      if (!skipBlocks(i)) break;
    } else if (b == 0x2C) {
      if (i + 10 > size) break;
      FrameSpan f;
      f.width = p[i + 5] | p[i + 6] << 8;
      f.height = p[i + 7] | p[i + 8] << 8;
      const uint8_t packed = p[i + 9];
      f.interlaced = packed & 0x40;
      f.tableBits = (packed & 0x80) ? (packed & 7) + 1 : globalBits;
      i += 10;
      if (packed & 0x80) i += 3u * (2u << (packed & 7));
      f.dataStart = i;
      i += 1;
      if (i > size) break;
      const bool whole = skipBlocks(i);
      f.dataEnd = std::min(i, size);
      f.truncated = !whole;
      frames.push_back(f);
      if (!whole) break;
    } else {
      break;
    }
  }
  return frames;
}

#ifdef OMBRIN_HAVE_GIFLIB

struct MemReader {
  const uint8_t* data;
  size_t size, pos;
};

inline int GiflibRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  const size_t k = std::min(size_t(n), r->size - r->pos);
  std::memcpy(buf, r->data + r->pos, k);
  r->pos += k;
  return int(k);
}

inline int GiflibWrite(GifFileType* gif, const GifByteType* buf, int n) {
  static_cast<Bytes*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), size_t(n));
  return n;
}

// Every frame's index bytes in display order, as giflib reads them; false when giflib refuses the file.
inline bool GiflibDecodeFrames(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>& frames) {
  MemReader r{data, size, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, GiflibRead, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    for (int k = 0; k < gif->ImageCount; ++k) {
      const SavedImage& si = gif->SavedImages[k];
      const size_t n = size_t(si.ImageDesc.Width) * size_t(si.ImageDesc.Height);
      frames.emplace_back(si.RasterBits, si.RasterBits + n);
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

inline bool GiflibDecode(const Bytes& gifFile, std::vector<uint8_t>& pixels) {
  std::vector<std::vector<uint8_t>> frames;
  if (!GiflibDecodeFrames(reinterpret_cast<const uint8_t*>(gifFile.data()), gifFile.size(), frames) ||
      frames.empty())
    return false;
  pixels = frames[0];
  return true;
}

// A one-frame GIF written by giflib from display-order pixels.
inline Bytes GiflibEncode(const std::vector<uint8_t>& pixels, int width, int height, int bits, bool interlaced) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GiflibWrite, &err);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  const int colors = 1 << std::max(bits, 1);
  ColorMapObject* map = GifMakeMapObject(colors, nullptr);
  bool ok = EGifPutScreenDesc(gif, width, height, std::max(bits, 1), 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
  // giflib takes the lines in stream order: the interlace passes for an interlaced frame.
  std::vector<int> rows;
  if (interlaced) {
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = starts[p]; y < height; y += steps[p]) rows.push_back(y);
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  for (int y : rows) {
    if (!ok) break;
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data() + size_t(y) * width), width) == GIF_OK;
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (!ok) throw std::runtime_error("giflib could not encode");
  return out;
}

#endif

}  // namespace codec_test
