#include "codecs/IconDecoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>

#include "runtime/WorkBudget.h"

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

namespace {
// A PNG held in memory, read through libpng's own interface so that it can be told what to skip.
// Fatal library errors long-jump back into RunPNG's frame, which holds nothing with a destructor.
struct PNGState {
  const uint8_t* data;
  size_t size, pos;
  TDecodedImage* out;
  std::vector<png_bytep>* rows;
  std::exception_ptr* refusal;  // the picture is too large or too costly: raised as it is
  char message[256];
  bool decoded;  // every row is in: what follows the image data no longer matters
};

void OnPNGError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PNGState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPNGWarning(png_structp, png_const_charp) {}

void ReadPNGBytes(png_structp png, png_bytep out, size_t count) {
  auto* st = static_cast<PNGState*>(png_get_io_ptr(png));
  if (count > st->size - st->pos) png_error(png, "read beyond end of data");
  std::memcpy(out, st->data + st->pos, count);
  st->pos += count;
}

// What decoding costs per pixel and pass, in plain pixel writes: inflating, unfiltering and
// widening to four bytes.
constexpr uint64_t kPNGPixelWork = 48;

// The pixels' memory and the work, taken before the rows are decoded (C++ that must not be
// long-jumped over, so it runs to its end here); false with the refusal in st.
bool PreparePNG(PNGState* st, uint32_t width, uint32_t height, int passes) {
  try {
    CheckImageDimensions(width, height);
    if (!PNGDataCanFill(st->data, st->size)) RaisePictureTooLarge(width, height);
    ChargeWork(WorkUnits(uint64_t{width} * height, kPNGPixelWork * static_cast<uint64_t>(passes > 1 ? 2 : 1)),
               "PNG image too complex to decode");
    st->out->Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
    st->out->HasAlpha = true;
    st->rows->resize(height);
    for (uint32_t y = 0; y < height; ++y) (*st->rows)[y] = st->out->Row(static_cast<int>(y));
    return true;
  } catch (...) {
    *st->refusal = std::current_exception();
    return false;
  }
}

bool RunPNG(PNGState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, OnPNGError, OnPNGWarning);
  if (png == nullptr) {
    std::snprintf(st->message, sizeof st->message, "%s", "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return st->decoded;
  }
  png_set_read_fn(png, st, ReadPNGBytes);
  // Only the pixels are wanted: every ancillary chunk but transparency and gamma is skipped
  // unread, so that text chunks (each inflating to megabytes, a thousand of them in a few
  // megabytes of file) cost nothing, and what is kept may not claim more than a small buffer.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kept[] = {'g', 'A', 'M', 'A', 0, 's', 'R', 'G', 'B', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kept, 2);
  png_set_chunk_malloc_max(png, 1 << 16);
  png_set_chunk_cache_max(png, 16);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  // Eight-bit B, G, R, A whatever the file holds, in the colours a screen shows: a file gamma
  // that is not the screen's is corrected.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  double gamma = 0;
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma) && gamma > 0)
    png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected row layout");
  if (!PreparePNG(st, width, height, passes)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_read_image(png, st->rows->data());
  st->decoded = true;
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
}  // namespace

TDecodedImage DecodePNGData(const uint8_t* data, size_t size) {
  TDecodedImage out;
  std::vector<png_bytep> rows;
  std::exception_ptr refusal;
  PNGState st{data, size, 0, &out, &rows, &refusal, {0}, false};
  TWorkScope operation;
  if (RunPNG(&st)) return out;
  if (refusal) std::rethrow_exception(refusal);
  throw EInvalidGraphic(std::string("Invalid PNG image: ") + st.message);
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
