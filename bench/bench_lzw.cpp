// LZW decoding and encoding on real GIFs, beside giflib on the same frames in the same run.
// Sets: "photo" (photo-like files), "large" (large stills, mostly screen shots), "interlaced", "animated" (animations), "all" (every well-formed file).
// After the runs it prints ours / giflib throughput for each pair, and our encoded bytes / giflib's.
// "Small" pairs: encoding frames of 1 to 63 pixels, where the per-frame set-up is the cost;
// "SmallDecode" pairs: decoding them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gif/GIFEncoder.h"
#include "gif/LZWDecoder.h"
#include "tests/CodecTestUtil.h"

using namespace codec_test;

namespace {

struct BenchFrame {
  const uint8_t* file = nullptr;  // the whole file, for giflib
  size_t fileSize = 0;
  size_t fileIndex = 0;
  size_t frameIndex = 0;
  FrameSpan span;
  int bits = 8;                    // depth of the frame's table
  std::vector<uint8_t> pixels;     // giflib's decoded indexes, display order
};

struct BenchSet {
  std::vector<std::vector<uint8_t>> files;
  std::vector<size_t> frameCount;  // per file
  std::vector<BenchFrame> frames;
  size_t pixels = 0;
};

std::map<std::string, BenchSet> gSets;

bool InSet(const std::string& set, const std::string& category) {
  if (set == "all") return true;
  if (set == "photo") return category == "photo-256";
  if (set == "large") return category == "large";
  if (set == "interlaced") return category == "interlaced";
  if (set == "animated")
    return category == "animated" || category == "animated-dispose-bg" || category == "many-frames" ||
           category == "dispose-prev";
  return false;
}


BenchSet& LoadSet(const std::string& name) {
  auto it = gSets.find(name);
  if (it != gSets.end()) return it->second;
  BenchSet& set = gSets[name];
#ifdef OMBRIN_HAVE_GIFLIB
  const std::string root = CorpusRoot() + "/gif";
  std::ifstream manifest(root + "/manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 12 || cols[1].rfind("malformed/", 0) == 0 || !InSet(name, cols[11])) continue;
    std::ifstream in(root + "/" + cols[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) continue;
    std::vector<std::vector<uint8_t>> ref;
    if (!GiflibDecodeFrames(bytes.data(), bytes.size(), ref)) continue;
    const auto spans = WalkFrames(bytes.data(), bytes.size());
    if (spans.size() != ref.size() || spans.empty()) continue;
    // Only frames both decoders read alike and without complaint, so both do the same work.
    std::vector<BenchFrame> frames;
    bool ok = true;
    for (size_t k = 0; k < spans.size() && ok; ++k) {
      const FrameSpan& f = spans[k];
      if (size_t(f.width) * f.height == 0) {
        ok = false;
        break;
      }
      const Bytes data(reinterpret_cast<const char*>(bytes.data()) + f.dataStart, f.dataEnd - f.dataStart);
      const DecodeResult r = Decode(data, f.width, f.height, f.interlaced);
      if (r.threw || !r.problems.empty() || r.pixels != ref[k]) ok = false;
      BenchFrame bf;
      bf.span = f;
      bf.frameIndex = k;
      bf.bits = f.tableBits > 0 ? f.tableBits : 8;
      bf.pixels = ref[k];
      // A frame with indexes beyond its table cannot be written as it is (giflib masks them, ours
      // refuses them): leave such files out, so both encoders get the same pixels.
      for (uint8_t v : bf.pixels)
        if (v >= (1 << bf.bits)) ok = false;
      frames.push_back(std::move(bf));
    }
    if (!ok) continue;
    const size_t index = set.files.size();
    set.files.push_back(std::move(bytes));
    set.frameCount.push_back(frames.size());
    for (auto& f : frames) {
      f.fileIndex = index;
      set.pixels += f.pixels.size();
      set.frames.push_back(std::move(f));
    }
  }
  for (auto& f : set.frames) {
    f.file = set.files[f.fileIndex].data();
    f.fileSize = set.files[f.fileIndex].size();
  }
#endif
  return set;
}

void BM_Decode_Ours(benchmark::State& state, const std::string& name) {
  BenchSet& set = LoadSet(name);
  if (set.frames.empty()) {
    state.SkipWithError("corpus or giflib not available");
    return;
  }
  // Each file in a memory stream, as the application reads it.
  std::vector<TMemoryStream> streams(set.files.size());
  for (size_t i = 0; i < set.files.size(); ++i)
    streams[i].WriteBuffer(set.files[i].data(), int64_t(set.files[i].size()));
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    for (const BenchFrame& f : set.frames) {
      buffer.resize(f.pixels.size());
      TMemoryStream& s = streams[f.fileIndex];
      s.SetPosition(int64_t(f.span.dataStart));
      DecodeImageData(s, buffer.data(), f.span.width, f.span.height, f.span.interlaced, 0, nullptr);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.pixels));
}

#ifdef OMBRIN_HAVE_GIFLIB
void BM_Decode_Giflib(benchmark::State& state, const std::string& name) {
  BenchSet& set = LoadSet(name);
  if (set.frames.empty()) {
    state.SkipWithError("corpus or giflib not available");
    return;
  }
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    // giflib reads each file's frames in order, so its walk over the records is measured with it;
    // ours starts at each frame's image data. The difference favours giflib.
    size_t i = 0;
    while (i < set.frames.size()) {
      const BenchFrame& first = set.frames[i];
      MemReader r{first.file, first.fileSize, 0};
      int err = 0;
      GifFileType* gif = DGifOpen(&r, GiflibRead, &err);
      const size_t count = set.frameCount[first.fileIndex];
      size_t done = 0;
      GifRecordType type;
      while (gif && done < count && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
          if (DGifGetImageDesc(gif) != GIF_OK) break;
          const size_t n = size_t(gif->Image.Width) * gif->Image.Height;
          buffer.resize(n);
          if (DGifGetLine(gif, buffer.data(), int(n)) != GIF_OK) break;
          benchmark::DoNotOptimize(buffer.data());
          ++done;
        } else if (type == EXTENSION_RECORD_TYPE) {
          int code;
          GifByteType* ext;
          if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
          while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
          }
        }
      }
      if (gif) DGifCloseFile(gif, &err);
      i += count;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.pixels));
}
#endif

