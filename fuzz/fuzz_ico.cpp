// Icon reader: any bytes either load or raise EInvalidGraphic; a loaded icon is drawn.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureInput.h"
#include "graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIcon icon;
  if (fuzzinput::Loads(data, size, icon)) fuzzinput::DrawInto(icon, 16, 16, {Rect(0, 0, 16, 16)});
  return 0;
}
