// What the picture targets share: the input as a stream, read or refused, and a picture that
// loads drawn through the canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphics.h"

namespace fuzzinput {

// The bytes as a stream at its start.
inline void FillStream(TMemoryStream& s, const uint8_t* data, size_t size) {
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
}

// Runs load on the bytes; false when the reader refuses them. EInvalidGraphic is the one
// refusal a reader may give: anything else escapes and is the fault the target looks for.
template <class Load>
  requires std::is_invocable_v<Load&, TStream&>
bool Loads(const uint8_t* data, size_t size, Load load) {
  TMemoryStream s;
  FillStream(s, data, size);
  try {
    load(s);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  return true;
}
inline bool Loads(const uint8_t* data, size_t size, TGraphic& picture) {
  return Loads(data, size, [&](TStream& s) { picture.LoadFromStream(s); });
}

// Draws the picture stretched into each rectangle of a w x h 24-bit bitmap.
inline void DrawInto(TGraphic& picture, int w, int h, std::initializer_list<TRect> rects) {
  TBitmap dst;
  dst.NewImage(pf24bit, w, h);
  for (const TRect& r : rects) dst.Canvas()->StretchDraw(r, &picture);
}

}  // namespace fuzzinput
