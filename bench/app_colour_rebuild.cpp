// The colour-reduction window's rebuild of a 100-frame 400 x 300 animation with the optimized
// palette and Floyd-Steinberg, against `convert in.gif -colors 256 out.gif` (ImageMagick) on the
// same file, timed in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "appcore/ReducedGIF.h"
#include "RatioReporter.h"
#include "RunPeer.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"

namespace {

const std::string kSource = "/tmp/ombrin-bench-rebuild-100x400x300.gif";
const std::string kPeerOut = "/tmp/ombrin-bench-rebuild-convert.gif";
constexpr int kFrames = 100, kWidth = 400, kHeight = 300;
const TConversionSettings kSettings{pkOptimized, dkFloydSteinberg, 8};

// Every frame full size on a 256-colour table of its own: a drifting two-axis ramp with a
// little noise, so each frame needs its own palette and no two frames are alike.
void MakeSource() {
  if (access(kSource.c_str(), F_OK) == 0) return;
  TGIFImage image;
  image.ScreenHeader().Descriptor.ScreenWidth = kWidth;
  image.ScreenHeader().Descriptor.ScreenHeight = kHeight;
  uint32_t seed = 7;
  for (int k = 0; k < kFrames; ++k) {
    auto* f = new TGIFSubImage(&image);
    image.Frames().Add(f);
    f->Reposition(0, 0, kWidth, kHeight);
    for (int i = 0; i < 256; ++i)
      f->LocalTable().AppendColor(TColor(i) | (TColor((i * 3 + k * 5) & 0xFF) << 8) | (TColor((255 - i + k) & 0xFF) << 16));
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = f->RowAt(y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = static_cast<uint8_t>((x * 256 / kWidth + y * 128 / kHeight + k * 2 + (seed >> 29)) & 0xFF);
      }
    }
    auto* gce = new TGIFGraphicControlExtension(f);
    f->ExtensionBlocks().Add(gce);
    gce->SetDelayTime(4);
    if (k == 0) {
      auto* loop = new TGIFAppExtNSLoop(f);
      f->ExtensionBlocks().Add(loop);
    }
  }
  TMemoryStream out;
  image.SaveToStream(out);
  std::ofstream(kSource, std::ios::binary).write(reinterpret_cast<const char*>(out.Memory()), out.Size());
}

std::unique_ptr<TGIFImage> LoadSource() {
  TMemoryStream data;
  std::ifstream in(kSource, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  data.SetPosition(0);
  auto image = std::make_unique<TGIFImage>();
  image->LoadFromStream(data);
  return image;
}

// What a change of a list costs in the window: the source is loaded, its rendered frames are
// cached by the frames, each is reduced and the new image built.
void BM_Rebuild(benchmark::State& state) {
  auto source = LoadSource();
  int frames = 0;
  for (auto _ : state) {
    auto reduced = BuildReducedGIF(*source, kSettings);
    frames = reduced->Frames().Count();
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = frames;
}

// The same with the window's encoding on the saving road (optimized twice, the smaller kept).
void BM_RebuildAndEncode(benchmark::State& state) {
  auto source = LoadSource();
  int64_t bytes = 0;
  for (auto _ : state) {
    auto reduced = BuildReducedGIF(*source, kSettings);
    TMemoryStream out;
    bytes = EncodeReducedGIF(*reduced, out);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// File to file, as the peer runs: read, load, rebuild, encode, write.
void BM_FileToFile(benchmark::State& state) {
  for (auto _ : state) {
    auto source = LoadSource();
    auto reduced = BuildReducedGIF(*source, kSettings);
    TMemoryStream out;
    EncodeReducedGIF(*reduced, out);
    std::ofstream("/tmp/ombrin-bench-rebuild-ours.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.Memory()), out.Size());
  }
}

void BM_ConvertColors256(benchmark::State& state) {
  const char* argv[] = {"convert", kSource.c_str(), "-colors", "256", kPeerOut.c_str(), nullptr};
  for (auto _ : state) {
    const int status = benchpeer::RunPeer(argv, false, false);
    if (status == -1) {
      state.SkipWithError("convert could not be started");
      break;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}

BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuildAndEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FileToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertColors256)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  MakeSource();
  return benchratio::RunAndPrintRatios(argc, argv, "BM_ConvertColors256", "convert -colors 256",
                                       {"BM_Rebuild", "BM_RebuildAndEncode", "BM_FileToFile"}, 3);
}
