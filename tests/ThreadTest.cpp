#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Threads.h"

namespace {

// A thread whose body is given as a function; it stops itself before its members go.
class TestThread : public TThread {
 public:
  using Body = std::function<void(TestThread&)>;
  explicit TestThread(Body body) : body_(std::move(body)) {}
  ~TestThread() override {
    TerminateAndWait();
    if (destroyed) destroyed->SetEvent();
  }
  using TThread::SetReturnValue;

  TEvent wake{false, false};     // set by Terminate and Cancel
  TEvent* destroyed = nullptr;   // set when the object is gone

 protected:
  void Execute() override { body_(*this); }
  void TerminatedSet() override { wake.SetEvent(); }

 private:
  Body body_;
};

// The next two use only the base class once running, so ~TThread alone must stop them.
TSimpleEvent g_untilTerminatedRunning;
std::atomic<int> g_synchronizedCalls{0};

// Runs until told to stop.
class UntilTerminated : public TThread {
 protected:
  void Execute() override {
    g_untilTerminatedRunning.SetEvent();
    while (!Terminated()) Sleep(1);
  }
};

// Synchronizes until told to stop, so it is usually blocked in Synchronize.
class SynchronizingUntilTerminated : public TThread {
 protected:
  void Execute() override {
    while (!Terminated()) Synchronize([] { ++g_synchronizedCalls; });
  }
};

int CurrentNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

class ThreadFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IsMainThread()); }
  void TearDown() override {
    SetWakeMainThreadHook(nullptr);
    SetMessagePumpHook(nullptr);
    ClearQuitRequest();
    // Threads that free themselves leave their procedure just after finishing.
    for (int i = 0; i < 5000 && TThread::RunningCount() > 0; ++i) {
      CheckSynchronize();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(TThread::RunningCount(), 0);
  }
};

using ThreadLifecycle = ThreadFixture;
using ThreadSynchronize = ThreadFixture;
using ThreadWait = ThreadFixture;

}  // namespace

TEST_F(ThreadLifecycle, RunsOnlyAfterResumeAndReportsItsReturnValue) {
  std::atomic<bool> ran{false};
  std::thread::id where;
  TestThread t([&](TestThread& self) {
    ran = true;
    where = std::this_thread::get_id();
    EXPECT_EQ(TThread::CurrentThread(), &self);
    EXPECT_FALSE(IsMainThread());
    self.SetReturnValue(42);
  });
  EXPECT_TRUE(t.Suspended());
  EXPECT_EQ(TThread::RunningCount(), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(t.Priority(), tpNormal);
  t.Resume();
  EXPECT_FALSE(t.Suspended());
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.Finished());
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  t.Resume();  // a second start does nothing
  EXPECT_EQ(t.WaitFor(), 42);
}

TEST_F(ThreadLifecycle, TerminateReachesAWaitingExecute) {
  std::atomic<int> wakes{0};
  TSimpleEvent started;
  TestThread t([&](TestThread& self) {
    started.SetEvent();
    do {
      self.wake.WaitFor();  // released by TerminatedSet, before or after it begins to wait
      ++wakes;
    } while (!self.Terminated());
  });
  t.Resume();
  ASSERT_EQ(started.WaitFor(), wrSignaled);
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  t.WaitFor();
  EXPECT_GE(wakes, 1);
}

TEST_F(ThreadLifecycle, FreeOnTerminateRunsOnTerminateOnTheMainThreadThenFreesItself) {
  TEvent destroyed(true, false);
  std::vector<std::string> order;
  std::thread::id handlerThread;
  TObject* sender = nullptr;
  auto* t = new TestThread([&](TestThread&) { order.push_back("execute"); });
  t->destroyed = &destroyed;
  t->SetFreeOnTerminate(true);
  t->SetOnTerminate([&](TObject* s) {
    order.push_back("terminate");
    handlerThread = std::this_thread::get_id();
    sender = s;
  });
  EXPECT_THROW(t->WaitFor(), EThread);  // it may be gone by the time a wait would return
  TObject* expected = t;
  t->Resume();
  EXPECT_EQ(WaitServingSynchronize([&] { return destroyed.IsSet(); }), swDone);
  EXPECT_EQ(order, (std::vector<std::string>{"execute", "terminate"}));
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(sender, expected);
}

