#include "colour/Ditherer.h"

#include <algorithm>

namespace {

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Every pixel of the row from ScanColumn on; Pixel moves ScanColumn.
template <class D, class L>
void runRow(D& self, L& lookup, const uint8_t* source, uint8_t* dest) {
  uint8_t r, g, b;
  while (self.ScanColumn >= 0 && self.ScanColumn < self.RowWidth) {
    const int c = self.ScanColumn;
    const uint8_t* s = source + 3 * static_cast<size_t>(c);
    dest[c] = self.Pixel(lookup, s[2], s[1], s[0], r, g, b);
  }
}

// The plain engine's pixel, for runRow.
struct PlainPixel {
  TDitherEngine& engine;
  int& ScanColumn;
  int RowWidth;
  template <class L>
  uint8_t Pixel(L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                uint8_t& outBlue) {
    const uint8_t index = lookup.Match(red, green, blue, outRed, outGreen, outBlue);
    ScanColumn += engine.ScanDirection;
    return index;
  }
};

}  // namespace

// --- TDitherEngine

TDitherEngine::TDitherEngine(int width, TColorLookup* lookup) : ColorMatcher(lookup), RowWidth(std::max(width, 0)) {}

uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
  const uint8_t index = ColorMatcher->MatchColor(red, green, blue, outRed, outGreen, outBlue);
  ScanColumn += ScanDirection;
  return index;
}

void TDitherEngine::PlainAdvanceRow() {
  ScanDirection = -ScanDirection;
  ScanColumn = ScanDirection > 0 ? 0 : RowWidth - 1;
}

void TDitherEngine::AdvanceRow() { PlainAdvanceRow(); }

void TDitherEngine::DitherRow(const uint8_t* source, uint8_t* dest) {
  PlainPixel plain{*this, ScanColumn, RowWidth};
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) { runRow(plain, lookup, source, dest); });
}

// --- Floyd-Steinberg

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup) {
  for (auto& row : ErrorRows) row.assign(static_cast<size_t>(RowWidth) + 2, 0);
  RowCursor = 0;
}

template <class L>
uint8_t TFloydSteinbergDitherer::Pixel(L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                       uint8_t& outGreen, uint8_t& outBlue) {
  const int c = ScanColumn, d = ScanDirection;
  const uint8_t in[3] = {red, green, blue};
  int v[3];
  for (int ch = 0; ch < 3; ++ch) v[ch] = clampByte(in[ch] + (ErrorRows[ch][c + 1] + CurrentError[ch] + 8) / 16);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                     static_cast<uint8_t>(v[2]), outRed, outGreen, outBlue);
  ScanColumn += d;
  const uint8_t out[3] = {outRed, outGreen, outBlue};
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t e = v[ch] - out[ch];
    ErrorRows[ch][RowCursor] = BelowPrevError[ch] + 3 * e;
    BelowPrevError[ch] = BelowError[ch] + 5 * e;
    BelowError[ch] = e;
    CurrentError[ch] = 7 * e;
  }
  RowCursor += d;
  return index;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                             uint8_t& outGreen, uint8_t& outBlue) {
  return WithConcreteLookup(*ColorMatcher,
                            [&](auto& lookup) { return Pixel(lookup, red, green, blue, outRed, outGreen, outBlue); });
}

void TFloydSteinbergDitherer::AdvanceColumn() {
  // As a pixel whose error is 0, so that no entry keeps an error that was already used.
  for (int ch = 0; ch < 3; ++ch) {
    ErrorRows[ch][RowCursor] = BelowPrevError[ch];
    BelowPrevError[ch] = BelowError[ch];
    BelowError[ch] = 0;
    CurrentError[ch] = 0;
  }
  RowCursor += ScanDirection;
  ScanColumn += ScanDirection;
}

void TFloydSteinbergDitherer::AdvanceRow() {
  for (int ch = 0; ch < 3; ++ch) {
    ErrorRows[ch][RowCursor] = BelowPrevError[ch];
    CurrentError[ch] = BelowError[ch] = BelowPrevError[ch] = 0;
  }
  PlainAdvanceRow();
  RowCursor = ScanDirection > 0 ? 0 : RowWidth + 1;
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) { runRow(*this, lookup, source, dest); });
}

// --- Stucki, Sierra, Jarvis-Judice-Ninke

T5by3Ditherer::T5by3Ditherer(int width, TColorLookup* lookup, int kernelSum, const int (&weights)[12])
    : TDitherEngine(width, lookup), KernelSum(kernelSum) {
  std::copy(weights, weights + 12, Weights);
  const size_t n = static_cast<size_t>(RowWidth) + 4;
  storage_.assign(9 * n, 0);
  for (int i = 0; i < 9; ++i) ErrorRows[i] = storage_.data() + i * n;
}

