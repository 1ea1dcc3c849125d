// The road of one file from a loaded image to the bytes that are saved, shared by the
// application and gifprobe: a multi-frame image is optimized twice, with and without merging
// unchanged pixels, and the smaller stream wins (a tie goes to the fully optimized one).
#pragma once

#include "gif/GIFImage.h"
#include "runtime/Classes.h"

// Optimizes loaded in place with every step, writes the chosen encoding into out (emptied
// first) and answers the steps that encoding was made with (31, or 29 without merging).
TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out, TPaletteKind paletteKind,
                                 TDitherKind ditherKind, int paletteBits);
// The same with the image's own palette kind, dither kind and palette bits.
TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out);