std::map<std::string, std::pair<size_t, size_t>> gEncodedBytes;  // set -> ours, giflib's

void BM_Encode_Ours(benchmark::State& state, const std::string& name) {
  BenchSet& set = LoadSet(name);
  if (set.frames.empty()) {
    state.SkipWithError("corpus or giflib not available");
    return;
  }
  TMemoryStream out;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const BenchFrame& f : set.frames) {
      out.SetPosition(0);
      EncodeImageData(out, f.pixels.data(), f.span.width, f.span.height, false, 256, f.bits, ckLZW, nullptr);
      bytes += size_t(out.Position());
    }
  }
  gEncodedBytes[name].first = bytes;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.pixels));
  state.counters["bytes"] = double(bytes);
}

#ifdef OMBRIN_HAVE_GIFLIB
void BM_Encode_Giflib(benchmark::State& state, const std::string& name) {
  BenchSet& set = LoadSet(name);
  if (set.frames.empty()) {
    state.SkipWithError("corpus or giflib not available");
    return;
  }
  Bytes out;
  size_t bytes = 0;
  ColorMapObject* maps[9] = {};
  for (int b = 1; b <= 8; ++b) maps[b] = GifMakeMapObject(1 << b, nullptr);
  for (auto _ : state) {
    bytes = 0;
    for (const BenchFrame& f : set.frames) {
      out.clear();
      int err = 0;
      GifFileType* gif = EGifOpen(&out, GiflibWrite, &err);
      EGifPutScreenDesc(gif, f.span.width, f.span.height, f.bits, 0, maps[f.bits]);
      EGifPutImageDesc(gif, 0, 0, f.span.width, f.span.height, false, nullptr);
      EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()), int(f.pixels.size()));
      EGifCloseFile(gif, &err);
      // Only the image data counts: header, table and descriptor come before it, the trailer after.
      const size_t overhead = 13 + (3u << f.bits) + 10 + 1;
      bytes += out.size() - overhead;
    }
  }
  for (int b = 1; b <= 8; ++b) GifFreeMapObject(maps[b]);
  gEncodedBytes[name].second = bytes;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.pixels));
  state.counters["bytes"] = double(bytes);
}
#endif

// Small frames, where the cost of setting an encoder up for a frame outweighs its pixels: each
// set is 2048 frames of random pixels of one size and depth. giflib writes them as the frames of
// one open file (EGifPutImageDesc and EGifPutLine: its per-frame work, with a 10-byte descriptor
// ours does not write); ours encodes each frame's image data with the plain codes.
struct SmallSet {
  int width = 0, height = 0, bits = 8;
  std::vector<std::vector<uint8_t>> frames;
  bool identical = false;  // our image data equals giflib's, byte for byte, for every frame
};

constexpr int kSmallShapes[][2] = {{1, 1}, {2, 2}, {4, 2}, {4, 4}, {8, 4}, {9, 7}};
std::map<std::string, SmallSet> gSmall;

std::string SmallName(int w, int h, int bits) {
  return std::to_string(w * h) + "px/" + std::to_string(bits) + "bit";
}

