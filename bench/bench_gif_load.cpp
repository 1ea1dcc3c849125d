// Whole-file GIF loading through the model, beside giflib's DGifSlurp on the same files in the
// same run. "Load" pairs: for each well-formed file of the corpus, a TGIFImage loaded from a memory
// stream and every frame's pixels asked for in turn (as a caller that shows or works on the frames
// asks for them, holding one at a time), then giflib reading the same bytes from memory; the two run one after the other, file
// by file. After the runs it prints, in CPU time, giflib / ours for the whole corpus (each file
// once) and names every file on which ours is slower. Files that either side fails to load are
// left out of both, and named.
// "LoadSave" pairs the same over the whole corpus with each image written back (EGifSpew for giflib).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "tests/CorpusUtil.h"

#ifdef OMBRIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

struct CorpusFile {
  std::string name;  // path below the corpus's gif folder
  std::vector<uint8_t> bytes;
};

// Every file of the manifest outside malformed/ (those are the broken-input checks', where
// giflib stops early and does less work).
std::vector<CorpusFile> ReadCorpus() {
  std::vector<CorpusFile> out;
  const std::string root = corpus::Root() + "/gif";
  std::ifstream manifest(root + "/manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::stringstream ss(line);
    std::string split, path;
    std::getline(ss, split, '\t');
    std::getline(ss, path, '\t');
    if (path.empty() || path.rfind("malformed/", 0) == 0) continue;
    try {
      out.push_back({path, ReadWholeFile(root + "/" + path)});
    } catch (...) {
    }
  }
  return out;
}

// Loads the file and asks every frame for its pixels in turn, holding each while it is read, as a
// walk over the frames does; false when loading fails.
bool OurLoad(TMemoryStream& stream) {
  stream.SetPosition(0);
  TGIFImage image;
  try {
    image.LoadFromStream(stream);
  } catch (const Exception&) {
    return false;
  }
  TGIFImageList& frames = image.Frames();
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage* frame = frames.FrameAt(i);
    const TPixelHold hold(*frame);
    const uint8_t* p = frame->ConstPixels();  // read only: nothing to pack again when the hold ends
    benchmark::DoNotOptimize(p);
    if (p != nullptr && frame->Width() > 0 && frame->Height() > 0) benchmark::DoNotOptimize(p[0]);
  }
  return true;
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

