// Test compositor: plays a GIF's frames onto an RGBA canvas the way browsers do, so tests can
// show that an optimized image displays the same frames, delays and loop count as its source.
// The canvas starts transparent; disposal 2 clears the frame's rectangle to transparent and
// disposal 3 restores the canvas as it was before the frame. Consecutive equal states merge,
// their delays summed; a single-frame image shows one state with delay 0 and loops "single".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "runtime/Classes.h"

#ifdef OMBRIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace compositor {

// One displayed frame, independent of who decoded it.
struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;   // width * height colour indexes
  std::vector<uint8_t> palette;  // RGB triples; an index beyond it shows black
  int transparent = -1;
  int disposal = 0;
  int delay = 0;
};

struct Movie {
  int width = 0, height = 0;
  std::vector<Frame> frames;
  int loop = -1;  // -1: no loop extension on an image frame
};

// A displayed canvas, held as a 64-bit hash of its RGBA bytes so long animations stay small.
struct State {
  uint64_t canvas = 0;
  long delay = 0;
  bool operator==(const State&) const = default;
};

inline uint64_t HashCanvas(const std::vector<uint8_t>& rgba) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ rgba.size();
  size_t i = 0;
  for (; i + 8 <= rgba.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, &rgba[i], 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < rgba.size(); ++i) h = (h ^ rgba[i]) * 0x100000001B3ull;
  return h;
}

// What a viewer shows: the distinct consecutive states and the loop count.
struct Timeline {
  std::vector<State> states;
  std::string loop;  // "single", "none" or the count
  bool operator==(const Timeline&) const = default;

  std::string Describe() const {
    std::ostringstream out;
    for (const State& s : states) out << "state " << std::hex << s.canvas << std::dec << " delay " << s.delay << "\n";
    out << "loop " << loop << "\n";
    return out.str();
  }
};

inline Timeline Play(const Movie& m) {
  const size_t n = size_t(m.width) * size_t(m.height) * 4;
  std::vector<uint8_t> canvas(n, 0), saved;
  Timeline t;
  for (const Frame& f : m.frames) {
    if (f.disposal == 3) saved = canvas;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const int cx = f.left + x, cy = f.top + y;
        if (cx >= m.width || cy >= m.height) continue;
        const int v = f.pixels[size_t(y) * f.width + x];
        if (v == f.transparent) continue;
        uint8_t* p = &canvas[(size_t(cy) * m.width + cx) * 4];
        if (size_t(v) * 3 + 2 < f.palette.size()) {
          p[0] = f.palette[v * 3]; p[1] = f.palette[v * 3 + 1]; p[2] = f.palette[v * 3 + 2];
        } else {
          p[0] = p[1] = p[2] = 0;
        }
        p[3] = 255;
      }
    const uint64_t h = HashCanvas(canvas);
    if (!t.states.empty() && t.states.back().canvas == h) t.states.back().delay += f.delay;
    else t.states.push_back({h, f.delay});
    if (f.disposal == 2) {
      for (int y = f.top; y < f.top + f.height && y < m.height; ++y)
        for (int x = f.left; x < f.left + f.width && x < m.width; ++x)
          std::memset(&canvas[(size_t(y) * m.width + x) * 4], 0, 4);
    } else if (f.disposal == 3) {
      canvas = saved;
    }
  }
  if (m.frames.size() <= 1) {
    if (!t.states.empty()) t.states.back().delay = 0;
    t.loop = "single";
  } else {
    t.loop = m.loop < 0 ? "none" : std::to_string(m.loop);
  }
  return t;
}

