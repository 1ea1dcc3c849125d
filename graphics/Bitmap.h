// An in-memory device-independent bitmap: pixel rows of 1, 4, 8, 15, 16, 24 or 32 bits, top
// row first, each row padded to 32 bits as in a DIB, with a colour table for the palette
// formats. Behaves like the class library's bitmap: changing the pixel format converts the
// pixels in place, the colour table serves as the palette, new pixels are white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphics.h"
#include "graphics/Palette.h"
#include "runtime/SysUtils.h"

// Messages this module raises.
inline constexpr const char* SScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";

class TCanvas;
class TBitmap;
struct TDecodedImage;

enum TPixelFormat : uint8_t {
  pfDevice = 0,  // device-dependent: the screen's format (32 bits here)
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,  // x555, 2 bytes little-endian, red in bits 14-10
  pf16bit = 5,  // 565, 2 bytes little-endian, red in bits 15-11
  pf24bit = 6,  // blue, green, red
  pf32bit = 7,  // blue, green, red, unused
  pfCustom = 8,
};

enum TBitmapHandleType : uint8_t { bmDIB = 0, bmDDB = 1 };
enum TTransparentMode : uint8_t { tmAuto = 0, tmFixed = 1 };

// Bits per pixel of a pixel format as stored (pfDevice: 32; pfCustom: 0).
int PixelFormatBits(TPixelFormat format);

