/*
 * Turns rows of true-colour pixels into palette indexes, carrying each pixel's colour error on to
 * its neighbours. The per-pixel functions add the stored error to the colour, ask the lookup for
 * the nearest entry and spread what is left; DitherPixel and DitherRow share them, so both give
 * the same result. Errors are kept multiplied by the kernel's divisor and divided only when used,
 * so no fraction is lost in the spreading. The column, cursor and errors live in the ditherer
 * between calls, and AdvanceRow must follow each row, because it turns the direction and makes the
 * stored errors those of the next row.
 */
#include "colour/Ditherer.h"

#include <algorithm>

// The per-pixel work runs on small local state structs that the row loops copy in and out
// once per row: the compiler keeps them in registers, where fields of the object would have to
// be reloaded after every store into an error row. Kernels are compile-time constants, so the
// divisions become multiplications.

namespace {

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// --- Floyd-Steinberg

struct FSState {
  // Points into the ditherer's own error rows, so writes through it need no copying back.
  int32_t* E[3];
  // Sixteenths of error: current is for the next pixel of this row, below for the next row at the
  // column ahead, belowPrev for the next row at the column just left.
  int32_t current[3], below[3], belowPrev[3];
  int column, cursor, direction;
};

FSState loadFS(TFloydSteinbergDitherer& d) {
  FSState s;
  for (int ch = 0; ch < 3; ++ch) {
    s.E[ch] = d.ErrorRows[ch].data();
    s.current[ch] = d.CurrentError[ch];
    s.below[ch] = d.BelowError[ch];
    s.belowPrev[ch] = d.BelowPrevError[ch];
  }
  s.column = d.ScanColumn;
  s.cursor = d.RowCursor;
  s.direction = d.ScanDirection;
  return s;
}

void storeFS(TFloydSteinbergDitherer& d, const FSState& s) {
  for (int ch = 0; ch < 3; ++ch) {
    d.CurrentError[ch] = s.current[ch];
    d.BelowError[ch] = s.below[ch];
    d.BelowPrevError[ch] = s.belowPrev[ch];
  }
  // The direction is not written back, as only AdvanceRow changes it.
  d.ScanColumn = s.column;
  d.RowCursor = s.cursor;
}

// One error row serves both as input and output. The entry at the cursor belongs to the column
// just left, whose own error was already read, so it can take the next row's sum while the entries
// ahead still hold this row's. The weights are 7 ahead, 3 below behind, 5 below and 1 below ahead,
// 16 in all: an error of 10 sends out 70, 30, 50 and 10.
template <class L>
inline uint8_t fsPixel(FSState& s, L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                       uint8_t& outGreen, uint8_t& outBlue) {
  const int c = s.column;
  const int in[3] = {red, green, blue};
  int v[3];
  // Adding 8 rounds, but the division truncates towards zero: a sum of 70 adds 78 / 16 = 4, while
  // -70 gives -62 / 16 = -3.
  for (int ch = 0; ch < 3; ++ch) v[ch] = clampByte(in[ch] + (s.E[ch][c + 1] + s.current[ch] + 8) / 16);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                     static_cast<uint8_t>(v[2]), outRed, outGreen, outBlue);
  const int out[3] = {outRed, outGreen, outBlue};
  for (int ch = 0; ch < 3; ++ch) {
    // Measured from the clamped value, so an error stays within -255 to 255 and cannot build up
    // where the palette lacks a colour.
    const int32_t e = v[ch] - out[ch];
    // The column behind has now had its 1, 5 and 3 shares, so its sum is final and can be stored.
    s.E[ch][s.cursor] = s.belowPrev[ch] + 3 * e;
    s.belowPrev[ch] = s.below[ch] + 5 * e;
    s.below[ch] = e;
    s.current[ch] = 7 * e;
  }
  s.column += s.direction;
  s.cursor += s.direction;
  return index;
}

// --- kernels that only add: Stucki, Sierra, Jarvis-Judice-Ninke, Burkes, Stevenson-Arce

