// Icon reader: any bytes either load or raise EInvalidGraphic; a loaded icon is drawn.
#include <cstddef>
#include <cstdint>

#include "graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIcon icon;
  try {
    icon.LoadFromStream(s);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  TBitmap dst;
  dst.NewImage(pf24bit, 16, 16);
  dst.Canvas()->StretchDraw(Rect(0, 0, 16, 16), &icon);
  return 0;
}
