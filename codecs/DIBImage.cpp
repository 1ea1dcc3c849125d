/*
 * Turns packed DIBs into rasters stored top row first and writes such rasters back out as BMP
 * files. ParsePackedDIB settles the header, compression, colour masks, colour table and pixel
 * offset in that order, since each position depends on the one before. It then copies the pixels,
 * unpacks them through ChannelMask, or decodes them with WalkRLE. The run-length decoders share
 * that walk and differ in the callbacks they pass, and CheckRLEFills walks a large stream once
 * beforehand to judge its declared size. Image memory is taken through Reserve and Allocate, which
 * test it against fixed limits and the process-wide limit source.
 */
#include "codecs/DIBImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {
[[noreturn]] void Fail(const std::string& why) { throw EInvalidGraphic("Invalid bitmap: " + why); }

// These are the Windows meanings. Under an OS/2 2.x header the values 3 and 4 mean Huffman and
// RLE24 instead, so ParsePackedDIB looks at os2v2 before it trusts these names.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// One colour channel of a 16- or 32-bit pixel, as made by MakeMask. With bits at 0 the channel is
// absent and Get gives 0.
struct ChannelMask {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t Get(uint32_t px) const {
    if (bits == 0) return 0;
    uint32_t v = (px & mask) >> shift;
    // Wide channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Repeat the bits downwards so that the largest value becomes 255.
    uint32_t out = 0;
    int have = 0;
    // A 5-bit 22 (10110) goes in twice, giving the 10-bit 726, and the shift by 2 after the loop
    // leaves 181. Plain shifting to 176 would keep full white from reaching 255.
    while (have < 8) {
      out = (out << bits) | v;
      have += bits;
    }
    return static_cast<uint8_t>(out >> (have - 8));
  }
};

// Splits a mask into shift and width and refuses one with gaps. For 0x07E0 the shift is 5 and the
// width 6, and 0x07E0 >> 5 equals 0x3F, so it passes; 0x0F0F has eight bits set but is not 0xFF,
// so it fails.
ChannelMask MakeMask(uint32_t m, int bitCount) {
  ChannelMask c;
  c.mask = m;
  if (m == 0) return c;
  // The test on bitCount comes first because shifting a 32-bit value by 32 is undefined. The same
  // reason gives a width of 32 its own constant below.
  if (bitCount < 32 && (m >> bitCount) != 0) Fail("colour mask outside the pixel");
  c.shift = std::countr_zero(m);
  c.bits = std::popcount(m);
  if ((m >> c.shift) != (c.bits == 32 ? 0xFFFFFFFFu : ((1u << c.bits) - 1))) Fail("colour mask not contiguous");
  return c;
}

