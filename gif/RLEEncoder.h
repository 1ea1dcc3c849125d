// The run-length encoder of image data: literal codes, and for runs of one pixel value codes that the
// decoder's table is known to hold, so no string table is built and nothing is looked up.
#pragma once

#include <cstdint>

#include "gif/GIFEncoder.h"

// The integer square root of x (x >= 0), rounded down.
int32_t IntSqrt(int32_t x);

class TRLEEncoder : public TGIFEncoder {
 public:
  void EmitClear() override;
  void EncodePixels() override;

  void EmitCode(int32_t code);
  int32_t CountRunCodes(int32_t count, int32_t n) const;
  void LiftClearLimit();
  void RestoreClearLimit();
  void FlushRun(int32_t count);
  void FlushRunAfterClear(int32_t count);
  void FlushRunPlainOrClear(int32_t count);
  void FlushRunWithTable(int32_t count);

  int32_t MaxRunCodes = 0;
  int32_t BumpInit = 0;
  int32_t ClearInit = 0;
  int32_t RunPixel = -1;
  int32_t TableMax = 0;
  int32_t TablePixel = 0;
  int32_t CodeCount = 0;
  int32_t ClearLimit = 0;
  int32_t Bump = 0;
};
