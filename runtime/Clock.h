// The millisecond clock behind timeGetTime, Sleep and every timed wait of the platform layer.
//
// The clock is replaceable: tests install a TManualClock so that code which times itself
// (frame delays, overshoot correction) runs without real sleeping and with exact numbers.
// Every timed wait of the layer (TEvent::WaitFor, TThread::WaitFor with a timeout,
// WaitServingSynchronize, CheckSynchronize with a timeout, Sleep) measures its time-out on the
// installed clock, so a fake clock drives them too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// A wait without time-out.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds since an arbitrary start; 32 bits, wraps after about 49.7 days.
  virtual uint32_t Now() = 0;
  // Gives up the time slice for 0, else blocks the caller for ms of this clock (INFINITE: for ever).
  virtual void Sleep(uint32_t ms) = 0;
  // With lock held on cv's mutex: blocks until ready() holds or ms of this clock have passed
  // since the time since (a value of Now(); 0 ms: only tests ready(); INFINITE: no time-out).
  // True when ready() held. ready() is evaluated with the lock held; whoever makes it true
  // notifies cv under that mutex. Counting from a given start lets a caller that waits in
  // several turns keep one deadline however the clock moves between the turns.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since,
                         uint32_t ms, const std::function<bool()>& ready) = 0;
  // The same, counting from now.
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
               const std::function<bool()>& ready) {
    return WaitUntil(lock, cv, Now(), ms, ready);
  }
};

// The system's monotonic clock.
TClock& RealClock();

// The installed clock (the real one unless replaced). Install a clock only while no other
// thread is inside one of its waits, and restore it before destroying it.
TClock& GetClock();
void SetClock(TClock* clock);  // nullptr: the real clock

// Installs a clock for a scope and puts the previous one back.
class TScopedClock {
 public:
  explicit TScopedClock(TClock& clock);
  ~TScopedClock();
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  TClock* previous_;
};

// The installed clock's time, in the shape of the multimedia timer: 32 bits, wrapping.
uint32_t timeGetTime();

// Sleeps on the installed clock. Sleep(0) gives up the time slice.
void Sleep(uint32_t ms);

// Wrap-safe arithmetic on timeGetTime values: the signed distance from earlier to later,
// correct across a wrap of the 32-bit counter as long as the two are within 2^31 ms.
inline int32_t TimeDiff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }
// Milliseconds elapsed from earlier to now (modulo 2^32).
inline uint32_t TimeSince(uint32_t earlier, uint32_t now) { return now - earlier; }

// A clock that moves only when told, for tests.
//
// By default a timed wait or sleep blocks until Advance moves the clock past its end (or the
// waited condition comes true). With auto-advance on, a timed wait or sleep that would block
// moves the clock at once to its end, plus an optional overshoot (to imitate a late wake-up),
// and times out; waits without time-out still block until their condition holds. Every wait
// and sleep of more than 0 ms is logged with the time it asked for and whether the main
// thread asked (so a test can pick out a worker's waits).
class TManualClock : public TClock {
 public:
  struct TWaitRecord {
    uint32_t Requested;  // ms asked for (INFINITE for no time-out)
    bool IsSleep;        // Sleep rather than a wait on a condition
    bool OnMainThread;   // asked for by the main thread (its serving waits, typically)
    bool operator==(const TWaitRecord&) const = default;
  };

  explicit TManualClock(uint32_t start = 0) : now_(start) {}

  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since, uint32_t ms,
                 const std::function<bool()>& ready) override;

  // Moves the clock forward and wakes the waits whose end has come.
  void Advance(uint32_t ms);
  void SetAutoAdvance(bool on, uint32_t overshoot = 0);

  // Threads blocked in a wait or sleep of this clock right now (timed or not).
  int Waiting() const;
  // Blocks the caller, in real time, until at least count threads are blocked on this clock.
  // False when realTimeoutMs passed first.
  bool WaitUntilWaiting(int count, uint32_t realTimeoutMs = 10000);

  std::vector<TWaitRecord> Log() const;
  void ClearLog();

 private:
  bool Block(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t since, uint32_t ms,
             const std::function<bool()>& ready, bool isSleep);
  void Enter(std::condition_variable* cv);
  void Leave(std::condition_variable* cv);

  std::atomic<uint32_t> now_;
  mutable std::mutex m_;
  std::condition_variable waitingChanged_;
  bool autoAdvance_ = false;
  uint32_t overshoot_ = 0;
  std::vector<std::condition_variable*> timedWaiters_;
  int waiting_ = 0;
  std::vector<TWaitRecord> log_;
  std::mutex sleepMutex_;
  std::condition_variable sleepCv_;
};
