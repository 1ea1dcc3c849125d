/*
 * Writes pixels as LZW codes for runs of one value, without searching for strings. EncodePixels
 * gathers the runs and FlushRun picks how each is sent: with strings that grow from a fresh table,
 * with those an earlier run of the same pixel left, or pixel by pixel. EmitCode may clear the
 * table on its own, so the run methods check for that afterwards.
 */
#include "gif/RLEEncoder.h"

int32_t IntSqrt(int32_t x) {
  if (x < 2) return x;
  int32_t r = 1;
  int32_t v = x;
  do {
    v /= 4;
    r *= 2;
  } while (v != 0);
  for (;;) {
    // Newton's step from a power of two above the root; the r + 1 test ends the swing between two
    // neighbours, as for x = 3 (2, 1, then 2 again: returns 1).
    v = (x / r + r) / 2;
    if (v == r || v == r + 1) return r;
    r = v;
  }
}

void TRLEEncoder::EmitClear() {
  Bump = BumpInit;
  ClearLimit = ClearInit;
  CodeCount = 0;
  TableMax = 0;
  TGIFEncoder::EmitClear();
  CodeWidth = InitCodeWidth;
}

void TRLEEncoder::EncodePixels() {
  BumpInit = ClearCode - 1;
  ClearInit = BitsPerPixel <= 3 ? 9 : ClearCode - 2;
  MaxRunCodes = 4095 - BaseCode;
  EmitClear();
  Cursor = PixelData;
  RunPixel = -1;
  int32_t count = 0;
  do {
    const int32_t c = TakePixel();
    if (count > 0 && c != RunPixel) {
      FlushRun(count);
      count = 0;
    }
    if (c == RunPixel) {
      ++count;
    } else {
      RunPixel = c;
      count = 1;
    }
  } while (AdvancePixel());
  FlushRun(count);
}

void TRLEEncoder::EmitCode(int32_t code) {
  JustCleared = false;
  PutCode(code);
  ++CodeCount;
  if (CodeCount >= Bump) {
    ++CodeWidth;
    // With a clear code of 256 and a first width of 9, the width grows at 255 codes, then at 255 +
    // 512 = 767.
    Bump += 1 << (CodeWidth - 1);
  }
  if (CodeCount >= ClearLimit) EmitClear();
}

int32_t TRLEEncoder::CountRunCodes(int32_t count, int32_t n) const {
  // Whole triangles by division: a long run is never walked to price it.
  const int64_t perRep = int64_t{n} * (n + 1) / 2;
  int64_t left = count;
  int64_t cost = 0;
  if (perRep > 0 && left >= perRep) {
    const int64_t reps = left / perRep;
    cost += reps * n;
    left -= reps * perRep;
  }
  if (left > 0) {
    // The smallest k with 1 + 2 + ... + k >= left; the root is only a first guess. For left = 4, k
    // = 3.
    int64_t k = IntSqrt(static_cast<int32_t>(left));
    while (k * (k + 1) >= 2 * left) --k;
    while (k * (k + 1) < 2 * left) ++k;
    cost += k;
  }
  return static_cast<int32_t>(cost);
}

void TRLEEncoder::LiftClearLimit() { ClearLimit = MaxRunCodes; }

void TRLEEncoder::RestoreClearLimit() {
  ClearLimit = ClearInit;
  if (CodeCount >= ClearLimit) EmitClear();
}

void TRLEEncoder::FlushRun(int32_t count) {
  if (count == 1) {
    EmitCode(RunPixel);
  } else if (JustCleared) {
    FlushRunAfterClear(count);
  } else if (TableMax < 2 || TablePixel != RunPixel) {
    FlushRunPlainOrClear(count);
  } else {
    FlushRunWithTable(count);
  }
}

void TRLEEncoder::FlushRunAfterClear(int32_t count) {
  LiftClearLimit();
  TablePixel = RunPixel;
  int32_t n = 1;
  while (count > 0) {
    if (n == 1) {
      // Set before EmitCode, since a clear inside it must leave TableMax at 0.
      TableMax = 1;
      EmitCode(RunPixel);
      count -= 1;
    } else if (count >= n) {
      TableMax = n;
      // BaseCode + n - 2 stands for n pixels: a run of 8 goes out as 1, 2, 3 and 2.
      EmitCode(BaseCode + n - 2);
      count -= n;
    } else if (count == 1) {
      ++TableMax;
      EmitCode(RunPixel);
      count = 0;
    } else {
      ++TableMax;
      EmitCode(BaseCode + count - 2);
      count = 0;
    }
    n = CodeCount == 0 ? 1 : n + 1;
  }
  RestoreClearLimit();
}

void TRLEEncoder::FlushRunPlainOrClear(int32_t count) {
  // The 1 is the clear code: 5 pixels cost 1 + 3 codes and clear, 4 would only tie and go out
  // plain.
  if (1 + CountRunCodes(count, MaxRunCodes) < count) {
    EmitClear();
    FlushRunAfterClear(count);
  } else {
    for (int32_t i = 0; i < count; ++i) EmitCode(RunPixel);
  }
}

void TRLEEncoder::FlushRunWithTable(int32_t count) {
  int32_t reps = count / TableMax;
  int32_t left = count % TableMax;
  int32_t leftCodes = left > 0 ? 1 : 0;
  if (CodeCount + reps + leftCodes > MaxRunCodes) {
    // The repeats fill the table exactly, so the last one clears it and the rest is priced as a
    // fresh start.
    reps = MaxRunCodes - CodeCount;
    left = count - reps * TableMax;
    leftCodes = 1 + CountRunCodes(left, MaxRunCodes);
  }
  if (1 + CountRunCodes(count, MaxRunCodes) < reps + leftCodes) {
    EmitClear();
    FlushRunAfterClear(count);
    return;
  }
  LiftClearLimit();
  for (int32_t i = 0; i < reps; ++i) EmitCode(BaseCode + TableMax - 2);
  if (left > 0) {
    if (JustCleared)
      FlushRunAfterClear(left);
    else if (left == 1)
      EmitCode(RunPixel);
    else
      EmitCode(BaseCode + left - 2);
  }
  RestoreClearLimit();
}
