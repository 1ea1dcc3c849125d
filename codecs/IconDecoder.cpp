#include "codecs/IconDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

namespace {
[[noreturn]] void Fail(const std::string& why) { throw EInvalidGraphic("Invalid icon: " + why); }

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool IsPNG(const uint8_t* p, size_t n) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::memcmp(p, sig, 8) == 0;
}

struct Candidate {
  size_t offset = 0, size = 0;
  int64_t width = 0, height = 0;
  int bits = 0;
  bool png = false;
};

// Builds the 1-bit mask: 1 where alpha is below one half for pictures with alpha, else the
// file's AND mask (opaque when the file has none).
void BuildMask(TDecodedIcon& icon, const std::vector<uint8_t>& andMask, size_t andRowBytes) {
  TDecodedImage& img = icon.Image;
  icon.MaskRowBytes = DIBRowBytes(img.Width, 1);
  icon.Mask.assign(icon.MaskRowBytes * static_cast<size_t>(img.Height), 0);
  bool alphaUsed = false;
  if (img.BitCount == 32 && img.HasAlpha) {
    for (int y = 0; y < img.Height && !alphaUsed; ++y) {
      const uint8_t* r = img.Row(y);
      for (int x = 0; x < img.Width; ++x)
        if (r[4 * x + 3] != 0) {
          alphaUsed = true;
          break;
        }
    }
  }
  if (alphaUsed) {
    for (int y = 0; y < img.Height; ++y) {
      const uint8_t* r = img.Row(y);
      uint8_t* m = icon.Mask.data() + icon.MaskRowBytes * static_cast<size_t>(y);
      for (int x = 0; x < img.Width; ++x)
        if (r[4 * x + 3] < 128) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return;
  }
  // Alpha bytes that are all zero mean "no alpha": the picture is the colour part alone.
  img.HasAlpha = false;
  if (andMask.empty()) return;
  const size_t copy = std::min(andRowBytes, icon.MaskRowBytes);
  for (int y = 0; y < img.Height; ++y) {
    uint8_t* m = icon.Mask.data() + icon.MaskRowBytes * static_cast<size_t>(y);
    std::memcpy(m, andMask.data() + andRowBytes * static_cast<size_t>(y), copy);
    // Bits past the last pixel stay 0.
    const int tail = img.Width & 7;
    if (tail) m[img.Width >> 3] &= static_cast<uint8_t>(0xFF00 >> tail);
    for (size_t k = static_cast<size_t>((img.Width + 7) >> 3); k < icon.MaskRowBytes; ++k) m[k] = 0;
  }
}

// Icon images are at most 256 pixels a side, or a little more in PNG form; this leaves room
// for any real one while keeping a hostile entry from claiming a gigabyte.
constexpr int64_t kMaxIconPixels = int64_t(1) << 24;

TDecodedIcon DecodeEntry(const uint8_t* data, const Candidate& c) {
  if (c.width * c.height > kMaxIconPixels)
    Fail(Format("image too large (%lld x %lld pixels)", static_cast<long long>(c.width), static_cast<long long>(c.height)));
  TDecodedIcon icon;
  const uint8_t* p = data + c.offset;
  if (c.png) {
    icon.Image = DecodePNGData(p, c.size);
    BuildMask(icon, {}, 0);
    return icon;
  }
  TDIBParseOptions opt;
  opt.IconImage = true;
  TParsedDIB dib = ParsePackedDIB(p, c.size, opt);
  icon.Image = std::move(dib.Image);
  // 32-bit icon images keep alpha in the fourth byte even though their header says BI_RGB.
  if (icon.Image.BitCount == 32) icon.Image.HasAlpha = true;
  BuildMask(icon, dib.AndMask, dib.AndMaskRowBytes);
  return icon;
}
}  // namespace

