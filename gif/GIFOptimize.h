// Helpers of the optimization that other code and tests reach directly. The optimization itself
// is TGIFImage::Optimize and the frame operations TrimToOpaque and HideUnchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/GIFTypes.h"
#include "runtime/Threads.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SOptimizing = "Optimizing...";

class TGIFImage;

// Whether one of the count bytes equals value (false for an empty buffer).
bool ContainsByte(const uint8_t* buffer, uint8_t value, size_t count);

// How merging (osHideUnchanged) compares a frame: with one previous frame, as TGIFImage::Optimize
// does; or with what the screen shows before it, composited through all earlier frames, where
// pixels off the screen count as unchanged (the saving road's further candidate).
enum class TMerging { WithPrevious, AgainstScreen };

// One run of the optimization on an image: it holds the image's painter list locked and reports
// progress ("Optimizing...", the position counted over six steps a frame) from starting to
// ending, 100 after Finish, 0 when it ends without (an exception passing).
class TOptimizeRun {
 public:
  explicit TOptimizeRun(TGIFImage& image);
  ~TOptimizeRun();
  TOptimizeRun(const TOptimizeRun&) = delete;
  TOptimizeRun& operator=(const TOptimizeRun&) = delete;
  void Advance(int steps = 1) { position_ += steps; }
  void Report();
  void Finish() { finished_ = true; }

 private:
  struct TLock {
    explicit TLock(TThreadList& list);
    ~TLock();
    TThreadList& List;
  };
  TGIFImage& image_;
  TLock lock_;
  int total_ = 0;
  int position_ = 0;
  bool finished_ = false;
};

// The optimization in two halves, one after the other TGIFImage::Optimize itself: what comes
// before merging (blank frames folded, the loop hoisted, colour tables, transparency and
// disposals) depends on the steps alone, so the saving road runs it once for all its
// candidates; then merging, cropping and the needless blocks.
void OptimizeUpToMerging(TGIFImage& image, TOptimizeSteps steps, TOptimizeRun& run);
void OptimizeFromMerging(TGIFImage& image, TOptimizeSteps steps, TPaletteKind paletteKind, TMerging merging,
                         TOptimizeRun& run);
// Both halves in one run (nothing for an image without frames; painters stopped first).
void OptimizeImage(TGIFImage& image, TOptimizeSteps steps, TPaletteKind paletteKind, TMerging merging);

// The largest screen, in pixels, that merging against the composited screen holds; a larger one
// is merged frame against frame.
inline constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 24;

// Moves the colours of every local table into the global table when they all fit (at most 256
// entries), remapping the pixels, so the frames share one table: fewer table bytes, the same
// picture. Answers whether it did; an image with fewer than two local tables is left alone.
bool MoveLocalTablesToGlobal(TGIFImage& image);

// Where a pixel shows what the screen already shows (or lies off the screen), gives it the
// value of the pixel before it when that shows the same, so the encoder finds longer runs; the
// picture stays the same. False (nothing changed) when the screen is too large to hold.
bool FavourRuns(TGIFImage& image);

// Where a pixel may hold more than one value and show the same (the transparent index or an
// index of the colour the screen shows, anything off the screen), takes the one that lets the
// encoder's strings run on, frame by frame. False (nothing changed) as FavourRuns.
bool ChooseForLongerStrings(TGIFImage& image);

// Whether any frame clears or restores what it drew (disposal 2 or 3): only then can the
// composited screens differ from frames drawn one over another.
bool ClearsOrRestores(const TGIFImage& image);

// For an image that clears or restores frames: every frame rebuilt as what it changes on the
// screen shown before it, composited through all frames with their disposal, drawn without
// disposal in the colours of its own table; the screens shown stay exactly the same. False
// (nothing changed) where it cannot be so (a blank frame, a colour the frame's table lacks, a
// pixel that must go back to showing nothing, a screen too large to hold).
bool RebuildFromScreens(TGIFImage& image);
