// Frame drawing helpers shared by the frame renderer, the composite bitmap and the painters.
#pragma once

#include "graphics/Canvas.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SRendering = "Rendering...";

// Copies the source rectangle to the destination rectangle, stretching as needed, and leaves
// the destination unchanged where the 1-bit mask selected into maskDC (aligned with the source
// rectangle) has a set bit. Returns true.
bool MaskedStretchBlt(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                      int srcWidth, int srcHeight, HDC maskDC);
