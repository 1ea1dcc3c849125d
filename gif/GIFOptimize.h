// Helpers of the optimization that other code and tests reach directly. The optimization itself
// is TGIFImage::Optimize and the frame operations TrimToOpaque and HideUnchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/GIFTypes.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SOptimizing = "Optimizing...";

class TGIFImage;

// Whether one of the count bytes equals value (false for an empty buffer).
bool ContainsByte(const uint8_t* buffer, uint8_t value, size_t count);

// TGIFImage::Optimize with one difference in merging (osHideUnchanged): pixels are compared with
// what the screen shows before each frame, composited through all earlier frames, instead of
// with one previous frame, and pixels off the screen count as unchanged. Used by the saving road
// as a further candidate.
void OptimizeMergingWithCanvas(TGIFImage& image, TOptimizeSteps steps, TPaletteKind paletteKind);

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

// For an image that clears or restores frames: every frame rebuilt as what it changes on the
// screen shown before it, composited through all frames with their disposal, drawn without
// disposal in the colours of its own table; the screens shown stay exactly the same. False
// (nothing changed) where it cannot be so (a blank frame, a colour the frame's table lacks, a
// pixel that must go back to showing nothing, a screen too large to hold).
bool RebuildFromScreens(TGIFImage& image);
