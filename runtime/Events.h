// Kernel-style events: signalled or not, set from any thread, waited on with a time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/Clock.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A manual-reset event stays signalled until ResetEvent; an auto-reset event lets exactly one
// wait through per SetEvent and is unsignalled again by that wait.
// Time-outs run on the installed clock (Clock.h). SetEvent also wakes the main thread's
// synchronize-serving waits, so their done-conditions may look at events.
class TEvent {
 public:
  TEvent(bool manualReset, bool initialState) : manual_(manualReset), signaled_(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // wrSignaled when the event was (or became) signalled within timeout ms, else wrTimeout.
  TWaitResult WaitFor(uint32_t timeout = INFINITE);
  // The state now, without consuming an auto-reset signal.
  bool IsSet() const;
  bool ManualReset() const { return manual_; }

 private:
  const bool manual_;
  bool signaled_;
  mutable std::mutex m_;
  std::condition_variable cv_;
};

// A manual-reset event, initially unsignalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};
