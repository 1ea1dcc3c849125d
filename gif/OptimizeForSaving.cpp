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

// A deep copy of the settings, every table and extension, and of every pixel when withPixels,
// without encoding and decoding the image.
void CopyImage(TGIFImage& source, TGIFImage& copy, bool withPixels = true) {
  CopySettings(source, copy);
  copy.ScreenHeader().Assign(&source.ScreenHeader());
  for (int i = 0; i < source.Frames().Count(); ++i) {
    const TGIFSubImage& from = *source.Frames().FrameAt(i);
    auto* to = new TGIFSubImage(&copy);
    copy.Frames().Add(to);
    if (from.LocalTable().EntryCount() > 0) to->LocalTable().Assign(&from.LocalTable());
    std::unique_ptr<uint8_t[]> pixels;
    size_t size = 0;
    if (withPixels && from.Pixels() && from.PixelBufferSize() > 0) {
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

// Pixel bytes packed in runs, for a copy that must cost little memory: a control byte c below
// 128 is followed by c + 1 bytes as they are; one of 128 or more by one byte that repeats c - 125
// times (3 to 130). Frames of animations are mostly runs of their transparent index.
void PackRuns(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  size_t literal = 0;  // start of the bytes not yet written
  auto flush = [&](size_t end) {
    while (literal < end) {
      const size_t k = std::min<size_t>(128, end - literal);
      out.push_back(static_cast<uint8_t>(k - 1));
      out.insert(out.end(), p + literal, p + literal + k);
      literal += k;
    }
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t v = p[i];
    size_t j = i + 1;
    while (j < n && p[j] == v) ++j;
    if (j - i >= 3) {
      flush(i);
      for (size_t left = j - i; left >= 3;) {
        const size_t k = std::min<size_t>(130, left);
        out.push_back(static_cast<uint8_t>(k + 125));
        out.push_back(v);
        left -= k;
        if (left > 0 && left < 3) {
          // A tail too short for a run goes out as it is.
          j -= left;
          break;
        }
      }
      literal = j;
    }
    i = j;
  }
  flush(n);
  out.shrink_to_fit();
}

// False when the packed bytes do not give exactly n pixels.
bool UnpackRuns(const std::vector<uint8_t>& packed, uint8_t* out, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < packed.size();) {
    const uint8_t c = packed[i++];
    if (c < 128) {
      const size_t k = size_t(c) + 1;
      if (i + k > packed.size() || at + k > n) return false;
      std::memcpy(out + at, &packed[i], k);
      i += k;
      at += k;
    } else {
      const size_t k = size_t(c) - 125;
      if (i >= packed.size() || at + k > n) return false;
      std::memset(out + at, packed[i++], k);
      at += k;
    }
  }
  return at == n;
}

// The loaded image as it was, held small while the candidates run: its structure in an image
// without pixels, its pixels packed in runs. The loaded image gives up its pixels meanwhile and
// each candidate expands a copy of its own, so the road holds one decoded image at a time.
class PackedCopy {
 public:
  PackedCopy() = default;
  PackedCopy(const PackedCopy&) = delete;
  PackedCopy& operator=(const PackedCopy&) = delete;
  void Make(TGIFImage& source) {
    CopyImage(source, skeleton_, false);
    pixels_.resize(size_t(source.Frames().Count()));
    uint64_t bytes = 0;
    for (int i = 0; i < source.Frames().Count(); ++i) {
      const TGIFSubImage& f = *source.Frames().FrameAt(i);
      if (f.Pixels() && f.PixelBufferSize() > 0) PackRuns(f.Pixels(), f.PixelBufferSize(), pixels_[size_t(i)]);
      bytes += pixels_[size_t(i)].size();
      charge_.Resize(bytes);
    }
  }
  // The pixels of image (the source itself) go, to come back with Restore.
  void Release(TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count(); ++i) image.Frames().FrameAt(i)->ReleasePixels();
    released_ = &image;
  }
  // The released image gets its pixels back.
  void Restore() {
    if (!released_) return;
    TGIFImage& image = *released_;
    released_ = nullptr;
    Fill(image);
  }
  ~PackedCopy() {
    try {
      Restore();
    } catch (...) {  // only when an exception already passes: its frames then show nothing
    }
  }
  // A full copy of the source as it was; nullptr when the operation's memory has no room for it.
  std::unique_ptr<TGIFImage> Expand() {
    auto copy = std::make_unique<TGIFImage>();
    try {
      CopyImage(skeleton_, *copy, false);
      if (!Fill(*copy)) return nullptr;
    } catch (const EOutOfMemory&) {
      return nullptr;
    }
    return copy;
  }

 private:
  // Frame for frame, the packed pixels into the frames of image (the skeleton's structure).
  bool Fill(TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count() && size_t(i) < pixels_.size(); ++i) {
      TGIFSubImage& f = *image.Frames().FrameAt(i);
      const std::vector<uint8_t>& packed = pixels_[size_t(i)];
      if (packed.empty()) continue;
      const size_t n = size_t(f.Width()) * size_t(f.Height());
      auto pixels = std::make_unique<uint8_t[]>(n);
      if (!UnpackRuns(packed, pixels.get(), n)) return false;
      f.AdoptPixels(std::move(pixels), n);
    }
    return true;
  }

  TGIFImage skeleton_;
  std::vector<std::vector<uint8_t>> pixels_;
  TPixelCharge charge_;
  TGIFImage* released_ = nullptr;
};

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

