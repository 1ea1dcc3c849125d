#include "gif/OptimizeForSaving.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "gif/GIFOptimize.h"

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

// A deep copy of every pixel, table and extension, without encoding and decoding the image.
void MakeCopy(TGIFImage& source, TGIFImage& copy) {
  CopySettings(source, copy);
  copy.ScreenHeader().Assign(&source.ScreenHeader());
  for (int i = 0; i < source.Frames().Count(); ++i) {
    const TGIFSubImage& from = *source.Frames().FrameAt(i);
    auto* to = new TGIFSubImage(&copy);
    copy.Frames().Add(to);
    if (from.LocalTable().EntryCount() > 0) to->LocalTable().Assign(&from.LocalTable());
    std::unique_ptr<uint8_t[]> pixels;
    size_t size = 0;
    if (from.Pixels() && from.PixelBufferSize() > 0) {
      size = from.PixelBufferSize();
      pixels = std::make_unique<uint8_t[]>(size);
      std::memcpy(pixels.get(), from.Pixels(), size);
    }
    to->AdoptPixels(std::move(pixels), size, from.FrameDescriptor());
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
}  // namespace

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, TPaletteKind paletteKind,
                                 TDitherKind ditherKind, int paletteBits) {
  TMemoryStream unmerged, canvasMerged;
  bool haveUnmerged = false, haveCanvasMerged = false;
  // Until TGIFImage::Assign copies one image into another, the copies are made here, before any
  // candidate changes the loaded image.
  std::unique_ptr<TGIFImage> copy, canvasCopy;
  if (loaded.Frames().Count() > 1) {
    copy = std::make_unique<TGIFImage>();
    MakeCopy(loaded, *copy);
    canvasCopy = std::make_unique<TGIFImage>();
    MakeCopy(loaded, *canvasCopy);
  }
  auto unmergedWay = [&] {
    copy->Optimize(kAllButMerge, paletteKind, ditherKind, paletteBits);
    RefitTables(*copy, paletteKind, ditherKind, paletteBits);
    haveUnmerged = TrySave(*copy, unmerged);
    if (haveUnmerged) TryOneTable(*copy, unmerged);
  };
  // A third candidate merges against the composited screen, which also reaches pixels that an
  // earlier frame than the previous one left (a fifth smaller on animations with small frames
  // in between); it wins only when strictly smaller.
  auto canvasWay = [&] {
    OptimizeMergingWithCanvas(*canvasCopy, kAllSteps, paletteKind);
    RefitTables(*canvasCopy, paletteKind, ditherKind, paletteBits);
    haveCanvasMerged = TrySave(*canvasCopy, canvasMerged);
    if (haveCanvasMerged) TryOneTable(*canvasCopy, canvasMerged);
    if (haveCanvasMerged && FavourRuns(*canvasCopy)) {
      TMemoryStream runs;
      if (TrySave(*canvasCopy, runs) && runs.Size() < canvasMerged.Size()) Take(canvasMerged, runs);
    }
  };
  // The copies are separate images with no events, so their candidates run on threads of their
  // own while the loaded image, whose events the caller may watch, stays on the caller's thread.
  Worker unmergedWorker(copy ? std::function<void()>(unmergedWay) : nullptr);
  Worker canvasWorker(canvasCopy ? std::function<void()>(canvasWay) : nullptr);
  std::exception_ptr failure;
  bool haveFull = false;
  try {
    loaded.Optimize(kAllSteps, paletteKind, ditherKind, paletteBits);
    RefitTables(loaded, paletteKind, ditherKind, paletteBits);
    out.Clear();
    // The fully optimized image failing to encode leaves the other candidates, when there are any.
    if (copy || canvasCopy) {
      haveFull = TrySave(loaded, out);
    } else {
      loaded.SaveToStream(out);
      haveFull = true;
    }
    if (haveFull) TryOneTable(loaded, out);
  } catch (...) {
    failure = std::current_exception();
  }
  unmergedWorker.Join();
  canvasWorker.Join();
  if (failure) std::rethrow_exception(failure);
  unmergedWorker.Rethrow();
  canvasWorker.Rethrow();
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
