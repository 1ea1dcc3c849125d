// A decoded raster in device-independent-bitmap layout, and the parser of packed DIBs
// (header, colour table, pixels) that bitmap files, icons and metafile bitmap records share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/SysUtils.h"

// Messages this module raises.
inline constexpr const char* SInvalidImageDimensions = "Invalid image dimensions";

// The most pixels any reader accepts: 2^28 (a 24-bit picture of that size takes 768 MiB).
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
// Widths and heights beyond this are refused even when the other side is tiny, so that
// row sizes in bytes stay far inside 32 bits.
inline constexpr int64_t kMaxImageSide = 1 << 24;

// Raises EInvalidGraphic when a picture of width x height could not be held.
void CheckImageDimensions(int64_t width, int64_t height);

// The refusal of a picture that the memory an operation may take cannot hold, or whose
// declared size is far beyond what its data fills.
inline constexpr const char* SPictureTooLarge = "Picture too large to convert (%lld x %lld pixels)";
[[noreturn]] void RaisePictureTooLarge(int64_t width, int64_t height);

// The most bytes one decoded picture may take (its pixels and the decoder's own buffers): a
// larger one is refused before its memory is taken. The GIF unit, whose pixel budget this
// layer cannot see, installs the source: what the operation running now may still take.
// Without one, 1 GiB.
using TDecodeLimitSource = uint64_t (*)();
void SetDecodeLimitSource(TDecodeLimitSource source);
uint64_t DecodeByteLimit();

// Bytes of one DIB row: the bits rounded up to a multiple of 32.
inline size_t DIBRowBytes(int64_t width, int bitCount) {
  return static_cast<size_t>(((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4);
}

struct TDecodedImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // 1, 4, 8 (indexes into Colors), 15 (x555), 16 (565), 24 (B, G, R) or 32 (B, G, R, A).
  int BitCount = 24;
  std::vector<TPaletteEntry> Colors;
  size_t RowBytes = 0;
  std::vector<uint8_t> Bits;  // Height rows of RowBytes, top row first
  bool HasAlpha = false;      // 32 bits with a meaningful fourth byte
  // What the decoder passed over (corrupt data it filled in), each message once.
  std::vector<std::string> Warnings;

  // Allocates zeroed rows after checking the size against the readers' limits and the
  // decode limit.
  void Allocate(int32_t width, int32_t height, int bitCount);
  // The same, but taking the memory only as rows are added (AddRows), for decoders that
  // may find out half-way that the picture is not worth holding.
  void Reserve(int32_t width, int32_t height, int bitCount);
  void AddRows(int count) { Bits.resize(Bits.size() + RowBytes * static_cast<size_t>(count)); }
  void AddWarning(const std::string& message);
  uint8_t* Row(int y) { return Bits.data() + static_cast<size_t>(y) * RowBytes; }
  const uint8_t* Row(int y) const { return Bits.data() + static_cast<size_t>(y) * RowBytes; }
  // The colour of a pixel as 0x00RRGGBB.
  uint32_t PixelRGB(int x, int y) const;
};

struct TDIBParseOptions {
  // Offset of the pixels from the start of the header, or -1 when they follow the colour table.
  int64_t BitsOffset = -1;
  // An icon image: the header's height covers the colour rows and the AND mask below them.
  bool IconImage = false;
};

struct TParsedDIB {
  TDecodedImage Image;
  // For icon images: the AND mask as 1-bit rows (1 = transparent), top row first; empty when
  // the file has none.
  std::vector<uint8_t> AndMask;
  size_t AndMaskRowBytes = 0;
  // What the header said, for callers that choose between images.
  int FileBitCount = 0;
};

// Parses a packed DIB held in data[0, size). Raises EInvalidGraphic with a reason on any
// malformed, truncated or oversized input.
TParsedDIB ParsePackedDIB(const uint8_t* data, size_t size, const TDIBParseOptions& options = {});

// Width, height and bit count from a DIB header alone (heights of icon images are halved);
// false when the header is not one we read.
bool PeekDIBHeader(const uint8_t* data, size_t size, bool iconImage, int32_t& width, int32_t& height, int& bitCount);

// Writes an uncompressed DIB file image ("BM", header, colour table, bottom-up rows) of img.
std::vector<uint8_t> EncodeBMPFile(const TDecodedImage& img);

// Little-endian reads from bytes whose bounds the caller has checked.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
