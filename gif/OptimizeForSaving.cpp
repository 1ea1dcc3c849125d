#include "gif/OptimizeForSaving.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "gif/GIFOptimize.h"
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

// A deep copy of the settings, every table and extension, on the same memory budget; the pixels
// are shared in their compact form, so a copy costs little memory until its frames are worked on.
std::unique_ptr<TGIFImage> CopyOf(TGIFImage& source) {
  auto copy = std::make_unique<TGIFImage>();
  copy->UsePixelBudget(source.PixelBudget());
  CopySettings(source, *copy);
  copy->ScreenHeader().Assign(&source.ScreenHeader());
  for (int i = 0; i < source.Frames().Count(); ++i) {
    const TGIFSubImage& from = *source.Frames().FrameAt(i);
    auto* to = new TGIFSubImage(copy.get());
    copy->Frames().Add(to);
    if (from.LocalTable().EntryCount() > 0) to->LocalTable().Assign(&from.LocalTable());
    to->SharePixelsOf(from);
    for (int e = 0; e < from.ExtensionBlocks().Count(); ++e) {
      TGIFExtension* ext = from.ExtensionBlocks().ExtensionAt(e)->Clone(to);
      to->ExtensionBlocks().Add(ext);
      if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(ext); g && g->GetTransparentFlag())
        g->SetTransparentFlag(true);  // as loading it would: the frame holds transparency
    }
  }
  return copy;
}

