// PNG pictures (icon entries, PNG-compressed bitmaps) decode to the pixels libpng's own
// simplified reader gives, whatever colour type, depth, interlacing and chunks they carry; the
// text chunks they hold are skipped, not inflated.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/IconDecoder.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Writes small PNG pictures in memory with libpng's full writer and checks DecodePNGData against
// them. Each shape goes through WritePNG, and the same bytes then go to ReferenceBGRA and to the
// decoder, whose 32-bit pixels must agree byte for byte. A second test cuts or replaces a good
// file and compares the text of the exception, where an empty text stands for a decode that
// succeeds.
struct PngShape {
  const char* name;
  int colorType;
  int depth;
  bool interlaced = false;
  double gamma = 0;  // written as gAMA when not 0
  bool srgb = false;
  bool transparency = false;  // a tRNS chunk
  int texts = 0;              // compressed iTXt and zTXt chunks of 256 KiB each, and plain tEXt
};

// libpng hands over the file in pieces, in file order, so appending is enough. The io pointer is
// the vector given to png_set_write_fn, which has to outlive the writing.
void WriteToVector(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// A w x h picture of that shape, whose samples vary along both axes (every sample of its depth
// used), written by libpng's full writer.
Bytes WritePNG(const PngShape& shape, int w, int h) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error callback set, libpng reports a failure by jumping back here; both structs are
  // freed and the caller gets an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << shape.name << ": writing failed";
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, nullptr);
  png_set_IHDR(png, info, w, h, shape.depth, shape.colorType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int maxSample = (1 << shape.depth) - 1;
  if (shape.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(size_t(maxSample) + 1);
    // The products wrap in a byte so that the channels move differently: entry 3 is (111, 222,
    // 15), and entry 7 has red 259 - 256 = 3.
    for (size_t i = 0; i < palette.size(); ++i)
      palette[i] = {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5)};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (shape.transparency) {
      // tRNS may be shorter than the palette: entries past the third stay opaque, so a 2-bit
      // palette has one opaque colour, entry 3.
      const png_byte alpha[3] = {0, 128, 200};
      png_set_tRNS(png, info, alpha, 3, nullptr);
    }
  } else if (shape.transparency) {
    png_color_16 key{};
    // Grey pictures use only gray, and RGB ones the other three. In the 4-bit grey picture the
    // pixel (7, 0) has the sample 49 % 16 = 1 and so becomes transparent.
    key.gray = 1, key.red = 1, key.green = 2, key.blue = 3;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (shape.gamma != 0) png_set_gAMA(png, info, shape.gamma);
  if (shape.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  // A run of one letter deflates to very little, so the file stays small while its texts would
  // inflate to megabytes.
  const std::string text(256 * 1024, 'a');
  std::vector<png_text> texts;
  for (int i = 0; i < shape.texts; ++i)
    for (int compression : {PNG_TEXT_COMPRESSION_zTXt, PNG_ITXT_COMPRESSION_zTXt, PNG_TEXT_COMPRESSION_NONE}) {
      png_text t{};
      t.compression = compression;
      t.key = const_cast<char*>("Comment");
      t.text = const_cast<char*>(compression == PNG_TEXT_COMPRESSION_NONE ? "short" : text.c_str());
      texts.push_back(t);
    }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  if (shape.depth == 16) png_set_swap(png);  // samples below are host order
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Rows must start at zero, because samples below 8 bits are ORed into their bytes.
  std::vector<Bytes> rows(h, Bytes(rowBytes, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // The remainder keeps the sample within its depth: x = 2, y = 1, c = 0 gives 14 + 13 + 2 =
        // 29, which is 29 at 8 bits and 1 at 2 bits.
        const int v = (x * 7 + y * 13 + c * 29 + (x * y) % 5) % (maxSample + 1);
        const size_t i = size_t(x) * channels + c;
        if (shape.depth == 16) {
          // Multiplying by 257 fills both bytes, so the low one matters too: 58 becomes 0x3A3A,
          // and 300 wraps to 0x2D2C.
          const uint16_t s = static_cast<uint16_t>(v * 257 % 65536);
          std::memcpy(&rows[y][2 * i], &s, 2);
        } else if (shape.depth == 8) {
          rows[y][i] = static_cast<uint8_t>(v);
        } else {
          const size_t bit = i * shape.depth;
          // PNG packs the leftmost sample into the high bits: at 2 bits, sample 5 starts at bit
          // 10, so it goes into byte 1 shifted left by 4.
          rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - shape.depth - bit % 8));
        }
      }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // Taking all rows at once lets libpng make the seven Adam7 passes itself when the shape is
  // interlaced.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's simplified reader, as the reference.
Bytes ReferenceBGRA(const Bytes& file, int& w, int& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // Has to follow the begin call, which fills in the file's own format, and precede
  // PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_BGRA;
  w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  Bytes out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
  png_image_free(&image);
  return out;
}
}  // namespace