struct Tap {
  int dx, dy, w;  // dx in the scan direction
};

// In every kernel here the weights add up to Sum, so an error is passed on whole. A tap's dx may
// not exceed the Margin, nor its dy reach the Depth, of the TKernelDitherer that uses it, or
// spread would write outside the rows.
struct KStucki {
  static constexpr int Sum = 42;
  static constexpr Tap Taps[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4},
                                 {2, 1, 2}, {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}};
};
struct KSierra {
  static constexpr int Sum = 32;
  static constexpr Tap Taps[] = {{1, 0, 5},  {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5},
                                 {1, 1, 4},  {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},  {1, 2, 2}};
};
struct KJaJuNi {
  static constexpr int Sum = 48;
  static constexpr Tap Taps[] = {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5},
                                 {2, 1, 3}, {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}};
};
struct KBurkes {
  static constexpr int Sum = 32;
  static constexpr Tap Taps[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
};
struct KSteveArce {
  static constexpr int Sum = 200;
  // The next pixel of the same row gets nothing; the nearest tap there is two columns ahead.
  static constexpr Tap Taps[] = {{2, 0, 32},  {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16}, {-2, 2, 12},
                                 {0, 2, 26},  {2, 2, 12},  {-3, 3, 5},  {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}};
};

// Rows: red, green, blue of the current row, then of each row below (3 dy + channel).
struct DiffState {
  int32_t* const* rows;
  int column, cursor, direction;
};

// Multiplying dx by the direction mirrors the kernel on rows that run right to left: an error of
// 10 with the Stucki tap {2, 0, 4} and d = -1 adds 40 at p - 2. Taps past the picture's edge land
// in the margin, which no pixel reads. An entry gets each tap at most once, so it stays within 255
// * Sum, far inside 32 bits.
template <class K>
inline void spread(int32_t* const* rows, int channel, int p, int d, int32_t e) {
#pragma GCC unroll 16
  for (const Tap& t : K::Taps) rows[3 * t.dy + channel][p + t.dx * d] += t.w * e;
}

template <class K, class L>
inline uint8_t diffusePixel(DiffState& s, L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                            uint8_t& outGreen, uint8_t& outBlue) {
  const int p = s.cursor, d = s.direction;
  int32_t* const* rows = s.rows;
  // Half the divisor is added to round: with Stucki, a stored 80 gives (80 + 21) / 42 = 2.
  const int v0 = clampByte(red + (rows[0][p] + K::Sum / 2) / K::Sum);
  const int v1 = clampByte(green + (rows[1][p] + K::Sum / 2) / K::Sum);
  const int v2 = clampByte(blue + (rows[2][p] + K::Sum / 2) / K::Sum);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v0), static_cast<uint8_t>(v1), static_cast<uint8_t>(v2),
                                     outRed, outGreen, outBlue);
  // No test for a zero error: on natural pictures the errors are rarely 0, and the branch it
  // costs (mispredicted on noise) was measured slower than adding zeros.
  spread<K>(rows, 0, p, d, v0 - outRed);
  spread<K>(rows, 1, p, d, v1 - outGreen);
  spread<K>(rows, 2, p, d, v2 - outBlue);
  s.column += d;
  s.cursor += d;
  return index;
}

template <class K, class D>
uint8_t diffuseOne(D& self, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                   uint8_t& outBlue) {
  DiffState s{self.ErrorRows, self.ScanColumn, self.RowCursor, self.ScanDirection};
  const uint8_t index = WithConcreteLookup(*self.ColorMatcher, [&](auto& lookup) {
    return diffusePixel<K>(s, lookup, red, green, blue, outRed, outGreen, outBlue);
  });
  // Only the position needs writing back; the errors went straight into the shared rows.
  self.ScanColumn = s.column;
  self.RowCursor = s.cursor;
  return index;
}

