// The JPEG decoder behind TJPEGImage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/DIBImage.h"

// Decodes a whole JPEG file into out (replacing its image): 24 bits per pixel (greyscale and
// CMYK files converted), or 8 with the library's two-pass quantizer's colours when toPalette
// is set (for palette displays). Raises EInvalidGraphic with libjpeg's message on bad data;
// out may then hold a partial image.
void DecodeJPEGToBitmap(const uint8_t* data, size_t size, bool toPalette, TBitmap& out);

// The frame size from the first SOF marker, without decoding; false when none is found.
bool PeekJPEGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