TEST(PNGDecode, EveryKindOfPNGGivesTheReferencePixels) {
  const PngShape shapes[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 4-bit with a transparent grey", PNG_COLOR_TYPE_GRAY, 4, false, 0, false, true},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"rgb", PNG_COLOR_TYPE_RGB, 8},
      {"rgb with a transparent colour, interlaced", PNG_COLOR_TYPE_RGB, 8, true, 0, false, true},
      {"rgba, interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
      {"rgba 16-bit, sRGB", PNG_COLOR_TYPE_RGBA, 16, false, 0, true},
      {"palette 2-bit with alpha entries", PNG_COLOR_TYPE_PALETTE, 2, false, 0, false, true},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
      {"rgb, linear gamma", PNG_COLOR_TYPE_RGB, 8, false, 1.0},
      {"rgba, gamma 1/2.2", PNG_COLOR_TYPE_RGBA, 8, false, 1 / 2.2},
      {"rgba with 40 compressed texts of 256 KiB", PNG_COLOR_TYPE_RGBA, 8, false, 0, false, false, 20},
  };
  for (const PngShape& shape : shapes) {
    // The odd size leaves partly used bytes at row ends (37 one-bit samples take 5 bytes) and
    // incomplete Adam7 blocks at the edges.
    const Bytes file = WritePNG(shape, 37, 23);
    int w = 0, h = 0;
    const Bytes expected = ReferenceBGRA(file, w, h);
    ASSERT_FALSE(expected.empty()) << shape.name;
    const TDecodedImage got = DecodePNGData(file.data(), file.size());
    ASSERT_EQ(got.Width, w) << shape.name;
    ASSERT_EQ(got.Height, h) << shape.name;
    ASSERT_EQ(got.BitCount, 32) << shape.name;
    // Differences are gathered over the whole picture, so a bad shape gives one message with a
    // count instead of one per sample.
    int differ = 0, worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 4 * w; ++x) {
        const int d = std::abs(int(got.Row(y)[x]) - int(expected[size_t(y) * 4 * w + x]));
        differ += d != 0;
        worst = std::max(worst, d);
      }
    EXPECT_EQ(worst, 0) << shape.name << ": " << differ << " samples differ";
  }
}

TEST(PNGDecode, DamagedAndCutFilesAreRefusedWithLibpngsReason) {
  // The cuts below rely on the PNG layout: 20 bytes end after the width in IHDR, the last 12 are
  // the IEND chunk, and 30 from the end reaches into the compressed data.
  const Bytes good = WritePNG({"rgb", PNG_COLOR_TYPE_RGB, 8}, 16, 16);
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"cut inside the header", Bytes(good.begin(), good.begin() + 20), "Invalid PNG image: read beyond end of data"},
      {"cut inside the data", Bytes(good.begin(), good.end() - 30), "Invalid PNG image: read beyond end of data"},
      {"not a PNG", Bytes(40, 7), "Invalid PNG image: Not a PNG file"},
      // Once every row is in, what follows the data no longer matters.
      {"no end chunk", Bytes(good.begin(), good.end() - 12), ""},
  };
  for (const Case& c : cases) {
    // Stays empty when nothing is thrown, which is what the case without an end chunk expects.
    std::string error;
    try {
      DecodePNGData(c.file.data(), c.file.size());
    } catch (const EInvalidGraphic& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
}
