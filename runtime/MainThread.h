// The main thread: which thread it is, and how other threads wake it. Apart from Threads.h,
// so that the clock and the events, which the threads are built on, can use it.
#pragma once

#include <functional>
#include <thread>

// The main thread is the one that ran static initialisation (in practice the process's main
// thread) unless SetMainThread() names another.
void SetMainThread();  // the calling thread becomes it
bool IsMainThread();
std::thread::id MainThreadID();

// Called from any thread whenever a synchronized call is queued or a quit is posted; a GUI
// loop installs one that posts itself an event whose handler calls CheckSynchronize (and looks
// at QuitRequested). Install before threads start, remove after they have ended.
void SetWakeMainThreadHook(std::function<void()> hook);
// Runs the installed wake hook, if any (the thread module does when it queues a call).
void CallWakeMainThreadHook();

// Wakes the main thread's synchronize-serving waits so they re-test their condition
// (TEvent::SetEvent and thread ends do this already). The wake hook is not called.
// Defined with the synchronize queue (Threads.cpp), whose waits it wakes.
void WakeMainThread();