// The composited screens the canvas candidate holds besides the image: the screen and the
// part a frame that restores to previous saves, four bytes a pixel each; none for a screen too
// large to be composited.
uint64_t CanvasBytes(TGIFImage& image) {
  const uint64_t pixels = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
  return pixels > kMaxCanvasPixels ? 0 : pixels * 8;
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

// Images up to this size run their candidates at once, each on its own copy; larger ones run
// them one after another, each copy freed before the next is made, so that the road holds at
// most two decoded images (the loaded one and one copy) besides the encoded streams.
constexpr uint64_t kConcurrentCandidatesLimit = uint64_t(64) << 20;

// A copy of source, or nullptr when there is no room left for one in the operation's memory.
std::unique_ptr<TGIFImage> CopyOf(TGIFImage& source) {
  auto copy = std::make_unique<TGIFImage>();
  try {
    CopyImage(source, *copy);
    return copy;
  } catch (const EOutOfMemory&) {
  }
  return nullptr;
}

// A candidate on a copy that runs out of the operation's memory drops out of the comparison:
// the fully optimized loaded image still gives an encoding.
void RunOnCopy(const std::function<void(TGIFImage&)>& way, TGIFImage& copy, TMemoryStream& stream, bool& have) {
  try {
    way(copy);
  } catch (const EOutOfMemory&) {
    stream.Clear();
    have = false;
  }
}
}  // namespace

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, TPaletteKind paletteKind,
                                 TDitherKind ditherKind, int paletteBits) {
  // The copies and candidates count with the loaded image on one budget, and every encoding
  // made here writes each frame's data the shortest of the ways to clear the string table.
  TPixelBudgetScope operation(loaded.PixelBudget());
  TShortestLZWScope shortest;
  TPixelBudget& budget = operation.Budget();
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
  // What a candidate holds beside the loaded image: a copy of its pixels and the screens.
  const uint64_t decoded = loaded.PixelBytes();
  const uint64_t copyBytes = decoded + CanvasBytes(loaded);
  const bool together = multi && decoded <= kConcurrentCandidatesLimit && budget.Fits(2 * copyBytes);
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
  std::unique_ptr<TGIFImage> copy, canvasCopy;
  if (together) {
    // Until TGIFImage::Assign copies one image into another, the copies are made here, before
    // the loaded image changes.
    copy = CopyOf(loaded);
    canvasCopy = CopyOf(loaded);
    // The copies are separate images with no events, so their candidates run on threads of
    // their own while the loaded image, whose events the caller may watch, stays on the
    // caller's thread.
    const std::shared_ptr<TPixelBudget> shared = operation.Shared();
    Worker unmergedWorker(copy ? std::function<void()>([&] {
      TPixelBudgetScope join(shared);
      TShortestLZWScope shortestHere;
      RunOnCopy(unmergedWay, *copy, unmerged, haveUnmerged);
    })
                               : nullptr);
    Worker canvasWorker(canvasCopy ? std::function<void()>([&] {
      TPixelBudgetScope join(shared);
      TShortestLZWScope shortestHere;
      RunOnCopy(canvasWay, *canvasCopy, canvasMerged, haveCanvasMerged);
    })
                                   : nullptr);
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
  } else if (multi) {
    // A large image: its pixels are packed and the loaded image gives them up while each
    // candidate in turn expands a copy of its own, frees it, and leaves room for the next; the
    // loaded image then takes them back for the full optimization. A candidate that finds no
    // room is left out.
    PackedCopy source;
    bool packed = false;
    try {
      source.Make(loaded);
      packed = true;
    } catch (const EOutOfMemory&) {
    }
    if (packed) {
      source.Release(loaded);
      for (auto [way, stream, have] : {std::tuple(&unmergedWay, &unmerged, &haveUnmerged),
                                       std::tuple(&canvasWay, &canvasMerged, &haveCanvasMerged)}) {
        if (!budget.Fits(copyBytes)) break;
        if (auto one = source.Expand()) RunOnCopy(*way, *one, *stream, *have);
      }
      source.Restore();
    }
    fullWay();
  } else {
    fullWay();
  }
  // The copies go before the streams are compared.
  copy.reset();
  canvasCopy.reset();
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
