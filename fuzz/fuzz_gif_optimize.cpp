// Loads arbitrary bytes as a GIF and runs the application's road on it (optimized with and
// without merging, the smaller stream kept). Aborts when the optimized image plays differently
// from the loaded one, or when its encoding does not load again and play the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gif/GIFImage.h"
#include "gif/OptimizeForSaving.h"
#include "tests/GIFCompositor.h"

namespace {

// Playing costs frames x screen area; larger inputs only check that nothing breaks.
bool SmallEnoughToPlay(TGIFImage& image) {
  const uint64_t area = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
  return area <= (1u << 16) && area * uint64_t(image.Frames().Count()) <= (1u << 22);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Large frames run the whole road several times over: keep single inputs fast.
  DefaultPixelBudget = uint64_t{1} << 20;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGIFImage image;
  try {
    TMemoryStream in;
    in.Bytes().assign(data, data + size);
    image.LoadFromStream(in);
  } catch (const Exception&) {
    return 0;
  }
  const bool play = SmallEnoughToPlay(image);
  compositor::Timeline before;
  if (play) before = compositor::PlayImage(image);
  TMemoryStream out;
  try {
    OptimizeForSaving(image, out);
  } catch (const Exception&) {
    return 0;  // an image that cannot be written (a pixel without a colour) is refused, which is sound
  }
  if (play && !(compositor::PlayImage(image) == before)) {
    std::fprintf(stderr, "optimizing changed playback\n");
    std::abort();
  }
  TGIFImage again;
  try {
    out.SetPosition(0);
    again.LoadFromStream(out);
  } catch (const Exception& e) {
    std::fprintf(stderr, "an optimized image does not load again: %s\n", e.what());
    std::abort();
  }
  if (play && !(compositor::PlayImage(again) == before)) {
    std::fprintf(stderr, "the chosen encoding plays differently\n");
    std::abort();
  }
  return 0;
}
