#include "gif/OptimizeForSaving.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "gif/GIFOptimize.h"
#include "gif/LZWEncoder.h"
#include "gif/PixelBudget.h"

namespace {
constexpr TOptimizeSteps kAllSteps = osTrimToOpaque | osHideUnchanged | osRemoveRedundant | osOptimizeColorMaps |
                                     osReduceColorCount;
constexpr TOptimizeSteps kAllButMerge = kAllSteps & ~osHideUnchanged;

// The candidates run on other threads: they work with the loaded image's own settings, copied
// here, never with the unit defaults a new image starts from (which the caller's thread may change).
void CopySettings(const TGIFImage& source, TGIFImage& copy) {
  copy.CompressionKind = source.CompressionKind;
  copy.PaintOptions = source.PaintOptions;
  copy.PaletteKind = source.PaletteKind;
  copy.PaletteBits = source.PaletteBits;
  copy.DitherKind = source.DitherKind;
  copy.PainterPriority = source.PainterPriority;
  copy.PlaybackSpeed = source.PlaybackSpeed;
  copy.PaintBackgroundColor = source.PaintBackgroundColor;
}

// A deep copy of the settings, every table and extension; the pixels are shared in their
// compact form, so a copy costs little memory until its frames are worked on.
void CopyImage(TGIFImage& source, TGIFImage& copy) {
  CopySettings(source, copy);
  copy.ScreenHeader().Assign(&source.ScreenHeader());
  for (int i = 0; i < source.Frames().Count(); ++i) {
    const TGIFSubImage& from = *source.Frames().FrameAt(i);
    auto* to = new TGIFSubImage(&copy);
    copy.Frames().Add(to);
    if (from.LocalTable().EntryCount() > 0) to->LocalTable().Assign(&from.LocalTable());
    to->SharePixelsOf(from);
    for (int e = 0; e < from.ExtensionBlocks().Count(); ++e) {
      TGIFExtension* ext = from.ExtensionBlocks().ExtensionAt(e)->Clone(to);
      to->ExtensionBlocks().Add(ext);
      if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(ext); g && g->GetTransparentFlag())
        g->SetTransparentFlag(true);  // as loading it would: the frame holds transparency
    }
  }
}

// An encoding that fails (a pixel without a colour) drops out of the comparison.
bool TrySave(TGIFImage& image, TMemoryStream& stream) {
  try {
    image.SaveToStream(stream);
    return true;
  } catch (const GIFException&) {
    stream.Clear();
    return false;
  }
}

void Take(TMemoryStream& out, TMemoryStream& from);

