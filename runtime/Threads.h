// Threads with a main thread that serves their synchronized calls.
//
// The main thread is the one MainThread.h names. Worker threads
// hand calls to it with Synchronize; the main thread runs them whenever it serves the queue:
// CheckSynchronize (from its event loop, woken through the wake hook), the waits below that
// serve only synchronized calls, PumpMessages, or TThread::WaitFor.
//
// Threads stop cooperatively; nothing here kills a thread. A thread is asked to stop with
// Terminate (its Execute looks at Terminated) or, when the stopping side cannot wait for it to
// be served, with Cancel: that also cancels its queued Synchronize call, which then raises
// EThreadCancelled in the thread (as does any later Synchronize), so the thread unwinds out
// of Execute and ends by itself. A cancelled thread does not run OnTerminate: whoever
// cancelled it has already done that clean-up. It still frees itself when FreeOnTerminate.
// Cancel is what to use where a thread would otherwise be killed outright: it never blocks,
// and a thread blocked in its own waits is woken by TerminatedSet (which Cancel calls too).
//
// Rules that keep stopping free of deadlocks:
// - WaitFor on the main thread serves the synchronize queue while it waits, so a thread
//   blocked in Synchronize can go on and end.
// - A thread never waits for itself, and the main thread cannot wait for a thread whose
//   synchronized call it is running right now (that thread cannot move until the call
//   returns): both raise EThread. InSynchronizedCall() tells the caller beforehand.
// - Destroying a TThread that still runs terminates it and waits for it as WaitFor does.
//   ~TThread runs after the derived part is gone, so a class whose Execute uses its own
//   members must stop the thread in its own destructor first (TerminateAndWait); so must one
//   that may be destroyed right after Resume, before its thread has entered Execute.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/Classes.h"
#include "runtime/Clock.h"
#include "runtime/Events.h"
#include "runtime/MainThread.h"
#include "runtime/SysUtils.h"

class EThread : public Exception {
  using Exception::Exception;
};

// Raised by Synchronize in a cancelled thread. Deliberately outside the Exception family, so
// handlers for Exception let it pass and the thread unwinds; the thread procedure absorbs it.
// A catch (...) in Execute must rethrow it.
class EThreadCancelled : public std::exception {
 public:
  const char* what() const noexcept override;
};

// 0 idle .. 6 time-critical; 3 is normal.
enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;

struct SyncRequest;

class TThread : public TObject {
 public:
  // Always created suspended: Resume starts it (a running thread cannot be started from a
  // base constructor before the derived object exists).
  TThread();
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; does nothing once started.
  void Resume();
  void Start() { Resume(); }
  bool Suspended() const;

  // Asks Execute to stop; calls TerminatedSet so a derived class can wake its own waits.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // Terminates, cancels the pending and every later Synchronize of this thread (they raise
  // EThreadCancelled in it) and wakes main-thread waits. Never blocks; the thread ends by itself.
  void Cancel();
  bool Cancelled() const;

  // Execute has returned and OnTerminate has run.
  bool Finished() const;
  // Blocks until the thread has ended and returns ReturnValue; on the main thread it serves
  // synchronized calls meanwhile (and ignores a quit request). Raises EThread for the thread
  // itself, for a thread never started, for one that frees itself, and when the main thread is
  // running this thread's synchronized call.
  int WaitFor();
  // The same with a time-out on the installed clock: wrSignaled when it ended, else wrTimeout.
  TWaitResult WaitFor(uint32_t timeout);
  // Terminate and WaitFor for destructors of derived classes: never throws. It only terminates
  // when called by the thread itself or for a thread that frees itself; a thread whose
  // synchronized call the main thread is running is cancelled and left to end by itself.
  void TerminateAndWait() noexcept;

  // The main thread is running, right now, a call this thread synchronized (at any depth).
  bool InSynchronizedCall() const;

  // Mapped onto the system's per-thread nice values; raising above the process's own level
  // needs privileges, and a failure leaves the thread where it is. Priority() is what was set.
  TThreadPriority Priority() const { return priority_.load(); }
  void SetPriority(TThreadPriority priority);

  // Set these before Resume.
  bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
  void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
  const TNotifyEvent& OnTerminate() const { return onTerminate_; }
  // Runs on the main thread (through Synchronize) after Execute has returned.
  void SetOnTerminate(TNotifyEvent handler) { onTerminate_ = std::move(handler); }

  int ReturnValue() const { return returnValue_.load(); }
  // An exception (other than EThreadCancelled) that left Execute or OnTerminate; read after
  // the thread has finished.
  std::exception_ptr FatalException() const;

  // Runs method on the main thread and waits for it; an exception it raises is raised again
  // here. On the main thread it runs directly. In a cancelled thread it raises EThreadCancelled.
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  // thread may be nullptr (then the calling TThread, if any, owns the call for Cancel).
  static void Synchronize(TThread* thread, const TThreadMethod& method);

  // The TThread whose Execute is running on the calling thread, or nullptr.
  static TThread* CurrentThread();
  // Threads started and not yet out of their thread procedure.
  static int RunningCount();

 protected:
  // Not pure: a thread whose object is already being destroyed when it starts runs nothing
  // instead of aborting the process.
  virtual void Execute() {}
  // Called by Terminate and Cancel, on the caller's thread.
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { returnValue_.store(value); }

 private:
  void ThreadProc();
  void ApplyPriority();
  void Join();

  std::thread thread_;
  std::mutex joinMutex_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> freeOnTerminate_{false};
  std::atomic<TThreadPriority> priority_{tpNormal};
  std::atomic<int> returnValue_{0};
  std::atomic<int> tid_{0};
  TNotifyEvent onTerminate_;
  // Guarded by the layer's lock:
  bool started_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  SyncRequest* pending_ = nullptr;
  std::exception_ptr fatal_;

};

// On the main thread: runs the synchronized calls queued now (those queued meanwhile wait for
// the next call), after waiting up to timeout ms for a first one. True when any ran. Elsewhere
// it does nothing and returns false.
bool CheckSynchronize(uint32_t timeout = 0);

// Called by PumpMessages on the main thread to handle the GUI's own pending events.
void SetMessagePumpHook(std::function<void()> hook);

enum TSyncWaitResult { swDone, swTimeout, swQuit };

// On the main thread: serves synchronized calls, and only those, until done() holds (swDone),
// a quit is requested (swQuit: the request stays set for the main loop) or timeout ms of the
// installed clock pass (swTimeout). It blocks between calls; it wakes when a call is queued,
// a thread ends, an event is set, a quit is posted or WakeMainThread is called, so done() should
// depend on state whose changes come with one of these (or from the served calls themselves).
// On another thread it serves nothing and waits the same way.
TSyncWaitResult WaitServingSynchronize(const std::function<bool()>& done, uint32_t timeout = INFINITE);

// The general pump for code that runs long on the main thread (inline painters): serves
// synchronized calls and the GUI's own events (the pump hook). False when a quit has been
// requested; the request stays set for the main loop.
bool PumpMessages();

// The quit message: a flag the main loop reads; waits that notice it return and leave it set.
void PostQuitMessage(int exitCode);
bool QuitRequested();
int QuitExitCode();
void ClearQuitRequest();