TEST_F(ThreadLifecycle, ExceptionsLeavingExecuteOrOnTerminateAreKept) {
  struct Case {
    bool throwInExecute, throwInHandler;
    const char* expected;
  } cases[] = {
      {true, false, "from execute"},
      {false, true, "from handler"},
      {true, true, "from execute"},  // the first one wins
      {false, false, nullptr},
  };
  for (const auto& c : cases) {
    TestThread t([&](TestThread&) {
      if (c.throwInExecute) throw EConvertError("from execute");
    });
    t.SetOnTerminate([&](TObject*) {
      if (c.throwInHandler) throw EReadError("from handler");
    });
    t.Resume();
    t.WaitFor();
    std::exception_ptr e = t.FatalException();
    if (!c.expected) {
      EXPECT_FALSE(e);
      continue;
    }
    ASSERT_TRUE(e);
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message, c.expected);
    }
  }
}

TEST_F(ThreadLifecycle, WaitForRefusesWaitsThatCouldNeverEnd) {
  TestThread never([](TestThread&) {});
  EXPECT_THROW(never.WaitFor(), EThread);

  std::string selfWait;
  TestThread self([&](TestThread& me) {
    try {
      me.WaitFor();
    } catch (const EThread& e) {
      selfWait = e.Message;
    }
  });
  self.Resume();
  self.WaitFor();
  EXPECT_EQ(selfWait, "A thread cannot wait for itself");
}

TEST_F(ThreadLifecycle, DestroyingARunningThreadStopsAndJoinsIt) {
  // Busy in its own loop.
  g_untilTerminatedRunning.ResetEvent();
  auto plain = std::make_unique<UntilTerminated>();
  plain->Resume();
  ASSERT_EQ(g_untilTerminatedRunning.WaitFor(), wrSignaled);
  plain.reset();
  EXPECT_EQ(TThread::RunningCount(), 0);

  // Blocked in Synchronize: the destructor, on the main thread, serves it while it waits.
  auto syncing = std::make_unique<SynchronizingUntilTerminated>();
  syncing->Resume();
  ASSERT_TRUE(CheckSynchronize(INFINITE));  // it is running and synchronizing
  syncing.reset();
  EXPECT_EQ(TThread::RunningCount(), 0);
  EXPECT_GE(g_synchronizedCalls, 1);

  // Destroyed from another thread while it waits for something else.
  auto waiting = std::make_unique<TestThread>([](TestThread& me) {
    while (!me.Terminated()) me.wake.WaitFor();
  });
  waiting->Resume();
  std::thread other([&] { waiting.reset(); });
  other.join();
  EXPECT_EQ(TThread::RunningCount(), 0);

  // Never started: nothing runs.
  std::atomic<bool> ran{false};
  auto idle = std::make_unique<TestThread>([&](TestThread&) { ran = true; });
  idle.reset();
  EXPECT_FALSE(ran);
}

TEST_F(ThreadLifecycle, PrioritiesMapOntoNiceValuesAsFarAsAllowed) {
  const int base = getpriority(PRIO_PROCESS, 0);
  struct Case {
    TThreadPriority priority;
    int nice;
  } cases[] = {{tpIdle, 19}, {tpLowest, 10}, {tpLower, 5}, {tpNormal, 0}, {tpHigher, -5}, {tpHighest, -10}, {tpTimeCritical, -15}};
  for (const auto& c : cases) {
    int seen = 99;
    TestThread t([&](TestThread&) { seen = CurrentNice(); });
    t.SetPriority(c.priority);
    EXPECT_EQ(t.Priority(), c.priority);
    t.Resume();
    t.WaitFor();
    if (c.nice >= base) {
      EXPECT_EQ(seen, c.nice) << int(c.priority);  // lowering is always allowed
    } else {
      EXPECT_LE(seen, base) << int(c.priority);  // raising may be refused, never lowers it
      EXPECT_GE(seen, c.nice) << int(c.priority);
    }
  }

  // Changing it while the thread runs reaches the running thread.
  std::atomic<int> seen{99};
  TestThread running([&](TestThread& me) {
    me.wake.WaitFor();
    seen = CurrentNice();
  });
  running.Resume();
  running.SetPriority(tpLowest);
  running.wake.SetEvent();
  running.WaitFor();
  if (base <= 10) {
    EXPECT_EQ(seen, 10);
  }
}