// Runs a task on a thread of its own (inline when no thread can be had) and keeps what it raised.
class Worker {
 public:
  explicit Worker(std::function<void()> task) : task_(std::move(task)) {
    if (!task_) return;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();
    }
  }
  ~Worker() { Join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Run() {
    try {
      task_();
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  std::function<void()> task_;
  std::exception_ptr error_;
  std::thread thread_;
};

// The colour tables are sorted and trimmed before merging and cropping, which leave colours that
// no remaining pixel uses; a second colour pass (the same step, run again) drops them.
void RefitTables(TGIFImage& image, TPaletteKind paletteKind, TDitherKind ditherKind, int paletteBits) {
  image.Optimize(osOptimizeColorMaps, paletteKind, ditherKind, paletteBits);
}

// Frames that each carry a table of their own often share most colours: one global table for all
// of them is tried on an encoded candidate, and kept when it encodes smaller.
void TryOneTable(TGIFImage& image, TMemoryStream& encoded) {
  if (!MoveLocalTablesToGlobal(image)) return;
  TMemoryStream shared;
  if (TrySave(image, shared) && shared.Size() < encoded.Size()) Take(encoded, shared);
}

void Take(TMemoryStream& out, TMemoryStream& from) {
  out.Clear();
  out.WriteBuffer(from.Memory(), from.Size());
}

// Whether a frame clears or restores what it drew.
bool ClearsOrRestores(TGIFImage& image) {
  bool any = false;
  for (int i = 0; i < image.Frames().Count(); ++i) {
    const TGIFSubImage& f = *image.Frames().FrameAt(i);
    const TFrameDisposal d = f.ControlExt() ? f.ControlExt()->GetDisposalMethod() : fdUnspecified;
    any = any || d == fdRestoreBackground || d == fdRestorePrevious;
  }
  return any;
}

// What one candidate holds expanded at most: a frame and the one it is compared with, and the
// screens that merging against the composited screen (and rebuilding from it) keep, four bytes
// a pixel each.
uint64_t CandidateBytes(TGIFImage& image) {
  uint64_t frame = 0;
  for (int i = 0; i < image.Frames().Count(); ++i) frame = std::max<uint64_t>(frame, image.Frames().FrameAt(i)->PixelBufferSize());
  const uint64_t screen = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
  return 2 * frame + (screen > kMaxCanvasPixels ? 0 : 3 * 4 * screen);
}

// The image's pixels, expanded: small images run their candidates side by side; larger ones one
// after another, so that each holds its encodings and changed frames alone.
constexpr uint64_t kConcurrentCandidatesLimit = uint64_t(16) << 20;
uint64_t ExpandedBytes(TGIFImage& image) {
  uint64_t bytes = 0;
  for (int i = 0; i < image.Frames().Count(); ++i) bytes += image.Frames().FrameAt(i)->PixelBufferSize();
  return bytes;
}

std::unique_ptr<TGIFImage> CopyOf(TGIFImage& source) {
  auto copy = std::make_unique<TGIFImage>();
  CopyImage(source, *copy);
  return copy;
}
}  // namespace

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, TPaletteKind paletteKind,
                                 TDitherKind ditherKind, int paletteBits) {
  // The copies and candidates count with the loaded image on one budget, and every encoding
  // made here writes each frame's data the shortest of the ways to clear the string table.
  TPixelBudgetScope operation(loaded.PixelBudget());
  TShortestLZWScope shortest;
  TMemoryStream unmerged, canvasMerged;
  bool haveUnmerged = false, haveCanvasMerged = false;
  const std::function<void(TGIFImage&)> unmergedWay = [&](TGIFImage& copy) {
    copy.Optimize(kAllButMerge, paletteKind, ditherKind, paletteBits);
    RefitTables(copy, paletteKind, ditherKind, paletteBits);
    haveUnmerged = TrySave(copy, unmerged);
    if (haveUnmerged) TryOneTable(copy, unmerged);
  };
  // A third candidate merges against the composited screen, which also reaches pixels that an
  // earlier frame than the previous one left (a fifth smaller on animations with small frames
  // in between); it wins only when strictly smaller.
  // Passes over a merged candidate that keep what each frame shows and may shorten its
  // encoding: gaps in runs filled, then each pixel's value chosen for longer strings; each kept
  // only when the whole encodes shorter.
  auto refine = [](TGIFImage& image, TMemoryStream& best) {
    for (bool (*pass)(TGIFImage&) : {&FavourRuns, &ChooseForLongerStrings}) {
      if (!pass(image)) continue;
      TMemoryStream other;
      if (TrySave(image, other) && other.Size() < best.Size()) Take(best, other);
    }
  };
  const std::function<void(TGIFImage&)> canvasWay = [&](TGIFImage& copy) {
    // Frames that clear or restore what they drew are rebuilt from the screens they show, on a
    // copy of their own (made first, while the copy is as loaded), and merged as the others.
    std::unique_ptr<TGIFImage> rebuilt = ClearsOrRestores(copy) ? CopyOf(copy) : nullptr;
    OptimizeMergingWithCanvas(copy, kAllSteps, paletteKind);
    RefitTables(copy, paletteKind, ditherKind, paletteBits);
    haveCanvasMerged = TrySave(copy, canvasMerged);
    if (haveCanvasMerged) TryOneTable(copy, canvasMerged);
    if (haveCanvasMerged) refine(copy, canvasMerged);
    if (rebuilt && RebuildFromScreens(*rebuilt)) {
      OptimizeMergingWithCanvas(*rebuilt, kAllSteps, paletteKind);
      RefitTables(*rebuilt, paletteKind, ditherKind, paletteBits);
      TMemoryStream other;
      if (TrySave(*rebuilt, other)) {
        refine(*rebuilt, other);
        if (!haveCanvasMerged || other.Size() < canvasMerged.Size()) {
          Take(canvasMerged, other);
          haveCanvasMerged = true;
        }
      }
    }
  };
  const bool multi = loaded.Frames().Count() > 1;
  bool haveFull = false;
  auto fullWay = [&] {
    loaded.Optimize(kAllSteps, paletteKind, ditherKind, paletteBits);
    RefitTables(loaded, paletteKind, ditherKind, paletteBits);
    out.Clear();
    // The fully optimized image failing to encode leaves the other candidates, when there are any.
    if (multi) {
      haveFull = TrySave(loaded, out);
    } else {
      loaded.SaveToStream(out);
      haveFull = true;
    }
    if (haveFull) TryOneTable(loaded, out);
  };
  if (multi && (ExpandedBytes(loaded) > kConcurrentCandidatesLimit || !operation.Budget().Fits(3 * CandidateBytes(loaded)))) {
    std::unique_ptr<TGIFImage> copy = CopyOf(loaded);
    unmergedWay(*copy);
    copy = CopyOf(loaded);
    canvasWay(*copy);
    copy.reset();
    fullWay();
  } else if (multi) {
    // The copies share the loaded image's compact pixels and expand only the frames they work
    // on, so every candidate runs whatever the image's size. They are separate images with no
    // events, so theirs run on threads of their own while the loaded image, whose events the
    // caller may watch, stays on the caller's thread. The copies are made before it changes.
    std::unique_ptr<TGIFImage> copy = CopyOf(loaded), canvasCopy = CopyOf(loaded);
    const std::shared_ptr<TPixelBudget> shared = operation.Shared();
    Worker unmergedWorker([&] {
      TPixelBudgetScope join(shared);
      TShortestLZWScope shortestHere;
      unmergedWay(*copy);
    });
    Worker canvasWorker([&] {
      TPixelBudgetScope join(shared);
      TShortestLZWScope shortestHere;
      canvasWay(*canvasCopy);
    });
    std::exception_ptr failure;
    try {
      fullWay();
    } catch (...) {
      failure = std::current_exception();
    }
    unmergedWorker.Join();
    canvasWorker.Join();
    if (failure) std::rethrow_exception(failure);
    unmergedWorker.Rethrow();
    canvasWorker.Rethrow();
  } else {
    fullWay();
  }
  if (!haveFull && !haveUnmerged && !haveCanvasMerged) loaded.SaveToStream(out);  // raises what fails
  TOptimizeSteps steps = kAllSteps;
  if (haveUnmerged && (!haveFull || out.Size() > unmerged.Size())) {
    Take(out, unmerged);
    steps = kAllButMerge;
    haveFull = true;
  }
  if (haveCanvasMerged && (!haveFull || out.Size() > canvasMerged.Size())) {
    Take(out, canvasMerged);
    steps = kAllSteps;
  }
  return steps;
}

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out) {
  return OptimizeForSaving(loaded, out, loaded.PaletteKind, loaded.DitherKind, loaded.PaletteBits);
}
