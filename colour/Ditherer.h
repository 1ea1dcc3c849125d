// Serpentine error-diffusion ditherers: rows alternate direction (the first left to right),
// each pixel gets the lookup's palette index of its colour corrected by the errors that earlier
// pixels spread to it, and every kind but the plain one spreads its own error over the pixels
// still to come with a fixed integer kernel.
//
// DitherPixel handles the pixel at ScanColumn and steps ScanColumn in ScanDirection;
// AdvanceRow ends a row. DitherRow does a whole row at once, with the lookup bound statically,
// which is what the reduction's inner loop uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "colour/ColorLookup.h"
#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

class TDitherEngine : public TObject {
 public:
  // The lookup must outlive the ditherer.
  TDitherEngine(int width, TColorLookup* lookup);

  // Palette index of the pixel at ScanColumn; the out bytes get the palette colour chosen.
  virtual uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                              uint8_t& outBlue);
  // Passes over the pixel at ScanColumn without dithering it (a transparent pixel): the
  // ditherer moves on as if the pixel had no error.
  virtual void AdvanceColumn() { ScanColumn += ScanDirection; }
  // Called once after the last pixel of every row.
  virtual void AdvanceRow();
  // Every pixel of the current row, from ScanColumn in ScanDirection until the row ends:
  // source is the row's blue, green, red bytes and dest its index bytes, both from column 0.
  // Does not call AdvanceRow.
  virtual void DitherRow(const uint8_t* source, uint8_t* dest);

  int ScanDirection = 1;
  int ScanColumn = 0;
  TColorLookup* ColorMatcher;
  int RowWidth;

 protected:
  void PlainAdvanceRow();
  // Zeroes the current rows (red, green, blue) and moves every row up one; the zeroed ones go last.
  static void RotateRows(int32_t** rows, int depth, size_t length);
};

// The storage and the stepping of the kernels that only add (Stucki, Sierra, Jarvis-Judice-Ninke,
// Burkes, Stevenson-Arce): Depth rows of errors per channel, the current row first, each of
// Width + 2 * Margin entries with column c at c + Margin (red, green, blue of one row, then of
// the next). The rows rotate at the end of a row.
template <int Depth, int Margin>
class TKernelDitherer : public TDitherEngine {
 public:
  TKernelDitherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup) {
    const size_t n = static_cast<size_t>(RowWidth) + 2 * Margin;
    storage_.assign(3 * Depth * n, 0);
    for (int i = 0; i < 3 * Depth; ++i) ErrorRows[i] = storage_.data() + i * n;
  }
  void AdvanceColumn() override {
    RowCursor += ScanDirection;
    ScanColumn += ScanDirection;
  }
  void AdvanceRow() override {
    RotateRows(ErrorRows, Depth, static_cast<size_t>(RowWidth) + 2 * Margin);
    PlainAdvanceRow();
    ScanDirection2 = 2 * ScanDirection;
    RowCursor = ScanDirection > 0 ? Margin : RowWidth + Margin - 1;
  }

  int32_t* ErrorRows[3 * Depth] = {};
  int RowCursor = Margin;
  int ScanDirection2 = 2;

 private:
  std::vector<int32_t> storage_;
};

class TFloydSteinbergDitherer final : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int width, TColorLookup* lookup);
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                      uint8_t& outBlue) override;
  void AdvanceColumn() override;
  void AdvanceRow() override;
  void DitherRow(const uint8_t* source, uint8_t* dest) override;

  // Per channel (red, green, blue): the error row of Width + 2 entries, column c at c + 1.
  std::vector<int32_t> ErrorRows[3];
  // The entry of the column behind the current pixel.
  int RowCursor = 0;
  int32_t CurrentError[3] = {};
  int32_t BelowError[3] = {};
  int32_t BelowPrevError[3] = {};
};

// Kernels three rows deep and five columns wide: Stucki, Sierra, Jarvis-Judice-Ninke.
class T5by3Ditherer : public TKernelDitherer<3, 2> {
 public:
  enum class TKernel : uint8_t { Stucki, Sierra, JarvisJudiceNinke };
  T5by3Ditherer(int width, TColorLookup* lookup, TKernel kernel);
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                      uint8_t& outBlue) override;
  void DitherRow(const uint8_t* source, uint8_t* dest) override;

  int KernelSum;
  TKernel Kernel;
};

class TStuckiDitherer final : public T5by3Ditherer {
 public:
  TStuckiDitherer(int width, TColorLookup* lookup);
};

class TSierraDitherer final : public T5by3Ditherer {
 public:
  TSierraDitherer(int width, TColorLookup* lookup);
};

class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(int width, TColorLookup* lookup);
};

// Four rows deep and seven columns wide.
class TSteveArcheDitherer final : public TKernelDitherer<4, 3> {
 public:
  using TKernelDitherer::TKernelDitherer;
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                      uint8_t& outBlue) override;
  void AdvanceRow() override {
    TKernelDitherer::AdvanceRow();
    ScanDirection3 = 3 * ScanDirection;
  }
  void DitherRow(const uint8_t* source, uint8_t* dest) override;

  int ScanDirection3 = 3;
};

// Two rows deep and five columns wide.
class TBurkesDitherer final : public TKernelDitherer<2, 2> {
 public:
  using TKernelDitherer::TKernelDitherer;
  uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                      uint8_t& outBlue) override;
  void DitherRow(const uint8_t* source, uint8_t* dest) override;
};

// The ditherer of a dither kind (dkNearest: the plain engine); null for a kind above 6.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherKind kind, int width, TColorLookup* lookup);
