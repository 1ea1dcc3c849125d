#include "gif/GIFEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gif/LZWEncoder.h"
#include "gif/RLEEncoder.h"

namespace {

constexpr int32_t EncoderCodeMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                          0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Code sizes whose codes (at most one bit wider) still fit the 12-bit format.
constexpr int kMaxCodeSize = 11;

}  // namespace

int64_t TGIFStream::Read(void*, int64_t) { throw Exception(SInvalidStreamOperation); }
int64_t TGIFStream::Write(const void*, int64_t) { throw Exception(SInvalidStreamOperation); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception(SInvalidStreamOperation); }

TGIFWriter::TGIFWriter(TStream& target) {
  Target = &target;
  Pending = 1;
  Dirty = false;
}

TGIFWriter::~TGIFWriter() {
  // The last sub-block goes out even when encoding failed; a failing target must not throw from here.
  if (Dirty) {
    try {
      FlushBlock();
    } catch (...) {
    }
  }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  int64_t left = count;
  while (left > 0) {
    const int64_t room = 256 - Pending;
    const int64_t n = left < room ? left : room;
    std::memcpy(Buffer + Pending, p, static_cast<size_t>(n));
    Pending += static_cast<int32_t>(n);
    // Marked after every copy: bytes that follow a flush within one call must not be dropped.
    Dirty = true;
    p += n;
    left -= n;
    if (Pending == 256) FlushBlock();
  }
  return count;
}

void TGIFWriter::FlushBlock() {
  Buffer[0] = static_cast<uint8_t>(Pending - 1);
  const int32_t n = Pending;
  Pending = 1;
  Dirty = false;
  Target->WriteBuffer(Buffer, n);
}

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::RaiseColorNotInTable() { RaiseGIFError(SColorNotInTable); }

void TGIFEncoder::Encode(TStream& stream, uint8_t bitsPerPixel, int32_t width, int32_t height, bool interlaced,
                         const uint8_t* pixels, int32_t maxColor) {
  Stream = &stream;
  BitsPerPixel = bitsPerPixel;
  FrameWidth = width;
  FrameHeight = height;
  Interlace = interlaced;
  PixelData = pixels;
  MaxColor = maxColor;
  if (BitsPerPixel <= 1) BitsPerPixel = 2;
  if (BitsPerPixel > kMaxCodeSize) RaiseGIFError("Invalid LZW code size");
  // A pixel at or above the clear code would be read back as a control or string code: refuse it
  // like any other colour the table cannot hold.
  if (MaxColor > (1 << BitsPerPixel)) MaxColor = 1 << BitsPerPixel;

  stream.Write(&BitsPerPixel, 1);

  InitCodeWidth = BitsPerPixel + 1;
  CodeWidth = InitCodeWidth;
  MaxCode = MaxCodeFor(CodeWidth);
  ClearCode = static_cast<int16_t>(1 << BitsPerPixel);
  EndCode = static_cast<int16_t>(ClearCode + 1);
  BaseCode = static_cast<int16_t>(ClearCode + 2);
  BitBucket = 0;
  BitCount = 0;

  PixelsLeft = interlaced ? int64_t{FrameWidth} : int64_t{FrameWidth} * FrameHeight;
  Row = 0;
  Pass = 0;
  Cursor = PixelData;

  Writer.emplace(stream);
  Writer->OnProblem = OnProblem;
  try {
    if (PixelData != nullptr && FrameHeight > 0 && FrameWidth > 0) EncodePixels();
    PutCode(EndCode);
  } catch (...) {
    Writer.reset();  // flushes the partly filled sub-block
    throw;
  }
  // A flush that fails here must surface, so the writer's last sub-block is written in the open.
  if (Writer->Dirty) Writer->FlushBlock();
  Writer.reset();

  const uint8_t terminator = 0;
  stream.Write(&terminator, 1);
}

void TGIFEncoder::PutCode(int32_t code) {
  if (BitCount > 0)
    BitBucket = (static_cast<uint32_t>(code) << BitCount) | (BitBucket & EncoderCodeMasks[BitCount]);
  else
    BitBucket = static_cast<uint32_t>(code);
  BitCount += CodeWidth;
  while (BitCount >= 8) {
    Writer->PutByte(static_cast<uint8_t>(BitBucket));
    BitBucket >>= 8;
    BitCount -= 8;
  }
  if (code == EndCode) {
    while (BitCount > 0) {
      Writer->PutByte(static_cast<uint8_t>(BitBucket));
      BitBucket >>= 8;
      BitCount -= 8;
    }
    BitCount = 0;
  }
}

void TGIFEncoder::EmitClear() {
  JustCleared = true;
  PutCode(ClearCode);
}

bool TGIFEncoder::AdvancePixel() {
  if (--PixelsLeft > 0) return true;
  if (!Interlace) return false;
  PixelsLeft = FrameWidth;
  Row += Pass < 2 ? 8 : Pass == 2 ? 4 : 2;
  while (Row >= FrameHeight) {
    if (Pass == 3) return false;
    ++Pass;
    Row = Pass == 1 ? 4 : Pass == 2 ? 2 : 1;
  }
  Cursor = PixelData + static_cast<size_t>(Row) * static_cast<size_t>(FrameWidth);
  return true;
}

