// The JPEG decoder behind TJPEGImage and JPEG-compressed bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DIBImage.h"

// Decodes a whole JPEG file: 24 bits per pixel (greyscale and CMYK files converted), or 8 with
// the library's two-pass quantizer's colours when toPalette is set (for palette displays).
// Raises EInvalidGraphic with libjpeg's message on bad data.
TDecodedImage DecodeJPEGData(const uint8_t* data, size_t size, bool toPalette);

// The frame size from the first SOF marker, without decoding; false when none is found.
bool PeekJPEGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