TEST_F(ThreadSynchronize, RunsCallsOnTheMainThreadInOrderAndRaisesTheirExceptionsInTheCaller) {
  std::vector<int> done;  // touched only on the main thread
  std::vector<std::thread::id> where;
  std::string caught;
  TestThread t([&](TestThread& self) {
    for (int i = 0; i < 3; ++i) {
      self.Synchronize([&, i] {
        done.push_back(i);
        where.push_back(std::this_thread::get_id());
      });
    }
    try {
      self.Synchronize([] { throw EConvertError("bad call"); });
    } catch (const EConvertError& e) {  // its own kind, not a wrapper
      caught = e.Message;
    }
    TThread::Synchronize(nullptr, [&] { done.push_back(3); });
  });
  t.Resume();
  t.WaitFor();  // serves the calls meanwhile
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3}));
  for (auto id : where) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(caught, "bad call");
  EXPECT_FALSE(t.FatalException());
}

TEST_F(ThreadSynchronize, OnTheMainThreadACallRunsDirectly) {
  int runs = 0;
  TThread::Synchronize(nullptr, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(TThread::Synchronize(nullptr, [] { throw EListError("direct"); }), EListError);
  EXPECT_FALSE(CheckSynchronize());  // nothing was queued

  // Elsewhere CheckSynchronize serves nothing.
  bool served = true;
  std::thread other([&] { served = CheckSynchronize(); });
  other.join();
  EXPECT_FALSE(served);
}

TEST_F(ThreadSynchronize, ManyThreadsAreAllServedWithoutRaces) {
  constexpr int kThreads = 4, kCalls = 200;
  int total = 0;  // plain int: every call runs on the main thread
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::unique_ptr<TestThread>> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.push_back(std::make_unique<TestThread>([&, n](TestThread& self) {
      for (int i = 0; i < kCalls; ++i) self.Synchronize([&, n, i] {
          ++total;
          seen[n].push_back(i);
        });
    }));
  }
  for (auto& t : threads) t->Resume();
  EXPECT_EQ(WaitServingSynchronize([&] {
              for (auto& t : threads)
                if (!t->Finished()) return false;
              return true;
            }),
            swDone);
  EXPECT_EQ(total, kThreads * kCalls);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST_F(ThreadSynchronize, TheWakeHookLetsAnEventLoopServeTheQueue) {
  // The hook stands in for a GUI loop's posted event: it only signals, the loop serves.
  TEvent posted(false, false);
  std::atomic<int> hookCalls{0};
  std::atomic<bool> hookOnWorker{true};
  SetWakeMainThreadHook([&] {
    ++hookCalls;
    if (IsMainThread()) hookOnWorker = false;
    posted.SetEvent();
  });
  int served = 0;
  TestThread t([&](TestThread& self) {
    for (int i = 0; i < 5; ++i) self.Synchronize([&] { ++served; });
  });
  t.Resume();
  while (served < 5) {
    ASSERT_EQ(posted.WaitFor(), wrSignaled);
    CheckSynchronize();
  }
  t.WaitFor();
  EXPECT_EQ(served, 5);
  EXPECT_GE(hookCalls, 5);
  EXPECT_TRUE(hookOnWorker);
}

TEST_F(ThreadSynchronize, CancelReleasesAThreadBlockedInSynchronize) {
  TEvent queued(false, false);
  SetWakeMainThreadHook([&] { queued.SetEvent(); });
  std::atomic<bool> callRan{false}, handlerRan{false};
  bool firstCancelled = false, secondCancelled = false, seenAsException = false;
  TestThread t([&](TestThread& self) {
    try {
      try {
        self.Synchronize([&] { callRan = true; });
      } catch (const Exception&) {
        seenAsException = true;  // must not happen: cancellation passes Exception handlers
      }
    } catch (const EThreadCancelled&) {
      firstCancelled = true;
    }
    try {
      self.Synchronize([&] { callRan = true; });
    } catch (const EThreadCancelled&) {
      secondCancelled = true;
      throw;  // unwinds out of Execute; the thread procedure absorbs it
    }
  });
  t.SetOnTerminate([&](TObject*) { handlerRan = true; });
  t.Resume();
  ASSERT_EQ(queued.WaitFor(), wrSignaled);  // the call is queued; the main thread does not serve it
  SetWakeMainThreadHook(nullptr);
  t.Cancel();
  EXPECT_TRUE(t.Terminated());
  EXPECT_TRUE(t.Cancelled());
  t.WaitFor();
  EXPECT_FALSE(callRan);
  EXPECT_FALSE(handlerRan);  // the canceller did the clean-up
  EXPECT_TRUE(firstCancelled);
  EXPECT_TRUE(secondCancelled);
  EXPECT_FALSE(seenAsException);
  EXPECT_FALSE(t.FatalException());
  EXPECT_FALSE(CheckSynchronize());  // nothing of it is left in the queue
}

TEST_F(ThreadSynchronize, StoppingFromInsideTheThreadsOwnCallDoesNotDeadlock) {
  std::unique_ptr<TestThread> other;
  std::string refused;
  bool insideDuring = false;
  int otherCalls = 0;
  TestThread t([&](TestThread& self) {
    self.Synchronize([&] {
      insideDuring = self.InSynchronizedCall();
      try {
        self.WaitFor();  // would wait for ever: self is blocked in this very call
      } catch (const EThread& e) {
        refused = e.Message;
      }
      self.Terminate();
      // Waiting for another thread from here serves that thread's calls (nested serving).
      other = std::make_unique<TestThread>([&](TestThread& o) { o.Synchronize([&] { ++otherCalls; }); });
      other->Resume();
      other->WaitFor();
    });
  });
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(insideDuring);
  EXPECT_FALSE(t.InSynchronizedCall());
  EXPECT_EQ(refused, "Cannot wait for a thread from inside its synchronized call");
  EXPECT_EQ(otherCalls, 1);
}

TEST_F(ThreadSynchronize, CancelFromInsideTheThreadsOwnCallLetsThatCallFinish) {
  bool firstReturned = false, secondRan = false, secondCancelled = false, handlerRan = false;
  TestThread t([&](TestThread& self) {
    self.Synchronize([&] { self.Cancel(); });  // running already: it completes
    firstReturned = true;
    try {
      self.Synchronize([&] { secondRan = true; });
    } catch (const EThreadCancelled&) {
      secondCancelled = true;
    }
  });
  t.SetOnTerminate([&](TObject*) { handlerRan = true; });
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(firstReturned);
  EXPECT_FALSE(secondRan);
  EXPECT_TRUE(secondCancelled);
  EXPECT_FALSE(handlerRan);
}

TEST_F(ThreadWait, ServesOnlySynchronizedCallsUntilDone) {
  int pumped = 0;
  SetMessagePumpHook([&] { ++pumped; });
  bool flag = false;
  TestThread t([&](TestThread& self) { self.Synchronize([&] { flag = true; }); });
  t.Resume();
  EXPECT_EQ(WaitServingSynchronize([&] { return flag; }), swDone);
  EXPECT_EQ(pumped, 0);  // the GUI's own events wait for the main loop
  t.WaitFor();
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(pumped, 1);

  // The general pump serves synchronized calls too.
  flag = false;
  TestThread u([&](TestThread& self) { self.Synchronize([&] { flag = true; }); });
  u.Resume();
  while (!flag) PumpMessages();
  u.WaitFor();
}

TEST_F(ThreadWait, BlocksUntilWokenInsteadOfSpinning) {
  TManualClock fake(0);
  TScopedClock scope(fake);
  std::atomic<int> tests{0};
  std::thread driver([&] {
    ASSERT_TRUE(fake.WaitUntilWaiting(1));
    fake.Advance(400);
    WakeMainThread();  // a spurious wake-up: the condition is tested again, the wait goes on
    fake.Advance(600);
  });
  EXPECT_EQ(WaitServingSynchronize(
                [&] {
                  ++tests;
                  return false;
                },
                1000),
            swTimeout);
  driver.join();
  EXPECT_GE(tests, 1);
  EXPECT_LE(tests, 4);  // once per wake-up, not once per turn of a loop
  EXPECT_EQ(fake.Now(), 1000u);

  // With auto-advance a timed wait runs its time at once.
  fake.SetAutoAdvance(true);
  EXPECT_EQ(WaitServingSynchronize([] { return false; }, 500), swTimeout);
  EXPECT_FALSE(CheckSynchronize(200));
  EXPECT_EQ(fake.Now(), 1700u);
}

TEST_F(ThreadWait, AQuitArrivingDuringAWaitIsPassedOn) {
  TestThread poster([](TestThread&) { PostQuitMessage(7); });
  poster.Resume();
  EXPECT_EQ(WaitServingSynchronize([] { return false; }), swQuit);
  poster.WaitFor();
  EXPECT_TRUE(QuitRequested());  // left for the main loop
  EXPECT_EQ(QuitExitCode(), 7);
  EXPECT_EQ(WaitServingSynchronize([] { return false; }), swQuit);  // again at once
  EXPECT_FALSE(PumpMessages());
  EXPECT_TRUE(QuitRequested());

  // Waiting for a thread to end is not cut short by a quit: its calls are still served.
  bool served = false;
  TestThread t([&](TestThread& self) { self.Synchronize([&] { served = true; }); });
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(served);

  ClearQuitRequest();
  EXPECT_FALSE(QuitRequested());
  EXPECT_EQ(QuitExitCode(), 0);
}

TEST_F(ThreadWait, TimedThreadWaitUsesTheInstalledClock) {
  TManualClock fake(0);
  TScopedClock scope(fake);
  fake.SetAutoAdvance(true);
  TestThread t([](TestThread& me) {
    while (!me.Terminated()) me.wake.WaitFor();
  });
  t.Resume();
  EXPECT_EQ(t.WaitFor(250), wrTimeout);
  EXPECT_EQ(fake.Now(), 250u);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(INFINITE), wrSignaled);
}