template <class K, class D>
void diffuseRow(D& self, const uint8_t* source, uint8_t* dest) {
  DiffState s{self.ErrorRows, self.ScanColumn, self.RowCursor, self.ScanDirection};
  const int width = self.RowWidth;
  WithConcreteLookup(*self.ColorMatcher, [&](auto& lookup) {
    uint8_t r, g, b;
    // One test ends the row in either direction: the column leaves at width going right and at -1
    // going left.
    while (s.column >= 0 && s.column < width) {
      const int c = s.column;
      const uint8_t* px = source + 3 * static_cast<size_t>(c);
      // The source holds blue, green, red, hence the reversed order.
      dest[c] = diffusePixel<K>(s, lookup, px[2], px[1], px[0], r, g, b);
    }
  });
  self.ScanColumn = s.column;
  self.RowCursor = s.cursor;
}

}  // namespace

// Only pointers move, not the errors. With a depth of 3, the red rows at 0, 3 and 6 become the old
// 3, 6 and 0; the finished row is cleared because it returns as the deepest one, to which nothing
// has been spread yet.
void TDitherEngine::RotateRows(int32_t** rows, int depth, size_t length) {
  for (int ch = 0; ch < 3; ++ch) {
    int32_t* recycled = rows[ch];
    std::fill_n(recycled, length, 0);
    for (int k = 0; k + 1 < depth; ++k) rows[3 * k + ch] = rows[3 * (k + 1) + ch];
    rows[3 * (depth - 1) + ch] = recycled;
  }
}

// --- TDitherEngine

TDitherEngine::TDitherEngine(int width, TColorLookup* lookup) : ColorMatcher(lookup), RowWidth(std::max(width, 0)) {}

uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
  const uint8_t index = WithConcreteLookup(
      *ColorMatcher, [&](auto& lookup) { return lookup.Match(red, green, blue, outRed, outGreen, outBlue); });
  ScanColumn += ScanDirection;
  return index;
}

// The column follows from the new direction, not from where the last row stopped, so the flip must
// come first. With a width of 5 the rows start at 0, 4, 0 and so on; with a width of 0 the loops
// find no column to handle.
void TDitherEngine::PlainAdvanceRow() {
  ScanDirection = -ScanDirection;
  ScanColumn = ScanDirection > 0 ? 0 : RowWidth - 1;
}

void TDitherEngine::AdvanceRow() { PlainAdvanceRow(); }

void TDitherEngine::DitherRow(const uint8_t* source, uint8_t* dest) {
  int column = ScanColumn;
  const int direction = ScanDirection, width = RowWidth;
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) {
    uint8_t r, g, b;
    for (; column >= 0 && column < width; column += direction) {
      const uint8_t* s = source + 3 * static_cast<size_t>(column);
      dest[column] = lookup.Match(s[2], s[1], s[0], r, g, b);
    }
  });
  // Leaves the column outside the row, so another DitherRow without AdvanceRow in between would do
  // nothing.
  ScanColumn = column;
}

// --- Floyd-Steinberg

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup) {
  // The two extra entries take the shares that fall just left and right of the picture.
  for (auto& row : ErrorRows) row.assign(static_cast<size_t>(RowWidth) + 2, 0);
  RowCursor = 0;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                             uint8_t& outGreen, uint8_t& outBlue) {
  FSState s = loadFS(*this);
  const uint8_t index = WithConcreteLookup(*ColorMatcher, [&](auto& lookup) {
    return fsPixel(s, lookup, red, green, blue, outRed, outGreen, outBlue);
  });
  storeFS(*this, s);
  return index;
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  FSState s = loadFS(*this);
  const int width = RowWidth;
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) {
    uint8_t r, g, b;
    while (s.column >= 0 && s.column < width) {
      const int c = s.column;
      const uint8_t* px = source + 3 * static_cast<size_t>(c);
      dest[c] = fsPixel(s, lookup, px[2], px[1], px[0], r, g, b);
    }
  });
  storeFS(*this, s);
}

void TFloydSteinbergDitherer::AdvanceColumn() {
  // As a pixel whose error is 0, so that no entry keeps an error that was already used.
  for (int ch = 0; ch < 3; ++ch) {
    ErrorRows[ch][RowCursor] = BelowPrevError[ch];
    BelowPrevError[ch] = BelowError[ch];
    BelowError[ch] = 0;
    // The pixel after a skipped one gets no error from its own row.
    CurrentError[ch] = 0;
  }
  RowCursor += ScanDirection;
  ScanColumn += ScanDirection;
}

