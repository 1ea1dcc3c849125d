// The pixel format of a bitmap, read and set through the bitmap's own conversion.
#pragma once

#include "graphics/Bitmap.h"

inline TPixelFormat GetBitmapPixelFormat(TBitmap& bitmap) { return bitmap.PixelFormat(); }
inline void SetBitmapPixelFormat(TBitmap& bitmap, TPixelFormat format) { bitmap.SetPixelFormat(format); }