// The walk that RLE4, RLE8 and OS/2's RLE24 share. A non-zero count is an encoded run: the count
// and runPixelBytes bytes, which run(count, bytes) writes out. A zero count is an escape: 0 ends
// the line, 1 the bitmap, 2 moves by a delta, and any other code is an absolute run of that many
// pixels in absoluteBytes(code) bytes, padded to 16 bits, which absolute(code, bytes) writes out.
// x and y (rows bottom-up, as stored) follow the walk; it ends when y reaches height. Running out
// of data before that is an error.
template <typename AbsoluteBytes, typename Run, typename Absolute>
void WalkRLE(const uint8_t* p, size_t n, int64_t height, size_t runPixelBytes, int64_t& x, int64_t& y,
             AbsoluteBytes absoluteBytes, Run run, Absolute absolute) {
  // Offset of the next unread byte. Each check against n stands before the bytes it covers are
  // read.
  size_t i = 0;
  while (y < height) {  // every row is done: whatever follows is ignored
    if (i + 2 > n) Fail("compressed data is truncated");
    const uint8_t count = p[i];
    if (count > 0) {
      // The count byte and the whole pixel must be there: 2 bytes for RLE8 and RLE4, 4 for RLE24.
      if (i + 1 + runPixelBytes > n) Fail("compressed data is truncated");
      run(count, p + i + 1);
      i += 1 + runPixelBytes;
      continue;
    }
    const uint8_t code = p[i + 1];
    i += 2;
    if (code == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code == 1) {  // end of bitmap
      // Ending early is legal: the rows not reached keep the zeros the decoders start from.
      return;
    } else if (code == 2) {  // delta
      if (i + 2 > n) Fail("compressed data is truncated");
      // Both delta bytes are unsigned, so the walk moves right and up but not back. Only an end of
      // line takes x back to 0.
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {
      const size_t bytes = absoluteBytes(code);
      if (i + bytes > n) Fail("compressed data is truncated");
      absolute(code, p + i);
      // Five RLE4 pixels take 3 bytes and one byte of padding, so i moves by 4. The padding is not
      // part of the check above, so a stream may end without it if no more codes are needed.
      i += bytes + (bytes & 1);
    }
  }
}

// Decodes an RLE8 or RLE4 stream into one byte per pixel (rows bottom-up as stored, so row 0
// of out is the bottom row). Runs past a row's end are clipped and rows past the top are
// dropped, as real files need.
void DecodeRLE(const uint8_t* p, size_t n, bool four, int32_t width, int32_t height, std::vector<uint8_t>& out) {
  // Pixels the stream skips over stay index 0. The caller has already checked the dimensions,
  // which bounds this product.
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  int64_t x = 0, y = 0;
  // Advances x even when the pixel is clipped, so that an overlong run does not spill into the
  // next row.
  auto put = [&](uint8_t v) {
    if (x < width && y < height) out[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = v;
    ++x;
  };
  WalkRLE(
      p, n, height, 1, x, y, [four](uint8_t code) -> size_t { return four ? (code + 1u) / 2u : code; },
      [&](uint8_t count, const uint8_t* run) {
        const uint8_t code = run[0];
        // RLE4 runs alternate the two nibbles, high one first: count 5 with 0x12 gives 1, 2, 1, 2,
        // 1. Stopping at width loses nothing, because x stays beyond the edge until the line ends.
        for (int k = 0; k < count && x < width; ++k) put(four ? ((k & 1) ? (code & 0x0F) : (code >> 4)) : code);
      },
      [&](uint8_t code, const uint8_t* bytes) {
        for (int k = 0; k < code; ++k) {
          // Absolute RLE4 data holds two pixels per byte, so pixels 4 and 5 both come from byte 2.
          const uint8_t b = bytes[four ? k / 2 : k];
          put(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
        }
      });
}

// How many pixels a run-length stream writes (runs and absolute runs, each cut at the row's
// end), without decoding it: what is left stays 0. A stream cut short counts what it has.
uint64_t RLEPixelsWritten(const uint8_t* p, size_t n, bool rle24, bool four, int64_t width, int64_t height) {
  uint64_t written = 0;
  int64_t x = 0, y = 0;
  // Counts a run at up to a full row wherever it starts, since x is not advanced here. The sum is
  // therefore an upper bound on the pixels written.
  auto add = [&](uint8_t count, const uint8_t*) { written += static_cast<uint64_t>(std::min<int64_t>(count, width)); };
  // Truncation is swallowed because this is only an estimate; the decoder that follows walks the
  // same stream and raises the error itself.
  try {
    WalkRLE(
        p, n, height, rle24 ? 3 : 1, x, y,
        [rle24, four](uint8_t code) -> size_t { return rle24 ? 3u * code : four ? (code + 1u) / 2u : code; }, add, add);
  } catch (const EInvalidGraphic&) {
  }
  return written;
}

// A large compressed picture whose stream writes almost none of it (80 bytes declaring
// 16384 x 16384, ending at once) is refused before its memory is taken: below this size, or
// when the stream writes a 64th of it, it is decoded, the rest left 0 as viewers show it.
constexpr uint64_t kSparsePictureMinPixels = uint64_t{1} << 24;
// Call this before allocating. For 16384 x 16384, which is 2^28 pixels, the stream must account
// for at least 2^22 of them. Pictures of up to 2^24 pixels skip the extra walk, as the size test
// comes first.
void CheckRLEFills(const uint8_t* p, size_t n, bool rle24, bool four, int64_t width, int64_t height) {
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > kSparsePictureMinPixels && RLEPixelsWritten(p, n, rle24, four, width, height) * 64 < pixels)
    RaisePictureTooLarge(width, height);
}

// OS/2's RLE24: the scheme of RLE8 with three-byte pixels (blue, green, red). Rows arrive
// bottom-up; img is a zeroed 24-bit image of the picture's size.
void DecodeRLE24(const uint8_t* p, size_t n, TDecodedImage& img) {
  const int64_t width = img.Width, height = img.Height;
  int64_t x = 0, y = 0;
  auto put = [&](const uint8_t* px) {
    // Stored row 0 is the bottom one, so it lands in image row height - 1. Writing straight into
    // the image avoids a second buffer.
    if (x < width && y < height) std::memcpy(img.Row(static_cast<int>(height - 1 - y)) + 3 * x, px, 3);
    ++x;
  };
  WalkRLE(
      p, n, height, 3, x, y, [](uint8_t code) -> size_t { return 3u * code; },
      [&](uint8_t count, const uint8_t* px) {
        for (int k = 0; k < count && x < width; ++k) put(px);
      },
      [&](uint8_t code, const uint8_t* px) {
        for (int k = 0; k < code; ++k) put(px + 3 * k);
      });
}
}  // namespace

// The sides are tested before the product, so the product is at most 2^48 and cannot wrap. 16384 x
// 16384 is exactly 2^28 pixels and passes; one more column is refused.
void CheckImageDimensions(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) throw EInvalidGraphic(SInvalidImageDimensions);
  if (width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels)
    throw EInvalidGraphic(Format("Image too large (%lld x %lld pixels)", static_cast<long long>(width),
                                 static_cast<long long>(height)));
}

