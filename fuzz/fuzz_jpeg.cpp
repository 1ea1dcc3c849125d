// JPEG decoder: any bytes either load or raise EInvalidGraphic, in both output modes.
#include <cstddef>
#include <cstdint>

#include "platform/JPEGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  // The last byte's low bit picks the palette-display output (two-pass quantizer).
  SetScreenIsPaletteDisplay(size > 0 && (data[size - 1] & 1));
  s.SetPosition(0);
  TJPEGImage j;
  try {
    j.LoadFromStream(s);
  } catch (const EInvalidGraphic&) {
  }
  SetScreenIsPaletteDisplay(false);
  return 0;
}
