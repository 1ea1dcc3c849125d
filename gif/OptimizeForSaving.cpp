#include "gif/OptimizeForSaving.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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
constexpr uint64_t kConcurrentCandidatesLimit = uint64_t(1) << 20;
uint64_t ExpandedBytes(TGIFImage& image) {
  uint64_t bytes = 0;
  for (int i = 0; i < image.Frames().Count(); ++i) bytes += image.Frames().FrameAt(i)->PixelBufferSize();
  return bytes;
}

// Gives the memory of a candidate that is done back to the system: its frames and encodings are
// many blocks of a few hundred KiB, which the allocator would otherwise keep.
void ReleaseFreedMemory() { malloc_trim(0); }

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

// The smallest encoding any candidate offered so far, the only one kept: of equal ones, the
// candidate first in preference (the lowest rank) keeps its place, and of one candidate's
// encodings the first offered. Candidates on other threads offer to it too.
// The encodings are streams of pieces: the frames' image data in them is what the frames keep of
// their last writing, shared, not copied.
class TBestEncoding {
 public:
  void Offer(TPieceStream& made, TOptimizeSteps steps, int rank) {
    TPieceStream loser;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!have_ || made.Size() < stream_.Size() || (made.Size() == stream_.Size() && rank < rank_)) {
        std::swap(stream_, made);
        steps_ = steps;
        rank_ = rank;
        have_ = true;
      }
      std::swap(loser, made);
    }
  }
  bool Have() const { return have_; }
  TOptimizeSteps Steps() const { return steps_; }
  void CopyTo(TMemoryStream& out) const { stream_.CopyTo(out); }

 private:
  std::mutex mutex_;
  TPieceStream stream_;
  TOptimizeSteps steps_ = 0;
  int rank_ = 0;
  bool have_ = false;
};

// The candidates in their order of preference.
enum TRank : int { rkFull, rkUnmerged, rkScreen };

// The ways one file is written, each a candidate: every encoding a candidate makes is offered, in
// the order of preference, to the best one.
class TSavingRoad {
 public:
  TSavingRoad(TGIFImage& loaded, const TEncoderOptions& options) : loaded_(loaded), options_(options) {}

  // A single frame is optimized with every step and written as it comes out.
  void Single(TMemoryStream& out) {
    loaded_.Optimize(kAllSteps, loaded_.PaletteKind, loaded_.DitherKind, loaded_.PaletteBits);
    RefitTables(loaded_);
    TBestEncoding best;
    TPieceStream made;
    loaded_.SaveToStream(made, options_);
    best.Offer(made, kAllSteps, rkFull);
    TryOneTable(loaded_, best, kAllSteps, rkFull);
    best.CopyTo(out);
  }

  // Every step before merging is the same for all candidates: the loaded image takes them once
  // and the copies start from there.
  void SharedSteps() {
    loaded_.StopAllPainters();
    TOptimizeRun run(loaded_);
    OptimizeUpToMerging(loaded_, kAllSteps, run);
    run.Finish();
  }

  // The rest of the optimization with every step, merging with the previous frame.
  void Full(TBestEncoding& best) {
    Finish(loaded_, kAllSteps, TMerging::WithPrevious);
    Write(loaded_, best, kAllSteps, false, rkFull);
  }

  void Unmerged(TGIFImage& copy, TBestEncoding& best) {
    Finish(copy, kAllButMerge, TMerging::WithPrevious);
    Write(copy, best, kAllButMerge, false, rkUnmerged);
  }

  // Merging against the composited screen also reaches pixels that an earlier frame than the
  // previous one left (a fifth smaller on animations with small frames in between).
  void AgainstScreen(TGIFImage& copy, TBestEncoding& best) {
    Finish(copy, kAllSteps, TMerging::AgainstScreen);
    Write(copy, best, kAllSteps, true, rkScreen);
  }

