// The image-data encoders (LZW and run-length), apart from the frame model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "gif/GIFTypes.h"
#include "gif/PixelBudget.h"
#include "runtime/Classes.h"

// How the LZW encoder chooses its codes.
enum TLZWStrategy : uint8_t {
  // The codes of the common encoders: the string table is cleared as soon as it is full, and the
  // code size is the table's. Plain copies are written so.
  lzwPlain = 0,
  // The shortest of three ways to clear a full table (at once, kept while it codes well, kept to
  // the end), at the smallest code size that holds the frame's pixels: for the bytes saved after
  // optimizing.
  lzwShortest = 1,
};

// What the image-data encoders are told beside the pixels, passed down by whoever saves: the
// image through its frames to each frame's data, the saving road to every candidate it writes.
struct TEncoderOptions {
  TLZWStrategy LZWStrategy = lzwPlain;
  // The memory budget the pixels expanded for the writing (and the saving road's work) count on;
  // nil: the image's own.
  std::shared_ptr<TPixelBudget> Budget;
  // Each frame keeps the image data written for it, so that writing it again unchanged (the
  // saving road writes every candidate several times) costs a copy, not an encoding.
  bool KeepFrameData = false;
};

// Writes one frame's image data (code-size byte, data sub-blocks, terminator) for the pixels
// (width * height bytes, display order) at the stream's position. maxColor is the number of
// colours a pixel may index, bitsPerPixel the bits of the frame's table. A pixel at or above
// maxColor raises GIFException; a failed write raises.
void EncodeImageData(TStream& stream, const uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                     int32_t maxColor, int32_t bitsPerPixel, TCompressionKind kind, const TProblemEvent& problem,
                     const TEncoderOptions& options);
// As above, with plain codes.
void EncodeImageData(TStream& stream, const uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                     int32_t maxColor, int32_t bitsPerPixel, TCompressionKind kind, const TProblemEvent& problem);

// The OR of n bytes: its highest set bit is the highest byte's, and it is cheap to take (eight
// bytes at a time), so it bounds the highest pixel of a frame without a compare per pixel.
uint8_t OrOfBytes(const uint8_t* bytes, size_t n);
// The highest of n bytes (0 for none).
uint8_t MaxOfBytes(const uint8_t* bytes, size_t n);

// A stream over image-data sub-blocks. As a plain stream it refuses every transfer; TGIFWriter is
// the usable kind.
class TGIFStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  TProblemEvent OnProblem;
  TStream* Target = nullptr;
  // Byte 0: the length byte of the sub-block being built; bytes 1 to 255: its data.
  uint8_t Buffer[256] = {};
  // Index of the next free byte of Buffer: 1 when the sub-block is empty, 256 when it is full.
  int32_t Pending = 1;
};

// Cuts the bytes written to it into sub-blocks of 255 bytes on the target; the last, partly filled
// one goes out when the writer is destroyed.
class TGIFWriter : public TGIFStream {
 public:
  explicit TGIFWriter(TStream& target);
  ~TGIFWriter() override;
  TGIFWriter(const TGIFWriter&) = delete;
  TGIFWriter& operator=(const TGIFWriter&) = delete;

  int64_t Write(const void* buffer, int64_t count) override;
  void FlushBlock();
  void PutByte(uint8_t value) {
    Dirty = true;
    Buffer[Pending++] = value;
    if (Pending == 256) FlushBlock();
  }

  bool Dirty = false;
};

// What both encoders share: the code-size byte, the pixel walk in row or interlace order, the colour
// check, the bit packer and the closing end code and terminator.
class TGIFEncoder : public TObject {
 public:
  ~TGIFEncoder() override;

  void Encode(TStream& stream, uint8_t bitsPerPixel, int32_t width, int32_t height, bool interlaced,
              const uint8_t* pixels, int32_t maxColor);

  virtual void PutCode(int32_t code);
  virtual void EmitClear();
  virtual void EncodePixels() = 0;

  bool AdvancePixel();
  static int16_t MaxCodeFor(int bits) { return static_cast<int16_t>((1 << bits) - 1); }
  // Takes the pixel at the cursor and moves the cursor on; a pixel outside the table raises.
  uint8_t TakePixel() {
    const uint8_t c = *Cursor++;
    if (c >= MaxColor) RaiseColorNotInTable();
    return c;
  }
  [[noreturn]] static void RaiseColorNotInTable();

  TProblemEvent OnProblem;
  int32_t MaxColor = 0;
  uint8_t BitsPerPixel = 0;
  TStream* Stream = nullptr;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  bool Interlace = false;
  const uint8_t* PixelData = nullptr;
  // Made in place for each encoding: a frame of a few pixels costs no allocation.
  std::optional<TGIFWriter> Writer;
  uint32_t BitBucket = 0;
  int32_t BitCount = 0;
  bool JustCleared = false;
  int32_t CodeWidth = 0;
  int32_t InitCodeWidth = 0;
  int16_t MaxCode = 0;
  int16_t ClearCode = 0;
  int16_t EndCode = 0;
  int16_t BaseCode = 0;
  const uint8_t* Cursor = nullptr;
  int64_t PixelsLeft = 0;  // 64 bits: a frame may hold more than 2^31 pixels
  int32_t Row = 0;
  int32_t Pass = 0;
};
