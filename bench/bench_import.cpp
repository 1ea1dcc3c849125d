// A large metafile becoming a GIF frame: a 4000 x 3000 pixel EMF of filled shapes, made a GIF
// with TGIFImage::Assign (drawn for its colours, then on white and on black for its mask, and
// reduced with the conversion defaults). No outside program converts metafiles, so there is no
// peer: the figure is the time for its 12 megapixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "graphics/Metafile.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Emf {
  std::vector<uint8_t> v;
  Emf& u32(uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return *this;
  }
  Emf& u16(uint32_t x) { return v.push_back(x & 0xFF), v.push_back((x >> 8) & 0xFF), *this; }
  Emf& rec(uint32_t type, std::initializer_list<uint32_t> words) {
    u32(type).u32(8 + 4 * static_cast<uint32_t>(words.size()));
    for (uint32_t w : words) u32(w);
    return *this;
  }
};

// At 96 pixels per inch; the background is left undrawn between the shapes, so the frame gets
// transparency.
std::vector<uint8_t> MakeMetafile() {
  Emf b;
  const uint32_t frameW = kWidth * 2540 / 96, frameH = kHeight * 2540 / 96;
  b.u32(1).u32(88).u32(0).u32(0).u32(kWidth - 1).u32(kHeight - 1).u32(0).u32(0).u32(frameW).u32(frameH);
  b.u32(0x464D4520).u32(0x10000).u32(0).u32(0).u16(8).u16(0).u32(0).u32(0).u32(0);
  b.u32(960).u32(960).u32(254).u32(254);
  b.rec(37, {0x80000008});  // NULL_PEN
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t colour = seed >> 8;
    seed = seed * 1664525u + 1013904223u;
    const uint32_t x = (seed >> 8) % (kWidth - 400), y = (seed >> 4) % (kHeight - 300);
    b.rec(39, {1, 0, colour & 0xFFFFFF, 0}).rec(37, {1});
    b.rec(i % 2 ? 42 : 43, {x, y, x + 100 + i % 300, y + 80 + i % 220});  // ELLIPSE or RECTANGLE
    b.rec(40, {1});                                                      // DELETEOBJECT
  }
  b.rec(14, {0, 16, 20});  // EOF
  return b.v;
}

void BM_LargeMetafileToGIF(benchmark::State& state) {
  const std::vector<uint8_t> bytes = MakeMetafile();
  TMetafile metafile;
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  metafile.LoadFromStream(stream);
  for (auto _ : state) {
    TGIFImage image;
    image.Assign(&metafile);
    benchmark::DoNotOptimize(image.Frames().Count());
  }
  state.counters["megapixels"] = double(kWidth) * kHeight / 1e6;
}
BENCHMARK(BM_LargeMetafileToGIF)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