// DGifSlurp of the bytes, and when save, EGifSpew of the result; false when giflib fails.
bool GiflibLoad(const std::vector<uint8_t>& bytes, bool save) {
  Reader r{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, ReadMem, &err);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) benchmark::DoNotOptimize(gif->SavedImages);
  if (ok && save) {
    std::vector<uint8_t> out;
    GifFileType* w = EGifOpen(&out, WriteMem, &err);
    if (w != nullptr) {
      w->SWidth = gif->SWidth;
      w->SHeight = gif->SHeight;
      w->SColorResolution = gif->SColorResolution;
      w->SBackGroundColor = gif->SBackGroundColor;
      w->SColorMap = gif->SColorMap ? GifMakeMapObject(gif->SColorMap->ColorCount, gif->SColorMap->Colors) : nullptr;
      for (int i = 0; i < gif->ImageCount; ++i) GifMakeSavedImage(w, &gif->SavedImages[i]);
      ok = EGifSpew(w) == GIF_OK;  // closes w
      benchmark::DoNotOptimize(out.size());
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}
#endif

struct Pair {
  std::string ours, theirs;  // benchmark names
  std::string file;
};
std::vector<Pair> gPairs;
std::vector<std::string> gLeftOut;

void RegisterLoadPairs() {
#ifdef OMBRIN_HAVE_GIFLIB
  static std::vector<CorpusFile> files = ReadCorpus();
  static std::vector<TMemoryStream> streams(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    streams[i].WriteBuffer(files[i].bytes.data(), int64_t(files[i].bytes.size()));
    const bool ours = OurLoad(streams[i]), theirs = GiflibLoad(files[i].bytes, false);
    if (!ours || !theirs) {
      gLeftOut.push_back(files[i].name + (ours ? "" : " (ours fails)") + (theirs ? "" : " (giflib fails)"));
      continue;
    }
    const std::string base = "Load/" + files[i].name;
    gPairs.push_back({base + "/ours", base + "/giflib", files[i].name});
    // Only the file's own work is timed: the stream is made once, as the bytes are for giflib.
    benchmark::RegisterBenchmark(gPairs.back().ours.c_str(), [i](benchmark::State& state) {
      for (auto _ : state) OurLoad(streams[i]);
    })->MinTime(0.05);
    benchmark::RegisterBenchmark(gPairs.back().theirs.c_str(), [i](benchmark::State& state) {
      for (auto _ : state) GiflibLoad(files[i].bytes, false);
    })->MinTime(0.05);
  }
#endif
}

// The whole corpus loaded and written back, each side in one benchmark.
void LoadSave(benchmark::State& state, bool giflib) {
  static std::vector<CorpusFile> files = ReadCorpus();
  if (files.empty()) {
    state.SkipWithError("corpus not available");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      if (giflib) {
#ifdef OMBRIN_HAVE_GIFLIB
        GiflibLoad(f.bytes, true);
#endif
      } else {
        TMemoryStream s;
        s.Bytes() = f.bytes;
        TGIFImage image;
        try {
          image.LoadFromStream(s);
          TMemoryStream out;
          image.SaveToStream(out);
          benchmark::DoNotOptimize(out.Size());
        } catch (const Exception&) {
        }
      }
      bytes += static_cast<int64_t>(f.bytes.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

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

// Keeps each run's CPU time per iteration; prints the ratios after all runs.
class LoadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
    // Hundreds of per-file lines would bury the summary: those are kept for it, not printed.
    if (!runs.empty() && runs[0].run_name.function_name.rfind("Load/", 0) == 0) return;
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (cpu_.count("LoadSave/ours") && cpu_.count("LoadSave/giflib"))
      std::printf("LoadSave, whole corpus: giflib / ours CPU time %.2f\n", cpu_["LoadSave/giflib"] / cpu_["LoadSave/ours"]);
    double ours = 0, theirs = 0;
    std::vector<std::pair<double, std::string>> ratios;
    for (const Pair& p : gPairs) {
      if (!cpu_.count(p.ours) || !cpu_.count(p.theirs)) continue;
      ours += cpu_[p.ours];
      theirs += cpu_[p.theirs];
      ratios.push_back({cpu_[p.theirs] / cpu_[p.ours], p.file});
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("Load and expand every frame, %zu files (each once): ours %.1f ms, giflib %.1f ms, giflib / ours %.2f\n",
                ratios.size(), ours / 1e6, theirs / 1e6, theirs / ours);
    std::printf("  per file giflib / ours: worst %.2f (%s), median %.2f, best %.2f (%s)\n", ratios.front().first,
                ratios.front().second.c_str(), ratios[ratios.size() / 2].first, ratios.back().first,
                ratios.back().second.c_str());
    size_t slower = 0;
    for (const auto& [r, f] : ratios)
      if (r < 1) ++slower;
    std::printf("  files where ours is slower than giflib: %zu\n", slower);
    for (const auto& [r, f] : ratios) {
      if (r >= 1) break;
      std::printf("    %.2f %s\n", r, f.c_str());
    }
    std::printf("  the ten slowest against giflib:\n");
    for (size_t k = 0; k < ratios.size() && k < 10; ++k)
      std::printf("    %.2f %s\n", ratios[k].first, ratios[k].second.c_str());
    std::vector<std::pair<double, std::string>> heaviest;
    for (const Pair& p : gPairs)
      if (cpu_.count(p.ours) && cpu_.count(p.theirs)) heaviest.push_back({cpu_[p.ours], p.file});
    std::sort(heaviest.rbegin(), heaviest.rend());
    std::printf("  where ours spends most (ours ms, giflib / ours):\n");
    for (size_t k = 0; k < heaviest.size() && k < 10; ++k)
      std::printf("    %8.2f %6.2f %s\n", heaviest[k].first / 1e6,
                  cpu_["Load/" + heaviest[k].second + "/giflib"] / heaviest[k].first, heaviest[k].second.c_str());
    if (!gLeftOut.empty()) {
      std::printf("  left out of both sides (%zu):\n", gLeftOut.size());
      for (const auto& f : gLeftOut) std::printf("    %s\n", f.c_str());
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("OptimizeOnePixelFrames", OptimizeOnePixelFrames)
      ->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LoadSave/ours", LoadSave, false)->Unit(benchmark::kMillisecond);
#ifdef OMBRIN_HAVE_GIFLIB
  benchmark::RegisterBenchmark("LoadSave/giflib", LoadSave, true)->Unit(benchmark::kMillisecond);
#endif
  RegisterLoadPairs();
  benchmark::Initialize(&argc, argv);
  LoadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
