#include "codecs/BMPDecoder.h"

#include <optional>

#include "codecs/IconDecoder.h"
#include "codecs/JPEGDecoder.h"

namespace {
// A DIB whose pixels are a whole JPEG or PNG stream (compression 4 or 5 under a Windows
// header, as printers take them): decoded by that format's library. Nothing when the header
// says something else. bitsOffset < 0: the stream follows the colour table.
std::optional<TDecodedImage> DecodeEmbeddedImage(const uint8_t* dib, size_t size, int64_t bitsOffset) {
  if (size < 40) return std::nullopt;
  const uint32_t headerSize = GetU32(dib), compression = GetU32(dib + 16);
  const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124;
  if (!windows || size < headerSize || (compression != 4 && compression != 5)) return std::nullopt;
  const uint64_t at = bitsOffset >= 0 ? static_cast<uint64_t>(bitsOffset)
                                      : headerSize + 4 * static_cast<uint64_t>(GetU32(dib + 32));
  if (at < headerSize || at >= size) throw EInvalidGraphic("Invalid bitmap: pixel data lies beyond the end of the file");
  if (compression == 4) return DecodeJPEGData(dib + at, size - at, false);
  return DecodePNGData(dib + at, size - at);
}

TDecodedImage DecodeDIB(const uint8_t* dib, size_t size, const TDIBParseOptions& options) {
  if (std::optional<TDecodedImage> embedded = DecodeEmbeddedImage(dib, size, options.BitsOffset))
    return std::move(*embedded);
  return std::move(ParsePackedDIB(dib, size, options).Image);
}
}  // namespace

TDecodedImage DecodeBMPFile(const uint8_t* data, size_t size) {
  if (size < 14 + 12) throw EInvalidGraphic("Invalid bitmap: file is too short");
  if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic("Invalid bitmap: not a BMP file");
  // The file header says how big the file is, but real files get it wrong: everything up to
  // the end is offered to the parser, which takes what the headers describe.
  const uint32_t offBits = GetU32(data + 10);
  TDIBParseOptions opt;
  // A zero offset is read as "the pixels follow the colour table", as some writers mean it.
  if (offBits != 0) {
    if (offBits < 14) throw EInvalidGraphic("Invalid bitmap: pixel data overlaps the header");
    opt.BitsOffset = static_cast<int64_t>(offBits) - 14;
  }
  return DecodeDIB(data + 14, size - 14, opt);
}

TDecodedImage DecodeBMPOrDIB(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBMPFile(data, size);
  return DecodeDIB(data, size, {});
}
