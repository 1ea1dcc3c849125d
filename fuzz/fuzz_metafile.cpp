// Metafile reader and player: any bytes either load or raise EInvalidGraphic; a loaded
// metafile is played into a small bitmap, and at a large scale to reach far coordinates.
#include <cstddef>
#include <cstdint>

#include "graphics/Canvas.h"
#include "graphics/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TMetafile m;
  try {
    m.LoadFromStream(s);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  TBitmap dst;
  dst.NewImage(pf24bit, 64, 48);
  dst.Canvas()->StretchDraw(Rect(0, 0, 64, 48), &m);
  dst.Canvas()->StretchDraw(Rect(-5000, -5000, 100000, 100000), &m);
  return 0;
}
