// BMP files into and out of a TBitmap.
#pragma once

#include "graphics/Bitmap.h"
#include "runtime/Classes.h"

// Reads a BMP file image from the stream's position into the bitmap, replacing its content,
// format, size and colour table. Malformed or unsupported data raises EInvalidGraphic and
// leaves the bitmap as it was.
void LoadBMPFromStream(TStream& stream, TBitmap& bitmap);
// Reads either a BMP file image (starting "BM") or a packed DIB (header, colour table, pixels:
// what a clipboard's DIB format holds) from bytes, with the same guarantees.
void LoadBMPOrDIBFromBytes(const uint8_t* data, size_t size, TBitmap& bitmap);
// Writes the bitmap as an uncompressed BMP file image (bottom-up rows).
void SaveBMPToStream(TStream& stream, TBitmap& bitmap);