Bytes OurImageData(const std::vector<uint8_t>& pixels, int w, int h, int bits) {
  TMemoryStream out;
  EncodeImageData(out, pixels.data(), w, h, false, 1 << bits, bits, ckLZW, nullptr, TEncoderOptions{});
  return Bytes(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
}

#ifdef OMBRIN_HAVE_GIFLIB
// A GIF that giflib writes into file, its screen the frames' size with a table of their depth.
GifFileType* OpenGiflibFile(Bytes& file, const SmallSet& set) {
  int err = 0;
  GifFileType* gif = EGifOpen(&file, GiflibWrite, &err);
  ColorMapObject* map = GifMakeMapObject(1 << set.bits, nullptr);
  EGifPutScreenDesc(gif, set.width, set.height, set.bits, 0, map);
  GifFreeMapObject(map);
  return gif;
}

// The set's frames through giflib, each as one frame of the file; starts, when given, gets where
// each frame's image data begins (after its 10-byte descriptor).
GifFileType* PutGiflibFrames(GifFileType* gif, const SmallSet& set, const Bytes& file, std::vector<size_t>* starts) {
  for (const auto& px : set.frames) {
    if (starts) starts->push_back(file.size() + 10);
    EGifPutImageDesc(gif, 0, 0, set.width, set.height, false, nullptr);
    EGifPutLine(gif, const_cast<GifPixelType*>(px.data()), set.width * set.height);
  }
  return gif;
}

void GiflibClose(GifFileType* gif) {
  int err = 0;
  EGifCloseFile(gif, &err);
}
#endif

SmallSet& MakeSmallSet(int w, int h, int bits) {
  SmallSet& set = gSmall[SmallName(w, h, bits)];
  if (!set.frames.empty()) return set;
  set.width = w, set.height = h, set.bits = bits;
  uint32_t seed = uint32_t(w * 131 + h * 7 + bits);
  for (int k = 0; k < 2048; ++k) {
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    for (auto& v : px) {
      seed = seed * 1664525u + 1013904223u;
      // Few distinct values in a frame, as in the small frames an optimizer leaves: strings repeat.
      v = uint8_t((seed >> 24) % (k % 3 == 0 ? 3u : 1u << bits));
    }
    set.frames.push_back(std::move(px));
  }
#ifdef OMBRIN_HAVE_GIFLIB
  set.identical = true;
  Bytes file;
  std::vector<size_t> starts;
  GiflibClose(PutGiflibFrames(OpenGiflibFile(file, set), set, file, &starts));
  for (size_t k = 0; k < set.frames.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] - 10 : file.size() - 1;  // its descriptor, the trailer
    if (file.substr(starts[k], end - starts[k]) != OurImageData(set.frames[k], w, h, bits)) set.identical = false;
  }
#endif
  return set;
}

void BM_Small_Ours(benchmark::State& state, int w, int h, int bits) {
  SmallSet& set = MakeSmallSet(w, h, bits);
  TMemoryStream out;
  const TEncoderOptions plain;
  for (auto _ : state) {
    out.SetPosition(0);
    for (const auto& px : set.frames) EncodeImageData(out, px.data(), w, h, false, 1 << bits, bits, ckLZW, nullptr, plain);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.frames.size()));
}

#ifdef OMBRIN_HAVE_GIFLIB
void BM_Small_Giflib(benchmark::State& state, int w, int h, int bits) {
  SmallSet& set = MakeSmallSet(w, h, bits);
  Bytes file;
  file.reserve(size_t(1) << 20);
  GifFileType* gif = OpenGiflibFile(file, set);
  for (auto _ : state) {
    file.clear();
    PutGiflibFrames(gif, set, file, nullptr);
    benchmark::DoNotOptimize(file.data());
  }
  GiflibClose(gif);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.frames.size()));
}
#endif

// Decoding the same small frames: ours from each frame's image data, giflib reading them as the
// frames of one file (DGifGetImageDesc and DGifGetLine: its per-frame work).
void BM_SmallDecode_Ours(benchmark::State& state, int w, int h, int bits) {
  SmallSet& set = MakeSmallSet(w, h, bits);
  std::vector<TMemoryStream> data(set.frames.size());
  for (size_t k = 0; k < set.frames.size(); ++k) {
    const Bytes d = OurImageData(set.frames[k], w, h, bits);
    data[k].WriteBuffer(d.data(), int64_t(d.size()));
  }
  std::vector<uint8_t> pixels(size_t(w) * size_t(h));
  for (auto _ : state) {
    for (TMemoryStream& s : data) {
      s.SetPosition(0);
      DecodeImageData(s, pixels.data(), w, h, false, 0, nullptr);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.frames.size()));
}

