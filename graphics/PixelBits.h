// How bitmap rows hold a pixel, for the bitmap's format conversions and the canvas's drawing
// alike: colour indexes of 1, 4 or 8 bits (the leftmost pixel in the high bits of its byte),
// 15- and 16-bit pixels as little-endian words (x555 and 565, red in the high bits), and 24- and
// 32-bit pixels as blue, green, red bytes.
#pragma once

#include <cstdint>

namespace pixelbits {

inline unsigned IndexAt(const uint8_t* row, int bits, int x) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// A channel of 5 or 6 bits widened to 8, its high bits repeated in the low ones.
inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 15-bit (is15) or 16-bit pixel at p as 0x00RRGGBB.
inline uint32_t RGBOf16(const uint8_t* p, bool is15) {
  const unsigned v = p[0] | (p[1] << 8);
  if (is15) return (uint32_t(Expand5((v >> 10) & 31)) << 16) | (uint32_t(Expand5((v >> 5) & 31)) << 8) | Expand5(v & 31);
  return (uint32_t(Expand5((v >> 11) & 31)) << 16) | (uint32_t(Expand6((v >> 5) & 63)) << 8) | Expand5(v & 31);
}

// Red, green and blue written at p as a 15-bit (is15) or 16-bit pixel: each channel's low bits go.
inline void Put16(uint8_t* p, unsigned r, unsigned g, unsigned b, bool is15) {
  const unsigned v = is15 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// 0x00RRGGBB written at p as blue, green, red bytes.
inline void Put24(uint8_t* p, uint32_t rgb) {
  p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF;
}

}  // namespace pixelbits
