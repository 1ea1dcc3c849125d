#include "render/GIFPainter.h"

#include <algorithm>
#include <functional>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"

namespace {

// The disposal method that playback applies to a frame: that of its last graphic control
// extension, fdKeep when it has none. Buffers are planned from the same value, so a frame
// whose later extension asks for a restore never finds the buffers missing.
TFrameDisposal PlayedDisposal(TGIFSubImage* frame) {
  TFrameDisposal d = fdKeep;
  auto* list = &frame->ExtensionBlocks();
  for (int i = 0; i < list->Count(); ++i)
    if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(list->ItemAt(i))) d = gce->GetDisposalMethod();
  return d;
}

std::unique_ptr<TBitmap> NewBuffer(int width, int height, TColor brush) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(width, height);
  b->Canvas()->CopyMode = SRCCOPY;
  b->Canvas()->Brush.Color = brush;
  b->Canvas()->Brush.Style = TBrushStyle::bsSolid;
  return b;
}

}  // namespace

TGIFPainter::TGIFPainter(TGIFImage* image, TCanvas* canvas, const TRect& rect, TPaintOptions options)
    : PaintedImage(image), TargetCanvas(canvas), TargetRect(rect), PainterOptions(options) {
  SetFreeOnTerminate(true);
  SetOnTerminate([this](TObject*) { Detach(); });
  PlaybackSpeed = image->PlaybackSpeed;

  const int frameCount = image->Frames().Count();
  if ((options & poInThread) && (options & poAnimated) && frameCount > 1 && PlaybackSpeed >= 0)
    WakeEvent = std::make_unique<TEvent>(/*manualReset=*/false, /*initialState=*/false);

  if (image->PaintBackgroundColor == clNone)
    backgroundColor_ =
        image->ScreenColorMap().EntryCount() > 0 ? image->BackgroundRGB() : static_cast<TColor>(ColorToRGB(clWindow));
  else
    backgroundColor_ = static_cast<TColor>(ColorToRGB(image->PaintBackgroundColor));

  bool restoreBackground = (options & poClearEachPass) != 0;
  bool restorePrevious = false;
  for (int i = 0; i < frameCount; ++i) {
    const TFrameDisposal d = PlayedDisposal(image->Frames().FrameAt(i));
    restoreBackground |= d == fdRestoreBackground;
    restorePrevious |= d == fdRestorePrevious;
  }

  const int w = TargetRect.Width();
  const int h = TargetRect.Height();
  const TRect whole = Rect(0, 0, w, h);
  if (restoreBackground && (options & poTransparent) && canvas) {
    BackupBitmap = NewBuffer(w, h, backgroundColor_);
    BackupBitmap->Canvas()->CopyRect(whole, canvas, TargetRect);
  }
  if (restoreBackground || restorePrevious) {
    FrameBuffer = NewBuffer(w, h, backgroundColor_);
    if (canvas) FrameBuffer->Canvas()->CopyRect(whole, canvas, TargetRect);
    PreviousBuffer = NewBuffer(w, h, backgroundColor_);
  }
}

TGIFPainter* TGIFPainter::CreateLinked(TGIFPainter** link, TGIFImage* image, TCanvas* canvas, const TRect& rect,
                                       TPaintOptions options) {
  auto* painter = new TGIFPainter(image, canvas, rect, options);
  painter->OwnerLink = link;
  if (link) *link = painter;
  return painter;
}

TGIFPainter::~TGIFPainter() {
  // An inline painter is detached by Execute before it frees itself; this covers a painter
  // freed without having run.
  if (!InThread()) Detach();
}

TGIFSubImage* TGIFPainter::Frame() const {
  TGIFImage* image = PaintedImage;
  if (!image || ActiveFrame < 0 || ActiveFrame >= image->Frames().Count()) return nullptr;
  return image->Frames().FrameAt(ActiveFrame);
}

