// The animation painter: paints one GIF image into one rectangle of one canvas, a single frame
// or the whole animation with its delays, loops and disposal methods, either inline in the
// caller or on a thread of its own that draws through the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "gif/GIFTypes.h"
#include "runtime/SysUtils.h"
#include "runtime/Threads.h"
#include "render/GIFPainterTiming.h"

class TBitmap;
class TCanvas;
class TGIFImage;
class TGIFSubImage;

class TGIFPainter : public TThread {
 public:
  // A suspended painter; the image's StartPainter lists it and runs or starts it.
  TGIFPainter(TGIFImage* image, TCanvas* canvas, const TRect& rect, TPaintOptions options);
  // As the constructor; Link (when given) is the owner's variable for this painter: it is set
  // now and cleared, under the image's painter lock, when the painter detaches.
  static TGIFPainter* CreateLinked(TGIFPainter** link, TGIFImage* image, TCanvas* canvas, const TRect& rect,
                                   TPaintOptions options);
  ~TGIFPainter() override;

  // One run of the animation. Inline (without poInThread) it is called by the image in the
  // caller's thread, frees the painter at its end and passes on an exception that ended the run.
  void Execute() override;
  // Lets a thread painter's thread run.
  void StartPainting();
  // Makes the painter end at its next check; a thread painter is woken from its frame wait
  // and from a call it has queued for the main thread. Main thread only.
  void StopPainting();
  // Leaves the owner and the image (the end-of-thread handler; main thread).
  void Detach();

  bool InThread() const { return (PainterOptions & poInThread) != 0; }

  TGIFImage* PaintedImage = nullptr;
  TCanvas* TargetCanvas = nullptr;
  TRect TargetRect;
  TPaintOptions PainterOptions = 0;
  int32_t PlaybackSpeed = 100;
  // Written by the painter, read and set by event handlers (through the main-thread calls).
  int32_t ActiveFrame = -1;
  TFrameDisposal Disposal = fdKeep;
  TFrameDisposal PrevDisposal = fdKeep;
  std::unique_ptr<TBitmap> FrameBuffer;
  std::unique_ptr<TBitmap> PreviousBuffer;
  std::unique_ptr<TBitmap> BackupBitmap;
  // The target canvas's device context, taken when a run with poCheckCanvas starts.
  TCanvas* CanvasDC = nullptr;
  // Set on the main thread by the first painted frame, read by a waiting owner.
  std::atomic<bool> FrameShown{false};
  TGIFPainter** OwnerLink = nullptr;
  // Lives as long as the painter, so that a late stop never sets a closed event.
  std::unique_ptr<TEvent> WakeEvent;
  // What ended a run: kept for the caller of an inline painter, reported on the main thread
  // for a thread painter.
  std::exception_ptr SavedException;
  std::string SavedExceptionMessage;
  TNotifyEvent CurrentEvent;
  TNotifyEvent OnAnimationStart;
  TNotifyEvent OnFrameBegin;
  TNotifyEvent OnFrameDone;
  TNotifyEvent OnPassStart;
  TNotifyEvent OnAnimationEnd;

  // The colour that restores the background where no copy of the target is kept.
  TColor BackgroundColor() const { return backgroundColor_; }

 protected:
  // Wakes a frame wait as soon as the painter is told to stop.
  void TerminatedSet() override;

 private:
  using PaintMethod = void (TGIFPainter::*)();

  void Run();
  // Runs call on the main thread (directly when inline); nothing once the painter is stopped.
  void CallMain(const std::function<void()>& call);
  void CallPainting(PaintMethod method);
  void Notify(const TNotifyEvent& event);
  void FireEvent();
  void PaintDirect();
  void PaintBuffered();
  void RestoreBackground();
  void Prerender();
  void WaitForFrame(int32_t delay, TPainterTiming& timing);
  // The active frame, or null once the image is gone or the index is out of range.
  TGIFSubImage* Frame() const;

  TColor backgroundColor_ = 0;
};
