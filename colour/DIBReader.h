// Row access to bitmaps for the colour-reduction code and the frame renderer.
//
// TDIBReader sets a bitmap to the pixel format its caller wants to read (for good) and hands
// out the address of each row. TDIBWriter builds an 8- or 24-bit DIB in memory, hands out its
// rows for writing, and on Finish loads the finished image into its target bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "runtime/Classes.h"
#include "graphics/Palette.h"

class TDIB : public TObject {
 public:
  TDIB(TBitmap* bitmap, TPixelFormat format) : TargetBitmap(bitmap), RowFormat(format) {}
  // The first byte of row Row; row 0 is the top row.
  virtual uint8_t* RowPointer(int row) = 0;

  TBitmap* TargetBitmap;  // not owned
  TPixelFormat RowFormat;
};

class TDIBReader : public TDIB {
 public:
  // Converts the bitmap to format in place; nothing restores it afterwards.
  TDIBReader(TBitmap* bitmap, TPixelFormat format);
  // The bitmap's scan line, with its range check.
  uint8_t* RowPointer(int row) override;
};

class TDIBWriter : public TDIB {
 public:
  // format must be pf8bit or pf24bit ("Unsupported PixelFormat"), width and height positive
  // ("Invalid image dimensions"). The palette gives an 8-bit DIB its colour table (0 for none)
  // and is read when the DIB is built. Nothing is allocated until the first row is asked for.
  TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height, HPALETTE palette);
  // A writer that was not finished still hands over the rows written so far, but swallows
  // any failure of that hand-over: destructors never throw.
  ~TDIBWriter() override;
  TDIBWriter(const TDIBWriter&) = delete;
  TDIBWriter& operator=(const TDIBWriter&) = delete;

  // Builds the DIB on the first call. Row 0 is the top row of the picture, stored last.
  uint8_t* RowPointer(int row) override;
  // Hands the DIB over to the target bitmap, as its LoadFromStream would take it, and releases
  // it. A writer whose rows were never asked for leaves the target as it was.
  void Finish();

  // The DIB as a BMP file image: file header, information block, pixel rows; empty before the
  // DIB is built.
  std::vector<uint8_t> FileImage() const;

  void AllocateDIB();
  void EnsureDIB() {
    if (!PixelBuffer) AllocateDIB();
  }
  void ReleaseDIB();
  void StoreDIBInBitmap();

  std::unique_ptr<uint8_t[]> InfoBlock;    // header and colour table
  std::unique_ptr<uint8_t[]> PixelBuffer;  // bottom row first
  size_t InfoBlockSize = 0;
  size_t PixelBufferSize = 0;
  HPALETTE SourcePalette;  // not owned
  int32_t DIBHeight;
  int32_t DIBWidth;

 private:
  size_t rowBytes_ = 0;
};

// Turns count palette entries (red, green, blue, flags) in place into colour-table entries
// (blue, green, red, 0).
void PaletteEntriesToRGBQuads(void* entries, int count);
