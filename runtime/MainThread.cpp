#include "runtime/MainThread.h"

#include <atomic>
#include <mutex>

namespace {

struct MainThreadState {
  std::atomic<std::thread::id> id;
  std::mutex hookMutex;
  std::function<void()> wakeHook;
};

// Never destroyed: detached threads that free themselves may still ask during exit.
MainThreadState& S() {
  static MainThreadState* s = [] {
    auto* p = new MainThreadState;
    p->id.store(std::this_thread::get_id());
    return p;
  }();
  return *s;
}

// The process's main thread runs static initialisation, so it becomes the main thread even if
// a worker thread happens to be the first to ask.
[[maybe_unused]] const bool g_initialised = (S(), true);

}  // namespace

void SetMainThread() { S().id.store(std::this_thread::get_id()); }
bool IsMainThread() { return S().id.load() == std::this_thread::get_id(); }
std::thread::id MainThreadID() { return S().id.load(); }

void SetWakeMainThreadHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(S().hookMutex);
  S().wakeHook = std::move(hook);
}

void CallWakeMainThreadHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(S().hookMutex);
    hook = S().wakeHook;
  }
  if (hook) hook();
}
