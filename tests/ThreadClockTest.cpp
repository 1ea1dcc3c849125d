/*
 * Checks the tick arithmetic, the replaceable clock and the events that wait on it. A TScopedClock
 * makes a TManualClock the one that timeGetTime, Sleep and timed event waits follow, so time moves
 * only by Advance or auto-advance and the expected readings are exact. Tests that block a thread
 * on the manual clock first call WaitUntilWaiting and only then advance or signal. The later event
 * tests install no clock: they poll with a zero timeout, wait for a signal, or let one real
 * millisecond pass.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "runtime/Events.h"

TEST(ThreadClock, DifferencesSurviveTheWrapOfTheCounter) {
  struct Case {
    // diff is the signed distance and since the same distance modulo 2^32: from 1000 back to 400
    // they are -600 and 4294967296 - 600 = 0xFFFFFDA8.
    uint32_t later, earlier;
    int32_t diff;
    uint32_t since;
  } cases[] = {
      {1000, 400, 600, 600},
      {400, 1000, -600, 0xFFFFFDA8u},        // earlier than the mark
      {0x00000010u, 0xFFFFFFF0u, 32, 32},    // across the wrap
      {0xFFFFFFF0u, 0x00000010u, -32, 0xFFFFFFE0u},
      {0x7FFFFFFFu, 0, INT32_MAX, 0x7FFFFFFFu},
      {5, 5, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeDiff(c.later, c.earlier), c.diff) << c.later << " - " << c.earlier;
    // The arguments swap places here: TimeSince takes the mark first, TimeDiff the later time
    // first.
    EXPECT_EQ(TimeSince(c.earlier, c.later), c.since) << c.later << " - " << c.earlier;
  }
}

TEST(ThreadClock, TimeGetTimeFollowsTheInstalledClockUntilTheScopeEnds) {
  // Starts 16 ms before the wrap, so advancing by 48 reads 0x20 while the difference from the mark
  // is still 48.
  TManualClock fake(0xFFFFFFF0u);
  {
    TScopedClock scope(fake);
    EXPECT_EQ(&GetClock(), &fake);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    const uint32_t mark = timeGetTime();
    fake.Advance(0x30);
    EXPECT_EQ(timeGetTime(), 0x20u);
    EXPECT_EQ(TimeDiff(timeGetTime(), mark), 0x30);
  }
  EXPECT_EQ(&GetClock(), &RealClock());
}

TEST(ThreadClock, ManualClockReleasesATimedWaitOnlyWhenItsTimeHasCome) {
  TManualClock fake(100);
  TScopedClock scope(fake);
  TEvent event(false, false);
  TWaitResult result = wrError;
  std::thread waiter([&] { result = event.WaitFor(50); });
  // The wait must have begun at 100 before time moves. An advance made earlier would not count
  // towards its 50 ms, and the deadline would shift from 150 to 199.
  ASSERT_TRUE(fake.WaitUntilWaiting(1));
  fake.Advance(49);
  // Not yet: the waiter re-checks and goes back to waiting without leaving the clock.
  EXPECT_EQ(fake.Waiting(), 1);
  // Reaches 150, and a deadline that is exactly met counts as passed.
  fake.Advance(1);
  waiter.join();
  EXPECT_EQ(result, wrTimeout);
  EXPECT_EQ(fake.Waiting(), 0);

  // A signal ends the wait before its time, with the clock standing still.
  std::thread signalled([&] { result = event.WaitFor(50); });
  ASSERT_TRUE(fake.WaitUntilWaiting(1));
  event.SetEvent();
  signalled.join();
  EXPECT_EQ(result, wrSignaled);
  // Still the 100 + 49 + 1 of the first wait.
  EXPECT_EQ(fake.Now(), 150u);
  EXPECT_FALSE(event.IsSet());  // the wait took the auto-reset signal

  // A sleep blocks the same way until the clock passes its end.
  std::thread sleeper([&] { fake.Sleep(30); });
  ASSERT_TRUE(fake.WaitUntilWaiting(1));
  fake.Advance(30);
  sleeper.join();
}

TEST(ThreadClock, AutoAdvanceRunsTimedWaitsAtOnceAndLogsThem) {
  TManualClock fake(0);
  TScopedClock scope(fake);
  fake.SetAutoAdvance(true, 5);  // every wake-up 5 ms late
  TEvent event(false, false);
  // Asked for 10 and woken 5 late, so the clock reads 15; the wait of 20 below then adds 25 and
  // gives 40.
  Sleep(10);
  EXPECT_EQ(timeGetTime(), 15u);
  EXPECT_EQ(event.WaitFor(20), wrTimeout);
  EXPECT_EQ(timeGetTime(), 40u);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(20), wrSignaled);  // signalled: no time passes
  EXPECT_EQ(timeGetTime(), 40u);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);  // a poll is not a wait and is not logged
  Sleep(0);
  std::thread worker([] { Sleep(7); });
  worker.join();
  // The second 20 is the wait that found the event set: it is logged although it took no time.
  // Sleep(0) leaves no record, like the poll.
  const std::vector<TManualClock::TWaitRecord> expected = {
      {10, true, true}, {20, false, true}, {20, false, true}, {7, true, false}};
  EXPECT_EQ(fake.Log(), expected);
  fake.ClearLog();
  EXPECT_TRUE(fake.Log().empty());
}

TEST(ThreadEvent, ManualAndAutoResetKeepOrConsumeTheSignal) {
  enum Op { Set, Reset, Poll, PollTimesOut };
  struct Case {
    const char* name;
    bool manual, initial;
    // Sets do not add up: after Set, Set one Poll takes the signal and the next times out.
    std::vector<Op> ops;
  } cases[] = {
      {"auto, initially set", false, true, {Poll, PollTimesOut}},
      {"auto, one signal per set", false, false, {PollTimesOut, Set, Set, Poll, PollTimesOut}},
      {"auto, reset before the wait", false, false, {Set, Reset, PollTimesOut}},
      {"manual, initially set", true, true, {Poll, Poll, Reset, PollTimesOut}},
      {"manual, stays set", true, false, {PollTimesOut, Set, Poll, Poll, Poll}},
  };
  for (const auto& c : cases) {
    TEvent event(c.manual, c.initial);
    EXPECT_EQ(event.ManualReset(), c.manual);
    int step = 0;
    for (Op op : c.ops) {
      switch (op) {
        case Set: event.SetEvent(); break;
        case Reset: event.ResetEvent(); break;
        case Poll: EXPECT_EQ(event.WaitFor(0), wrSignaled) << c.name << " step " << step; break;
        case PollTimesOut: EXPECT_EQ(event.WaitFor(0), wrTimeout) << c.name << " step " << step; break;
      }
      ++step;
    }
  }
  TSimpleEvent simple;
  EXPECT_TRUE(simple.ManualReset());
  EXPECT_FALSE(simple.IsSet());
}

TEST(ThreadEvent, SetReleasesWaitersOnOtherThreads) {
  // A manual-reset event lets every waiter through.
  TSimpleEvent gate;
  std::vector<std::thread> waiters;
  // Each thread writes its own element and the vector keeps its size, so the joins are all the
  // ordering the reads need.
  std::vector<TWaitResult> results(3, wrError);
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&, i] { results[i] = gate.WaitFor(); });
  // May run before some threads reach their wait; the event stays set, so latecomers pass too.
  gate.SetEvent();
  for (auto& t : waiters) t.join();
  for (TWaitResult r : results) EXPECT_EQ(r, wrSignaled);

  // An auto-reset event hands each signal to one waiter; a ping-pong shows none is lost.
  TEvent ping(false, false), pong(false, false);
  int rounds = 0;
  std::thread partner([&] {
    for (int i = 0; i < 100; ++i) {
      ping.WaitFor();
      ++rounds;
      pong.SetEvent();
    }
  });
  for (int i = 0; i < 100; ++i) {
    ping.SetEvent();
    // The answer must come before the next ping, since two sets with no wait between them would
    // merge into one signal and leave the partner waiting.
    ASSERT_EQ(pong.WaitFor(), wrSignaled);
  }
  partner.join();
  EXPECT_EQ(rounds, 100);
}

TEST(ThreadEvent, RealTimedWaitTimesOutWhenNobodySignals) {
  TEvent event(true, false);
  EXPECT_EQ(event.WaitFor(1), wrTimeout);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}
