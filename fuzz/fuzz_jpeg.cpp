// JPEG decoder: any bytes either load or raise EInvalidGraphic, in both output modes.
#include <cstddef>
#include <cstdint>

#include "codecs/JPEGDecoder.h"
#include "fuzz/PictureInput.h"
#include "graphics/JPEGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures the decoder accepts may still be big enough to take seconds in libjpeg itself;
  // the harness keeps to small ones so that every run is quick.
  int32_t w = 0, h = 0;
  if (PeekJPEGSize(data, size, w, h) && static_cast<int64_t>(w) * h > (int64_t(1) << 22)) return 0;
  // The last byte's low bit picks the palette-display output (two-pass quantizer).
  SetScreenIsPaletteDisplay(size > 0 && (data[size - 1] & 1));
  TJPEGImage j;
  fuzzinput::Loads(data, size, j);
  SetScreenIsPaletteDisplay(false);
  return 0;
}