// The most bytes of pixels one bitmap may hold; larger sizes raise EOutOfMemory.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 31;

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;

  // A copy of a bitmap; any other graphic is asked to assign itself (EConvertError when it
  // can't); nil empties the bitmap.
  void Assign(TPersistent* source) override;

  // Draws through the canvas module (defined there).
  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return width_ == 0 || height_ == 0; }
  int GetWidth() override { return width_; }
  int GetHeight() override { return height_; }
  // Resizing keeps the pixels that still fit at the top left; new pixels are white.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  void SetSize(int width, int height);

  // For the palette formats a palette of the colour table, owned by the bitmap and valid until
  // its colours, format or size change; for the others the palette given to SetPalette, or 0.
  HPALETTE GetPalette() override;
  // Copies the palette's entries (the caller keeps its handle). At 1, 4 and 8 bits they become
  // the colour table (at most 2, 16 or 256 entries) and the pixel indexes stay; at other formats
  // the palette is kept for a later conversion to a palette format.
  void SetPalette(HPALETTE value) override;

  // Changing the format converts the pixels in place: to 15, 16, 24 or 32 bits every pixel keeps
  // its colour; to a palette format the colour table is kept when it fits and every index is
  // below the new limit (so 1-bit masks become index rows of 0 and 1), otherwise the palette set
  // by SetPalette or the format's default table is taken and each pixel maps to its nearest
  // colour. pfDevice makes the bitmap device-dependent; pfCustom raises EInvalidGraphic.
  TPixelFormat PixelFormat() const;
  void SetPixelFormat(TPixelFormat value);
  TBitmapHandleType HandleType() const { return handleType_; }
  void SetHandleType(TBitmapHandleType value);
  // 1 bit per pixel with a black and white table.
  bool Monochrome() const;
  void SetMonochrome(bool value);

  // Row 0 is the top row; each row has RowBytes() bytes. A device-dependent bitmap becomes a
  // DIB first. A row outside 0..Height-1 raises EInvalidGraphicOperation
  // "Scan line index out of range".
  uint8_t* ScanLine(int row);
  // The same row for reading only; leaves a device-dependent bitmap as it is.
  const uint8_t* ScanLine(int row) const;
  size_t RowBytes() const { return rowBytes_; }
  int BitsPerPixel() const { return PixelFormatBits(format_); }

  // The DIB colour table (red, green, blue, flags 0): 2, 16 or 256 entries by default, or the
  // count a file gave; empty for formats above 8 bits.
  const std::vector<TPaletteEntry>& ColorTable() const { return colors_; }
  // Replaces the colour table of a palette-format bitmap (at most 2^bits entries are kept).
  void SetColorTable(const TPaletteEntry* colors, int count);

  // Replaces the whole image by uninitialised rows of the format and size (with the given
  // colour table for the palette formats, or the default one when colors is null). For
  // readers that fill every row themselves.
  void NewImage(TPixelFormat format, int width, int height, const TPaletteEntry* colors = nullptr, int colorCount = 0);
  // Moves the pixels, format, size and colour table of source (which is left empty) into this
  // bitmap, keeping this bitmap's transparency settings. For readers that build an image aside
  // so that a failure leaves the target as it was.
  void TakeImage(TBitmap& source);

  // The colour of a pixel as 0x00BBGGRR; for the palette formats the table entry (black for
  // an index past the table).
  TColor PixelColor(int x, int y) const;

  // The transparent colour: in tmAuto the colour of the bottom-left pixel, in tmFixed the one
  // set. Setting a colour (other than clDefault) switches to tmFixed.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor value);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode value);
  // A 1-bit bitmap of this size whose set bits (white, index 1) mark the pixels of the
  // transparent colour. Built anew on every call; owned by this bitmap and valid until the next
  // call or its destruction.
  TBitmap* MaskHandle();

  // The drawing surface on this bitmap, made on first use and owned by it. Defined with the
  // canvas module, which keeps it in canvas_.
  TCanvas* Canvas();

  // BMP files: LoadBMPFromStream / SaveBMPToStream (graphics/BMPReader.h, which defines these
  // four: the bitmap itself knows no file format).
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Clipboard data: CF_BITMAP or CF_DIB holding a BMP file image or a packed DIB (empty data
  // is fetched from the clipboard); a palette given beside a bitmap of more than 8 bits is kept
  // for a later conversion, while a palette bitmap keeps the colours its data carries. Other
  // formats or no data raise EInvalidGraphic "Unsupported clipboard format".
  void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) override;
  // CF_BITMAP with the bytes of a BMP file image and the bitmap's own palette (owned by the
  // bitmap, 0 for the formats above 8 bits without one); an empty bitmap leaves all three alone.
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) override;

 protected:
  // The canvas this bitmap owns and the routine that frees it (set by Canvas()).
  std::unique_ptr<TCanvas, void (*)(TCanvas*)> canvas_{nullptr, nullptr};

 private:
  friend void DecodedImageToBitmap(const TDecodedImage& image, TBitmap& bitmap);
  friend void DecodedImageToBitmap(TDecodedImage&& image, TBitmap& bitmap);
  // The decoded image's pixels into this bitmap; its rows themselves when given and they fit.
  void TakeDecoded(const TDecodedImage& img, std::vector<uint8_t>* rows);
  // NewImage that takes rows (when given and of the right size) instead of allocating; true
  // when it took them.
  bool NewImage(TPixelFormat format, int width, int height, const TPaletteEntry* colors, int colorCount,
                std::vector<uint8_t>* rows);
  // Allocates rows for the format and size; optionally fills them white.
  void Allocate(TPixelFormat format, int width, int height, bool white);
  void Resize(int width, int height);
  void ConvertTo(TPixelFormat format);
  void DropPalette();
  uint8_t WhiteIndex() const;

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf32bit;  // storage; pfDevice is reported through handleType_
  TBitmapHandleType handleType_ = bmDDB;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> bits_;
  std::vector<TPaletteEntry> colors_;
  // Entries of a palette set on a bitmap without a colour table.
  std::vector<TPaletteEntry> spare_;
  HPALETTE palette_ = nullptr;  // owned, built on demand from colors_ or spare_
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
  std::unique_ptr<TBitmap> mask_;
};

// Decoded rows (codecs/) into a bitmap, replacing its content; the rvalue form hands the rows
// over instead of copying them.
void DecodedImageToBitmap(const TDecodedImage& image, TBitmap& bitmap);
void DecodedImageToBitmap(TDecodedImage&& image, TBitmap& bitmap);