  // Frames that clear or restore what they drew are also rebuilt from the screens they show, on a
  // copy of the image as loaded, and merged against the screen as the others.
  void Rebuilt(TGIFImage& asLoaded, TBestEncoding& best) {
    if (!RebuildFromScreens(asLoaded)) return;
    OptimizeImage(asLoaded, kAllSteps, asLoaded.PaletteKind, TMerging::AgainstScreen);
    RefitTables(asLoaded);
    if (!SaveAndOffer(asLoaded, best, kAllSteps, rkScreen)) return;
    Refine(asLoaded, best, kAllSteps, rkScreen);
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

  // The candidate as it stands, then with one colour table, then (refining) with its runs and
  // strings improved; each after the first only when the first could be written.
  void Write(TGIFImage& image, TBestEncoding& best, TOptimizeSteps steps, bool refine, int rank) {
    if (!SaveAndOffer(image, best, steps, rank)) return;
    TryOneTable(image, best, steps, rank);
    if (refine) Refine(image, best, steps, rank);
  }

  // The colour tables are sorted and trimmed before merging and cropping, which leave colours
  // that no remaining pixel uses; a second colour pass (the same step, run again) drops them.
  static void RefitTables(TGIFImage& image) {
    image.Optimize(osOptimizeColorMaps, image.PaletteKind, image.DitherKind, image.PaletteBits);
  }

  // An encoding that fails (a pixel without a colour) drops out of the comparison, and so does
  // one that grows longer than one already made: it could not be chosen, whatever its order.
  // A longer one still lets the candidate go on to its other ways.
  enum class TSaved { Made, Longer, Failed };
  TSaved TrySave(TGIFImage& image, TPieceStream& stream) {
    stream.BoundBy(&shortest_);
    try {
      image.SaveToStream(stream, options_);
    } catch (const EPastBound&) {
      stream.Clear();
      return TSaved::Longer;
    } catch (const GIFException&) {
      stream.Clear();
      return TSaved::Failed;
    }
    int64_t known = shortest_.load();
    while (stream.Size() < known && !shortest_.compare_exchange_weak(known, stream.Size())) {
    }
    return TSaved::Made;
  }
  // Offers what was made; false when the candidate cannot be written at all.
  bool SaveAndOffer(TGIFImage& image, TBestEncoding& best, TOptimizeSteps steps, int rank) {
    TPieceStream made;
    const TSaved saved = TrySave(image, made);
    if (saved == TSaved::Made) best.Offer(made, steps, rank);
    return saved != TSaved::Failed;
  }

  // Frames that each carry a table of their own often share most colours: one global table for
  // all of them is tried, and kept when it encodes smaller.
  void TryOneTable(TGIFImage& image, TBestEncoding& best, TOptimizeSteps steps, int rank) {
    if (!MoveLocalTablesToGlobal(image)) return;
    SaveAndOffer(image, best, steps, rank);
  }

  // Passes over a merged candidate that keep what each frame shows and may shorten its
  // encoding: gaps in runs filled, then each pixel's value chosen for longer strings; each kept
  // only when the whole encodes shorter.
  void Refine(TGIFImage& image, TBestEncoding& best, TOptimizeSteps steps, int rank) {
    for (bool (*pass)(TGIFImage&) : {&FavourRuns, &ChooseForLongerStrings}) {
      if (!pass(image)) continue;
      SaveAndOffer(image, best, steps, rank);
    }
  }

  TGIFImage& loaded_;
  const TEncoderOptions options_;
  std::atomic<int64_t> shortest_{INT64_MAX};  // the size of the shortest encoding made so far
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
  // Each candidate is written several times over, most of its frames as they were the time before.
  writing.KeepFrameData = true;
  auto forget = [](TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count(); ++i) image.Frames().FrameAt(i)->ForgetWrittenData();
  };
  struct Forget {
    std::function<void()> what;
    ~Forget() { what(); }
  } forgetLoaded{[&] { forget(loaded); }};
  TSavingRoad road(loaded, writing);
  if (loaded.Frames().Count() <= 1) {
    road.Single(out);
    return kAllSteps;
  }
  // A multi-frame image is optimized with and without merging unchanged pixels, and merged
  // against the composited screen too; the smaller stream wins, a tie the fully optimized one.
  std::unique_ptr<TGIFImage> asLoaded = ClearsOrRestores(loaded) ? CopyOf(loaded) : nullptr;
  road.SharedSteps();
  // The copies are made before the loaded image goes on.
  std::unique_ptr<TGIFImage> copy = CopyOf(loaded), screenCopy = CopyOf(loaded);
  TBestEncoding best;
  if (ExpandedBytes(loaded) > kConcurrentCandidatesLimit || !budget->Fits(3 * CandidateBytes(loaded))) {
    // One after another, each then with the whole budget to itself. Those that most often win
    // come first: each encoding after them stops as soon as it is longer than the shortest so far.
    road.Full(best);
    forget(loaded);  // what the best encoding holds of it stays
    ReleaseFreedMemory();
    road.AgainstScreen(*screenCopy, best);
    screenCopy.reset();
    ReleaseFreedMemory();
    if (asLoaded) road.Rebuilt(*asLoaded, best);
    asLoaded.reset();
    ReleaseFreedMemory();
    road.Unmerged(*copy, best);
    copy.reset();
  } else {
    // The copies are separate images with no events, so theirs run on threads of their own while
    // the loaded image, whose events the caller may watch, stays on the caller's thread.
    Worker unmergedWorker([&] { road.Unmerged(*copy, best); });
    Worker screenWorker([&] {
      road.AgainstScreen(*screenCopy, best);
      if (asLoaded) road.Rebuilt(*asLoaded, best);
    });
    std::exception_ptr failure;
    try {
      road.Full(best);
    } catch (...) {
      failure = std::current_exception();
    }
    unmergedWorker.Join();
    screenWorker.Join();
    if (failure) std::rethrow_exception(failure);
    unmergedWorker.Rethrow();
    screenWorker.Rethrow();
  }
  out.Clear();
  if (!best.Have()) {
    loaded.SaveToStream(out, writing);  // raises what fails
    return kAllSteps;
  }
  best.CopyTo(out);
  return best.Steps();
}
