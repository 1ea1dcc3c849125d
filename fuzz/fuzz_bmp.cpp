// BMP reader: any bytes either load or raise EInvalidGraphic; a loaded bitmap is drawn.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureInput.h"
#include "graphics/BMPReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBitmap b;
  if (fuzzinput::Loads(data, size, [&](TStream& s) { LoadBMPFromStream(s, b); }))
    fuzzinput::DrawInto(b, 16, 16, {Rect(0, 0, 16, 16)});
  return 0;
}