void TFloydSteinbergDitherer::AdvanceRow() {
  for (int ch = 0; ch < 3; ++ch) {
    // After the last pixel the cursor stands on that pixel's own column, whose sum is still
    // pending in BelowPrevError. With a width of 4 it goes from 0 to 4, the entry of column 3;
    // without this store that column would carry a stale error into the next row.
    ErrorRows[ch][RowCursor] = BelowPrevError[ch];
    // What is left in BelowError belongs to a column outside the picture and is dropped.
    CurrentError[ch] = BelowError[ch] = BelowPrevError[ch] = 0;
  }
  PlainAdvanceRow();
  // Again the entry behind the first pixel, which on a row running left is the one to the right of
  // the last column.
  RowCursor = ScanDirection > 0 ? 0 : RowWidth + 1;
}

// --- Stucki, Sierra, Jarvis-Judice-Ninke

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup* lookup, TKernel kernel)
    : TKernelDitherer(width, lookup),
      KernelSum(kernel == TKernel::Stucki ? KStucki::Sum : kernel == TKernel::Sierra ? KSierra::Sum : KJaJuNi::Sum),
      Kernel(kernel) {}

uint8_t T5by3Ditherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
  // Chooses the compile-time kernel for the run-time field; DitherRow does so once per row instead
  // of once per pixel.
  switch (Kernel) {
    case TKernel::Stucki:
      return diffuseOne<KStucki>(*this, red, green, blue, outRed, outGreen, outBlue);
    case TKernel::Sierra:
      return diffuseOne<KSierra>(*this, red, green, blue, outRed, outGreen, outBlue);
    default:
      return diffuseOne<KJaJuNi>(*this, red, green, blue, outRed, outGreen, outBlue);
  }
}

void T5by3Ditherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  switch (Kernel) {
    case TKernel::Stucki:
      return diffuseRow<KStucki>(*this, source, dest);
    case TKernel::Sierra:
      return diffuseRow<KSierra>(*this, source, dest);
    default:
      return diffuseRow<KJaJuNi>(*this, source, dest);
  }
}

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, TKernel::Stucki) {}
TSierraDitherer::TSierraDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, TKernel::Sierra) {}
TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, TKernel::JarvisJudiceNinke) {}

// --- Stevenson-Arce

uint8_t TSteveArcheDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                         uint8_t& outGreen, uint8_t& outBlue) {
  return diffuseOne<KSteveArce>(*this, red, green, blue, outRed, outGreen, outBlue);
}

void TSteveArcheDitherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  diffuseRow<KSteveArce>(*this, source, dest);
}

// --- Burkes

uint8_t TBurkesDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                     uint8_t& outBlue) {
  return diffuseOne<KBurkes>(*this, red, green, blue, outRed, outGreen, outBlue);
}

void TBurkesDitherer::DitherRow(const uint8_t* source, uint8_t* dest) { diffuseRow<KBurkes>(*this, source, dest); }

// The caller owns the result but keeps owning the lookup, which is held as a plain pointer. A new
// ditherer starts at the left of a first row with no errors, so each picture needs its own.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherKind kind, int width, TColorLookup* lookup) {
  switch (kind) {
    case dkNearest:
      return std::make_unique<TDitherEngine>(width, lookup);
    case dkFloydSteinberg:
      return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case dkStucki:
      return std::make_unique<TStuckiDitherer>(width, lookup);
    case dkSierra:
      return std::make_unique<TSierraDitherer>(width, lookup);
    case dkJarvisJudiceNinke:
      return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case dkStevensonArce:
      return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case dkBurkes:
      return std::make_unique<TBurkesDitherer>(width, lookup);
    // An unknown kind is not replaced by a default ditherer, so the caller has to test for null.
    default:
      return nullptr;
  }
}
