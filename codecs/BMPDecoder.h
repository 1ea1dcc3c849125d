// BMP file images and packed DIBs into decoded images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DIBImage.h"

// Decodes a BMP file image ("BM", file header, packed DIB) held in data[0, size): everything
// up to size is offered to the parser. Malformed or unsupported data raises EInvalidGraphic.
TDecodedImage DecodeBMPFile(const uint8_t* data, size_t size);
// Decodes either a BMP file image (starting "BM") or a packed DIB (header, colour table,
// pixels: what a clipboard's DIB format holds), with the same guarantees.
TDecodedImage DecodeBMPOrDIB(const uint8_t* data, size_t size);
