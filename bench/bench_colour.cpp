// Colour reduction of a large true-colour picture: every dither kind to the web palette and to
// an optimized 256-colour palette, beside ImageMagick's quantizer (the whole `convert -colors
// 256` process on the same picture written as a PPM file), with the PSNR of every result
// against the source and throughput ratios against ImageMagick at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "colour/ColorReduction.h"

namespace {

// Every loop bound and buffer size below comes from these two values, and readPPM refuses a
// picture of any other size.
constexpr int kWidth = 2560;
constexpr int kHeight = 1680;  // 4.3 megapixels
const char* const kConvert = "/usr/bin/convert";

// Smooth gradients, a few shapes with soft edges, and noise: a picture with many colours
// that still looks like something, so that palettes and dithering matter.
TBitmap& sourcePicture() {
  // The lambda runs on the first call only and the bitmap is kept for the whole process, so every
  // benchmark, psnr and writePPM work on the same pixels.
  static TBitmap* picture = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    uint32_t seed = 0x1234567;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        // The fixed seed and wrapping unsigned arithmetic repeat the same noise in every run,
        // which keeps PSNR figures comparable. The top byte, 0 to 255, is scaled to -6 to +6.
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 24) / 255.0 * 12.0 - 6.0;
        const double fx = static_cast<double>(x) / kWidth, fy = static_cast<double>(y) / kHeight;
        double r = 40 + 180 * fx + 30 * std::sin(fy * 9.0);
        double g = 60 + 150 * fy + 25 * std::cos(fx * 7.0 + fy * 3.0);
        double bl = 200 - 120 * fx * fy + 40 * std::sin((fx + fy) * 5.0);
        // A sun, a dark disc with a soft edge and a bright bar.
        const double d1 = std::hypot(fx - 0.25, fy - 0.3), d2 = std::hypot(fx - 0.7, fy - 0.65);
        // Distances are fractions of width and height, so the disc is an ellipse in pixels, with
        // radii of about 307 by 202. The blend t reaches 1 at 0.025 inside the edge, as (0.12 -
        // 0.095) * 40 = 1.
        if (d1 < 0.12) {
          const double t = std::min(1.0, (0.12 - d1) * 40);
          r += (250 - r) * t;
          g += (220 - g) * t;
          bl += (60 - bl) * t;
        }
        if (d2 < 0.2) {
          const double t = std::min(1.0, (0.2 - d2) * 15);
          r *= 1 - 0.7 * t;
          g *= 1 - 0.5 * t;
          bl = bl * (1 - t) + 90 * t;
        }
        if (fy > 0.82 && fy < 0.86 && fx > 0.1 && fx < 0.9) r = g = bl = 235;
        // One noise value serves all three channels of a pixel, so it shifts brightness rather
        // than hue. The clamp comes before the cast because a double outside 0 to 255 has no
        // defined conversion to uint8_t: 252 + 6 becomes 255.
        auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(v + noise, 0.0, 255.0)); };
        row[3 * x] = ch(bl);
        row[3 * x + 1] = ch(g);
        row[3 * x + 2] = ch(r);
      }
    }
    return b;
  }();
  return *picture;
}

// Takes tightly packed red, green, blue bytes with no row padding, as expand and readPPM both
// produce, and compares them with the source picture.
double psnr(const std::vector<uint8_t>& rgb) {
  TBitmap& src = sourcePicture();
  double sum = 0;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* s = src.ScanLine(y);
    const uint8_t* t = rgb.data() + 3 * static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        // The source rows hold blue first, so 2 - ch pairs red (ch 0) with byte 2 and blue (ch 2)
        // with byte 0.
        const double d = static_cast<double>(s[3 * x + 2 - ch]) - t[3 * x + ch];
        sum += d * d;
      }
  }
  const double mse = sum / (3.0 * kWidth * kHeight);
  // Identical pictures would divide by zero, so they get 99 dB. Otherwise a mean squared error of
  // 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Looks each pixel's byte up in the colour table, so the reduced bitmap must hold one index byte
// per pixel at the source's size.
std::vector<uint8_t> expand(TBitmap& reduced) {
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(kWidth) * kHeight);
  const auto& table = reduced.ColorTable();
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = reduced.ScanLine(y);
    uint8_t* out = rgb.data() + 3 * static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      const TPaletteEntry& e = table[row[x]];
      out[3 * x] = e.peRed;
      out[3 * x + 1] = e.peGreen;
      out[3 * x + 2] = e.peBlue;
    }
  }
  return rgb;
}

struct Result {
  double seconds;
  double psnr;
};
// Filled by the benchmarks and read by printRatios after they have all run. A later run under the
// same key replaces the earlier one.
std::map<std::string, Result>& results() {
  static std::map<std::string, Result> r;
  return r;
}