TEST_F(ThreadWait, TheMainThreadCanBeNamedExplicitly) {
  std::atomic<bool> workerIsMain{false};
  std::thread other([&] {
    SetMainThread();
    workerIsMain = IsMainThread();
  });
  other.join();
  EXPECT_TRUE(workerIsMain);
  EXPECT_FALSE(IsMainThread());
  SetMainThread();
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
}

// A frame loop in the shape an animation uses: timed waits on its own wake event, half of each
// overshoot taken off the next wait, every paint synchronized. The injected clock makes the
// waits exact and instant, and a stop during a long wait ends the thread at once.
TEST_F(ThreadWait, AFrameLoopRunsOnTheInjectedClockAndStopsDuringALongWait) {
  TManualClock fake(0xFFFFFF00u);  // wraps during the run
  TScopedClock scope(fake);
  fake.SetAutoAdvance(true, 4);  // every wake-up 4 ms late
  std::vector<uint32_t> paintedAt;
  TestThread t([&](TestThread& self) {
    const int delays[] = {10, 10, 10, 5000};  // hundredths of a second, 12 ms each
    uint32_t last = timeGetTime();
    int32_t lastWait = 0;
    for (int delay : delays) {
      const uint32_t now = timeGetTime();
      const int32_t late = (TimeDiff(now, last) - lastWait) / 2;
      const int32_t wait = MulDiv(delay * 12 - late, 100, 100);
      lastWait = wait;
      last = now;
      if (self.wake.WaitFor(static_cast<uint32_t>(wait)) == wrSignaled) {
        lastWait = 0;
        last = timeGetTime();
      }
      if (self.Terminated()) break;
      self.Synchronize([&] {
        paintedAt.push_back(timeGetTime());
        if (paintedAt.size() == 3) fake.SetAutoAdvance(false);  // the long wait will block
      });
    }
  });
  t.Resume();
  ASSERT_EQ(WaitServingSynchronize([&] { return paintedAt.size() == 3; }), swDone);
  ASSERT_TRUE(fake.WaitUntilWaiting(1));  // in its long wait (5000 x 12 ms, less half the overshoot)
  t.Terminate();
  t.WaitFor();
  EXPECT_EQ(paintedAt, (std::vector<uint32_t>{0xFFFFFF7Cu, 0xFFFFFFF6u, 0x70u}));
  std::vector<uint32_t> workerWaits;
  for (const auto& r : fake.Log())
    if (!r.OnMainThread) workerWaits.push_back(r.Requested);
  EXPECT_EQ(workerWaits, (std::vector<uint32_t>{120, 118, 118, 59998}));
  EXPECT_EQ(fake.Now(), 0x70u);  // the stop did not wait for the clock
}
