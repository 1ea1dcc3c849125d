#include "platform/BMPReader.h"

#include <cstring>
#include <vector>

namespace {

const char* const SInvalidBitmap = "Bitmap image is not valid";

[[noreturn]] void invalid() { throw EInvalidGraphic(SInvalidBitmap); }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void readExact(TStream& s, void* buffer, int64_t count) {
  if (count > 0 && s.Read(buffer, count) != count) invalid();
}

}  // namespace

void LoadBMPFromStream(TStream& stream, TBitmap& bitmap) {
  const int64_t start = stream.Position();
  uint8_t file[14];
  readExact(stream, file, 14);
  if (file[0] != 'B' || file[1] != 'M') invalid();
  const uint32_t offBits = u32(file + 10);

  uint8_t head[124] = {};
  readExact(stream, head, 4);
  const uint32_t headerSize = u32(head);
  if (headerSize < 40 || headerSize > 124) invalid();
  readExact(stream, head + 4, headerSize - 4);

  const int32_t width = static_cast<int32_t>(u32(head + 4));
  const int32_t rawHeight = static_cast<int32_t>(u32(head + 8));
  const uint16_t planes = u16(head + 12);
  const uint16_t bitCount = u16(head + 14);
  const uint32_t compression = u32(head + 16);
  uint32_t clrUsed = u32(head + 32);
  if (planes != 1) invalid();
  if (width < 0 || width > (1 << 24) || rawHeight == INT32_MIN) invalid();
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (height > (1 << 24)) invalid();

  TPixelFormat format;
  switch (bitCount) {
    case 1: format = pf1bit; break;
    case 4: format = pf4bit; break;
    case 8: format = pf8bit; break;
    case 16: format = pf15bit; break;
    case 24: format = pf24bit; break;
    case 32: format = pf32bit; break;
    default: invalid();
  }
  int64_t tableEnd = start + 14 + headerSize;
  if (compression == 3 && (bitCount == 16 || bitCount == 32)) {
    uint8_t masks[12];
    if (headerSize >= 52) {
      std::memcpy(masks, head + 40, 12);
    } else {
      readExact(stream, masks, 12);
      tableEnd += 12;
    }
    const uint32_t r = u32(masks), g = u32(masks + 4), b = u32(masks + 8);
    if (bitCount == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F)
      format = pf16bit;
    else if (bitCount == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F)
      format = pf15bit;
    else if (!(bitCount == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF))
      invalid();
  } else if (compression != 0) {
    invalid();
  }

  std::vector<TPaletteEntry> colors;
  if (bitCount <= 8) {
    if (clrUsed == 0) clrUsed = 1u << bitCount;
    if (clrUsed > (1u << bitCount)) invalid();
    std::vector<uint8_t> quads(static_cast<size_t>(clrUsed) * 4);
    readExact(stream, quads.data(), static_cast<int64_t>(quads.size()));
    tableEnd += static_cast<int64_t>(quads.size());
    for (uint32_t i = 0; i < clrUsed; ++i) colors.push_back({quads[4 * i + 2], quads[4 * i + 1], quads[4 * i], 0});
  }

  const size_t rowBytes = static_cast<size_t>((uint64_t(width) * bitCount + 31) / 32 * 4);
  const uint64_t pixelBytes = uint64_t(rowBytes) * uint64_t(height);
  if (pixelBytes > MaxBitmapBytes) throw EOutOfMemory(SOutOfMemory);
  const int64_t pixelStart = offBits >= static_cast<uint64_t>(tableEnd - start) ? start + offBits : tableEnd;
  if (stream.Size() - pixelStart < static_cast<int64_t>(pixelBytes)) invalid();
  stream.SetPosition(pixelStart);

  TBitmap image;
  image.NewImage(format, width, height, colors.data(), static_cast<int>(colors.size()));
  for (int32_t i = 0; i < height; ++i) {
    const int32_t row = topDown ? i : height - 1 - i;
    readExact(stream, image.ScanLine(row), static_cast<int64_t>(rowBytes));
  }
  // Loading replaces the pixels, not the caller's transparency settings.
  const bool transparent = bitmap.GetTransparent();
  const TColor transparentColor = bitmap.TransparentMode() == tmFixed ? bitmap.TransparentColor() : clDefault;
  bitmap.Assign(&image);
  bitmap.SetTransparentColor(transparentColor);
  bitmap.SetTransparent(transparent);
}

void SaveBMPToStream(TStream& stream, TBitmap& bitmap) {
  const TPixelFormat stored = bitmap.PixelFormat() == pfDevice ? pf32bit : bitmap.PixelFormat();
  const int bits = PixelFormatBits(stored);
  const int width = bitmap.Width(), height = bitmap.Height();
  const std::vector<TPaletteEntry>& colors = bitmap.ColorTable();
  const uint32_t tableBytes = bits <= 8 ? static_cast<uint32_t>(colors.size()) * 4 : stored == pf16bit ? 12 : 0;
  const uint32_t offBits = 14 + 40 + tableBytes;
  const uint64_t pixelBytes = uint64_t(bitmap.RowBytes()) * uint64_t(height);

  std::vector<uint8_t> head;
  head.reserve(offBits);
  head.push_back('B');
  head.push_back('M');
  put32(head, static_cast<uint32_t>(offBits + pixelBytes));
  put32(head, 0);
  put32(head, offBits);
  put32(head, 40);
  put32(head, static_cast<uint32_t>(width));
  put32(head, static_cast<uint32_t>(height));
  put16(head, 1);
  put16(head, static_cast<uint32_t>(bits));
  put32(head, stored == pf16bit ? 3 : 0);
  put32(head, 0);
  put32(head, 0);
  put32(head, 0);
  put32(head, bits <= 8 ? static_cast<uint32_t>(colors.size()) : 0);
  put32(head, 0);
  if (stored == pf16bit) {
    put32(head, 0xF800);
    put32(head, 0x07E0);
    put32(head, 0x001F);
  } else if (bits <= 8) {
    for (const auto& c : colors) {
      head.push_back(c.peBlue);
      head.push_back(c.peGreen);
      head.push_back(c.peRed);
      head.push_back(0);
    }
  }
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  const TBitmap& image = bitmap;
  for (int y = height - 1; y >= 0; --y) stream.WriteBuffer(image.ScanLine(y), static_cast<int64_t>(image.RowBytes()));
}
