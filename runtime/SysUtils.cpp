/*
 * Implements printf-style formatting, rounded 32-bit scaling, ASCII lower-casing and the mapping
 * of colour values to plain RGB.
 */
#include "runtime/SysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // This pass only measures the length; it reads a copy because a va_list cannot be traversed
  // twice.
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // The extra byte holds the terminating null and is trimmed off afterwards. An empty result or
    // a formatting error returns an empty string.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t d = denominator;
  // Round half away from zero on the magnitude, then restore the sign.
  const bool negative = (product < 0) != (d < 0);
  if (product < 0) product = -product;
  if (d < 0) d = -d;
  // For -7 * 1 / 2 the magnitudes give (7 + 1) / 2 = 4, and the sign makes it -4.
  int64_t q = (product + d / 2) / d;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

void LowerAscii(std::string_view s, std::string& out) {
  out.assign(s.data(), s.size());
  for (char& c : out) c = LowerAscii(c);
}

uint32_t ColorToRGB(TColor color) {
  if (color < 0) {
    // The usual light-theme system colours; the desktop app may substitute its own.
    static const uint32_t sys[] = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
        0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
        0xE1FFFF};
    const uint32_t index = static_cast<uint32_t>(color) & 0xFF;
    // clWindow (0x80000005) has index 5 and yields 0xFFFFFF; an index past the table yields black.
    return index < sizeof(sys) / sizeof(sys[0]) ? sys[index] : 0;
  }
  return static_cast<uint32_t>(color) & 0xFFFFFF;
}
