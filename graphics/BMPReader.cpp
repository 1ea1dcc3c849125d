// TBitmap's BMP files and clipboard data, on the BMP decoder.
#include "graphics/BMPReader.h"

#include <algorithm>
#include <vector>

#include "codecs/BMPDecoder.h"
#include "graphics/Clipboard.h"

namespace {
// Only now, with the whole picture decoded, does the bitmap change (keeping its transparency
// settings): a failure leaves it as it was.
void TakeDecodedImage(TDecodedImage&& image, TBitmap& bitmap) {
  TBitmap decoded;
  // The warnings are moved out first because the rvalue DecodedImageToBitmap resets image to an
  // empty TDecodedImage, which would drop them.
  std::vector<std::string> warnings = std::move(image.Warnings);
  DecodedImageToBitmap(std::move(image), decoded);
  bitmap.TakeImage(decoded);
  bitmap.SetLoadWarnings(std::move(warnings));
}
}  // namespace

void LoadBMPFromStream(TStream& stream, TBitmap& bitmap) {
  const std::vector<uint8_t> bytes = ReadRestOfStream(stream, "Invalid bitmap: stream error");
  // 14 bytes of file header and 12 of the smallest DIB header: 25 bytes are refused here, before
  // the decoder runs.
  if (bytes.size() < 14 + 12) throw EInvalidGraphic("Invalid bitmap: file is too short");
  TakeDecodedImage(DecodeBMPFile(bytes.data(), bytes.size()), bitmap);
}

void LoadBMPOrDIBFromBytes(const uint8_t* data, size_t size, TBitmap& bitmap) {
  TakeDecodedImage(DecodeBMPOrDIB(data, size), bitmap);
}

void SaveBMPToStream(TStream& stream, TBitmap& bitmap) {
  if (bitmap.GetEmpty()) return;
  // Headers from a one-row image, then the rows straight from the bitmap, bottom row first:
  // no copy of the whole picture is made.
  const int w = bitmap.Width(), h = bitmap.Height();
  int bits = bitmap.BitsPerPixel();
  // BitsPerPixel gives 16 for both two-byte layouts, so x555 rows need 15 here, or the header
  // would announce them as 565.
  if (bits == 16 && bitmap.PixelFormat() == pf15bit) bits = 15;
  TDecodedImage head;
  head.Allocate(w, 1, bits);
  head.Colors = bitmap.ColorTable();
  std::vector<uint8_t> bytes = EncodeBMPFile(head);
  const size_t row = head.RowBytes;
  // The encoded image ends with its single row, so what comes before that row is the headers and
  // colour table to write.
  const size_t offBits = bytes.size() - row;
  const uint64_t total = offBits + static_cast<uint64_t>(row) * static_cast<uint64_t>(h);
  auto put32 = [&](size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // put32 stores only the low 32 bits, so a size above 0xFFFFFFFF is written as 0 and not as a
  // wrapped number.
  put32(2, total > 0xFFFFFFFFu ? 0 : total);
  // Replaces the height of 1 from the one-row image. A positive height means bottom-up rows, which
  // is the order of the loop below.
  put32(22, static_cast<uint32_t>(h));
  put32(34, static_cast<uint64_t>(row) * static_cast<uint64_t>(h) > 0xFFFFFFFFu ? 0 : row * static_cast<uint64_t>(h));
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(offBits));
  // The const reference selects the read-only ScanLine; the other overload would turn a
  // device-dependent bitmap into a DIB as a side effect of saving.
  const TBitmap& b = bitmap;
  const size_t n = std::min(row, b.RowBytes());
  std::vector<uint8_t> pad(row, 0);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* r = b.ScanLine(y);
    if (n == row) {
      stream.WriteBuffer(r, static_cast<int64_t>(row));
    } else {
      // Only the first n bytes of pad are overwritten, so its tail stays zero for all rows.
      std::copy(r, r + n, pad.begin());
      stream.WriteBuffer(pad.data(), static_cast<int64_t>(row));
    }
  }
}

void TBitmap::LoadFromStream(TStream& stream) { LoadBMPFromStream(stream, *this); }

void TBitmap::SaveToStream(TStream& stream) { SaveBMPToStream(stream, *this); }

void TBitmap::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) {
  if (format != CF_BITMAP && format != CF_DIB) throw EInvalidGraphic(SUnsupportedClipboardFormat);
  const std::vector<uint8_t> fetched = data.empty() ? Clipboard()->GetData(format) : std::vector<uint8_t>{};
  const std::vector<uint8_t>& bytes = data.empty() ? fetched : data;
  if (bytes.empty()) throw EInvalidGraphic(SUnsupportedClipboardFormat);
  LoadBMPOrDIBFromBytes(bytes.data(), bytes.size(), *this);
  // The test has to follow the load, which sets the format. At 8 bits or fewer SetPalette would
  // overwrite the colours just read.
  if (palette != nullptr && BitsPerPixel() > 8) SetPalette(palette);
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  if (GetEmpty()) return;
  TMemoryStream stream;
  SaveBMPToStream(stream, *this);
  format = CF_BITMAP;
  data.assign(stream.Memory(), stream.Memory() + stream.Size());
  palette = GetPalette();
}
