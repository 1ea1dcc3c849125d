// The painting side of TGIFImage: drawing, and starting and stopping its painters.
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "runtime/Threads.h"
#include "render/GIFPainter.h"

namespace {

// The image's way to its painters, at the end of this file.
TGIFPainterControl& PainterControl();

// Draws the own bitmap into rect: stretched, or tiled at the screen's size with poTiled.
void TileStretch(TGIFImage& image, TCanvas* canvas, const TRect& rect, TBitmap* bitmap) {
  if (!bitmap) return;
  if (!(image.PaintOptions & poTiled)) {
    canvas->StretchDraw(rect, bitmap);
    return;
  }
  const int sw = image.GetWidth();
  const int sh = image.GetHeight();
  // A screen without width or height has no tiles.
  if (sw <= 0 || sh <= 0) return;
  for (int x = rect.Left; x < rect.Right; x += sw)
    for (int y = rect.Top; y < rect.Bottom; y += sh) canvas->StretchDraw(Rect(x, y, x + sw, y + sh), bitmap);
}

}  // namespace

void TGIFImage::Draw(TCanvas* canvas, const TRect& rect) {
  if (drawing_ || Frames().Count() == 0) return;
  drawing_ = true;
  Finally done{[this] { drawing_ = false; }};
  const TPaintOptions options = PaintOptions;

  if (Frames().Count() == 1 || !(options & poAnimated)) {
    Frames().FrameAt(0)->DrawFrame(canvas, rect, (options & poTransparent) != 0, (options & poTiled) != 0);
    return;
  }
  if (OwnBitmap() && !(options & poOnTarget)) {
    TileStretch(*this, canvas, rect, CompositeBitmap());
    return;
  }

  Painters().LockList();
  Finally unlock{[this] { Painters().UnlockList(); }};
  if (TGIFPainter* p = MainPainter; p && p->TargetCanvas == canvas && p->TargetRect == rect) return;
  StopMainPainter();

  TCanvas* target = canvas;
  TRect targetRect = rect;
  if (!(options & poOnTarget)) {
    TBitmap* own = EnsureOwnBitmap();
    target = own->Canvas();
    targetRect = Rect(0, 0, own->Width(), own->Height());
    // The animation is composed over what the caller's canvas shows.
    target->CopyRect(targetRect, canvas, rect);
  }
  StartPainter(&MainPainter, target, targetRect, options);

  if (!MainPainter) return;
  MainPainter->StartPainting();
  if (options & poOnTarget) return;
  // Serve only the painters' main-thread calls until the first frame is composed. A quit
  // request stays set for the main loop, and nothing is drawn.
  const TSyncWaitResult r = WaitServingSynchronize([this] {
    TGIFPainter* p = MainPainter;
    return !p || p->Terminated() || p->FrameShown.load();
  });
  if (r != swDone) return;
  TileStretch(*this, canvas, rect, CompositeBitmap());
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** link, TCanvas* canvas, const TRect& rect, TPaintOptions options) {
  if (Frames().Count() == 0 || rect.IsEmpty()) {
    if (link) *link = nullptr;
    return nullptr;
  }
  if (Frames().Count() == 1) options &= static_cast<TPaintOptions>(~(poInThread | poAnimated));
  TGIFPainter* painter = TGIFPainter::CreateLinked(link, this, canvas, rect, options);
  SetPainterControl(&PainterControl());
  Painters().Add(painter);
  painter->OnAnimationStart = OnAnimationStart;
  painter->OnFrameBegin = OnFrameBegin;
  painter->OnFrameDone = OnFrameDone;
  painter->OnPassStart = OnPassStart;
  painter->OnAnimationEnd = OnAnimationEnd;
  if (options & poInThread) {
    painter->SetPriority(static_cast<TThreadPriority>(PainterPriority));
    return painter;
  }
  // Runs to its end here and frees itself; a failure passes on to the caller.
  painter->Execute();
  if (link) *link = nullptr;
  return nullptr;
}

namespace {

// Holds back a quit request that arrives while painters are being waited for, and posts it
// again once they have ended. Stopped painters end within one frame, so the wait is short and
// no painter thread is ever abandoned while it may still read the frames.
class TQuitHold {
 public:
  void Take() {
    if (!held_) {
      held_ = true;
      code_ = QuitExitCode();
    }
    ClearQuitRequest();
  }
  ~TQuitHold() {
    if (held_) PostQuitMessage(code_);
  }

 private:
  bool held_ = false;
  int code_ = 0;
};

// Serves the painters' main-thread calls until mustWait() turns false.
template <typename F>
void ServeWhile(F mustWait) {
  TQuitHold quit;
  while (mustWait())
    if (WaitServingSynchronize([&] { return !mustWait(); }) == swQuit) quit.Take();
}

}  // namespace

void TGIFImage::StopMainPainter() {
  ServeWhile([this] {
    Painters().LockList();
    bool wait = false;
    if (TGIFPainter* p = MainPainter) {
      p->StopPainting();
      // An inline painter ends when control returns to it further up the stack; so does a
      // thread painter whose own main-thread call is further up: waiting for either here
      // would wait for ever.
      wait = p->InThread() && !p->InSynchronizedCall();
    }
    Painters().UnlockList();
    return wait;
  });
  DropOwnBitmap();
}

namespace {

// The image's way to its painters (TGIFPainterControl); it holds no state of its own.
class TRenderPainterControl final : public TGIFPainterControl {
 public:
  void StopAll(TGIFImage& image) override {
    ServeWhile([&image] {
      int threads = 0;
      TList* list = image.Painters().LockList();
      for (int i = list->Count() - 1; i >= 0; --i) {
        auto* p = static_cast<TGIFPainter*>(list->Get(i));
        p->StopPainting();
        if (p->InThread() && !p->InSynchronizedCall()) ++threads;
      }
      image.Painters().UnlockList();
      return threads > 0;
    });
  }

  void Stop(TGIFPainter* painter) override { painter->StopPainting(); }

  void Orphan(TGIFImage& image) override {
    TList* list = image.Painters().LockList();
    for (int i = list->Count() - 1; i >= 0; --i) static_cast<TGIFPainter*>(list->Get(i))->PaintedImage = nullptr;
    image.Painters().UnlockList();
  }
};

TGIFPainterControl& PainterControl() {
  static TRenderPainterControl control;
  return control;
}

}  // namespace
