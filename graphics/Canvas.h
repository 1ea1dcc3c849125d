// The software canvas on an in-memory bitmap, and the few device-context calls the render
// code makes: a canvas is its own device context (HDC), a bitmap pointer is a bitmap handle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"
#include "graphics/Palette.h"
#include "runtime/SysUtils.h"

class TCanvas;
using HDC = TCanvas*;
using HBITMAP = TBitmap*;

// Ternary raster operations (the pattern is the canvas's brush).
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t SRCERASE = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr uint32_t MERGECOPY = 0x00C000CA;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t PATPAINT = 0x00FB0A09;
inline constexpr uint32_t PATINVERT = 0x005A0049;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;
inline constexpr uint32_t DSTCOPY = 0x00AA0029;  // leaves the destination as it is
// A mask operation: fore where the mask bit is 1, back where it is 0.
inline constexpr uint32_t MAKEROP4(uint32_t fore, uint32_t back) { return ((back << 8) & 0xFF000000u) | fore; }

// Copy modes of a canvas are raster operations.
using TCopyMode = uint32_t;
inline constexpr TCopyMode cmSrcCopy = SRCCOPY;
inline constexpr TCopyMode cmSrcAnd = SRCAND;
inline constexpr TCopyMode cmSrcPaint = SRCPAINT;
inline constexpr TCopyMode cmSrcInvert = SRCINVERT;
inline constexpr TCopyMode cmBlackness = BLACKNESS;
inline constexpr TCopyMode cmWhiteness = WHITENESS;

// Stretch modes. Every mode copies the nearest source pixel (eliminated rows and columns
// are dropped), as COLORONCOLOR does: picture formats here are colour, and HALFTONE's
// averaging would invent colours that frame import then has to reduce.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

inline constexpr uint32_t OBJ_DC = 3;
inline constexpr uint32_t OBJ_MEMDC = 10;
inline constexpr TColor CLR_INVALID = -1;

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

class TCanvas : public TPersistent {
 public:
  // A canvas drawing on bitmap (not owned). Without one it is a memory device context with a
  // 1 x 1 monochrome bitmap selected, as CreateCompatibleDC makes.
  explicit TCanvas(TBitmap* bitmap = nullptr);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Handle() { return this; }
  // The bitmap drawn on (the one selected into this device context).
  TBitmap* Bitmap() const { return bitmap_; }
  // The whole bitmap.
  TRect ClipRect() const;

  TBrush Brush;
  TCopyMode CopyMode = cmSrcCopy;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  // Fills with the brush; a clear brush fills nothing.
  void FillRect(const TRect& rect);
  // Copies source's rectangle of canvas into dest, stretching as needed, with CopyMode.
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
  // Draws a graphic at its own size, or stretched into a rectangle.
  void Draw(int x, int y, TGraphic* graphic);
  void StretchDraw(const TRect& rect, TGraphic* graphic);
  // Colours as 0x00BBGGRR; CLR_INVALID (-1) outside the bitmap.
  TColor Pixels(int x, int y) const;
  void SetPixels(int x, int y, TColor color);

  void Changing();
  // Fires OnChange, and tells the bitmap whose own canvas this is that it changed.
  void Changed();

  // Device-context state used by the blits.
  TColor TextColor = clBlack;
  TColor BkColor = clWhite;
  int StretchMode = BLACKONWHITE;
  HPALETTE Palette = nullptr;  // selected, not owned
  // Set for canvases that stand for a window on the screen (GetObjectType gives OBJ_DC).
  bool IsDisplay = false;

 private:
  friend class TBitmap;
  friend HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
  friend bool DeleteDC(HDC dc);
  TBitmap* bitmap_ = nullptr;
  std::unique_ptr<TBitmap> stock_;  // the default 1 x 1 bitmap of a memory context
  TBitmap* owner_ = nullptr;        // the bitmap whose own canvas this is
};

// Device-context calls. Coordinates are pixels of the selected bitmaps; everything is clipped
// to them. They do not fire the canvas's OnChange (callers do, as on Windows).
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// Selects a bitmap into a memory context and returns the previous one.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
bool DeleteObject(HBITMAP bitmap);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
TColor SetTextColor(HDC dc, TColor color);
TColor SetBkColor(HDC dc, TColor color);
int SetStretchBltMode(HDC dc, int mode);
uint32_t GetObjectType(HDC dc);
// A 1-bit bitmap (bitsPerPixel 1) from rows of bits padded to 16 bits, most significant bit
// first (1 = white, index 1), or a 32-bit one; bits may be null (all 0). Owned by the caller
// (DeleteObject). Null for a zero or negative size.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
// A bitmap of the context's kind: monochrome for a context holding a monochrome bitmap,
// else device-dependent colour.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
// Negative widths or heights mirror.
bool StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop);
// rop4 from MAKEROP4: the foreground operation where the mask (aligned at mx, my) has a 1.
bool MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask, int mx, int my, uint32_t rop4);

// What a bitmap receives from a picture that is drawn rather than held as pixels (an icon, a
// metafile): the picture drawn on white at its own size, 24 bits per pixel; an empty bitmap for
// an empty picture.
void DrawOnWhite(TGraphic& picture, TBitmap& bitmap);

// Copies src's rectangle into dest's, stretched, leaving dest unchanged where the 1-bit mask
// (the size of src's rectangle, aligned with it) has a 1 bit.
void MaskedStretchCopy(TCanvas* dest, const TRect& destRect, TBitmap* src, const TRect& srcRect, TBitmap* mask);

// The pixels of a rectangle of the canvas's bitmap (clipped to it) as 0x00RRGGBB, row after
// row; the rectangle actually covered comes back in area. For players that draw on their own
// buffer and write back only what they drew.
void ReadCanvasRGB(TCanvas* canvas, const TRect& rect, TRect& area, std::vector<uint32_t>& pixels);
void WriteCanvasRGB(TCanvas* canvas, const TRect& area, const uint32_t* pixels, const uint8_t* touched);
