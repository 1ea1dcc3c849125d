// How a frame keeps its pixels small: in a compact form (the image data as the file gave it, or
// a quick packing of pixels the program changed), expanded to one byte a pixel only while
// something works on the frame or shows it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

using TPixelRemap = std::array<uint8_t, 256>;
// 32 bits a value: a frame holds at most 65535 x 65535 pixels.
using TPixelHistogram = std::array<uint32_t, 256>;
// Counts the values of count pixels.
void CountPixelValues(const uint8_t* pixels, size_t count, TPixelHistogram& histogram);

// The pixels of a frame in a form that costs little memory. Immutable once made, so copies of a
// frame (the saving road's candidates) share it.
struct TCompactPixels {
  enum class TKind : uint8_t {
    // Image data as read: code-size byte, sub-blocks and terminator, decoded again on expansion
    // (problems were reported when it was read).
    ImageData,
    // PackPixels below.
    Packed,
  };
  TKind Kind = TKind::Packed;
  int32_t Width = 0, Height = 0;
  bool Interlaced = false;  // image data: the row order it was read in
  uint8_t Fill = 0;         // image data: what pixels the data does not reach hold
  std::vector<uint8_t> Bytes;
  // Image data held elsewhere too (what a frame last wrote), in place of Bytes.
  std::shared_ptr<const std::vector<uint8_t>> Shared;

  const std::vector<uint8_t>& Data() const { return Shared ? *Shared : Bytes; }

  // Writes the width * height pixels into pixels.
  void Expand(uint8_t* pixels) const;
};

// How many bytes from p on (before end) equal v; how many before end (after p) do, counted back.
// Eight at a time: frames are mostly runs of one value.
size_t RunFrom(const uint8_t* p, const uint8_t* end, uint8_t v);
size_t RunBefore(const uint8_t* p, const uint8_t* end, uint8_t v);
// Every byte b of the count becomes map[b]; a word of one value costs one lookup.
void MapBytes(uint8_t* bytes, size_t count, const TPixelRemap& map);

// Packs pixels as tokens, each a varint header h and its bytes: h & 3 = 0, (h >> 2) + 1 literal
// bytes follow; 1, a run of (h >> 2) + 1 copies of the byte that follows; 2, (h >> 2) + 1 bytes
// as they stand one row (width bytes) before. Runs are what an optimized animation's frames are
// made of, and rows that repeat the one above what screen recordings and patterns are.
std::vector<uint8_t> PackPixels(const uint8_t* pixels, size_t count, int32_t width);
// False when the packed bytes do not give exactly count pixels.
bool UnpackPixels(const uint8_t* packed, size_t size, uint8_t* pixels, size_t count, int32_t width);

// Expansion buffers, kept per thread for reuse: a walk over many frames of one size expands each
// into memory already touched, without a page fault for every 4 KiB of every frame.
std::unique_ptr<uint8_t[]> TakePixelBuffer(size_t size);
void GivePixelBuffer(std::unique_ptr<uint8_t[]> buffer, size_t size) noexcept;
// A buffer of the pool for as long as it lives.
class TPooledBuffer {
 public:
  explicit TPooledBuffer(size_t size) : data_(TakePixelBuffer(size)), size_(size) {}
  ~TPooledBuffer() { GivePixelBuffer(std::move(data_), size_); }
  TPooledBuffer(const TPooledBuffer&) = delete;
  TPooledBuffer& operator=(const TPooledBuffer&) = delete;
  uint8_t* Data() const { return data_.get(); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

// A stream that keeps nothing and counts what is written to it.
class TByteCounter : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t Size() override { return size_; }

 private:
  int64_t size_ = 0;
};

// Raised by a stream of pieces that grows past its bound: the encoding being written cannot be
// the smallest any more, and the rest of it need not be made.
class EPastBound : public GIFException {
  using GIFException::GIFException;
};

// Bytes written as a list of pieces, some of them shared with whoever made them: a frame's kept
// image data goes in without being copied (TEncoderOptions::KeepFrameData).
class TPieceStream : public TStream {
 public:
  using TPiece = std::shared_ptr<const std::vector<uint8_t>>;
  // Past the size bound holds (read at each write; it may fall meanwhile), a write raises
  // EPastBound. Nil: no bound.
  void BoundBy(const std::atomic<int64_t>* bound) { bound_ = bound; }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t Size() override { return size_; }
  void Append(TPiece piece);
  void Clear();
  // All the bytes, one piece after the other.
  void CopyTo(TMemoryStream& out) const;

 private:
  std::vector<TPiece> pieces_;
  std::vector<uint8_t> open_;  // written since the last piece appended
  int64_t size_ = 0;
  const std::atomic<int64_t>* bound_ = nullptr;
  void Close();
  void CheckBound() const;
};

// A read-only stream over bytes held elsewhere.
class TBytesReader : public TStream {
 public:
  TBytesReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(static_cast<int64_t>(size)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  const uint8_t* bytes_;
  int64_t size_;
  int64_t position_ = 0;
};
