// Whole-file GIF loading and saving through the model (TGIFImage from a memory stream), beside
// giflib's DGifSlurp / EGifSpew on the same files in the same run. Prints ours / giflib time ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/CorpusUtil.h"
#include "gif/GIFImage.h"

#ifdef OMBRIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

std::vector<std::vector<uint8_t>>& Files() {
  static std::vector<std::vector<uint8_t>> files = [] {
    std::vector<std::vector<uint8_t>> out;
    const std::filesystem::path root = std::filesystem::path(corpus::Root()) / "gif";
    if (!std::filesystem::is_directory(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      const std::string p = e.path().string();
      if (e.path().extension() != ".gif" || p.find("/malformed/") != std::string::npos ||
          p.find("/expected/") != std::string::npos || e.file_size() > (1u << 20))
        continue;  // files above 1 MiB would dominate the run
      out.push_back(ReadWholeFile(p));
    }
    return out;
  }();
  return files;
}


void OurLoad(benchmark::State& state) {
  auto& files = Files();
  if (files.empty()) {
    state.SkipWithError("corpus not available");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      TMemoryStream s;
      s.Bytes() = f;
      TGIFImage image;
      try {
        image.LoadFromStream(s);
      } catch (const Exception&) {
      }
      benchmark::DoNotOptimize(image.Frames().Count());
      bytes += static_cast<int64_t>(f.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

void OurLoadSave(benchmark::State& state) {
  auto& files = Files();
  if (files.empty()) {
    state.SkipWithError("corpus not available");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      TMemoryStream s;
      s.Bytes() = f;
      TGIFImage image;
      try {
        image.LoadFromStream(s);
        TMemoryStream out;
        image.SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
      } catch (const Exception&) {
      }
      bytes += static_cast<int64_t>(f.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

#ifdef OMBRIN_HAVE_GIFLIB
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
};

int ReadMem(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->pos);
  std::memcpy(buf, r->bytes->data() + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

int WriteMem(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buf, buf + n);
  return n;
}

void GiflibLoad(benchmark::State& state, bool save) {
  auto& files = Files();
  if (files.empty()) {
    state.SkipWithError("corpus not available");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      Reader r{&f};
      int err = 0;
      GifFileType* gif = DGifOpen(&r, ReadMem, &err);
      if (gif != nullptr) {
        if (DGifSlurp(gif) == GIF_OK && save) {
          std::vector<uint8_t> out;
          GifFileType* w = EGifOpen(&out, WriteMem, &err);
          if (w != nullptr) {
            w->SWidth = gif->SWidth;
            w->SHeight = gif->SHeight;
            w->SColorResolution = gif->SColorResolution;
            w->SBackGroundColor = gif->SBackGroundColor;
            w->SColorMap = gif->SColorMap ? GifMakeMapObject(gif->SColorMap->ColorCount, gif->SColorMap->Colors) : nullptr;
            for (int i = 0; i < gif->ImageCount; ++i) GifMakeSavedImage(w, &gif->SavedImages[i]);
            EGifSpew(w);  // closes w
            benchmark::DoNotOptimize(out.size());
          }
        }
        DGifCloseFile(gif, &err);
      }
      bytes += static_cast<int64_t>(f.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
#endif

// Optimizing an animation of many one-pixel frames, each repeating the last: the time per
// frame stays flat as the count grows when nothing in the optimization is quadratic.
void OptimizeOnePixelFrames(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TGIFImage image;
    image.ScreenHeader().Descriptor.ScreenWidth = 4;
    image.ScreenHeader().Descriptor.ScreenHeight = 4;
    for (TColor c : {TColor(0), TColor(0xFF), TColor(0xFF00), TColor(0xFF0000)}) image.ScreenColorMap().AppendColor(c);
    for (int i = 0; i < count; ++i) {
      auto* f = new TGIFSubImage(&image);
      image.Frames().Add(f);
      f->SetBounds(0, 0, 1, 1);
      f->AllocPixels();
      f->Pixels()[0] = 1;
    }
    state.ResumeTiming();
    image.Optimize(31, pkWeb216, dkNearest, 8);
    benchmark::DoNotOptimize(image.Frames().Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(OptimizeOnePixelFrames)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(OurLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(OurLoadSave)->Unit(benchmark::kMillisecond);
#ifdef OMBRIN_HAVE_GIFLIB
BENCHMARK_CAPTURE(GiflibLoad, load, false)->Name("GiflibLoad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GiflibLoad, loadsave, true)->Name("GiflibLoadSave")->Unit(benchmark::kMillisecond);
#endif

namespace {
// Collects each run's real time per iteration and prints the ratios after all runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* ours, const char* theirs) {
      if (times_.count(ours) && times_.count(theirs) && times_[theirs] > 0)
        std::printf("%s / %s time: %.2f\n", ours, theirs, times_[ours] / times_[theirs]);
    };
    ratio("OurLoad", "GiflibLoad");
    ratio("OurLoadSave", "GiflibLoadSave");
  }

 private:
  std::map<std::string, double> times_;
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
