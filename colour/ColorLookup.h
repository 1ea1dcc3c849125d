// Colour lookups: which palette entry stands for a colour, and the colour that entry holds.
// Three arithmetic lookups for palettes of known layout (web cube, greys, black and white) and
// a cached nearest-colour search for any other palette.
//
// MatchColor is virtual for callers that hold any lookup; the per-pixel loops instead switch
// once on Kind and call the concrete class's inline Match, so no pixel costs a virtual call.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/Classes.h"
#include "graphics/Palette.h"

enum class TLookupKind : uint8_t { Other, Fast, Netscape, GrayScale, Monochrome };

class TColorLookup : public TObject {
 public:
  explicit TColorLookup(HPALETTE /*palette*/) {}
  virtual uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                             uint8_t& outBlue) = 0;
  // For a lookup of a class the dispatch below does not know.
  uint8_t Match(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    return MatchColor(red, green, blue, outRed, outGreen, outBlue);
  }

  // The number of palette entries the lookup can return; 0 means it has no colours.
  int ColorCount = 0;
  TLookupKind Kind = TLookupKind::Other;
};

// A lookup of a kind the dispatch below knows: MatchColor forwards to the class's inline Match.
template <class Concrete, TLookupKind K, int Colors>
class TKnownLookup : public TColorLookup {
 public:
  explicit TKnownLookup(HPALETTE palette) : TColorLookup(palette) {
    ColorCount = Colors;
    Kind = K;
  }
  uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) final {
    return static_cast<Concrete*>(this)->Match(red, green, blue, outRed, outGreen, outBlue);
  }
};

// Nearest colour by the sum of absolute channel differences, cached per 15-bit cell. The cache
// is coarse and fills in the order colours are asked for, so results depend on that order.
class TFastColorLookup final : public TKnownLookup<TFastColorLookup, TLookupKind::Fast, 0> {
 public:
  explicit TFastColorLookup(HPALETTE palette);
  uint8_t Match(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    const unsigned key = CacheKey(red, green, blue);
    int index = Cache[key];
    if (index < 0) index = Search(key, red, green, blue);
    const TPaletteEntry& e = Entries[index];
    outRed = e.peRed;
    outGreen = e.peGreen;
    outBlue = e.peBlue;
    return static_cast<uint8_t>(index);
  }
  // Bits 14-10 blue 7-3, bits 9-5 green 7-3, bits 4-0 red 7-3.
  static unsigned CacheKey(uint8_t red, uint8_t green, uint8_t blue) {
    return (static_cast<unsigned>(blue >> 3) << 10) | (static_cast<unsigned>(green >> 3) << 5) | (red >> 3);
  }

  std::unique_ptr<TPaletteEntry[]> Entries;  // 256
  std::unique_ptr<int16_t[]> Cache;          // 32768 cells, -1 when empty

 private:
  int Search(unsigned key, uint8_t red, uint8_t green, uint8_t blue);
};

// The 216-colour web cube: level (value + 3) div 51 per channel, index 36r + 6g + b.
class TNetscapeColorLookup final : public TKnownLookup<TNetscapeColorLookup, TLookupKind::Netscape, 216> {
 public:
  using TKnownLookup::TKnownLookup;
  uint8_t Match(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    const unsigned r = (red + 3u) / 51, g = (green + 3u) / 51, b = (blue + 3u) / 51;
    outRed = static_cast<uint8_t>(51 * r);
    outGreen = static_cast<uint8_t>(51 * g);
    outBlue = static_cast<uint8_t>(51 * b);
    return static_cast<uint8_t>(36 * r + 6 * g + b);
  }
};

// 256 greys: Y = (77 R + 150 G + 29 B) shr 8.
class TGrayScaleLookup final : public TKnownLookup<TGrayScaleLookup, TLookupKind::GrayScale, 256> {
 public:
  using TKnownLookup::TKnownLookup;
  uint8_t Match(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    const auto y = static_cast<uint8_t>((77u * red + 150u * green + 29u * blue) >> 8);
    outRed = outGreen = outBlue = y;
    return y;
  }
};

// Black (0) and white (1): white when 77 R + 150 G + 29 B is above 127 x 256.
class TMonochromeLookup final : public TKnownLookup<TMonochromeLookup, TLookupKind::Monochrome, 2> {
 public:
  using TKnownLookup::TKnownLookup;
  uint8_t Match(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    const unsigned s = 77u * red + 150u * green + 29u * blue;
    const uint8_t v = s > 32512 ? 255 : 0;
    outRed = outGreen = outBlue = v;
    return s > 32512 ? 1 : 0;
  }
};

// Calls f with the lookup as its concrete class, chosen once, so that f's loop over pixels
// binds Match statically.
template <class F>
decltype(auto) WithConcreteLookup(TColorLookup& lookup, F&& f) {
  switch (lookup.Kind) {
    case TLookupKind::Fast:
      return f(static_cast<TFastColorLookup&>(lookup));
    case TLookupKind::Netscape:
      return f(static_cast<TNetscapeColorLookup&>(lookup));
    case TLookupKind::GrayScale:
      return f(static_cast<TGrayScaleLookup&>(lookup));
    case TLookupKind::Monochrome:
      return f(static_cast<TMonochromeLookup&>(lookup));
    default:
      return f(lookup);
  }
}