namespace {
// Deflate turns one byte into at most 1032: a PNG whose compressed rows, all IDAT chunks
// together, could not make the filtered rows its header declares cannot fill its picture (a
// few hundred bytes saying 16384 x 16384), and is refused before its memory is taken.
bool PNGDataCanFill(const uint8_t* data, size_t size) {
  if (size < 33) return true;  // libpng gives the reason
  const uint64_t width = GetBE32(data + 16), height = GetBE32(data + 20);
  const int depth = data[24], type = data[25];
  const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const uint64_t filtered = height * ((width * channels * depth + 7) / 8 + 1);
  uint64_t compressed = 0;
  for (size_t at = 8; at + 8 <= size;) {
    const uint64_t length = GetBE32(data + at);
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) compressed += std::min<uint64_t>(length, size - at - 8);
    at += static_cast<size_t>(std::min<uint64_t>(length + 12, size - at));
  }
  return compressed * 1032 + 1024 >= filtered;
}
}  // namespace

TDecodedImage DecodePNGData(const uint8_t* data, size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    throw EInvalidGraphic(std::string("Invalid PNG image: ") + image.message);
  Finally release{[&image] { png_image_free(&image); }};
  CheckImageDimensions(image.width, image.height);
  if (!PNGDataCanFill(data, size)) RaisePictureTooLarge(image.width, image.height);
  image.format = PNG_FORMAT_BGRA;
  TDecodedImage out;
  out.Allocate(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32);
  out.HasAlpha = true;
  if (!png_image_finish_read(&image, nullptr, out.Bits.data(), static_cast<png_int_32>(out.RowBytes), nullptr))
    throw EInvalidGraphic(std::string("Invalid PNG image: ") + image.message);
  return out;
}

TDecodedIcon DecodeIconData(const uint8_t* data, size_t size) {
  if (size < 6) Fail("file is too short");
  const uint16_t reserved = GetU16(data), type = GetU16(data + 2), count = GetU16(data + 4);
  if (reserved != 0 || (type != 1 && type != 2)) Fail("not an icon file");
  if (count == 0) Fail("no images");
  std::vector<Candidate> candidates;
  std::unordered_set<size_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + 16 * i;
    if (at + 16 > size) break;  // a count larger than the directory: take the entries there are
    const uint8_t* e = data + at;
    Candidate c;
    c.size = GetU32(e + 8);
    c.offset = GetU32(e + 12);
    if (c.offset < 6 || c.offset >= size) continue;
    // Sizes in the directory are often wrong; the image may run up to the end of the file.
    c.size = size - c.offset;
    const uint8_t* p = data + c.offset;
    if (IsPNG(p, c.size)) {
      if (c.size < 24) continue;
      c.png = true;
      // Kept within the readers' limit so that comparing areas cannot overflow; larger ones
      // are refused when decoded.
      c.width = std::min<int64_t>(GetBE32(p + 16), kMaxImageSide + 1);
      c.height = std::min<int64_t>(GetBE32(p + 20), kMaxImageSide + 1);
      c.bits = 32;
    } else {
      int32_t w = 0, h = 0;
      int bits = 0;
      if (!PeekDIBHeader(p, c.size, true, w, h, bits)) continue;
      c.width = w;
      c.height = h;
      c.bits = bits;
    }
    // Entries that share their image are one candidate.
    if (offsets.insert(c.offset).second) candidates.push_back(c);
  }
  if (candidates.empty()) Fail("no readable image");
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const int64_t aa = a.width * a.height, bb = b.width * b.height;
    return aa != bb ? aa > bb : a.bits > b.bits;
  });
  // Entries refused by what they claim (a size no icon has) give way to the next best; the
  // first entry actually decoded is the chosen one, and its failure is the file's: trying
  // the others (hostile files list the same failing image thousands of times) would cost a
  // full decode each.
  std::optional<EInvalidGraphic> first;
  for (const auto& c : candidates) {
    if (c.width * c.height > kMaxIconPixels) {
      if (!first)
        first = EInvalidGraphic(Format("Invalid icon: image too large (%lld x %lld pixels)", static_cast<long long>(c.width),
                                       static_cast<long long>(c.height)));
      continue;
    }
    TDecodedIcon icon = DecodeEntry(data, c);
    icon.EntryCount = count;
    icon.Cursor = type == 2;
    return icon;
  }
  throw *first;
}
