// The image-data encoders (LZW and run-length), apart from the frame model.
#pragma once

#include <cstdint>

#include "gif/GIFTypes.h"
#include "platform/Classes.h"

// Writes one frame's image data (code-size byte, data sub-blocks, terminator) for the pixels
// (width * height bytes, display order) at the stream's position. maxColor is the number of
// colours a pixel may index, bitsPerPixel the bits of the frame's table. A pixel at or above
// maxColor raises GIFException; a failed write raises.
void EncodeImageData(TStream& stream, const uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                     int32_t maxColor, int32_t bitsPerPixel, TCompressionKind kind, const TProblemEvent& problem);
