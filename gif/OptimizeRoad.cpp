#include "gif/OptimizeRoad.h"

namespace {
constexpr TOptimizeSteps kAllSteps = osTrimToOpaque | osHideUnchanged | osRemoveRedundant | osOptimizeColorMaps |
                                     osReduceColorCount;
constexpr TOptimizeSteps kAllButMerge = kAllSteps & ~osHideUnchanged;
}  // namespace

TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, TPaletteKind paletteKind,
                                 TDitherKind ditherKind, int paletteBits) {
  TMemoryStream unmerged;
  bool haveUnmerged = false;
  if (loaded.Frames().Count() > 1) {
    // Until TGIFImage::Assign copies an image directly, the copy goes through the image's own
    // stream: saving and loading again keeps every pixel, table and extension. An image that
    // cannot be written as it stands has no copy, and its fully optimized encoding alone decides.
    TGIFImage copy;
    copy.CompressionKind = loaded.CompressionKind;
    bool copied = false;
    try {
      TMemoryStream through;
      loaded.SaveToStream(through);
      through.SetPosition(0);
      copy.LoadFromStream(through);
      copied = true;
    } catch (const GIFException&) {
    }
    if (copied) {
      copy.Optimize(kAllButMerge, paletteKind, ditherKind, paletteBits);
      copy.SaveToStream(unmerged);
      haveUnmerged = true;
    }
  }
  loaded.Optimize(kAllSteps, paletteKind, ditherKind, paletteBits);
  out.Clear();
  loaded.SaveToStream(out);
  if (haveUnmerged && out.Size() > unmerged.Size()) {
    out.Clear();
    out.WriteBuffer(unmerged.Memory(), unmerged.Size());
    return kAllButMerge;
  }
  return kAllSteps;
}
