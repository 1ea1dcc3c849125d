// Temporary stand-in for the encoder entry point until the codec's encoder lands; removed on merge.
#include "gif/GIFEncoder.h"

void EncodeImageData(TStream&, const uint8_t*, int32_t, int32_t, bool, int32_t, int32_t, TCompressionKind,
                     const TProblemEvent&) {
  RaiseGIFError("Image data encoding not available");
}
