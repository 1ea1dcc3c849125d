// Text of WMF and EMF records: a run of characters as one text record gives it, and the
// decoding of its characters. The drawing of a run is Player::DrawText (MetafileText.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace metafile {

// ExtTextOut options.
inline constexpr uint32_t kEtoOpaque = 0x0002, kEtoClipped = 0x0004, kEtoGlyphIndex = 0x0010, kEtoNoRect = 0x0100,
                          kEtoSmallChars = 0x0200, kEtoPdy = 0x2000;
// Text alignment: update the current position; horizontal (mask 6) and vertical (mask 24).
inline constexpr uint32_t kTaUpdateCP = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24;

struct TextRun {
  enum Kind { Bytes, Utf16, Glyphs } kind = Bytes;
  std::vector<uint32_t> units;     // bytes in the font's character set, UTF-16 units or glyph indices
  std::vector<double> dx, dy;      // per unit, logical; dx empty: the font's advances; dy: ETO_PDY
  double x = 0, y = 0;             // reference point, logical
  uint32_t options = 0;            // ETO_*
  bool hasRect = false;            // the clipping or opaque rectangle, logical
  double left = 0, top = 0, right = 0, bottom = 0;
  bool advanced = false;           // EMF GM_ADVANCED: the glyphs follow the world transform
};

// A character of decoded text and how many units of its run it took.
struct TextChar {
  char32_t code = 0;
  uint32_t units = 1;
};

// 8-bit text in the character set of a Windows font (its code page, through iconv); the symbol
// character set keeps the codes as they are.
void DecodeBytes(const uint32_t* units, size_t n, uint8_t charSet, std::vector<TextChar>& out);
// UTF-16; a lone surrogate becomes U+FFFD.
void DecodeUtf16(const uint32_t* units, size_t n, std::vector<TextChar>& out);
// An 8-bit face name (WMF fonts) in its character set, as UTF-8.
std::string FaceNameOf(const uint8_t* bytes, size_t n, uint8_t charSet);
// A UTF-16 face name (EMF fonts), as UTF-8.
std::string FaceNameOf(const uint16_t* units, size_t n);

// Faces whose 8-bit codes follow the Adobe Symbol encoding (Greek letters at the Latin ones);
// without such a font installed, their codes are drawn as the Unicode characters they stand for.
bool SymbolEncodedFace(const std::string& faceName);
char32_t SymbolToUnicode(uint8_t code);

}  // namespace metafile
