#include "runtime/Threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

// One queued synchronized call; it lives on the calling thread's stack until done or cancelled.
struct SyncRequest {
  const TThreadMethod* method = nullptr;
  TThread* thread = nullptr;
  std::exception_ptr error;
  bool taken = false;  // the main thread has started it: it can no longer be cancelled
  bool done = false;
  bool cancelled = false;
  std::condition_variable cv;
};

namespace {

struct LayerState {
  std::mutex m;
  std::condition_variable mainCv;  // main-thread waits: something was queued or changed
  std::condition_variable endCv;   // a thread finished or left its procedure
  std::deque<SyncRequest*> queue;
  uint64_t wakeSeq = 0;
  std::vector<TThread*> serving;  // owners of the calls the main thread is running, innermost last
  int running = 0;

  std::mutex hookMutex;
  std::function<void()> pumpHook;

  std::atomic<bool> quit{false};
  std::atomic<int> quitCode{0};
};

// Never destroyed: detached threads that free themselves may still use it during exit.
LayerState& S() {
  static LayerState* s = new LayerState;
  return *s;
}

thread_local TThread* t_current = nullptr;

// Caller holds s.m.
void NotifyMainLocked(LayerState& s) {
  ++s.wakeSeq;
  s.mainCv.notify_all();
}

int NiceFor(TThreadPriority p) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  return kNice[std::min<int>(p, tpTimeCritical)];
}

int CurrentTid() { return static_cast<int>(syscall(SYS_gettid)); }

TSyncWaitResult WaitServing(const std::function<bool()>& done, uint32_t timeout, bool ignoreQuit) {
  LayerState& s = S();
  TClock& clock = GetClock();
  const bool main = IsMainThread();
  const uint32_t start = clock.Now();
  for (;;) {
    if (main) CheckSynchronize();
    uint64_t seq;
    {
      std::lock_guard<std::mutex> g(s.m);
      seq = s.wakeSeq;
    }
    // Anything that changes after the snapshot and matters comes with a new wakeSeq.
    if (done()) return swDone;
    if (!ignoreQuit && s.quit.load()) return swQuit;
    if (timeout != INFINITE && TimeSince(start, clock.Now()) >= timeout) return swTimeout;
    std::unique_lock<std::mutex> lock(s.m);
    clock.WaitUntil(lock, s.mainCv, start, timeout, [&] { return s.wakeSeq != seq || (main && !s.queue.empty()); });
  }
}

}  // namespace

const char* EThreadCancelled::what() const noexcept { return "Thread cancelled"; }

// ---- wake-ups, quit, the pump hook

void SetMessagePumpHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(S().hookMutex);
  S().pumpHook = std::move(hook);
}

void WakeMainThread() {
  LayerState& s = S();
  std::lock_guard<std::mutex> g(s.m);
  NotifyMainLocked(s);
}

void PostQuitMessage(int exitCode) {
  S().quitCode.store(exitCode);
  S().quit.store(true);
  WakeMainThread();
  CallWakeMainThreadHook();
}

bool QuitRequested() { return S().quit.load(); }
int QuitExitCode() { return S().quitCode.load(); }
void ClearQuitRequest() {
  S().quit.store(false);
  S().quitCode.store(0);
}

// ---- synchronized calls

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  if (!thread) thread = t_current;
  LayerState& s = S();
  SyncRequest req;
  req.method = &method;
  req.thread = thread;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (thread && thread->cancelled_) throw EThreadCancelled();
    s.queue.push_back(&req);
    if (thread) thread->pending_ = &req;
    NotifyMainLocked(s);
  }
  CallWakeMainThreadHook();
  {
    std::unique_lock<std::mutex> lock(s.m);
    req.cv.wait(lock, [&] { return req.done || req.cancelled; });
    if (thread && thread->pending_ == &req) thread->pending_ = nullptr;
  }
  if (req.cancelled) throw EThreadCancelled();
  if (req.error) std::rethrow_exception(req.error);
}

bool CheckSynchronize(uint32_t timeout) {
  if (!IsMainThread()) return false;
  LayerState& s = S();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.queue.empty() && timeout != 0) GetClock().WaitFor(lock, s.mainCv, timeout, [&] { return !s.queue.empty(); });
  // Only the calls queued now: a thread that queues again at once must not starve the caller.
  size_t count = s.queue.size();
  bool ran = false;
  while (count-- > 0 && !s.queue.empty()) {
    SyncRequest* r = s.queue.front();
    s.queue.pop_front();
    r->taken = true;
    s.serving.push_back(r->thread);
    lock.unlock();
    std::exception_ptr error;
    try {
      (*r->method)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    s.serving.pop_back();
    r->error = error;
    r->done = true;
    r->cv.notify_all();  // under the lock: r dies as soon as its thread sees done
    ran = true;
  }
  return ran;
}

TSyncWaitResult WaitServingSynchronize(const std::function<bool()>& done, uint32_t timeout) {
  return WaitServing(done, timeout, false);
}

bool PumpMessages() {
  if (IsMainThread()) {
    CheckSynchronize();
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(S().hookMutex);
      hook = S().pumpHook;
    }
    if (hook) hook();
  }
  return !S().quit.load();
}

// ---- TThread

TThread::TThread() { S(); }

TThread::~TThread() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Freed by its own thread (FreeOnTerminate): the procedure returns right after.
    thread_.detach();
    return;
  }
  TerminateAndWait();
}

