// Record numbers of the two metafile formats the player reads.
#pragma once

#include <cstdint>

// The first four bytes of a placeable WMF, and the signature at offset 40 of an EMF header.
inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Read as a little-endian number, the low byte 0x20 is the space that comes first in the file.
// ReadMetafileHeader takes the data for an EMF only when this stands at offset 40, the first
// record is emf::kHeader and at least 88 bytes are there; anything else is tried as a WMF.
inline constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// WMF record functions (the low byte numbers the function, the high byte its parameter words).
namespace wmf {
// A WMF record's size counts 16-bit words and includes its own three words of size and function,
// so a bare end record says 3 and takes 6 bytes. The header scan stops here and rejects a file
// that has no such record.
inline constexpr uint16_t kEOF = 0x0000;
inline constexpr uint16_t kSaveDC = 0x001E;
// The high byte is 0 although the record carries a palette, so a record's length must come from
// its size field and not from its function number.
inline constexpr uint16_t kCreatePalette = 0x00F7;
inline constexpr uint16_t kSetBkMode = 0x0102;
inline constexpr uint16_t kSetMapMode = 0x0103;
inline constexpr uint16_t kSetROP2 = 0x0104;
inline constexpr uint16_t kSetPolyFillMode = 0x0106;
// DrawText adds the extra spacing only to the font's own advances; advances given by the record
// are used as they are.
inline constexpr uint16_t kSetTextCharExtra = 0x0108;
inline constexpr uint16_t kRestoreDC = 0x0127;
inline constexpr uint16_t kSelectClipRegion = 0x012C;
inline constexpr uint16_t kSelectObject = 0x012D;
inline constexpr uint16_t kSetTextAlign = 0x012E;
inline constexpr uint16_t kDIBCreatePatternBrush = 0x0142;
inline constexpr uint16_t kDeleteObject = 0x01F0;
inline constexpr uint16_t kCreatePatternBrush = 0x01F9;
inline constexpr uint16_t kSetBkColor = 0x0201;
inline constexpr uint16_t kSetTextColor = 0x0209;
// The parameters are stored last first: y at byte 6 of the record, x at byte 8. The header scan
// keeps the latest origin it meets before the extent that sizes the picture.
inline constexpr uint16_t kSetWindowOrg = 0x020B;
// Height comes before width here too. When the header gave no size, the first extent with both
// sides nonzero sets it: in a placeable file of 1440 units per inch, 1440 units become 96 pixels.
// A negative extent keeps its sign in the frame, while the pixel size takes its absolute value.
inline constexpr uint16_t kSetWindowExt = 0x020C;
inline constexpr uint16_t kOffsetWindowOrg = 0x020F;
inline constexpr uint16_t kLineTo = 0x0213;
inline constexpr uint16_t kMoveTo = 0x0214;
inline constexpr uint16_t kOffsetClipRgn = 0x0220;
inline constexpr uint16_t kSelectPalette = 0x0234;
inline constexpr uint16_t kCreatePenIndirect = 0x02FA;
// In DrawText a negative font height is the em itself and a positive one the whole cell: 24 with
// an ascent of 0.9 em and a descent of 0.3 em gives an em of 20.
inline constexpr uint16_t kCreateFontIndirect = 0x02FB;
inline constexpr uint16_t kCreateBrushIndirect = 0x02FC;
inline constexpr uint16_t kPolygon = 0x0324;
inline constexpr uint16_t kPolyline = 0x0325;
inline constexpr uint16_t kScaleWindowExt = 0x0410;
inline constexpr uint16_t kExcludeClipRect = 0x0415;
inline constexpr uint16_t kIntersectClipRect = 0x0416;
inline constexpr uint16_t kEllipse = 0x0418;
inline constexpr uint16_t kRectangle = 0x041B;
inline constexpr uint16_t kSetPixel = 0x041F;
inline constexpr uint16_t kPolyPolygon = 0x0538;
inline constexpr uint16_t kTextOut = 0x0521;
inline constexpr uint16_t kRoundRect = 0x061C;
inline constexpr uint16_t kPatBlt = 0x061D;
inline constexpr uint16_t kCreateRegion = 0x06FF;
inline constexpr uint16_t kArc = 0x0817;
inline constexpr uint16_t kPie = 0x081A;
inline constexpr uint16_t kChord = 0x0830;
inline constexpr uint16_t kBitBlt = 0x0922;
inline constexpr uint16_t kExtTextOut = 0x0A32;
inline constexpr uint16_t kDIBBitBlt = 0x0940;
inline constexpr uint16_t kStretchBlt = 0x0B23;
inline constexpr uint16_t kDIBStretchBlt = 0x0B41;
inline constexpr uint16_t kSetDIBToDev = 0x0D33;
inline constexpr uint16_t kStretchDIB = 0x0F43;
}  // namespace wmf

