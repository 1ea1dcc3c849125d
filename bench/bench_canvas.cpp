// The software canvas: the copies frame drawing makes (an 8-bit frame stretched onto a
// 24-bit target, masked copies, the XOR pass of metafile masks), each beside a plain
// memcpy of the destination's bytes as the floor no copy can beat.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/Canvas.h"

namespace {
constexpr int W = 640, H = 480;

std::unique_ptr<TBitmap> Frame8() {
  auto b = std::make_unique<TBitmap>();
  std::vector<TPaletteEntry> table(256);
  for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  b->NewImage(pf8bit, W, H, table.data(), 256);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->ScanLine(y)[x] = static_cast<uint8_t>(x ^ y);
  return b;
}

std::unique_ptr<TBitmap> Target(TPixelFormat f, int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->NewImage(f, w, h);
  b->Canvas()->Brush.Color = 0x336699;
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

void BM_Memcpy24(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(W) * H * 3, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Memcpy24);

// One 24-bit bitmap blitted whole onto another: a plain copy, and the XOR the metafile mask
// import draws with.
void BM_BitBlt24(benchmark::State& state, uint32_t rop) {
  auto src = Target(pf24bit, W, H), dst = Target(pf24bit, W, H);
  for (auto _ : state) BitBlt(dst->Canvas(), 0, 0, W, H, src->Canvas(), 0, 0, rop);
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK_CAPTURE(BM_BitBlt24, SrcCopy, SRCCOPY);
BENCHMARK_CAPTURE(BM_BitBlt24, SrcInvert, SRCINVERT);

void BM_Draw8To24(benchmark::State& state) {
  auto src = Frame8();
  auto dst = Target(pf24bit, W, H);
  for (auto _ : state) dst->Canvas()->Draw(0, 0, src.get());
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Draw8To24);

void BM_StretchDraw8To24Double(benchmark::State& state) {
  auto src = Frame8();
  auto dst = Target(pf24bit, 2 * W, 2 * H);
  for (auto _ : state) dst->Canvas()->StretchDraw(Rect(0, 0, 2 * W, 2 * H), src.get());
  state.SetItemsProcessed(state.iterations() * 4 * W * H);
}
BENCHMARK(BM_StretchDraw8To24Double);

void BM_MaskedStretchCopy(benchmark::State& state) {
  auto src = Frame8();
  std::vector<uint8_t> rows(size_t((W + 15) / 16 * 2) * H, 0x55);
  HBITMAP mask = CreateBitmap(W, H, 1, 1, rows.data());
  auto dst = Target(pf32bit, W, H);
  for (auto _ : state) MaskedStretchCopy(dst->Canvas(), Rect(0, 0, W, H), src.get(), Rect(0, 0, W, H), mask);
  state.SetItemsProcessed(state.iterations() * W * H);
  DeleteObject(mask);
}
BENCHMARK(BM_MaskedStretchCopy);

void BM_Draw24To8(benchmark::State& state) {
  // Nearest-colour mapping onto a palette target.
  auto src = Target(pf24bit, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = src->ScanLine(y) + 3 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
    }
  auto dst = Frame8();
  for (auto _ : state) dst->Canvas()->Draw(0, 0, src.get());
  state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Draw24To8);
}  // namespace

BENCHMARK_MAIN();
