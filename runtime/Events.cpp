#include "runtime/Events.h"

#include "runtime/MainThread.h"

void TEvent::SetEvent() {
  {
    // Notified under the lock: a waiter that returns may destroy the event at once.
    std::lock_guard<std::mutex> g(m_);
    signaled_ = true;
    // All waiters re-check: with auto-reset the first one through takes the signal.
    cv_.notify_all();
  }
  WakeMainThread();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(m_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeout) {
  std::unique_lock<std::mutex> lock(m_);
  if (!GetClock().WaitFor(lock, cv_, timeout, [this] { return signaled_; })) return wrTimeout;
  if (!manual_) signaled_ = false;
  return wrSignaled;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> g(m_);
  return signaled_;
}
