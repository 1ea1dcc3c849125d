// BMP reader: any bytes either load or raise EInvalidGraphic; a loaded bitmap is drawn.
#include <cstddef>
#include <cstdint>

#include "graphics/BMPReader.h"
#include "graphics/Canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TBitmap b;
  try {
    LoadBMPFromStream(s, b);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  TBitmap dst;
  dst.NewImage(pf24bit, 16, 16);
  dst.Canvas()->StretchDraw(Rect(0, 0, 16, 16), &b);
  return 0;
}
