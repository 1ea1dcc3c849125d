// Installed fonts for the text of metafiles: a logical font is matched to a font file through
// fontconfig (its aliases turn Arial into Liberation Sans and so on), and its glyphs come from
// FreeType, either as 1-bit images (hinted, as a screen draws small text) or as outlines (for
// large or path text). One font state serves the whole process; every call here is safe from
// any thread (they take one lock), and what they hand out stays valid without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Raster.h"

namespace fonts {

// A logical font as metafile records describe it; heights and widths are still in the
// logical units of the drawing.
struct LogFont {
  int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 0;
  bool Italic = false, Underline = false, StrikeOut = false;
  uint8_t CharSet = 1, PitchAndFamily = 0;
  std::string FaceName;  // UTF-8
};

// What drawing needs of a font file, in its font units (y up from the baseline).
struct FaceMetrics {
  double UnitsPerEm = 2048;
  double Ascent = 0, Descent = 0;  // the character cell above and below the baseline, both positive
  double AvgCharWidth = 0;  // of the lower-case letters and the space, weighted as Windows fonts state it
  double UnderlinePos = 0, UnderlineSize = 0;  // centre of the underline, its thickness
  double StrikePos = 0, StrikeSize = 0;        // top of the strike-out stroke, its thickness
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // the box every glyph fits in
  bool SymbolMap = false;  // glyphs are found by the 8-bit codes of a symbol font
  bool Embolden = false;   // no face of the weight asked for: the glyphs are thickened
  double Slant = 0;        // no italic face: the glyphs lean by this much (x += Slant * y)
  std::string Family, File;
};

class Face;  // a font file opened by FreeType; lives as long as the process

// Work, in the budget's pixel units, of what costs as much time as drawing so many pixels:
// asking fontconfig for a font, and FreeType loading a glyph (drawing it costs its pixels more).
inline constexpr uint64_t kMatchWork = uint64_t{1} << 19;
inline constexpr uint64_t kGlyphWork = 8192;

// The installed font closest to f (face name, weight, italic, pitch and family, character
// set), or the default face when fontconfig offers none that opens; null only when no font at
// all can be opened. An answer not found among earlier ones is charged to work, when given,
// before fontconfig is asked.
std::shared_ptr<const Face> MatchFont(const LogFont& f, TRasterWork* work = nullptr);
// The face drawn when a font has no glyph for a character: fontconfig's sans-serif.
std::shared_ptr<const Face> DefaultFace();
const FaceMetrics& MetricsOf(const Face& face);

// The glyph for a Unicode character, or with symbolCode for the 8-bit code of a symbol font
// (through the face's symbol map); 0 when the face has none.
uint32_t GlyphIndex(const Face& face, char32_t c, bool symbolCode = false);
uint32_t GlyphCount(const Face& face);

// A glyph drawn as a 1-bit image. m maps a point of the glyph in ems (x right, y up from the
// origin) to device pixels (y down): (m[0] x + m[1] y, m[2] x + m[3] y). Left and Top place
// the image's first pixel: at (origin x + Left, origin y - Top). The advance is the hinted one,
// in device pixels.
struct GlyphImage {
  int Left = 0, Top = 0, Width = 0, Height = 0, Pitch = 0;
  std::vector<uint8_t> Bits;  // rows top down, most significant bit first
  double AdvanceX = 0, AdvanceY = 0;
};
// Null when FreeType cannot draw the glyph. An image not drawn before is charged to work, when
// given, before it is drawn.
std::shared_ptr<const GlyphImage> RenderGlyph(const Face& face, uint32_t glyph, const double m[4],
                                              TRasterWork* work = nullptr);
// The largest number of pixels per em that RenderGlyph is asked for; larger glyphs are filled
// from their outlines.
inline constexpr double kMaxImagePixelsPerEm = 256;

// A glyph's outline in font units (unhinted), with its advance.
struct GlyphOutline {
  enum Op : uint8_t { Move, Line, Conic, Cubic };
  std::vector<Op> Ops;
  std::vector<TPointF> Points;  // 1 for Move and Line, 2 for Conic, 3 for Cubic
  double Advance = 0;
};
// Null when FreeType cannot load the glyph. One not loaded before is charged to work, when
// given, before it is loaded.
std::shared_ptr<const GlyphOutline> OutlineOf(const Face& face, uint32_t glyph, TRasterWork* work = nullptr);
// The outline's contours as polygons in device pixels: m maps font units (not ems) as
// RenderGlyph's m does, origin is where the glyph's origin lands; curves are cut into pieces no farther than tolerance pixels
// from the curve.
void FlattenOutline(const GlyphOutline& g, const double m[4], TPointF origin, double tolerance,
                    std::vector<std::vector<TPointF>>& polys);

}  // namespace fonts