// The bytes of from become out's (from is left empty).
void Take(TMemoryStream& out, TMemoryStream& from) {
  std::swap(out.Bytes(), from.Bytes());
  out.SetPosition(out.Size());
  from.Clear();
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

// Runs a task on a thread of its own (inline when no thread can be had) and keeps what it raised.
class Worker {
 public:
  explicit Worker(std::function<void()> task) : task_(std::move(task)) {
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

// The ways one file is written, each a candidate encoding; the smallest is saved.
class TSavingRoad {
 public:
  TSavingRoad(TGIFImage& loaded, const TEncoderOptions& options) : loaded_(loaded), options_(options) {}

  // A single frame is optimized with every step and written as it comes out.
  void Single(TMemoryStream& out) {
    loaded_.Optimize(kAllSteps, loaded_.PaletteKind, loaded_.DitherKind, loaded_.PaletteBits);
    RefitTables(loaded_);
    out.Clear();
    loaded_.SaveToStream(out, options_);
    TryOneTable(loaded_, out);
  }

  // Every step before merging is the same for all candidates: the loaded image takes them once
  // and the copies start from there.
  void SharedSteps() {
    loaded_.StopAllPainters();
    TOptimizeRun run(loaded_);
    OptimizeUpToMerging(loaded_, kAllSteps, run);
    run.Finish();
  }

  // The rest of the optimization with every step, merging with the previous frame; a failure to
  // encode leaves the other candidates.
  bool Full(TMemoryStream& out) {
    Finish(loaded_, kAllSteps, TMerging::WithPrevious);
    out.Clear();
    const bool made = TrySave(loaded_, out);
    if (made) TryOneTable(loaded_, out);
    return made;
  }

  bool Unmerged(TGIFImage& copy, TMemoryStream& out) {
    Finish(copy, kAllButMerge, TMerging::WithPrevious);
    const bool made = TrySave(copy, out);
    if (made) TryOneTable(copy, out);
    return made;
  }

  // Merging against the composited screen also reaches pixels that an earlier frame than the
  // previous one left (a fifth smaller on animations with small frames in between). Frames that
  // clear or restore what they drew are also rebuilt from the screens they show, on asLoaded (a
  // copy of the image as loaded), and merged as the others.
  bool AgainstScreen(TGIFImage& copy, TGIFImage* asLoaded, TMemoryStream& out) {
    Finish(copy, kAllSteps, TMerging::AgainstScreen);
    bool made = TrySave(copy, out);
    if (made) TryOneTable(copy, out);
    if (made) Refine(copy, out);
    if (asLoaded && RebuildFromScreens(*asLoaded)) {
      OptimizeImage(*asLoaded, kAllSteps, asLoaded->PaletteKind, TMerging::AgainstScreen);
      RefitTables(*asLoaded);
      TMemoryStream other;
      if (TrySave(*asLoaded, other)) {
        Refine(*asLoaded, other);
        if (!made || other.Size() < out.Size()) {
          Take(out, other);
          made = true;
        }
      }
    }
    return made;
  }

 private:
  void Finish(TGIFImage& image, TOptimizeSteps steps, TMerging merging) {
    if (image.Frames().Count() > 0) {
      TOptimizeRun run(image);
      run.Advance(3 * image.Frames().Count());  // where the shared steps left the count
      OptimizeFromMerging(image, steps, image.PaletteKind, merging, run);
      run.Finish();
    }
    RefitTables(image);
  }

  // The colour tables are sorted and trimmed before merging and cropping, which leave colours
  // that no remaining pixel uses; a second colour pass (the same step, run again) drops them.
  static void RefitTables(TGIFImage& image) {
    image.Optimize(osOptimizeColorMaps, image.PaletteKind, image.DitherKind, image.PaletteBits);
  }

  // An encoding that fails (a pixel without a colour) drops out of the comparison.
  bool TrySave(TGIFImage& image, TMemoryStream& stream) {
    try {
      image.SaveToStream(stream, options_);
      return true;
    } catch (const GIFException&) {
      stream.Clear();
      return false;
    }
  }

  // Frames that each carry a table of their own often share most colours: one global table for
  // all of them is tried on an encoded candidate, and kept when it encodes smaller.
  void TryOneTable(TGIFImage& image, TMemoryStream& encoded) {
    if (!MoveLocalTablesToGlobal(image)) return;
    TMemoryStream shared;
    if (TrySave(image, shared) && shared.Size() < encoded.Size()) Take(encoded, shared);
  }

  // Passes over a merged candidate that keep what each frame shows and may shorten its
  // encoding: gaps in runs filled, then each pixel's value chosen for longer strings; each kept
  // only when the whole encodes shorter.
  void Refine(TGIFImage& image, TMemoryStream& best) {
    for (bool (*pass)(TGIFImage&) : {&FavourRuns, &ChooseForLongerStrings}) {
      if (!pass(image)) continue;
      TMemoryStream other;
      if (TrySave(image, other) && other.Size() < best.Size()) Take(best, other);
    }
  }

  TGIFImage& loaded_;
  const TEncoderOptions options_;
};
}  // namespace

TEncoderOptions SavingEncoderOptions() {
  TEncoderOptions options;
  options.LZWStrategy = lzwShortest;
  return options;
}

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, const TEncoderOptions& options) {
  // The loaded image, its copies and every candidate count on one memory budget.
  std::shared_ptr<TPixelBudget> budget = options.Budget ? options.Budget : loaded.PixelBudget();
  if (!budget) budget = TPixelBudget::CurrentOrNew();
  loaded.UsePixelBudget(budget);
  TEncoderOptions writing = options;
  writing.Budget = budget;
  TSavingRoad road(loaded, writing);
  if (loaded.Frames().Count() <= 1) {
    road.Single(out);
    return kAllSteps;
  }
  // A multi-frame image is optimized with and without merging unchanged pixels, and merged
  // against the composited screen too; the smaller stream wins, a tie the fully optimized one.
  std::unique_ptr<TGIFImage> asLoaded = ClearsOrRestores(loaded) ? CopyOf(loaded) : nullptr;
  road.SharedSteps();
  TMemoryStream unmerged, againstScreen;
  bool haveFull = false, haveUnmerged = false, haveAgainstScreen = false;
  // The copies are made before the loaded image goes on.
  std::unique_ptr<TGIFImage> copy = CopyOf(loaded), screenCopy = CopyOf(loaded);
  if (ExpandedBytes(loaded) > kConcurrentCandidatesLimit || !budget->Fits(3 * CandidateBytes(loaded))) {
    // One after another, each then with the whole budget to itself.
    haveUnmerged = road.Unmerged(*copy, unmerged);
    copy.reset();
    haveAgainstScreen = road.AgainstScreen(*screenCopy, asLoaded.get(), againstScreen);
    screenCopy.reset();
    asLoaded.reset();
    haveFull = road.Full(out);
  } else {
    // The copies are separate images with no events, so theirs run on threads of their own while
    // the loaded image, whose events the caller may watch, stays on the caller's thread.
    Worker unmergedWorker([&] { haveUnmerged = road.Unmerged(*copy, unmerged); });
    Worker screenWorker([&] { haveAgainstScreen = road.AgainstScreen(*screenCopy, asLoaded.get(), againstScreen); });
    std::exception_ptr failure;
    try {
      haveFull = road.Full(out);
    } catch (...) {
      failure = std::current_exception();
    }
    unmergedWorker.Join();
    screenWorker.Join();
    if (failure) std::rethrow_exception(failure);
    unmergedWorker.Rethrow();
    screenWorker.Rethrow();
  }
  if (!haveFull && !haveUnmerged && !haveAgainstScreen) loaded.SaveToStream(out, writing);  // raises what fails
  TOptimizeSteps steps = kAllSteps;
  if (haveUnmerged && (!haveFull || out.Size() > unmerged.Size())) {
    Take(out, unmerged);
    steps = kAllButMerge;
    haveFull = true;
  }
  if (haveAgainstScreen && (!haveFull || out.Size() > againstScreen.Size())) {
    Take(out, againstScreen);
    steps = kAllSteps;
  }
  return steps;
}
