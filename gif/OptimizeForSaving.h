// The road of one file from a loaded image to the bytes that are saved, shared by the
// application and gifprobe: a multi-frame image is optimized twice, with and without merging
// unchanged pixels, and the smaller stream wins (a tie goes to the fully optimized one).
#pragma once

#include "gif/GIFEncoder.h"
#include "gif/GIFImage.h"
#include "runtime/Classes.h"

// What the application writes its GIFs with: the shortest codes of each frame.
TEncoderOptions SavingEncoderOptions();

// Optimizes loaded in place with every step, writes the chosen encoding into out (emptied
// first) with the options given and answers the steps that encoding was made with (31, or 29
// without merging). The loaded image, its copies and the candidates count on options.Budget (or
// the loaded image's own budget); the bytes written do not depend on it: a budget too small for
// the frames and screens one step holds at a time raises EOutOfMemory.
TOptimizeSteps OptimizeForSaving(TGIFImage& loaded, TMemoryStream& out,
                                 const TEncoderOptions& options = SavingEncoderOptions());