void TThread::TerminateAndWait() noexcept {
  LayerState& s = S();
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!started_) return;
  }
  Terminate();
  // Itself, or a thread that frees itself (gone once it has finished): nothing to wait for.
  if (t_current == this || FreeOnTerminate()) return;
  if (IsMainThread() && InSynchronizedCall()) {
    // Its call cannot finish until we return: release it instead of waiting.
    Cancel();
    std::fprintf(stderr, "A thread was stopped from inside its own synchronized call; it is left to end by itself\n");
    std::lock_guard<std::mutex> g(joinMutex_);
    if (thread_.joinable()) thread_.detach();
    return;
  }
  try {
    if (IsMainThread()) {
      WaitServing([this] { return Finished(); }, INFINITE, true);
    } else {
      std::unique_lock<std::mutex> lock(s.m);
      s.endCv.wait(lock, [this] { return finished_; });
    }
  } catch (...) {
    // The waits themselves do not raise; nothing may leave a destructor.
  }
  Join();
}

void TThread::Resume() {
  LayerState& s = S();
  std::lock_guard<std::mutex> g(s.m);
  if (started_) return;
  try {
    // The procedure takes the layer lock first, so it starts only once thread_ is stored.
    thread_ = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    throw EOutOfResources(SOutOfResources);
  }
  started_ = true;
  ++s.running;
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> g(S().m);
  return !started_;
}

void TThread::Terminate() {
  terminated_.store(true);
  TerminatedSet();
}

void TThread::Cancel() {
  LayerState& s = S();
  terminated_.store(true);
  {
    std::lock_guard<std::mutex> g(s.m);
    cancelled_ = true;
    if (pending_ && !pending_->taken && !pending_->done) {
      auto it = std::find(s.queue.begin(), s.queue.end(), pending_);
      if (it != s.queue.end()) s.queue.erase(it);
      pending_->cancelled = true;
      pending_->cv.notify_all();
      pending_ = nullptr;
    }
    NotifyMainLocked(s);
  }
  TerminatedSet();
}

bool TThread::Cancelled() const {
  std::lock_guard<std::mutex> g(S().m);
  return cancelled_;
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> g(S().m);
  return finished_;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> g(S().m);
  return fatal_;
}

bool TThread::InSynchronizedCall() const {
  LayerState& s = S();
  std::lock_guard<std::mutex> g(s.m);
  return std::find(s.serving.begin(), s.serving.end(), this) != s.serving.end();
}

TThread* TThread::CurrentThread() { return t_current; }

int TThread::RunningCount() {
  std::lock_guard<std::mutex> g(S().m);
  return S().running;
}

void TThread::Join() {
  std::lock_guard<std::mutex> g(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

int TThread::WaitFor() {
  WaitFor(INFINITE);
  return ReturnValue();
}

TWaitResult TThread::WaitFor(uint32_t timeout) {
  LayerState& s = S();
  if (t_current == this) throw EThread("A thread cannot wait for itself");
  if (FreeOnTerminate()) throw EThread("Cannot wait for a thread that frees itself");
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!started_) throw EThread("Cannot wait for a thread that was never started");
  }
  if (IsMainThread()) {
    if (InSynchronizedCall()) throw EThread("Cannot wait for a thread from inside its synchronized call");
    if (WaitServing([this] { return Finished(); }, timeout, true) != swDone) return wrTimeout;
  } else {
    std::unique_lock<std::mutex> lock(s.m);
    if (!GetClock().WaitFor(lock, s.endCv, timeout, [this] { return finished_; })) return wrTimeout;
  }
  Join();
  return wrSignaled;
}

void TThread::SetPriority(TThreadPriority priority) {
  priority_.store(std::min(priority, tpTimeCritical));
  ApplyPriority();
}

void TThread::ApplyPriority() {
  // Under the layer lock: the thread clears its id under it before it exits, so the id never
  // names a reused thread.
  std::lock_guard<std::mutex> g(S().m);
  const int tid = tid_.load();
  if (tid == 0) return;  // the thread applies it itself when it starts
  // Unprivileged processes may only lower their priority; failures are ignored on purpose.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority_.load()));
}

void TThread::ThreadProc() {
  LayerState& s = S();
  { std::lock_guard<std::mutex> g(s.m); }
  t_current = this;
  tid_.store(CurrentTid());
  if (priority_.load() != tpNormal) ApplyPriority();

  try {
    Execute();
  } catch (const EThreadCancelled&) {
  } catch (...) {
    std::lock_guard<std::mutex> g(s.m);
    fatal_ = std::current_exception();
  }

  bool cancelled;
  {
    std::lock_guard<std::mutex> g(s.m);
    cancelled = cancelled_;
  }
  if (!cancelled && onTerminate_) {
    try {
      Synchronize(this, [this] { onTerminate_(this); });
    } catch (const EThreadCancelled&) {
    } catch (...) {
      std::lock_guard<std::mutex> g(s.m);
      if (!fatal_) fatal_ = std::current_exception();
    }
  }

  const bool freeIt = FreeOnTerminate();
  {
    std::lock_guard<std::mutex> g(s.m);
    tid_.store(0);
    finished_ = true;
    NotifyMainLocked(s);
    s.endCv.notify_all();
  }
  // Past this point a waiter may destroy the object; only a self-freeing thread touches it.
  if (freeIt) delete this;
  t_current = nullptr;
  {
    std::lock_guard<std::mutex> g(s.m);
    --s.running;
    s.endCv.notify_all();
  }
}
