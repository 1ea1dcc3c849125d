// Decodes arbitrary bytes as one frame's image data. The first four bytes choose the frame: width
// (1 to 256), height (1 to 64), interlacing and the fill value; the rest is the image data. Whatever
// decodes must encode again, with both encoders, and decode back to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif/GIFEncoder.h"
#include "gif/LZWDecoder.h"

namespace {

std::vector<uint8_t> DecodeFrom(TMemoryStream& s, int width, int height, bool interlaced, uint8_t fill,
                                bool& failed) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height));
  failed = false;
  try {
    DecodeImageData(s, pixels.data(), width, height, interlaced, fill, [](const std::string&) {});
  } catch (const GIFException&) {
    failed = true;
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0];
  const int height = 1 + (data[1] & 63);
  const bool interlaced = data[2] & 1;
  const uint8_t fill = data[3];
  TMemoryStream in;
  in.WriteBuffer(data + 4, int64_t(size - 4));
  in.SetPosition(0);
  bool failed = false;
  const std::vector<uint8_t> pixels = DecodeFrom(in, width, height, interlaced, fill, failed);
  // The reader never stands before its start, and past the end only by the skips the data asks for.
  if (in.Position() < 0) std::abort();
  if (failed) return 0;

  for (TCompressionKind kind : {ckLZW, ckRunLength}) {
    TMemoryStream out;
    EncodeImageData(out, pixels.data(), width, height, interlaced, 256, 8, kind, nullptr);
    const int64_t written = out.Size();
    out.WriteBuffer("!", 1);
    out.SetPosition(0);
    bool again = false;
    const std::vector<uint8_t> back = DecodeFrom(out, width, height, interlaced, 0, again);
    if (again || back != pixels || out.Position() != written) std::abort();
  }
  return 0;
}