void RaisePictureTooLarge(int64_t width, int64_t height) {
  throw EInvalidGraphic(Format(SPictureTooLarge, static_cast<long long>(width), static_cast<long long>(height)));
}

namespace {
// Shared by the whole process; atomic so that one thread may install a source while another is
// decoding.
std::atomic<TDecodeLimitSource> decodeLimitSource{nullptr};
}  // namespace

void SetDecodeLimitSource(TDecodeLimitSource source) { decodeLimitSource = source; }

uint64_t DecodeByteLimit() {
  // Read once, so that the null test and the call use the same pointer even if the source is
  // replaced in between.
  const TDecodeLimitSource source = decodeLimitSource;
  return source != nullptr ? source() : uint64_t{1} << 30;
}

// Both size checks come before any field is changed, so a refusal leaves the image as it was.
// Afterwards Bits is empty, and Row must not be read or written until rows are added. Colors,
// HasAlpha and Warnings are left alone.
void TDecodedImage::Reserve(int32_t width, int32_t height, int bitCount) {
  CheckImageDimensions(width, height);
  // 15-bit pixels are stored in 16 bits: 32 of them take 64 bytes, where counting 15 bits each
  // would give 60.
  const size_t rowBytes = DIBRowBytes(width, bitCount == 15 ? 16 : bitCount);
  if (static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height) > DecodeByteLimit())
    RaisePictureTooLarge(width, height);
  Width = width;
  Height = height;
  BitCount = bitCount;
  RowBytes = rowBytes;
  // Cleared first, so that old rows are not copied if the vector has to grow.
  Bits.clear();
  Bits.reserve(RowBytes * static_cast<size_t>(height));
}

