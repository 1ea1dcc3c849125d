#include "gif/OptimizeRoad.h"

#include "gif/GIFOptimize.h"

namespace {
constexpr TOptimizeSteps kAllSteps = osTrimToOpaque | osHideUnchanged | osRemoveRedundant | osOptimizeColorMaps |
                                     osReduceColorCount;
constexpr TOptimizeSteps kAllButMerge = kAllSteps & ~osHideUnchanged;

bool LoadCopy(TGIFImage& copy, const TGIFImage& source, TMemoryStream& through) {
  copy.CompressionKind = source.CompressionKind;
  try {
    through.SetPosition(0);
    copy.LoadFromStream(through);
    return true;
  } catch (const GIFException&) {
    return false;
  }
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
  if (loaded.Frames().Count() > 1) {
    // Until TGIFImage::Assign copies an image directly, the copies go through the image's own
    // stream: saving and loading again keeps every pixel, table and extension. An image that
    // cannot be written as it stands has no copy, and its fully optimized encoding alone decides.
    TMemoryStream through;
    bool saved = true;
    try {
      loaded.SaveToStream(through);
    } catch (const GIFException&) {
      saved = false;
    }
    if (saved) {
      TGIFImage copy;
      if (LoadCopy(copy, loaded, through)) {
        copy.Optimize(kAllButMerge, paletteKind, ditherKind, paletteBits);
        copy.SaveToStream(unmerged);
        haveUnmerged = true;
      }
      // A third candidate merges against the composited screen, which also reaches pixels that
      // an earlier frame than the previous one left (measured: a fifth smaller on animations
      // with small frames in between); it wins only when strictly smaller.
      TGIFImage canvasCopy;
      if (LoadCopy(canvasCopy, loaded, through)) {
        OptimizeMergingWithCanvas(canvasCopy, kAllSteps, paletteKind);
        canvasCopy.SaveToStream(canvasMerged);
        haveCanvasMerged = true;
      }
    }
  }
  loaded.Optimize(kAllSteps, paletteKind, ditherKind, paletteBits);
  out.Clear();
  loaded.SaveToStream(out);
  TOptimizeSteps steps = kAllSteps;
  if (haveUnmerged && out.Size() > unmerged.Size()) {
    Take(out, unmerged);
    steps = kAllButMerge;
  }
  if (haveCanvasMerged && out.Size() > canvasMerged.Size()) {
    Take(out, canvasMerged);
    steps = kAllSteps;
  }
  return steps;
}
