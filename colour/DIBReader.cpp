/*
 * Gives row access to bitmaps: the reader hands out a bitmap's own scan lines, while the writer
 * fills a private bottom-up DIB and passes it on at the end. The first RowPointer call on a writer
 * allocates, the caller then writes its rows, and Finish or the destructor turns them top row
 * first and gives them to TargetBitmap. PixelBuffer doubles as the state flag: while it is null
 * there is no DIB, so a store does nothing and the next row request builds one.
 */
#include "colour/DIBReader.h"

#include <cstring>
#include <new>

#include "codecs/DIBImage.h"
#include "colour/BitmapFormat.h"
#include "gif/GIFTypes.h"

namespace {
// Stores low byte first, as BMP headers need, whatever the machine's byte order or the alignment
// of p: 1064 (0x428) becomes 28 04 in hex.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
const char* const SDIBAllocFailed = "Failed to allocate memory for GIF DIB";
}  // namespace

void PaletteEntriesToRGBQuads(void* entries, int count) {
  auto* p = static_cast<uint8_t*>(entries);
  for (int i = 0; i < count; ++i, p += 4) {
    const uint8_t red = p[0];
    p[0] = p[2];
    p[2] = red;
    p[3] = 0;
  }
}

// --- TDIBReader

TDIBReader::TDIBReader(TBitmap* bitmap, TPixelFormat format) : TDIB(bitmap, format) {
  SetBitmapPixelFormat(*bitmap, format);
}

uint8_t* TDIBReader::RowPointer(int row) { return TargetBitmap->ScanLine(row); }

// --- TDIBWriter

TDIBWriter::TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height, HPALETTE palette)
    : TDIB(bitmap, format), SourcePalette(palette), DIBHeight(height), DIBWidth(width) {
  if (format != pf8bit && format != pf24bit) RaiseGIFError("Unsupported PixelFormat");
  if (width <= 0 || height <= 0) RaiseGIFError(SInvalidImageDimensions);
}

TDIBWriter::~TDIBWriter() {
  try {
    // After Finish the pixel buffer is already gone, so this does nothing then.
    StoreDIBInBitmap();
  } catch (...) {
  }
  ReleaseDIB();
}

void TDIBWriter::ReleaseDIB() {
  InfoBlock.reset();
  PixelBuffer.reset();
}

void TDIBWriter::AllocateDIB() {
  ReleaseDIB();
  try {
    const bool eight = RowFormat == pf8bit;
    const uint32_t bitCount = eight ? 8 : 24;
    // 1064 is the 40-byte header plus 256 colours of 4 bytes; a 24-bit DIB has no table.
    InfoBlockSize = eight ? 1064 : 40;
    // Zeroed, so header fields not set below stay 0 and table entries beyond the palette's are
    // black.
    InfoBlock.reset(new uint8_t[InfoBlockSize]());
    uint8_t* h = InfoBlock.get();
    put32(h, 40);
    put32(h + 4, static_cast<uint32_t>(DIBWidth));
    // A positive height declares the rows bottom-up, which is how RowPointer lays them out.
    put32(h + 8, static_cast<uint32_t>(DIBHeight));
    put16(h + 12, 1);
    put16(h + 14, bitCount);
    if (eight) {
      int n = 0;
      if (SourcePalette != nullptr) {
        // The colour table holds 256 entries; a larger palette is cut there.
        n = GetPaletteEntries(SourcePalette, 0, 256, reinterpret_cast<TPaletteEntry*>(h + 40));
        PaletteEntriesToRGBQuads(h + 40, n);
      }
      put32(h + 32, 256);
      put32(h + 36, static_cast<uint32_t>(n));
    }
    rowBytes_ = AlignedRowBytes(static_cast<uint32_t>(DIBWidth), bitCount, 32);
    // Multiplied in 64 bits, so the limit is tested on the true size.
    const uint64_t total = uint64_t{rowBytes_} * static_cast<uint64_t>(DIBHeight);
    if (total > kMaxBitmapBytes) throw EOutOfMemory(SDIBAllocFailed);
    PixelBufferSize = static_cast<size_t>(total);
    PixelBuffer.reset(new (std::nothrow) uint8_t[PixelBufferSize]());
    if (!PixelBuffer) throw EOutOfMemory(SDIBAllocFailed);
  } catch (const std::bad_alloc&) {
    // Dropping both blocks keeps a half-built DIB from passing for a finished one; a later row
    // request starts afresh.
    ReleaseDIB();
    throw EOutOfMemory(SDIBAllocFailed);
  } catch (...) {
    ReleaseDIB();
    throw;
  }
}

uint8_t* TDIBWriter::RowPointer(int row) {
  EnsureDIB();
  if (!PixelBuffer) RaiseGIFError("Image has no DIB");
  if (row < 0 || row >= DIBHeight) throw EInvalidGraphicOperation(SScanLineOutOfRange);
  // With a height of 4, row 0 is stored at index 3 and row 3 at index 0.
  const size_t r = static_cast<size_t>(DIBHeight - row - 1);
  return PixelBuffer.get() + r * rowBytes_;
}

std::vector<uint8_t> TDIBWriter::FileImage() const {
  if (!PixelBuffer) return {};
  std::vector<uint8_t> image(14 + InfoBlockSize + PixelBufferSize);
  image[0] = 'B';
  image[1] = 'M';
  put32(image.data() + 2, static_cast<uint32_t>(image.size()));
  // Where the pixels start: 1078 for 8 bits, 54 for 24.
  put32(image.data() + 10, static_cast<uint32_t>(14 + InfoBlockSize));
  std::memcpy(image.data() + 14, InfoBlock.get(), InfoBlockSize);
  std::memcpy(image.data() + 14 + InfoBlockSize, PixelBuffer.get(), PixelBufferSize);
  return image;
}

void TDIBWriter::StoreDIBInBitmap() {
  if (!PixelBuffer) return;
  // What reading FileImage() back would give, with one copy of the rows instead of the four
  // that going through a file image and a stream takes: the colour table (all 256 entries an
  // 8-bit DIB declares), then the rows turned top row first.
  TDecodedImage image;
  image.Width = DIBWidth;
  image.Height = DIBHeight;
  image.BitCount = RowFormat == pf8bit ? 8 : 24;
  image.RowBytes = rowBytes_;
  if (image.BitCount == 8) {
    const uint8_t* quad = InfoBlock.get() + 40;
    image.Colors.resize(256);
    for (size_t i = 0; i < 256; ++i, quad += 4) image.Colors[i] = {quad[2], quad[1], quad[0], 0};
  }
  image.Bits.resize(PixelBufferSize);
  for (int32_t y = 0; y < DIBHeight; ++y)
    std::memcpy(image.Row(y), PixelBuffer.get() + static_cast<size_t>(DIBHeight - 1 - y) * rowBytes_, rowBytes_);
  // Freed before the conversion, so the rows are not held longer than needed; from here on a
  // second call, such as the destructor's after a failed Finish, returns at once.
  PixelBuffer.reset();
  TBitmap decoded;
  DecodedImageToBitmap(std::move(image), decoded);
  // The target is changed only here, so a conversion that throws leaves it as it was.
  TargetBitmap->TakeImage(decoded);
}

void TDIBWriter::Finish() {
  try {
    StoreDIBInBitmap();
  } catch (...) {
    ReleaseDIB();
    throw;
  }
  ReleaseDIB();
}
