// BMP files into and out of a TBitmap.
#pragma once

#include "platform/Bitmap.h"
#include "platform/Classes.h"

// Reads a BMP file image from the stream's position into the bitmap, replacing its content,
// format, size and colour table. Malformed or unsupported data raises EInvalidGraphic and
// leaves the bitmap as it was.
void LoadBMPFromStream(TStream& stream, TBitmap& bitmap);
// Writes the bitmap as an uncompressed BMP file image (bottom-up rows).
void SaveBMPToStream(TStream& stream, TBitmap& bitmap);
