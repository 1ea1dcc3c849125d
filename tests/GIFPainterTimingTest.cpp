/*
 * Table-driven checks of how long a GIF painter waits between frames. One test pins the clean-up
 * of a frame's raw delay; the others pin the wait in milliseconds worked out from delay, speed and
 * clock. The timer carries LastTime and LastWait from call to call, so each NextWait corrects for
 * how late or early the previous wait ended.
 */
#include <gtest/gtest.h>

#include "render/GIFPainterTiming.h"

namespace {

struct DelayCase {
  int32_t delayTime;  // -1: no graphic control extension
  bool inThread;
  int32_t expected;
};

// Missing or 0 gives 10, and 1 and 2 rise to 3. The cap of 1000 holds only when inThread is false,
// so 5000 stays 5000 in the thread.
TEST(GIFPainterTiming, FrameDelayDefaultsAndClamps) {
  const DelayCase cases[] = {
      {-1, true, 10},      {0, true, 10},       {0, false, 10},     {1, true, 3},
      {2, false, 3},       {3, true, 3},        {7, false, 7},      {1000, false, 1000},
      {1001, false, 1000}, {5000, false, 1000}, {5000, true, 5000}, {65535, true, 65535},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PainterFrameDelay(c.delayTime, c.inThread), c.expected)
        << "delay " << c.delayTime << " inThread " << c.inThread;
}

struct WaitCase {
  const char* what;
  int32_t delay;
  int32_t speed;
  bool inThread;
  uint32_t lastTime;
  int32_t lastWait;
  uint32_t now;
  int32_t expectedWait;
  bool expectedShouldWait;
  // At speed 0 or below LastWait keeps its old value, hence the 77 in those rows.
  int32_t expectedLastWait;
};

TEST(GIFPainterTiming, WaitFromDelaySpeedAndLateness) {
  // The wait is delay * 12 * 100 / speed, less half of (now - lastTime - lastWait). With now 1140:
  // 140 - 120 = 20 over, so 120 - 10 = 110. Unsigned subtraction carries the clock wrap: 0x10 -
  // 0xFFFFFFF0 is 32, giving 104.
  const WaitCase cases[] = {
      {"on time at speed 100", 10, 100, true, 1000, 120, 1120, 120, true, 120},
      {"delay 3 is 36 ms", 3, 100, true, 1000, 120, 1120, 36, true, 36},
      {"speed 200 halves", 10, 200, true, 1000, 60, 1060, 60, true, 60},
      {"speed 50 doubles", 10, 50, true, 1000, 240, 1240, 240, true, 240},
      {"overshoot 20: half taken off", 10, 100, true, 1000, 120, 1140, 110, true, 110},
      {"overshoot 21 truncates", 10, 100, true, 1000, 120, 1141, 110, true, 110},
      {"early by 10: half added", 10, 100, true, 1000, 120, 1110, 125, true, 125},
      {"early by 11 truncates toward zero", 10, 100, true, 1000, 120, 1109, 125, true, 125},
      {"late beyond the delay gives no wait", 10, 100, true, 1000, 120, 1500, -70, false, -70},
      {"scaled wait rounds", 1, 700, true, 0, 0, 0, 2, true, 2},
      {"clock wrap", 10, 100, true, 0xFFFFFFF0u, 0, 0x10u, 104, true, 104},
      {"speed 0 in thread waits for ever", 10, 0, true, 1000, 77, 1200, kWaitInfinite, true, 77},
      {"speed 0 inline waits 12 s", 10, 0, false, 1000, 77, 1200, 12000, true, 77},
      {"negative speed in thread never waits", 10, -5, true, 1000, 77, 1200, kWaitInfinite, false, 77},
      {"negative speed inline waits 12 s", 10, -5, false, 1000, 77, 1200, 12000, true, 77},
      {"first inline frame waits 12 ms", 1, 100, false, 500, 0, 500, 12, true, 12},
  };
  for (const auto& c : cases) {
    TPainterTiming t;
    t.LastTime = c.lastTime;
    t.LastWait = c.lastWait;
    const int32_t wait = t.NextWait(c.delay, c.speed, c.inThread, c.now);
    EXPECT_EQ(wait, c.expectedWait) << c.what;
    // The speed is needed too: kWaitInfinite means wait at speed 0 but not at -5.
    EXPECT_EQ(TPainterTiming::ShouldWait(wait, c.speed), c.expectedShouldWait) << c.what;
    EXPECT_EQ(t.LastWait, c.expectedLastWait) << c.what;
    EXPECT_EQ(t.LastTime, c.now) << c.what;
  }
}

TEST(GIFPainterTiming, DriftCorrectionOverASequence) {
  // Every frame is drawn 8 ms after its wait ended: each wait gives back half of that.
  TPainterTiming t;
  t.Start(0);
  uint32_t now = 0;
  int32_t wait = t.NextWait(10, 100, true, now);
  EXPECT_EQ(wait, 120);  // LastWait was 0 and no time has passed
  for (int i = 0; i < 4; ++i) {
    now += static_cast<uint32_t>(wait) + 8;
    // 128 elapsed against 120 gives 120 - 4 = 116; then 124 against 116 is again 8 over, so the
    // wait settles.
    wait = t.NextWait(10, 100, true, now);
    EXPECT_EQ(wait, 116);
  }
  // A wait cut short by the wake event does not count as lateness.
  now += 30;
  // Without this call, 30 elapsed against 116 would count as 86 early and stretch the next wait to
  // 163.
  t.WokenAt(now);
  EXPECT_EQ(t.NextWait(10, 100, true, now), 120);
}

}  // namespace
