#include "platform/BMPReader.h"

#include <algorithm>
#include <vector>

#include "platform/Canvas.h"
#include "platform/DIBImage.h"
#include "platform/IconDecoder.h"
#include "platform/JPEGDecoder.h"

namespace {
// A DIB whose pixels are a whole JPEG or PNG stream (compression 4 or 5 under a Windows
// header, as printers take them): decoded by that format's library into the bitmap. False
// when the header says something else. bitsOffset < 0: the stream follows the colour table.
bool LoadEmbeddedImage(const uint8_t* dib, size_t size, int64_t bitsOffset, TBitmap& bitmap) {
  if (size < 40) return false;
  const uint32_t headerSize = GetU32(dib), compression = GetU32(dib + 16);
  const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124;
  if (!windows || size < headerSize || (compression != 4 && compression != 5)) return false;
  const uint64_t at = bitsOffset >= 0 ? static_cast<uint64_t>(bitsOffset)
                                      : headerSize + 4 * static_cast<uint64_t>(GetU32(dib + 32));
  if (at < headerSize || at >= size) throw EInvalidGraphic("Invalid bitmap: pixel data lies beyond the end of the file");
  // Decoded aside, so that a failure leaves the bitmap as it was.
  TBitmap decoded;
  if (compression == 4) {
    DecodeJPEGToBitmap(dib + at, size - at, false, decoded);
  } else {
    const TDecodedImage image = DecodePNGData(dib + at, size - at);
    DecodedImageToBitmap(image, decoded);
  }
  bitmap.TakeImage(decoded);
  return true;
}
}  // namespace

void LoadBMPFromStream(TStream& stream, TBitmap& bitmap) {
  const int64_t start = stream.Position();
  const int64_t total = stream.Size();
  if (start < 0 || total < start) throw EInvalidGraphic("Invalid bitmap: stream error");
  const uint64_t rest = static_cast<uint64_t>(total - start);
  if (rest < 14 + 12) throw EInvalidGraphic("Invalid bitmap: file is too short");
  // The file header says how big the file is, but real files get it wrong: everything up to
  // the end of the stream is offered to the parser, which takes what the headers describe.
  std::vector<uint8_t> bytes(static_cast<size_t>(rest));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (bytes[0] != 'B' || bytes[1] != 'M') throw EInvalidGraphic("Invalid bitmap: not a BMP file");
  const uint32_t offBits = GetU32(bytes.data() + 10);
  TDIBParseOptions opt;
  // A zero offset is read as "the pixels follow the colour table", as some writers mean it.
  if (offBits != 0) {
    if (offBits < 14) throw EInvalidGraphic("Invalid bitmap: pixel data overlaps the header");
    opt.BitsOffset = static_cast<int64_t>(offBits) - 14;
  }
  if (LoadEmbeddedImage(bytes.data() + 14, bytes.size() - 14, opt.BitsOffset, bitmap)) return;
  TParsedDIB dib = ParsePackedDIB(bytes.data() + 14, bytes.size() - 14, opt);
  // Only now, with the whole picture decoded, does the bitmap change (keeping its
  // transparency settings).
  TBitmap decoded;
  DecodedImageToBitmap(dib.Image, decoded);
  bitmap.TakeImage(decoded);
}

void LoadBMPOrDIBFromBytes(const uint8_t* data, size_t size, TBitmap& bitmap) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    LoadBMPFromStream(stream, bitmap);
    return;
  }
  if (LoadEmbeddedImage(data, size, -1, bitmap)) return;
  TParsedDIB dib = ParsePackedDIB(data, size);
  TBitmap decoded;
  DecodedImageToBitmap(dib.Image, decoded);
  bitmap.TakeImage(decoded);
}

void SaveBMPToStream(TStream& stream, TBitmap& bitmap) {
  if (bitmap.GetEmpty()) return;
  // Headers from a one-row image, then the rows straight from the bitmap, bottom row first:
  // no copy of the whole picture is made.
  const int w = bitmap.Width(), h = bitmap.Height();
  int bits = bitmap.BitsPerPixel();
  if (bits == 16 && bitmap.PixelFormat() == pf15bit) bits = 15;
  TDecodedImage head;
  head.Allocate(w, 1, bits);
  head.Colors = bitmap.ColorTable();
  std::vector<uint8_t> bytes = EncodeBMPFile(head);
  const size_t row = head.RowBytes;
  const size_t offBits = bytes.size() - row;
  const uint64_t total = offBits + static_cast<uint64_t>(row) * static_cast<uint64_t>(h);
  auto put32 = [&](size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, total > 0xFFFFFFFFu ? 0 : total);
  put32(22, static_cast<uint32_t>(h));
  put32(34, static_cast<uint64_t>(row) * static_cast<uint64_t>(h) > 0xFFFFFFFFu ? 0 : row * static_cast<uint64_t>(h));
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(offBits));
  const TBitmap& b = bitmap;
  const size_t n = std::min(row, b.RowBytes());
  std::vector<uint8_t> pad(row, 0);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* r = b.ScanLine(y);
    if (n == row) {
      stream.WriteBuffer(r, static_cast<int64_t>(row));
    } else {
      std::copy(r, r + n, pad.begin());
      stream.WriteBuffer(pad.data(), static_cast<int64_t>(row));
    }
  }
}