// Our own model's view of an image, as a browser reads its file: a blank frame writes only its
// extensions, which apply to the next frame with pixels; that frame's own control extension,
// later in the file, wins over a blank frame's (else the first blank frame's counts); extensions
// after the last such frame apply to nothing.
inline Movie FromImage(TGIFImage& image) {
  Movie m;
  m.width = image.GetWidth();
  m.height = image.GetHeight();
  const TGIFGraphicControlExtension* pendingControl = nullptr;
  int pendingLoop = -1;
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage& s = *image.Frames().FrameAt(i);
    const TGIFGraphicControlExtension* control = s.IsBlank() ? pendingControl : nullptr;
    int loop = pendingLoop;
    for (int e = 0; e < s.ExtensionBlocks().Count(); ++e) {
      TGIFExtension* x = s.ExtensionBlocks().ExtensionAt(e);
      if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(x); g && !control) control = g;
      if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(x); l && loop < 0) loop = l->LoopCount;
    }
    if (s.IsBlank()) {
      pendingControl = control;
      pendingLoop = loop;
      continue;
    }
    if (!control) control = pendingControl;
    pendingControl = nullptr;
    pendingLoop = -1;
    if (m.loop < 0) m.loop = loop;
    Frame f;
    f.left = s.DescriptorValue(1); f.top = s.DescriptorValue(2);
    f.width = s.DescriptorValue(3); f.height = s.DescriptorValue(4);
    {
      // One frame expanded at a time: the budget counts what is expanded at once.
      const TPixelHold hold(s);
      const uint8_t* pixels = s.ConstPixels();
      f.pixels.assign(pixels, pixels + size_t(f.width) * f.height);
    }
    TGIFColorMap* map = s.EffectiveColorMap();
    for (int c = 0; c < map->EntryCount(); ++c) {
      const TGIFColor& e = map->Entry(c);
      f.palette.insert(f.palette.end(), {e.Red, e.Green, e.Blue});
    }
    if (control) {
      if (control->GetTransparentFlag()) f.transparent = control->GetTransparentIndex();
      f.disposal = control->GetDisposalMethod();
      f.delay = control->GetDelayTime();
    }
    m.frames.push_back(std::move(f));
  }
  return m;
}

inline Timeline PlayImage(TGIFImage& image) { return Play(FromImage(image)); }

// Loads GIF bytes into our model and plays them.
inline Timeline PlayBytes(const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  TGIFImage image;
  image.LoadFromStream(s);
  return PlayImage(image);
}

#ifdef OMBRIN_HAVE_GIFLIB
// The bytes read whole by giflib (close with DGifCloseFile), or null when giflib refuses them.
inline GifFileType* SlurpWithGiflib(const std::string& bytes) {
  struct Src { const std::string* b; size_t pos; } src{&bytes, 0};
  auto reader = [](GifFileType* g, GifByteType* buf, int len) -> int {
    Src* s = static_cast<Src*>(g->UserData);
    const size_t k = std::min(size_t(len), s->b->size() - s->pos);
    std::memcpy(buf, s->b->data() + s->pos, k);
    s->pos += k;
    return int(k);
  };
  int err = 0;
  GifFileType* g = DGifOpen(&src, reader, &err);
  if (!g) return nullptr;
  if (DGifSlurp(g) != GIF_OK) { DGifCloseFile(g, &err); return nullptr; }
  g->UserData = nullptr;  // src lives no longer than this call
  return g;
}

// giflib's view of the same bytes: an independent reader of what we wrote.
inline bool PlayWithGiflib(const std::string& bytes, Timeline& out) {
  int err = 0;
  GifFileType* g = SlurpWithGiflib(bytes);
  if (!g) return false;
  Movie m;
  m.width = g->SWidth; m.height = g->SHeight;
  for (int i = 0; i < g->ImageCount; ++i) {
    SavedImage* s = &g->SavedImages[i];
    GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(g, i, &gcb);
    for (int e = 0; e + 1 < s->ExtensionBlockCount; ++e) {
      ExtensionBlock* b = &s->ExtensionBlocks[e];
      if (b->Function == APPLICATION_EXT_FUNC_CODE && b->ByteCount == 11 &&
          (!std::memcmp(b->Bytes, "NETSCAPE2.0", 11) || !std::memcmp(b->Bytes, "ANIMEXTS1.0", 11))) {
        ExtensionBlock* c = &s->ExtensionBlocks[e + 1];
        if (c->ByteCount >= 3 && (c->Bytes[0] & 7) == 1 && m.loop < 0) m.loop = c->Bytes[1] | c->Bytes[2] << 8;
      }
    }
    Frame f;
    f.left = s->ImageDesc.Left; f.top = s->ImageDesc.Top;
    f.width = s->ImageDesc.Width; f.height = s->ImageDesc.Height;
    f.pixels.assign(s->RasterBits, s->RasterBits + size_t(f.width) * f.height);
    if (ColorMapObject* cm = s->ImageDesc.ColorMap ? s->ImageDesc.ColorMap : g->SColorMap)
      for (int c = 0; c < cm->ColorCount; ++c)
        f.palette.insert(f.palette.end(), {cm->Colors[c].Red, cm->Colors[c].Green, cm->Colors[c].Blue});
    f.transparent = gcb.TransparentColor;
    f.disposal = gcb.DisposalMode;
    f.delay = gcb.DelayTime;
    m.frames.push_back(std::move(f));
  }
  DGifCloseFile(g, &err);
  out = Play(m);
  return true;
}
#endif

}  // namespace compositor