void TGIFPainter::StartPainting() {
  if (InThread()) Resume();
}

void TGIFPainter::StopPainting() {
  // A call this painter has queued for the main thread is not cancelled: it runs at the next
  // serving of the queue, sees the painter terminated and returns at once, so the painter
  // still ends by itself and detaches through its end-of-thread handler.
  Terminate();
  if (!InThread()) return;
  SetPriority(tpNormal);
  if (!Suspended()) return;
  // Started only to end at once and detach as every painter does.
  try {
    Resume();
  } catch (const Exception&) {
    // No thread could be made: this one never ran, so it leaves the image here (and is
    // abandoned, as nothing may free it while callers hold it), or stopping would wait for ever.
    Detach();
  }
}

void TGIFPainter::TerminatedSet() {
  if (WakeEvent) WakeEvent->SetEvent();
}

void TGIFPainter::Detach() {
  TGIFImage* image = PaintedImage;
  if (image) {
    image->Painters().LockList();
    Finally unlock{[image] { image->Painters().UnlockList(); }};
    if (OwnerLink && *OwnerLink == this) *OwnerLink = nullptr;
    image->Painters().Remove(this);
  }
  PaintedImage = nullptr;
  TargetCanvas = nullptr;
  FrameBuffer.reset();
  PreviousBuffer.reset();
  BackupBitmap.reset();
  // A thread painter's failure has nowhere to go on its own thread: it is reported here, on the
  // main thread, to the image's problem handler, last, as the handler may free the image.
  if (image && InThread() && SavedException) image->ReportProblem(this, svWarning, SavedExceptionMessage);
}

void TGIFPainter::CallMain(const std::function<void()>& call) {
  if (Terminated()) return;
  if (!InThread()) {
    call();
    return;
  }
  Synchronize([this, &call] {
    // Checked on the main thread: a painter stopped after queueing this call must not draw on
    // a target, or read an image, that may be gone by now.
    if (Terminated() || !PaintedImage) return;
    call();
  });
}

void TGIFPainter::CallPainting(PaintMethod method) {
  CallMain([this, method] { (this->*method)(); });
}

void TGIFPainter::Notify(const TNotifyEvent& event) {
  if (!event) return;
  CurrentEvent = event;
  Finally clear{[this] { CurrentEvent = nullptr; }};
  CallPainting(&TGIFPainter::FireEvent);
}

void TGIFPainter::FireEvent() {
  if (CurrentEvent) CurrentEvent(this);
}

void TGIFPainter::Prerender() {
  if (TGIFSubImage* frame = Frame()) frame->FrameBitmap();
}

void TGIFPainter::PaintDirect() {
  TGIFSubImage* frame = Frame();
  if (!frame || !TargetCanvas) return;
  frame->DrawFrame(TargetCanvas, TargetRect, (PainterOptions & poTransparent) != 0, (PainterOptions & poTiled) != 0);
  FrameShown = true;
}

