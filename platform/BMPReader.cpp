#include "platform/BMPReader.h"

#include <vector>

#include "platform/Canvas.h"
#include "platform/DIBImage.h"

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
  TParsedDIB dib = ParsePackedDIB(bytes.data() + 14, bytes.size() - 14, opt);
  // Only now, with the whole picture decoded, does the bitmap change.
  DecodedImageToBitmap(dib.Image, bitmap);
}

void SaveBMPToStream(TStream& stream, TBitmap& bitmap) {
  if (bitmap.GetEmpty()) return;
  const TDecodedImage img = BitmapToDecodedImage(bitmap);
  const std::vector<uint8_t> bytes = EncodeBMPFile(img);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