// Indexed by the numeric dither kind, so the order must follow the TDitherKind values 0 to 6 that
// registerAll passes.
const char* const kDitherNames[] = {"Nearest", "FloydSteinberg", "Stucki", "Sierra", "JarvisJudiceNinke",
                                    "StevensonArce", "Burkes"};

void BM_Reduce(benchmark::State& state) {
  const auto kind = static_cast<TPaletteKind>(state.range(0));
  const auto dither = static_cast<TDitherKind>(state.range(1));
  TBitmap& src = sourcePicture();
  std::unique_ptr<TBitmap> out;
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    // Timed by hand beside the library's own clock, because the mean has to be stored in results
    // for the final table.
    const auto t0 = std::chrono::steady_clock::now();
    out = ReduceBitmapColors(&src, kind, dither, 8, nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    benchmark::DoNotOptimize(out.get());
  }
  // Quality is measured once, on the last output and after the loop, so its cost stays out of the
  // timing.
  const double p = psnr(expand(*out));
  state.counters["PSNR_dB"] = p;
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * n / 1e6 / total);
  results()[std::string(kind == pkWeb216 ? "web216/" : "optimized256/") + kDitherNames[dither]] = {total / n, p};
}

std::string tempDir() {
  static std::string dir = [] {
    // mkdtemp writes the chosen name into this array, so it can't be a pointer to a literal.
    char tmpl[] = "/tmp/ombrin-bench-colour-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void writePPM(const std::string& path) {
  TBitmap& src = sourcePicture();
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  std::vector<uint8_t> row(3 * static_cast<size_t>(kWidth));
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* s = src.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = s[3 * x + 2];
      row[3 * x + 1] = s[3 * x + 1];
      row[3 * x + 2] = s[3 * x];
    }
    f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
}

bool readPPM(const std::string& path, std::vector<uint8_t>& rgb) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte after the maximum value; left in place, it would shift every
  // sample by one.
  f.get();
  if (magic != "P6" || w != kWidth || h != kHeight || maxval != 255) return false;
  rgb.resize(3 * static_cast<size_t>(w) * h);
  f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // A file cut short makes the read fail, so this returns false.
  return static_cast<bool>(f);
}

// The measured time covers starting the process and reading and writing the files, whereas
// BM_Reduce times only the call in memory.
void BM_ImageMagick(benchmark::State& state, const char* name, const char* options) {
  if (access(kConvert, X_OK) != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string in = tempDir() + "/source.ppm", out = tempDir() + "/reduced.ppm";
  writePPM(in);
  const std::string command = std::string(kConvert) + " " + in + " " + options + " -colors 256 " + out;
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Leaving here stores no result, so printRatios omits this peer.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  std::vector<uint8_t> rgb;
  if (!readPPM(out, rgb)) {
    state.SkipWithError("cannot read convert's output");
    return;
  }
  const double p = psnr(rgb);
  state.counters["PSNR_dB"] = p;
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * n / 1e6 / total);
  results()[name] = {total / n, p};
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Registers 14 reductions, two palettes by seven dithers. Fixed iteration counts bound the run
// time on so large a picture.
void registerAll() {
  for (int kind : {pkWeb216, pkOptimized})
    for (int dither = 0; dither <= 6; ++dither)
      benchmark::RegisterBenchmark(
          (std::string("BM_Reduce/") + (kind == pkWeb216 ? "web216/" : "optimized256/") + kDitherNames[dither]).c_str(),
          BM_Reduce)
          ->Args({kind, dither})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3);
  // The last two arguments reach BM_ImageMagick as name and options; the name must match a peer
  // listed in printRatios.
  benchmark::RegisterBenchmark("BM_ImageMagick/colors256/default_dither", BM_ImageMagick, "imagemagick/dither",
                               "")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(2);
  benchmark::RegisterBenchmark("BM_ImageMagick/colors256/no_dither", BM_ImageMagick, "imagemagick/nodither",
                               "+dither")
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(2);
}

void printRatios() {
  auto& r = results();
  std::printf("\nAgainst ImageMagick convert -colors 256 (whole process, same %dx%d picture):\n", kWidth, kHeight);
  for (const char* peer : {"imagemagick/dither", "imagemagick/nodither"}) {
    const auto it = r.find(peer);
    if (it == r.end()) continue;
    std::printf("  peer %-22s %8.1f ms  PSNR %5.2f dB\n", peer, it->second.seconds * 1e3, it->second.psnr);
    for (const auto& [name, res] : r) {
      if (name.rfind("imagemagick", 0) == 0) continue;
      // Speed is peer time over ours, so 900 ms against 300 ms prints x 3.00, and a positive last
      // figure means our PSNR is higher.
      std::printf("    %-32s %7.1f ms  speed x%5.2f  PSNR %5.2f dB (%+.2f)\n", name.c_str(), res.seconds * 1e3,
                  it->second.seconds / res.seconds, res.psnr, res.psnr - it->second.psnr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the picture up front so that no benchmark pays for it.
  sourcePicture();
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  return 0;
}
