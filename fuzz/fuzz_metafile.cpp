// Metafile reader and player: any bytes either load or raise EInvalidGraphic; a loaded
// metafile is played into a small bitmap, and at a large scale to reach far coordinates.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureInput.h"
#include "graphics/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMetafile m;
  if (fuzzinput::Loads(data, size, m))
    fuzzinput::DrawInto(m, 64, 48, {Rect(0, 0, 64, 48), Rect(-5000, -5000, 100000, 100000)});
  return 0;
}