void TDecodedImage::AddWarning(const std::string& message) {
  // The cap and the search for duplicates keep badly damaged input from piling up messages; a new
  // message after the sixteenth is dropped.
  if (Warnings.size() < 16 && std::find(Warnings.begin(), Warnings.end(), message) == Warnings.end())
    Warnings.push_back(message);
}

void TDecodedImage::Allocate(int32_t width, int32_t height, int bitCount) {
  Reserve(width, height, bitCount);
  // The zero fill matters: the parser ORs nibbles into these rows, and the run-length decoders
  // leave skipped pixels untouched.
  Bits.assign(RowBytes * static_cast<size_t>(height), 0);
}

// Neither x nor y is checked, so the caller must keep them inside the picture. An index beyond the
// colour table reads as black.
uint32_t TDecodedImage::PixelRGB(int x, int y) const {
  const uint8_t* r = Row(y);
  auto fromIndex = [&](unsigned i) -> uint32_t {
    if (i >= Colors.size()) return 0;
    const auto& c = Colors[i];
    return (uint32_t(c.peRed) << 16) | (uint32_t(c.peGreen) << 8) | c.peBlue;
  };
  switch (BitCount) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    case 1: return fromIndex((r[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return fromIndex((x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4));
    case 8: return fromIndex(r[x]);
    case 15:
    case 16: {
      const uint16_t v = GetU16(r + 2 * x);
      ChannelMask cr = MakeMask(BitCount == 15 ? 0x7C00 : 0xF800, 16);
      ChannelMask cg = MakeMask(BitCount == 15 ? 0x03E0 : 0x07E0, 16);
      ChannelMask cb = MakeMask(0x001F, 16);
      return (uint32_t(cr.Get(v)) << 16) | (uint32_t(cg.Get(v)) << 8) | cb.Get(v);
    }
    case 24: return (uint32_t(r[3 * x + 2]) << 16) | (uint32_t(r[3 * x + 1]) << 8) | r[3 * x];
    default: return (uint32_t(r[4 * x + 2]) << 16) | (uint32_t(r[4 * x + 1]) << 8) | r[4 * x];
  }
}

namespace {
// What a header says, whichever kind it is. The defaults stand for fields that a short header
// lacks, so a 16-byte OS/2 header means no compression and no stated colour count.
struct Header {
  uint32_t size = 0;
  bool core = false;  // 12-byte header: 16-bit sizes and 3-byte colour entries
  bool os2v2 = false;
  // 64 bits wide, so that negating a height of -2^31 does not overflow.
  int64_t width = 0, height = 0;
  uint16_t planes = 1, bitCount = 0;
  uint32_t compression = 0, clrUsed = 0;
  // Red, green, blue, alpha.
  uint32_t masks[4] = {0, 0, 0, 0};
  bool masksInHeader = false;
};

// Reads the fields and checks only the header's size; the values themselves are judged by the
// callers. With throwOnError false, a bad header gives false instead of an exception.
bool ReadHeader(const uint8_t* d, size_t n, Header& h, bool throwOnError) {
  auto bad = [&](const char* why) {
    if (throwOnError) Fail(why);
    return false;
  };
  if (n < 4) return bad("header is truncated");
  h.size = GetU32(d);
  // The sizes here are unsigned, so such a bitmap cannot be top-down.
  if (h.size == 12) {
    if (n < 12) return bad("header is truncated");
    h.core = true;
    h.width = GetU16(d + 4);
    h.height = GetU16(d + 6);
    h.planes = GetU16(d + 8);
    h.bitCount = GetU16(d + 10);
    return true;
  }
  // Sizes 40, 52 and 56 also lie in the OS/2 range below, so the Windows sizes must be recognised
  // first.
  const bool known = h.size == 40 || h.size == 52 || h.size == 56 || h.size == 108 || h.size == 124;
  // OS/2 2.x headers may stop after any field from 16 bytes on.
  const bool os2 = !known && h.size >= 16 && h.size <= 64;
  if (!known && !os2) return bad("unknown header size");
  if (n < h.size) return bad("header is truncated");
  h.os2v2 = os2;
  h.width = GetI32(d + 4);
  h.height = GetI32(d + 8);
  h.planes = GetU16(d + 12);
  h.bitCount = GetU16(d + 14);
  // Each field is read only if the header reaches past its last byte: compression fills bytes 16
  // to 19, hence 20.
  if (h.size >= 20) h.compression = GetU32(d + 16);
  if (h.size >= 36) h.clrUsed = GetU32(d + 32);
  if (h.size >= 52) {
    h.masksInHeader = true;
    for (int k = 0; k < 3; ++k) h.masks[k] = GetU32(d + 40 + 4 * k);
  }
  if (h.size >= 56) h.masks[3] = GetU32(d + 52);
  return true;
}
}  // namespace

// Leaves the three results untouched when it returns false. Planes, compression and the bit count
// are not judged here, so true does not promise that ParsePackedDIB will accept the data.
bool PeekDIBHeader(const uint8_t* data, size_t size, bool iconImage, int32_t& width, int32_t& height, int& bitCount) {
  Header h;
  if (!ReadHeader(data, size, h, false)) return false;
  int64_t hh = h.height < 0 ? -h.height : h.height;
  // Halved before the range test, so an icon height of 1 becomes 0 and is refused.
  if (iconImage) hh /= 2;
  if (h.width <= 0 || hh <= 0 || h.width > kMaxImageSide || hh > kMaxImageSide) return false;
  width = static_cast<int32_t>(h.width);
  height = static_cast<int32_t>(hh);
  bitCount = h.bitCount;
  return true;
}

TParsedDIB ParsePackedDIB(const uint8_t* d, size_t n, const TDIBParseOptions& opt) {
  Header h;
  ReadHeader(d, n, h, true);
  if (h.planes != 1) Fail("plane count is not 1");
  switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: Fail(Format("unsupported bit count %u", h.bitCount));
  }
  const bool topDown = h.height < 0;
  int64_t height = topDown ? -h.height : h.height;
  const int64_t width = h.width;
  if (opt.IconImage) {
    if (topDown) Fail("top-down icon image");
    // A 32 x 32 icon states a height of 64. The limits below must see the halved value.
    height /= 2;
  }
  CheckImageDimensions(width, height);

  uint32_t comp = h.compression;
  if (h.os2v2 && comp == 3) Fail("OS/2 Huffman compression is not supported");
  // Settled before the Windows switch, where 4 would be taken for an embedded JPEG.
  const bool rle24 = h.os2v2 && comp == 4;
  if (rle24 && h.bitCount != 24) Fail("RLE24 needs 24 bits per pixel");
  if (!rle24) {
    switch (comp) {
      case BI_RGB: break;
      case BI_RLE8: if (h.bitCount != 8) Fail("RLE8 needs 8 bits per pixel"); break;
      case BI_RLE4: if (h.bitCount != 4) Fail("RLE4 needs 4 bits per pixel"); break;
      case BI_BITFIELDS:
      case BI_ALPHABITFIELDS:
        if (h.bitCount != 16 && h.bitCount != 32) Fail("bit fields need 16 or 32 bits per pixel");
        break;
      // Fail does not return, so these cases need no break.
      case 4: Fail("embedded JPEG is not supported");
      case 5: Fail("embedded PNG is not supported");
      default: Fail("unknown compression");
    }
  }
  const bool rle = !rle24 && (comp == BI_RLE8 || comp == BI_RLE4);
  if ((rle || rle24) && topDown) Fail("top-down compressed bitmap");
  if ((rle || rle24) && opt.IconImage) Fail("compressed icon image");

  size_t pos = h.size;
  uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  // A 40-byte header is followed by its masks, which moves the colour table on by 12 or 16 bytes.
  // Longer headers hold the masks themselves, and pos stays at their end.
  if ((comp == BI_BITFIELDS || comp == BI_ALPHABITFIELDS) && !h.masksInHeader) {
    const size_t count = comp == BI_ALPHABITFIELDS ? 4 : 3;
    if (n < pos + 4 * count) Fail("colour masks are truncated");
    for (size_t k = 0; k < count; ++k) masks[k] = GetU32(d + pos + 4 * k);
    pos += 4 * count;
  }
  // Without bit fields the layout is fixed at x555 or x888, whatever masks a longer header may
  // hold.
  if (comp == BI_RGB && h.bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
  if (comp == BI_RGB && h.bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0;
  if (comp == BI_BITFIELDS && h.size < 56) masks[3] = 0;
  if (h.bitCount >= 16 && ((masks[0] & masks[1]) | (masks[0] & masks[2]) | (masks[1] & masks[2]) |
                           (masks[3] & (masks[0] | masks[1] | masks[2]))) != 0)
    Fail("colour masks overlap");

  // Colour table.
  const size_t entrySize = h.core ? 3 : 4;
  const size_t tableEnd = opt.BitsOffset >= 0 ? std::min<size_t>(n, static_cast<size_t>(opt.BitsOffset)) : n;
  // Together with the header and mask checks, which ensure n >= pos, this keeps tableEnd - pos
  // from wrapping below.
  if (opt.BitsOffset >= 0 && static_cast<uint64_t>(opt.BitsOffset) < pos) Fail("pixel data overlaps the header");
  TParsedDIB out;
  out.FileBitCount = h.bitCount;
  size_t tableCount = 0;
  if (h.bitCount <= 8) {
    const size_t full = size_t(1) << h.bitCount;
    // With a 40-byte header, 8-bit pixels and a pixel offset of 440, the table is taken as
    // min(256, 400 / 4) = 100 entries.
    if (h.core || h.clrUsed == 0) {
      tableCount = full;
      // Writers that leave the count at 0 sometimes store a shorter table: take what
      // stands before the pixels.
      if (opt.BitsOffset >= 0) tableCount = std::min(tableCount, (tableEnd - pos) / entrySize);
    } else {
      // A count above the maximum is accepted if the data can hold it. The product is made in 64
      // bits so that it cannot wrap.
      if (h.clrUsed > full && static_cast<uint64_t>(h.clrUsed) * entrySize > n - pos) Fail("colour table is too large");
      tableCount = h.clrUsed;
    }
    if (pos + tableCount * entrySize > n) Fail("colour table is truncated");
    // Entries beyond what the pixels can index are dropped here, but tableCount still includes
    // them because the pixels may start after them.
    const size_t used = std::min(tableCount, full);
    out.Image.Colors.resize(used);
    for (size_t k = 0; k < used; ++k) {
      // Stored as blue, green, red. The fourth byte of a 4-byte entry is ignored, so both entry
      // sizes read alike.
      const uint8_t* e = d + pos + k * entrySize;
      out.Image.Colors[k] = {e[2], e[1], e[0], 0};
    }
  } else if (h.clrUsed != 0 && opt.BitsOffset < 0) {
    // An optional table beside true-colour pixels: only its size matters, to find them.
    if (static_cast<uint64_t>(h.clrUsed) * entrySize > n - pos) Fail("colour table is truncated");
    tableCount = h.clrUsed;
  }
  const size_t bitsPos = opt.BitsOffset >= 0 ? static_cast<size_t>(opt.BitsOffset) : pos + tableCount * entrySize;
  if (bitsPos > n) Fail("pixel data lies beyond the end of the file");
  const uint8_t* bits = d + bitsPos;
  const size_t bitsSize = n - bitsPos;

  const int32_t w = static_cast<int32_t>(width), hgt = static_cast<int32_t>(height);
  TDecodedImage& img = out.Image;
  const size_t srcRow = DIBRowBytes(w, h.bitCount);
  // Bytes the colour rows take, which is where an icon's AND mask starts.
  size_t consumed = 0;
  if (rle24) {
    CheckRLEFills(bits, bitsSize, true, false, w, hgt);
    img.Allocate(w, hgt, 24);
    DecodeRLE24(bits, bitsSize, img);
  } else if (rle) {
    CheckRLEFills(bits, bitsSize, false, comp == BI_RLE4, w, hgt);
    img.Reserve(w, hgt, h.bitCount);  // refused before the indexes below take their memory
    std::vector<uint8_t> px;
    DecodeRLE(bits, bitsSize, comp == BI_RLE4, w, hgt, px);
    // The rows must be zero, because 4-bit pixels are ORed in by halves: indexes 1 and 2 become
    // the byte 0x12.
    img.Allocate(w, hgt, h.bitCount);
    for (int32_t y = 0; y < hgt; ++y) {
      const uint8_t* s = px.data() + static_cast<size_t>(hgt - 1 - y) * w;
      uint8_t* t = img.Row(y);
      if (comp == BI_RLE8)
        std::memcpy(t, s, static_cast<size_t>(w));
      else
        for (int32_t x = 0; x < w; ++x) t[x >> 1] |= (x & 1) ? (s[x] & 0x0F) : static_cast<uint8_t>(s[x] << 4);
    }
  } else {
    const uint64_t need = static_cast<uint64_t>(srcRow) * static_cast<uint64_t>(hgt);
    if (need > bitsSize) Fail("pixel data is truncated");
    consumed = static_cast<size_t>(need);
    // Maps an output row, counted from the top, to its stored row: with three bottom-up rows, y =
    // 0 reads stored row 2.
    auto srcRowPtr = [&](int32_t y) { return bits + srcRow * static_cast<size_t>(topDown ? y : hgt - 1 - y); };
    const bool std555 = masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F;
    const bool std565 = masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x1F;
    const bool std888 = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    if (h.bitCount == 2) {
      // Rare 2-bit pictures become 4-bit ones with the same colours.
      img.Allocate(w, hgt, 4);
      for (int32_t y = 0; y < hgt; ++y) {
        const uint8_t* s = srcRowPtr(y);
        uint8_t* t = img.Row(y);
        for (int32_t x = 0; x < w; ++x) {
          // Four pixels to a byte, leftmost in the top bits: x = 5 is bits 5 and 4 of byte 1.
          const uint8_t v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3;
          t[x >> 1] |= (x & 1) ? v : static_cast<uint8_t>(v << 4);
        }
      }
    } else if (h.bitCount <= 8 || h.bitCount == 24 || (h.bitCount == 16 && (std555 || std565)) ||
               (h.bitCount == 32 && std888 && (masks[3] == 0 || masks[3] == 0xFF000000u))) {
      // 565 keeps its 16 while x555 is marked 15, which is how PixelRGB and EncodeBMPFile tell
      // them apart.
      const int outBits = h.bitCount == 16 ? (std555 ? 15 : 16) : h.bitCount;
      img.Allocate(w, hgt, outBits);
      const size_t copy = std::min(srcRow, img.RowBytes);
      for (int32_t y = 0; y < hgt; ++y) std::memcpy(img.Row(y), srcRowPtr(y), copy);
      // A fourth byte that no mask claims is copied but not treated as alpha.
      img.HasAlpha = h.bitCount == 32 && masks[3] == 0xFF000000u;
    } else {
      // Any other bit-field layout becomes 24-bit (or 32-bit with alpha).
      const ChannelMask cr = MakeMask(masks[0], h.bitCount), cg = MakeMask(masks[1], h.bitCount),
                        cb = MakeMask(masks[2], h.bitCount), ca = MakeMask(masks[3], h.bitCount);
      const bool alpha = ca.bits > 0;
      img.Allocate(w, hgt, alpha ? 32 : 24);
      img.HasAlpha = alpha;
      const int step = alpha ? 4 : 3;
      for (int32_t y = 0; y < hgt; ++y) {
        const uint8_t* s = srcRowPtr(y);
        uint8_t* t = img.Row(y);
        for (int32_t x = 0; x < w; ++x, t += step) {
          // Only 16 and 32 bits get here, as the branches above took the other depths.
          const uint32_t v = h.bitCount == 16 ? GetU16(s + 2 * x) : GetU32(s + 4 * x);
          t[0] = cb.Get(v);
          t[1] = cg.Get(v);
          t[2] = cr.Get(v);
          if (alpha) t[3] = ca.Get(v);
        }
      }
    }
  }

  if (opt.IconImage && !rle) {
    // Mask rows are padded to 32 bits too: a width of 48 takes 8 bytes.
    const size_t maskRow = DIBRowBytes(w, 1);
    const uint64_t need = static_cast<uint64_t>(maskRow) * static_cast<uint64_t>(hgt);
    // Some icons stop after the colour rows; they are then opaque.
    if (consumed + need <= bitsSize) {
      out.AndMaskRowBytes = maskRow;
      out.AndMask.resize(static_cast<size_t>(need));
      const uint8_t* m = bits + consumed;
      // The mask is stored bottom-up like the colours and is flipped the same way, so that both
      // line up.
      for (int32_t y = 0; y < hgt; ++y)
        std::memcpy(out.AndMask.data() + maskRow * static_cast<size_t>(y), m + maskRow * static_cast<size_t>(hgt - 1 - y),
                    maskRow);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeBMPFile(const TDecodedImage& img) {
  // Uncompressed 16-bit pixels mean x555, so 15 needs no masks; 565 has to be declared with bit
  // fields.
  const int bits = img.BitCount == 15 ? 16 : img.BitCount;
  const size_t colors = bits <= 8 ? (size_t(1) << bits) : 0;
  const size_t row = DIBRowBytes(img.Width, bits);
  const bool masks565 = img.BitCount == 16;
  // For 8 bits this is 40 + 1024 = 1064, which puts the pixels at 1078; for 565 it is 52 and 66.
  const size_t infoSize = 40 + (masks565 ? 12 : 0) + colors * 4;
  const size_t total = 14 + infoSize + row * static_cast<size_t>(img.Height);
  std::vector<uint8_t> out(total, 0);
  auto put16 = [&](size_t at, uint32_t v) { out[at] = v & 0xFF, out[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(total));
  put32(10, static_cast<uint32_t>(14 + infoSize));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(img.Width));
  // A positive height declares bottom-up rows, which the last loop writes.
  put32(22, static_cast<uint32_t>(img.Height));
  put16(26, 1);
  put16(28, static_cast<uint32_t>(bits));
  put32(30, masks565 ? BI_BITFIELDS : BI_RGB);
  put32(34, static_cast<uint32_t>(row * static_cast<size_t>(img.Height)));
  put32(46, static_cast<uint32_t>(colors));
  size_t at = 54;
  if (masks565) {
    put32(at, 0xF800), put32(at + 4, 0x07E0), put32(at + 8, 0x001F);
    at += 12;
  }
  // The full table is written; entries the image lacks stay black.
  for (size_t k = 0; k < colors; ++k, at += 4) {
    if (k < img.Colors.size()) {
      out[at] = img.Colors[k].peBlue;
      out[at + 1] = img.Colors[k].peGreen;
      out[at + 2] = img.Colors[k].peRed;
    }
  }
  // By now at has passed the masks and the table and equals the pixel offset written in the file
  // header.
  for (int32_t y = 0; y < img.Height; ++y)
    std::memcpy(out.data() + at + row * static_cast<size_t>(img.Height - 1 - y), img.Row(y), std::min(row, img.RowBytes));
  return out;
}
