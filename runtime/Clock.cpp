/*
 * Provides the time source behind sleeps and timed waits: one clock that follows steady real time
 * and one that moves only when told. An atomic pointer selects the clock in use, and the free
 * functions look it up on each call. In the manual clock, sleeps and condition waits meet in
 * Block, which logs the request and then either jumps the time forward or registers the waiter for
 * Advance to wake. The caller's lock protects the awaited condition, while the clock's own mutex
 * protects the log, settings and waiter list.
 */
#include "runtime/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/MainThread.h"

namespace {

class TSystemClock : public TClock {
 public:
  uint32_t Now() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  void Sleep(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    if (ms == INFINITE) {
      // Taken as a plain number, INFINITE would end after about 49.7 days, so this loop never
      // returns.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since, uint32_t ms,
                 const std::function<bool()>& ready) override {
    if (ms == 0) return ready();
    if (ms == INFINITE) {
      cv.wait(lock, ready);
      return true;
    }
    // Each pass recomputes the remainder from since, so an early wake-up does not extend the
    // deadline: with since 1000, ms 50 and the time at 1030, the next wait lasts at most 20 ms.
    for (;;) {
      if (ready()) return true;
      const uint32_t elapsed = TimeSince(since, Now());
      if (elapsed >= ms) return false;
      cv.wait_for(lock, std::chrono::milliseconds(ms - elapsed));
    }
  }
};

// Never destroyed: detached threads may still read the clock while the process exits.
TSystemClock& SystemClock() {
  static TSystemClock* clock = new TSystemClock;
  return *clock;
}

std::atomic<TClock*> g_clock{nullptr};

// A fake-clock waiter can miss a notification that falls between its check of the time and its
// wait (the clock's lock is not the waiter's); this bounds that miss to a few real milliseconds.
constexpr auto kManualClockRecheck = std::chrono::milliseconds(5);

}  // namespace

TClock& RealClock() { return SystemClock(); }

TClock& GetClock() {
  TClock* c = g_clock.load();
  return c ? *c : SystemClock();
}

void SetClock(TClock* clock) { g_clock.store(clock); }

// A null previous_ stands for the real clock. Nested scopes must end in reverse order, or an outer
// clock is put back too early.
TScopedClock::TScopedClock(TClock& clock) : previous_(g_clock.load()) { SetClock(&clock); }
TScopedClock::~TScopedClock() { SetClock(previous_); }

uint32_t timeGetTime() { return GetClock().Now(); }

void Sleep(uint32_t ms) { GetClock().Sleep(ms); }

void TManualClock::Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock<std::mutex> lock(sleepMutex_);
  // The condition is never true, so only the clock reaching the deadline ends the sleep.
  Block(lock, sleepCv_, now_.load(), ms, [] { return false; }, true);
}

bool TManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since,
                             uint32_t ms, const std::function<bool()>& ready) {
  if (ms == 0) return ready();
  return Block(lock, cv, since, ms, ready, false);
}

void TManualClock::Enter(std::condition_variable* cv) {
  std::lock_guard<std::mutex> g(m_);
  if (cv) timedWaiters_.push_back(cv);
  ++waiting_;
  waitingChanged_.notify_all();
}

void TManualClock::Leave(std::condition_variable* cv) {
  std::lock_guard<std::mutex> g(m_);
  if (cv) {
    // Several threads may wait on the same condition variable, each with its own entry, so just
    // one entry is removed.
    auto it = std::find(timedWaiters_.begin(), timedWaiters_.end(), cv);
    if (it != timedWaiters_.end()) timedWaiters_.erase(it);
  }
  --waiting_;
  waitingChanged_.notify_all();
}

bool TManualClock::Block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since,
                         uint32_t ms, const std::function<bool()>& ready, bool isSleep) {
  bool autoAdvance;
  uint32_t overshoot;
  {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back({ms, isSleep, IsMainThread()});
    autoAdvance = autoAdvance_;
    overshoot = overshoot_;
  }
  if (ready()) return true;
  if (ms == INFINITE) {
    Enter(nullptr);
    cv.wait(lock, ready);
    Leave(nullptr);
    return true;
  }
  // The sum may wrap, which the signed TimeDiff tolerates: since 0xFFFFFFF0 plus 32 gives 0x10,
  // still 32 ms ahead.
  const uint32_t deadline = since + ms;
  if (autoAdvance) {
    const int32_t left = TimeDiff(deadline, now_.load());
    // With since 100, ms 50, overshoot 3 and the clock at 120, left is 30 and the clock lands on
    // 153. Advance locks m_ itself, so m_ must already be released here.
    if (left > 0) Advance(static_cast<uint32_t>(left) + overshoot);
    return ready();
  }
  Enter(&cv);
  bool result;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    if (TimeDiff(now_.load(), deadline) >= 0) {
      result = false;
      break;
    }
    cv.wait_for(lock, kManualClockRecheck);
  }
  Leave(&cv);
  return result;
}

void TManualClock::Advance(uint32_t ms) {
  std::lock_guard<std::mutex> g(m_);
  now_.fetch_add(ms);
  // Notified under our lock so no waiter can leave (and its condition variable die) meanwhile.
  for (std::condition_variable* cv : timedWaiters_) cv->notify_all();
}

void TManualClock::SetAutoAdvance(bool on, uint32_t overshoot) {
  std::lock_guard<std::mutex> g(m_);
  autoAdvance_ = on;
  overshoot_ = overshoot;
}

int TManualClock::Waiting() const {
  std::lock_guard<std::mutex> g(m_);
  return waiting_;
}

bool TManualClock::WaitUntilWaiting(int count, uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(m_);
  return waitingChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return waiting_ >= count; });
}

std::vector<TManualClock::TWaitRecord> TManualClock::Log() const {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}

void TManualClock::ClearLog() {
  std::lock_guard<std::mutex> g(m_);
  log_.clear();
}