void T5by3Ditherer::SpreadError(int32_t* row0, int32_t* row1, int32_t* row2, int32_t e) const {
  const int p = RowCursor, d = ScanDirection, d2 = ScanDirection2;
  const int* w = Weights;
  row0[p + d] += w[0] * e;
  row0[p + d2] += w[1] * e;
  row1[p - d2] += w[2] * e;
  row1[p - d] += w[3] * e;
  row1[p] += w[4] * e;
  row1[p + d] += w[5] * e;
  row1[p + d2] += w[6] * e;
  row2[p - d2] += w[7] * e;
  row2[p - d] += w[8] * e;
  row2[p] += w[9] * e;
  row2[p + d] += w[10] * e;
  row2[p + d2] += w[11] * e;
}

template <class L>
uint8_t T5by3Ditherer::Pixel(L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                             uint8_t& outGreen, uint8_t& outBlue) {
  const int p = RowCursor, half = KernelSum / 2;
  const int v0 = clampByte(red + (ErrorRows[0][p] + half) / KernelSum);
  const int v1 = clampByte(green + (ErrorRows[1][p] + half) / KernelSum);
  const int v2 = clampByte(blue + (ErrorRows[2][p] + half) / KernelSum);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v0), static_cast<uint8_t>(v1), static_cast<uint8_t>(v2),
                                     outRed, outGreen, outBlue);
  ScanColumn += ScanDirection;
  if (const int32_t e = v0 - outRed) SpreadError(ErrorRows[0], ErrorRows[3], ErrorRows[6], e);
  if (const int32_t e = v1 - outGreen) SpreadError(ErrorRows[1], ErrorRows[4], ErrorRows[7], e);
  if (const int32_t e = v2 - outBlue) SpreadError(ErrorRows[2], ErrorRows[5], ErrorRows[8], e);
  RowCursor += ScanDirection;
  return index;
}

uint8_t T5by3Ditherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
  return WithConcreteLookup(*ColorMatcher,
                            [&](auto& lookup) { return Pixel(lookup, red, green, blue, outRed, outGreen, outBlue); });
}

void T5by3Ditherer::AdvanceColumn() {
  RowCursor += ScanDirection;
  ScanColumn += ScanDirection;
}

void T5by3Ditherer::AdvanceRow() {
  const size_t n = static_cast<size_t>(RowWidth) + 4;
  for (int ch = 0; ch < 3; ++ch) {
    int32_t* recycled = ErrorRows[ch];
    std::fill_n(recycled, n, 0);
    ErrorRows[ch] = ErrorRows[3 + ch];
    ErrorRows[3 + ch] = ErrorRows[6 + ch];
    ErrorRows[6 + ch] = recycled;
  }
  PlainAdvanceRow();
  ScanDirection2 = 2 * ScanDirection;
  RowCursor = ScanDirection > 0 ? 2 : RowWidth + 1;
}

void T5by3Ditherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) { runRow(*this, lookup, source, dest); });
}

namespace {
constexpr int kStucki[12] = {8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1};
constexpr int kSierra[12] = {5, 3, 2, 4, 5, 4, 2, 0, 2, 3, 2, 0};
constexpr int kJaJuNi[12] = {7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1};
}  // namespace

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, 42, kStucki) {}
TSierraDitherer::TSierraDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, 32, kSierra) {}
TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, 48, kJaJuNi) {}

// --- Stevenson-Arce

TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup) {
  const size_t n = static_cast<size_t>(RowWidth) + 6;
  storage_.assign(12 * n, 0);
  for (int i = 0; i < 12; ++i) ErrorRows[i] = storage_.data() + i * n;
}

void TSteveArcheDitherer::SpreadError(int32_t* row0, int32_t* row1, int32_t* row2, int32_t* row3,
                                      int32_t e) const {
  const int p = RowCursor, d = ScanDirection, d2 = ScanDirection2, d3 = ScanDirection3;
  row0[p + d2] += 32 * e;
  row1[p - d3] += 12 * e;
  row1[p - d] += 26 * e;
  row1[p + d] += 30 * e;
  row1[p + d3] += 16 * e;
  row2[p - d2] += 12 * e;
  row2[p] += 26 * e;
  row2[p + d2] += 12 * e;
  row3[p - d3] += 5 * e;
  row3[p - d] += 12 * e;
  row3[p + d] += 12 * e;
  row3[p + d3] += 5 * e;
}

