// Frame timing of the animation painter, apart from the painter so that it can be checked
// with any clock.
#pragma once

#include <cstdint>

#include "runtime/SysUtils.h"

// Milliseconds per delay unit of 1/100 s. A frame lasts 12 ms per unit at speed 100: the
// players this one replaces ran that slow, and stored animations are tuned to it.
inline constexpr int32_t FrameDelayScale = 12;
// Delays in 1/100 s.
inline constexpr int32_t DefaultFrameDelay = 10;
inline constexpr int32_t MinFrameDelay = 3;
inline constexpr int32_t MaxFrameDelay = 1000;

// A wait without end (the all-ones value of a 32-bit wait, seen as signed).
inline constexpr int32_t kWaitInfinite = -1;

// The delay of a frame in 1/100 s from its graphic control extension's delay time (-1 when
// the frame has none): 0 and none give the default, short delays are raised to the minimum,
// and an inline painter, which blocks its caller, caps long ones.
inline int32_t PainterFrameDelay(int32_t delayTime, bool inThread) {
  if (delayTime <= 0) return DefaultFrameDelay;
  if (delayTime < MinFrameDelay) return MinFrameDelay;
  if (delayTime > MaxFrameDelay && !inThread) return MaxFrameDelay;
  return delayTime;
}

// The running clock of one painter run: when the last wait was measured and how long it was.
struct TPainterTiming {
  uint32_t LastTime = 0;
  int32_t LastWait = 0;

  void Start(uint32_t now) {
    LastTime = now;
    LastWait = 0;
  }

  // The wait in milliseconds before a frame whose predecessor asked for delay (1/100 s), at
  // speed percent, measured at now. Half of what the previous frame overshot its wait is
  // taken off. Speed 0 or below: a thread painter gets kWaitInfinite (which at a negative
  // speed means not waiting at all, see ShouldWait), an inline painter 12 s.
  int32_t NextWait(int32_t delay, int32_t speed, bool inThread, uint32_t now) {
    int32_t wait;
    if (speed > 0) {
      // Unsigned difference first: the clock wraps after 49 days.
      const int64_t elapsed = static_cast<int32_t>(now - LastTime);
      const int64_t late = (elapsed - LastWait) / 2;  // truncates toward zero
      const int64_t want = int64_t{delay} * FrameDelayScale - late;
      wait = MulDiv(static_cast<int32_t>(Clamp32(want)), 100, speed);
      LastWait = wait;
    } else {
      wait = inThread ? kWaitInfinite : MaxFrameDelay * FrameDelayScale;
    }
    LastTime = now;
    return wait;
  }

  // Whether a thread painter waits on its wake event after NextWait gave wait.
  static bool ShouldWait(int32_t wait, int32_t speed) { return wait > 0 || speed == 0; }

  // The wait was cut short by the wake event: the next frame is not late.
  void WokenAt(uint32_t now) {
    LastWait = 0;
    LastTime = now;
  }

 private:
  static int64_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN + 1) return INT32_MIN + 1;
    return v;
  }
};