void TGIFPainter::PaintBuffered() {
  TGIFSubImage* frame = Frame();
  if (!frame || !TargetCanvas || !FrameBuffer) return;
  if ((PainterOptions & poCheckCanvas) && (!CanvasDC || GetObjectType(CanvasDC) != OBJ_DC)) {
    Terminate();
    return;
  }
  const bool clearFirst = (PainterOptions & poClearEachPass) && ActiveFrame == 0;
  const bool transparent = (PainterOptions & poTransparent) != 0;
  const bool tiled = (PainterOptions & poTiled) != 0;
  const TRect whole = Rect(0, 0, FrameBuffer->Width(), FrameBuffer->Height());

  TBitmap* drawn = nullptr;  // the buffer drawn on and then copied to the target
  bool direct = false;       // drawn straight on the target
  if (Disposal <= fdKeep || Disposal == fdRestoreBackground) {
    drawn = FrameBuffer.get();
  } else if (Disposal == fdRestorePrevious) {
    if (PrevDisposal <= fdKeep)
      direct = true;
    else if (PrevDisposal <= fdRestorePrevious)
      drawn = PreviousBuffer.get();
  }
  // No palette is selected into the canvas drawn on: every canvas here is true colour, where
  // that changes nothing, and a frame palette left selected in the target could outlive the
  // frame's palette cache.

  if (clearFirst) RestoreBackground();
  if (drawn == PreviousBuffer.get() && drawn) PreviousBuffer->Canvas()->CopyRect(whole, FrameBuffer->Canvas(), whole);
  if (direct) {
    frame->DrawFrame(TargetCanvas, TargetRect, transparent, tiled);
  } else if (drawn) {
    frame->DrawFrame(drawn->Canvas(), whole, transparent, tiled);
    // Drawing can run handlers (the own bitmap's change notification) that stop the painter
    // and free what it draws on.
    if (Terminated()) return;
    TargetCanvas->CopyMode = SRCCOPY;
    TargetCanvas->CopyRect(TargetRect, drawn->Canvas(), whole);
  }
  if (Terminated()) return;
  if (Disposal == fdRestoreBackground) RestoreBackground();
  FrameShown = true;
}

void TGIFPainter::RestoreBackground() {
  TGIFSubImage* frame = Frame();
  TGIFImage* image = PaintedImage;
  if (!frame || !image || !FrameBuffer) return;
  const TRect whole = Rect(0, 0, FrameBuffer->Width(), FrameBuffer->Height());
  TCanvas* canvas = FrameBuffer->Canvas();
  // Without a copy of the target (no poTransparent, or none could be made) the area is
  // filled with the background colour.
  const bool fromBackup = (PainterOptions & poTransparent) && BackupBitmap;
  auto restore = [&](const TRect& r) {
    if (fromBackup)
      canvas->CopyRect(r, BackupBitmap->Canvas(), r);
    else
      canvas->FillRect(r);
  };
  if (PainterOptions & poTiled) {
    const int sw = image->GetWidth();
    const int sh = image->GetHeight();
    if (sw <= 0 || sh <= 0) return;
    for (int x = whole.Left + frame->Left(); x < whole.Right; x += sw)
      for (int y = whole.Top + frame->Top(); y < whole.Bottom; y += sh)
        restore(Rect(x, y, x + frame->Width(), y + frame->Height()));
  } else {
    restore(frame->ScaledFrameRect(whole));
  }
}

void TGIFPainter::WaitForFrame(int32_t delay, TPainterTiming& timing) {
  if (delay <= 0) {
    Sleep(0);
    return;
  }
  if (InThread())
    CallPainting(&TGIFPainter::Prerender);
  else
    Prerender();
  if (Terminated()) return;

  int32_t wait = timing.NextWait(delay, PlaybackSpeed, InThread(), timeGetTime());
  if (InThread()) {
    if (!TPainterTiming::ShouldWait(wait, PlaybackSpeed) || !WakeEvent) return;
    if (WakeEvent->WaitFor(wait == kWaitInfinite ? INFINITE : static_cast<uint32_t>(wait)) != wrTimeout)
      timing.WokenAt(timeGetTime());
    return;
  }
  if (wait < 1) wait = 1;
  uint32_t mark = timeGetTime();
  while (wait > 0 && !Terminated()) {
    Sleep(static_cast<uint32_t>(std::min(wait, 100)));
    const uint32_t now = timeGetTime();
    wait -= static_cast<int32_t>(now - mark);
    mark = now;
    // The caller's window stays responsive; a quit request ends the animation and is passed on.
    if (!Terminated() && !PumpMessages()) Terminate();
  }
}