uint8_t OrOfBytes(const uint8_t* bytes, size_t n) {
  uint64_t words = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    words |= w;
  }
  uint8_t out = 0;
  for (; i < n; ++i) out |= bytes[i];
  for (int k = 0; k < 8; ++k) out |= static_cast<uint8_t>(words >> (8 * k));
  return out;
}

uint8_t MaxOfBytes(const uint8_t* bytes, size_t n) {
  // 32 bytes a step through the compiler's vector maximum.
  typedef uint8_t TBytes32 __attribute__((vector_size(32)));
  TBytes32 most = {};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    TBytes32 v;
    std::memcpy(&v, bytes + i, 32);
    most = most > v ? most : v;
  }
  uint8_t out = 0;
  for (int k = 0; k < 32; ++k) out = std::max(out, static_cast<uint8_t>(most[k]));
  for (; i < n; ++i) out = std::max(out, bytes[i]);
  return out;
}

void EncodeImageData(TStream& stream, const uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                     int32_t maxColor, int32_t bitsPerPixel, TCompressionKind kind, const TProblemEvent& problem) {
  EncodeImageData(stream, pixels, width, height, interlaced, maxColor, bitsPerPixel, kind, problem, TEncoderOptions{});
}

void EncodeImageData(TStream& stream, const uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                     int32_t maxColor, int32_t bitsPerPixel, TCompressionKind kind, const TProblemEvent& problem,
                     const TEncoderOptions& options) {
  const uint8_t bits = bitsPerPixel < 0 ? 0 : bitsPerPixel > 255 ? 255 : static_cast<uint8_t>(bitsPerPixel);
  // The encoders live on the stack: a frame of a few pixels costs no allocation.
  if (kind == ckRunLength) {
    TRLEEncoder encoder;
    encoder.OnProblem = problem;
    encoder.Encode(stream, bits, width, height, interlaced, pixels, maxColor);
    return;
  }
  if (options.LZWStrategy == lzwShortest && width > 0 && height > 0) {
    // The code size need only hold the highest pixel: fewer colours in the frame than in its
    // table start with shorter codes.
    const size_t count = size_t(width) * size_t(height);
    const int highest = OrOfBytes(pixels, count);
    const uint8_t tableBits = std::max<uint8_t>(bits, 2);
    const uint8_t pixelBits = std::min(tableBits, static_cast<uint8_t>(std::max(BitsForColorCount(highest + 1), 2)));
    // A frame with fewer pixels than the table has free codes never fills it: the smaller code
    // size alone is tried (see below), and it is written straight to the stream.
    if (count < size_t(4095 - 2 - (1 << std::min<uint8_t>(tableBits, kMaxCodeSize)))) {
      TLZWEncoder plain;
      plain.OnProblem = problem;
      plain.Encode(stream, pixelBits, width, height, interlaced, pixels, maxColor);
      return;
    }
    // The smaller code size first: when its table never fills, the table's own code size parses
    // the same strings into codes that are no shorter, and is not tried. The ways are written into
    // two buffers of the thread, kept between frames: the shortest so far and the one being made.
    thread_local TMemoryStream ways[2];
    for (TMemoryStream& way : ways) way.SetSize(0);
    int shortest = 0;
    uint8_t best = pixelBits;
    bool filled = false;
    const int tries = pixelBits < tableBits ? 2 : 1;
    for (int k = 0; k < tries; ++k) {
      const uint8_t codeBits = k == 0 ? pixelBits : tableBits;
      if (k > 0 && !filled) break;
      TMemoryStream& data = ways[k == 0 ? shortest : 1 - shortest];
      TLZWEncoder plain;
      plain.OnProblem = problem;
      plain.Encode(data, codeBits, width, height, interlaced, pixels, maxColor);
      if (k == 0 || data.Size() < ways[shortest].Size()) {
        shortest = int(&data - ways);
        best = codeBits;
        filled = plain.TableFilled;
      }
    }
    // Then the other ways to clear, at the better code size. A table that never filled was never
    // cleared: they would give the same codes.
    for (size_t window : {size_t{32768}, SIZE_MAX}) {
      if (!filled) break;
      TMemoryStream& other = ways[1 - shortest];
      other.SetSize(0);
      TLZWEncoder keeping;
      keeping.DeferClear = true;
      keeping.DeferWindow = window;
      keeping.Encode(other, best, width, height, interlaced, pixels, maxColor);
      if (other.Size() < ways[shortest].Size()) shortest = 1 - shortest;
    }
    stream.WriteBuffer(ways[shortest].Memory(), ways[shortest].Size());
    return;
  }
  TLZWEncoder encoder;
  encoder.OnProblem = problem;
  encoder.Encode(stream, bits, width, height, interlaced, pixels, maxColor);
}