#ifdef OMBRIN_HAVE_GIFLIB
void BM_SmallDecode_Giflib(benchmark::State& state, int w, int h, int bits) {
  SmallSet& set = MakeSmallSet(w, h, bits);
  Bytes file;
  GiflibClose(PutGiflibFrames(OpenGiflibFile(file, set), set, file, nullptr));
  int err = 0;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h));
  for (auto _ : state) {
    MemReader r{reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0};
    GifFileType* gif = DGifOpen(&r, GiflibRead, &err);
    GifRecordType type;
    while (gif && DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK || DGifGetLine(gif, pixels.data(), w * h) != GIF_OK) break;
      benchmark::DoNotOptimize(pixels.data());
    }
    if (gif) DGifCloseFile(gif, &err);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.frames.size()));
}
#endif

// Collects the items-per-second of each run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  const char* sets[] = {"photo", "large", "animated", "interlaced", "all"};
  for (const char* s : sets) {
    const std::string name = s;
    benchmark::RegisterBenchmark(("Decode_Ours/" + name).c_str(), BM_Decode_Ours, name)->Unit(benchmark::kMillisecond);
#ifdef OMBRIN_HAVE_GIFLIB
    benchmark::RegisterBenchmark(("Decode_Giflib/" + name).c_str(), BM_Decode_Giflib, name)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark(("Encode_Ours/" + name).c_str(), BM_Encode_Ours, name)->Unit(benchmark::kMillisecond);
#ifdef OMBRIN_HAVE_GIFLIB
    benchmark::RegisterBenchmark(("Encode_Giflib/" + name).c_str(), BM_Encode_Giflib, name)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  for (const auto& shape : kSmallShapes) {
    for (int bits : {2, 8}) {
      const std::string name = SmallName(shape[0], shape[1], bits);
      benchmark::RegisterBenchmark(("Small_Ours/" + name).c_str(), BM_Small_Ours, shape[0], shape[1], bits);
#ifdef OMBRIN_HAVE_GIFLIB
      benchmark::RegisterBenchmark(("Small_Giflib/" + name).c_str(), BM_Small_Giflib, shape[0], shape[1], bits);
#endif
      benchmark::RegisterBenchmark(("SmallDecode_Ours/" + name).c_str(), BM_SmallDecode_Ours, shape[0], shape[1], bits);
#ifdef OMBRIN_HAVE_GIFLIB
      benchmark::RegisterBenchmark(("SmallDecode_Giflib/" + name).c_str(), BM_SmallDecode_Giflib, shape[0], shape[1],
                                   bits);
#endif
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (ours / giflib):\n");
  for (const char* s : sets) {
    const std::string name = s;
    for (const char* op : {"Decode", "Encode"}) {
      const auto ours = reporter.rates.find(std::string(op) + "_Ours/" + name);
      const auto theirs = reporter.rates.find(std::string(op) + "_Giflib/" + name);
      if (ours == reporter.rates.end() || theirs == reporter.rates.end() || theirs->second <= 0) continue;
      std::printf("  %-6s %-9s throughput %.2fx", op, name.c_str(), ours->second / theirs->second);
      const auto sizes = gEncodedBytes.find(name);
      if (std::string(op) == "Encode" && sizes != gEncodedBytes.end() && sizes->second.second > 0)
        std::printf("   bytes %.4f (%zu / %zu)", double(sizes->second.first) / double(sizes->second.second),
                    sizes->second.first, sizes->second.second);
      std::printf("\n");
    }
  }
  for (const auto& shape : kSmallShapes) {
    for (int bits : {2, 8}) {
      const std::string name = SmallName(shape[0], shape[1], bits);
      const auto ours = reporter.rates.find("Small_Ours/" + name);
      const auto theirs = reporter.rates.find("Small_Giflib/" + name);
      if (ours != reporter.rates.end() && theirs != reporter.rates.end() && theirs->second > 0)
        std::printf("  Encode small %-10s frames per second %.2fx   bytes %s\n", name.c_str(),
                    ours->second / theirs->second, gSmall[name].identical ? "identical" : "DIFFERENT");
      const auto oursD = reporter.rates.find("SmallDecode_Ours/" + name);
      const auto theirsD = reporter.rates.find("SmallDecode_Giflib/" + name);
      if (oursD != reporter.rates.end() && theirsD != reporter.rates.end() && theirsD->second > 0)
        std::printf("  Decode small %-10s frames per second %.2fx\n", name.c_str(), oursD->second / theirsD->second);
    }
  }
  if (gSets.count("all")) {
    const BenchSet& a = gSets["all"];
    std::printf("  frames: all %zu (%zu pixels)\n", a.frames.size(), a.pixels);
  }
  benchmark::Shutdown();
  return 0;
}
