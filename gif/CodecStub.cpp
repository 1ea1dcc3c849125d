// Temporary stand-ins for the codec entry points until the codec lands; removed on merge.
#include "gif/GIFEncoder.h"

void EncodeImageData(TStream&, const uint8_t*, int32_t, int32_t, bool, int32_t, int32_t, TCompressionKind,
                     const TProblemEvent&) {
  RaiseGIFError("Image data encoding not available");
}