// EMF record types.
namespace emf {
// The header is itself a record whose length gives the start of the next one. It must be at least
// 88 bytes, because the last field read, the height in millimetres, ends there.
inline constexpr uint32_t kHeader = 1;
inline constexpr uint32_t kPolyBezier = 2;
inline constexpr uint32_t kPolygon = 3;
inline constexpr uint32_t kPolyline = 4;
inline constexpr uint32_t kPolyBezierTo = 5;
inline constexpr uint32_t kPolylineTo = 6;
inline constexpr uint32_t kPolyPolyline = 7;
inline constexpr uint32_t kPolyPolygon = 8;
// Unlike its WMF counterpart, this never sizes the picture in ReadMetafileHeader, which uses the
// frame, then the bounds, then a measuring playback.
inline constexpr uint32_t kSetWindowExtEx = 9;
inline constexpr uint32_t kSetWindowOrgEx = 10;
inline constexpr uint32_t kSetViewportExtEx = 11;
inline constexpr uint32_t kSetViewportOrgEx = 12;
inline constexpr uint32_t kSetBrushOrgEx = 13;
// EMF lengths count bytes, including the 8 of type and length. The header scan checks only lengths
// until this type, so types not named here pass it too.
inline constexpr uint32_t kEOF = 14;
inline constexpr uint32_t kSetPixelV = 15;
inline constexpr uint32_t kSetMapMode = 17;
inline constexpr uint32_t kSetBkMode = 18;
inline constexpr uint32_t kSetPolyFillMode = 19;
inline constexpr uint32_t kSetROP2 = 20;
inline constexpr uint32_t kSetTextAlign = 22;
inline constexpr uint32_t kSetTextColor = 24;
inline constexpr uint32_t kSetBkColor = 25;
inline constexpr uint32_t kOffsetClipRgn = 26;
inline constexpr uint32_t kMoveToEx = 27;
inline constexpr uint32_t kExcludeClipRect = 29;
inline constexpr uint32_t kIntersectClipRect = 30;
inline constexpr uint32_t kScaleViewportExtEx = 31;
inline constexpr uint32_t kScaleWindowExtEx = 32;
inline constexpr uint32_t kSaveDC = 33;
inline constexpr uint32_t kRestoreDC = 34;
inline constexpr uint32_t kSetWorldTransform = 35;
inline constexpr uint32_t kModifyWorldTransform = 36;
inline constexpr uint32_t kSelectObject = 37;
inline constexpr uint32_t kCreatePen = 38;
inline constexpr uint32_t kCreateBrushIndirect = 39;
inline constexpr uint32_t kDeleteObject = 40;
inline constexpr uint32_t kAngleArc = 41;
inline constexpr uint32_t kEllipse = 42;
inline constexpr uint32_t kRectangle = 43;
inline constexpr uint32_t kRoundRect = 44;
inline constexpr uint32_t kArc = 45;
inline constexpr uint32_t kChord = 46;
inline constexpr uint32_t kPie = 47;
inline constexpr uint32_t kSelectPalette = 48;
inline constexpr uint32_t kCreatePalette = 49;
inline constexpr uint32_t kLineTo = 54;
inline constexpr uint32_t kArcTo = 55;
inline constexpr uint32_t kSetArcDirection = 57;
inline constexpr uint32_t kBeginPath = 59;
inline constexpr uint32_t kEndPath = 60;
inline constexpr uint32_t kCloseFigure = 61;
inline constexpr uint32_t kFillPath = 62;
inline constexpr uint32_t kStrokeAndFillPath = 63;
inline constexpr uint32_t kStrokePath = 64;
inline constexpr uint32_t kSelectClipPath = 67;
inline constexpr uint32_t kAbortPath = 68;
inline constexpr uint32_t kFillRgn = 71;
inline constexpr uint32_t kInvertRgn = 73;
inline constexpr uint32_t kPaintRgn = 74;
inline constexpr uint32_t kExtSelectClipRgn = 75;
inline constexpr uint32_t kBitBlt = 76;
inline constexpr uint32_t kStretchBlt = 77;
inline constexpr uint32_t kSetDIBitsToDevice = 80;
inline constexpr uint32_t kStretchDIBits = 81;
// The 16-bit forms follow the order of types 2 to 8, each 83 higher, and store a point in 4 bytes
// instead of 8.
inline constexpr uint32_t kPolyBezier16 = 85;
inline constexpr uint32_t kPolygon16 = 86;
inline constexpr uint32_t kPolyline16 = 87;
inline constexpr uint32_t kPolyBezierTo16 = 88;
inline constexpr uint32_t kPolylineTo16 = 89;
inline constexpr uint32_t kPolyPolyline16 = 90;
inline constexpr uint32_t kPolyPolygon16 = 91;
inline constexpr uint32_t kExtCreateFontIndirectW = 82;
inline constexpr uint32_t kExtTextOutA = 83;
inline constexpr uint32_t kExtTextOutW = 84;
inline constexpr uint32_t kCreateMonoBrush = 93;
inline constexpr uint32_t kCreateDIBPatternBrushPt = 94;
inline constexpr uint32_t kExtCreatePen = 95;
inline constexpr uint32_t kPolyTextOutA = 96;
inline constexpr uint32_t kPolyTextOutW = 97;
inline constexpr uint32_t kSmallTextOut = 108;
inline constexpr uint32_t kAlphaBlend = 114;
}  // namespace emf