template <class L>
uint8_t TSteveArcheDitherer::Pixel(L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                   uint8_t& outGreen, uint8_t& outBlue) {
  const int p = RowCursor;
  const int v0 = clampByte(red + (ErrorRows[0][p] + 100) / 200);
  const int v1 = clampByte(green + (ErrorRows[1][p] + 100) / 200);
  const int v2 = clampByte(blue + (ErrorRows[2][p] + 100) / 200);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v0), static_cast<uint8_t>(v1), static_cast<uint8_t>(v2),
                                     outRed, outGreen, outBlue);
  ScanColumn += ScanDirection;
  if (const int32_t e = v0 - outRed) SpreadError(ErrorRows[0], ErrorRows[3], ErrorRows[6], ErrorRows[9], e);
  if (const int32_t e = v1 - outGreen) SpreadError(ErrorRows[1], ErrorRows[4], ErrorRows[7], ErrorRows[10], e);
  if (const int32_t e = v2 - outBlue) SpreadError(ErrorRows[2], ErrorRows[5], ErrorRows[8], ErrorRows[11], e);
  RowCursor += ScanDirection;
  return index;
}

uint8_t TSteveArcheDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                         uint8_t& outGreen, uint8_t& outBlue) {
  return WithConcreteLookup(*ColorMatcher,
                            [&](auto& lookup) { return Pixel(lookup, red, green, blue, outRed, outGreen, outBlue); });
}

void TSteveArcheDitherer::AdvanceColumn() {
  RowCursor += ScanDirection;
  ScanColumn += ScanDirection;
}

void TSteveArcheDitherer::AdvanceRow() {
  const size_t n = static_cast<size_t>(RowWidth) + 6;
  for (int ch = 0; ch < 3; ++ch) {
    int32_t* recycled = ErrorRows[ch];
    std::fill_n(recycled, n, 0);
    ErrorRows[ch] = ErrorRows[3 + ch];
    ErrorRows[3 + ch] = ErrorRows[6 + ch];
    ErrorRows[6 + ch] = ErrorRows[9 + ch];
    ErrorRows[9 + ch] = recycled;
  }
  PlainAdvanceRow();
  ScanDirection2 = 2 * ScanDirection;
  ScanDirection3 = 3 * ScanDirection;
  RowCursor = ScanDirection > 0 ? 3 : RowWidth + 2;
}

void TSteveArcheDitherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) { runRow(*this, lookup, source, dest); });
}

// --- Burkes

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup* lookup) : TDitherEngine(width, lookup) {
  const size_t n = static_cast<size_t>(RowWidth) + 4;
  storage_.assign(6 * n, 0);
  for (int i = 0; i < 6; ++i) ErrorRows[i] = storage_.data() + i * n;
}

void TBurkesDitherer::SpreadError(int32_t* row0, int32_t* row1, int32_t e) const {
  const int p = RowCursor, d = ScanDirection, d2 = ScanDirection2;
  row0[p + d] += 8 * e;
  row0[p + d2] += 4 * e;
  row1[p - d2] += 2 * e;
  row1[p - d] += 4 * e;
  row1[p] += 8 * e;
  row1[p + d] += 4 * e;
  row1[p + d2] += 2 * e;
}

template <class L>
uint8_t TBurkesDitherer::Pixel(L& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                               uint8_t& outGreen, uint8_t& outBlue) {
  const int p = RowCursor;
  const int v0 = clampByte(red + (ErrorRows[0][p] + 16) / 32);
  const int v1 = clampByte(green + (ErrorRows[1][p] + 16) / 32);
  const int v2 = clampByte(blue + (ErrorRows[2][p] + 16) / 32);
  const uint8_t index = lookup.Match(static_cast<uint8_t>(v0), static_cast<uint8_t>(v1), static_cast<uint8_t>(v2),
                                     outRed, outGreen, outBlue);
  ScanColumn += ScanDirection;
  if (const int32_t e = v0 - outRed) SpreadError(ErrorRows[0], ErrorRows[3], e);
  if (const int32_t e = v1 - outGreen) SpreadError(ErrorRows[1], ErrorRows[4], e);
  if (const int32_t e = v2 - outBlue) SpreadError(ErrorRows[2], ErrorRows[5], e);
  RowCursor += ScanDirection;
  return index;
}

uint8_t TBurkesDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                     uint8_t& outBlue) {
  return WithConcreteLookup(*ColorMatcher,
                            [&](auto& lookup) { return Pixel(lookup, red, green, blue, outRed, outGreen, outBlue); });
}

void TBurkesDitherer::AdvanceColumn() {
  RowCursor += ScanDirection;
  ScanColumn += ScanDirection;
}

void TBurkesDitherer::AdvanceRow() {
  const size_t n = static_cast<size_t>(RowWidth) + 4;
  for (int ch = 0; ch < 3; ++ch) {
    std::fill_n(ErrorRows[ch], n, 0);
    std::swap(ErrorRows[ch], ErrorRows[3 + ch]);
  }
  PlainAdvanceRow();
  ScanDirection2 = 2 * ScanDirection;
  RowCursor = ScanDirection > 0 ? 2 : RowWidth + 1;
}

void TBurkesDitherer::DitherRow(const uint8_t* source, uint8_t* dest) {
  WithConcreteLookup(*ColorMatcher, [&](auto& lookup) { runRow(*this, lookup, source, dest); });
}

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
    default:
      return nullptr;
  }
}
