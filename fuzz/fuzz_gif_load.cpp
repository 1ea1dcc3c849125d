// Loads arbitrary bytes as a GIF; when that works and the image can be written, writes it, loads
// the result and aborts unless it holds the same frames, tables and extensions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace {

// The image as a flat sequence: extensions (as written) and images (bounds, table, pixels).
// Frames without pixels carry only extensions, which a reload attaches to the next frame, so the
// sequence, not the frame list, is what a save and load must keep. An extension that writes no
// bytes (a comment without text, a raw block without data) is not in the file, so not in the
// sequence either.
std::vector<std::string> Tokens(TGIFImage& image) {
  std::vector<std::string> out;
  const TScreenDescriptor& d = image.ScreenHeader().Descriptor;
  std::string head = "screen " + std::to_string(d.ScreenWidth) + " " + std::to_string(d.ScreenHeight) + " " +
                     std::to_string(d.BackgroundIndex) + " " + std::to_string(d.AspectRatio) + " ";
  const TGIFColorMap& global = image.ScreenColorMap();
  head.append(reinterpret_cast<const char*>(global.Entries()), size_t(3) * global.EntryCount());
  out.push_back(head);
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage* frame = image.Frames().FrameAt(i);
    for (int e = 0; e < frame->ExtensionBlocks().Count(); ++e) {
      TMemoryStream s;
      frame->ExtensionBlocks().ExtensionAt(e)->SaveToStream(s);
      if (s.Size() == 0) continue;
      out.emplace_back(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    }
    if (frame->IsBlank()) continue;
    std::string t = "image " + std::to_string(frame->Left()) + " " + std::to_string(frame->Top()) + " " +
                    std::to_string(frame->Width()) + " " + std::to_string(frame->Height()) + " ";
    const TGIFColorMap& local = frame->LocalTable();
    t.append(reinterpret_cast<const char*>(local.Entries()), size_t(3) * local.EntryCount());
    // One frame expanded at a time: the budget counts what is expanded at once.
    const TPixelHold hold(*frame);
    t.append(reinterpret_cast<const char*>(frame->ConstPixels()), size_t(frame->Width()) * size_t(frame->Height()));
    out.push_back(t);
  }
  return out;
}

bool Load(TGIFImage& image, const uint8_t* data, size_t size) {
  TMemoryStream s;
  s.Bytes().assign(data, data + size);
  try {
    image.LoadFromStream(s);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool Save(TGIFImage& image, TMemoryStream& out) {
  try {
    image.SaveToStream(out);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep single inputs small and fast: frames beyond 1 Mpixel are refused as out of memory.
  DefaultPixelBudget = uint64_t{1} << 22;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGIFImage first;
  if (!Load(first, data, size)) return 0;
  TMemoryStream saved;
  if (!Save(first, saved)) return 0;  // e.g. a pixel outside its table: refused, which is sound
  TGIFImage second;
  if (!Load(second, saved.Memory(), static_cast<size_t>(saved.Size()))) {
    std::fprintf(stderr, "a saved image does not load again\n");
    std::abort();
  }
  if (Tokens(first) != Tokens(second)) {
    std::fprintf(stderr, "frames differ after saving and loading\n");
    std::abort();
  }
  // Frames that held neither pixels nor extensions write nothing, so the reload may have no frame
  // left to save; anything else must save to the very same bytes.
  if (second.Frames().Count() == 0) return 0;
  TMemoryStream again;
  if (!Save(second, again) || again.Bytes() != saved.Bytes()) {
    std::fprintf(stderr, "a second save differs from the first\n");
    std::abort();
  }
  return 0;
}