void TGIFPainter::Run() {
  if ((PainterOptions & poCheckCanvas) && TargetCanvas) CanvasDC = TargetCanvas->Handle();
  if (Terminated()) {
    ActiveFrame = -1;
    Notify(OnAnimationEnd);
    return;
  }
  const bool inThread = InThread();
  const bool animated = (PainterOptions & poAnimated) != 0;
  const bool looping = animated && (PainterOptions & poLooping);
  const bool loopForever = (PainterOptions & poLoopForever) != 0;

  ActiveFrame = 0;
  Notify(OnAnimationStart);
  FrameShown = false;
  int32_t loopCounter = 1;
  int32_t loopStart = ActiveFrame;
  bool loopSeen = false;
  int32_t delay = inThread ? 0 : 1;
  PrevDisposal = fdKeep;
  TPainterTiming timing;
  timing.Start(timeGetTime());

  while ((loopCounter != 0 || loopForever) && !Terminated()) {
    ActiveFrame = loopStart;
    if (FrameShown) Notify(OnPassStart);
    // A pass that shows no frame (a blank frame where it starts) would show none the next time
    // either: looping forever on it only spins.
    bool passShowedFrame = false;
    while (!Terminated()) {
      // The image is only ever looked at on the main thread, where it can change: the
      // painter thread itself just times, waits and passes calls.
      bool playable = false;
      CallMain([&] {
        TGIFSubImage* frame = Frame();
        playable = frame && !frame->IsBlank();
      });
      if (!playable) break;  // past the last frame, a blank frame, or stopped
      WaitForFrame(delay, timing);
      if (Terminated()) break;
      Notify(OnFrameBegin);
      if (Terminated()) break;

      bool painted = false;
      CallMain([&] {
        TGIFSubImage* frame = Frame();
        if (!frame) return;
        Disposal = fdKeep;
        TGIFExtensionList& list = frame->ExtensionBlocks();
        for (int i = 0; i < list.Count(); ++i) {
          TGIFItem* ext = list.ItemAt(i);
          if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
            if (!loopSeen) {
              loopSeen = true;
              loopCounter = loop->LoopCount;
              if ((loop->LoopCount == 0 || loopForever) && inThread) loopCounter = -1;
              loopStart = ActiveFrame;
            }
          } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(ext)) {
            Disposal = gce->GetDisposalMethod();
          }
        }
        if (FrameBuffer)
          PaintBuffered();
        else
          PaintDirect();
        PrevDisposal = Disposal;
        // Painting can stop the painter (a checked canvas, a handler of the target's change).
        if (Terminated() || !(frame = Frame())) return;
        // An animation renders each frame again when it comes round: keeping every frame's
        // bitmap would hold the whole animation expanded.
        if (animated && PaintedImage->Frames().Count() > 1) {
          frame->DropBitmap();
          frame->DropMask();
        }
        auto* gce = frame->ControlExt();
        delay = PainterFrameDelay(gce ? static_cast<int32_t>(gce->GetDelayTime()) : -1, inThread);
        painted = true;
      });
      if (!painted || Terminated()) break;
      passShowedFrame = true;

      const int32_t shown = ActiveFrame;
      Notify(OnFrameDone);
      if (Terminated()) break;
      if (ActiveFrame == shown) ++ActiveFrame;
      if (!animated) break;
    }
    if (loopCounter > 0) --loopCounter;
    if (!looping || !passShowedFrame) break;
  }
  ActiveFrame = -1;
  Notify(OnAnimationEnd);
}

void TGIFPainter::Execute() {
  try {
    Run();
  } catch (const EThreadCancelled&) {
    throw;  // the thread layer unwinds a cancelled thread
  } catch (const std::exception& e) {
    SavedExceptionMessage = e.what();
    SavedException = std::current_exception();
    Terminate();
  } catch (...) {
    SavedExceptionMessage = "Unknown exception";
    SavedException = std::current_exception();
    Terminate();
  }
  if (InThread()) return;
  // Inline: the painter frees itself and its caller gets the failure.
  Detach();
  std::exception_ptr failure = SavedException;
  delete this;
  if (failure) std::rethrow_exception(failure);
}
