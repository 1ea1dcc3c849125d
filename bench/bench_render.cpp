// Pictures becoming optimized GIFs and frames becoming bitmaps: a large JPEG and a large 24-bit
// BMP loaded through the picture registry, made a GIF with TGIFImage::Assign (the conversion
// defaults: web palette, nearest colour) and written the application's way; ImageMagick's
// `convert in.jpg -colors 256 out.gif` on the same JPEG as the peer; and every frame of a large
// animation rendered, plain and dithered. Ratios against the peer are printed at the end.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/JPEGTestUtil.h"
#include "gif/GIFImage.h"
#include "gif/OptimizeForSaving.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"

namespace {

// One synthetic picture feeds both sides of the comparison: it is built once, encoded in memory as
// JPEG and BMP, and written once as a temporary JPEG for the work that goes through files. The
// import benchmarks run from memory to memory, while the two timing functions called from main go
// from file to file. The function-local statics build their data on first use and keep it until
// exit, so later calls only read it. The render benchmarks share a separate animation. The
// temporary JPEG must outlive every user, so main removes it last.
constexpr int kWidth = 2560;
constexpr int kHeight = 1680;  // 4.3 megapixels
const char* const kConvert = "/usr/bin/convert";

// A photograph-like picture: smooth gradients, soft shapes and noise, blue, green, red bytes.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
  uint32_t seed = 0x2468ACE;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The fixed starting seed makes the picture the same in every run.
      seed = seed * 1664525u + 1013904223u;
      // The top byte, 0 to 255, maps to -5 to +5, and one value serves all three channels, so the
      // noise changes brightness rather than hue.
      const double noise = double(seed >> 24) / 255.0 * 10.0 - 5.0;
      const double fx = double(x) / kWidth, fy = double(y) / kHeight;
      double r = 40 + 180 * fx + 30 * std::sin(fy * 9.0);
      double g = 60 + 150 * fy + 25 * std::cos(fx * 7.0 + fy * 3.0);
      double b = 200 - 120 * fx * fy + 40 * std::sin((fx + fy) * 5.0);
      // The distance is taken in fractions of each side, so the shape is an ellipse: 384 pixels
      // across its half-width and 252 down its half-height, centred on (768, 672).
      if (std::hypot(fx - 0.3, fy - 0.4) < 0.15) r = 240, g = 210, b = 70;
      // Converting a double outside the range of uint8_t is undefined, so the value is clamped
      // before the cast, which then drops the fraction.
      auto ch = [&](double v) { return uint8_t(std::clamp(v + noise, 0.0, 255.0)); };
      uint8_t* p = &bgr[(size_t(y) * kWidth + x) * 3];
      p[0] = ch(b), p[1] = ch(g), p[2] = ch(r);
    }
  return bgr;
}

const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture = MakePicture();
  return picture;
}

std::vector<uint8_t> EncodeJPEG() {
  return jpegtest::EncodeJPEG(kWidth, kHeight, JCS_RGB, 3, 90, [](int y, uint8_t* row) {
    const uint8_t* src = &Picture()[size_t(y) * kWidth * 3];
    // JCS_RGB wants red first, while the picture holds blue first, so bytes 0 and 2 change places.
    for (int x = 0; x < kWidth; ++x) row[3 * x] = src[3 * x + 2], row[3 * x + 1] = src[3 * x + 1], row[3 * x + 2] = src[3 * x];
  });
}

std::vector<uint8_t> EncodeBMP() {
  TBitmap bitmap;
  bitmap.NewImage(pf24bit, kWidth, kHeight);
  // Going through ScanLine for each row keeps this independent of row order and padding in the
  // bitmap.
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(&Picture()[size_t(y) * kWidth * 3], size_t(kWidth) * 3, bitmap.ScanLine(y));
  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  // Two pointers select the vector's range constructor, which copies the bytes before the stream
  // goes out of scope.
  return {stream.Memory(), stream.Memory() + stream.Size()};
}

const std::vector<uint8_t>& JPEGBytes() {
  static const std::vector<uint8_t> bytes = EncodeJPEG();
  return bytes;
}
const std::vector<uint8_t>& BMPBytes() {
  static const std::vector<uint8_t> bytes = EncodeBMP();
  return bytes;
}

// The process id keeps the files of runs going on at the same time apart.
std::string TempPath(const char* name) { return "/tmp/ombrin_bench_render_" + std::to_string(getpid()) + "_" + name; }

const std::string& JPEGFile() {
  static const std::string path = [] {
    const std::string p = TempPath("in.jpg");
    WriteFileAtomic(p, JPEGBytes().data(), JPEGBytes().size());
    return p;
  }();
  return path;
}

// The application's road for one file that is not a GIF: registry, Assign, optimize, write.
int64_t ImportToOptimizedGIF(const std::vector<uint8_t>& bytes, const char* extension) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Writing leaves the position at the end, so the stream is rewound before loading.
  in.SetPosition(0);
  std::unique_ptr<TGraphic> picture = TPicture::FindFileFormat(extension)->Create();
  picture->LoadFromStream(in);
  TGIFImage image;
  image.Assign(picture.get());
  TMemoryStream out;
  OptimizeForSaving(image, out);
  return out.Size();
}

void BM_ImportJPEG(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) bytes = ImportToOptimizedGIF(JPEGBytes(), "jpg");
  // The counter is given the work of one iteration, 4.3008 megapixels, and the library multiplies
  // it by the iteration count: at 0.5 s an iteration it shows about 8.6.
  state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["gif_bytes"] = double(bytes);
}

void BM_ImportBMP24(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) bytes = ImportToOptimizedGIF(BMPBytes(), "bmp");
  state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["gif_bytes"] = double(bytes);
}

void BM_ConvertJPEG(benchmark::State& state) {
  if (access(kConvert, X_OK) != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string out = TempPath("convert.gif");
  // Calling JPEGFile here puts the input on disk before the timed loop starts.
  const std::string command = std::string(kConvert) + " " + JPEGFile() + " -colors 256 " + out + " 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  std::remove(out.c_str());
  state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Our whole road timed as the peer is (file in, file out), for the ratio printed at the end.
double TimeOurJPEGFileRoad(int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // If this call is the first to need the JPEG, writing it falls into run one, which taking the
    // minimum over several runs can set aside.
    const std::vector<uint8_t> bytes = ReadWholeFile(JPEGFile());
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    in.SetPosition(0);
    std::unique_ptr<TGraphic> picture = TPicture::FindFileFormat("jpg")->Create();
    picture->LoadFromStream(in);
    TGIFImage image;
    image.Assign(picture.get());
    TMemoryStream out;
    OptimizeForSaving(image, out);
    const std::string path = TempPath("ours.gif");
    WriteFileAtomic(path, out.Memory(), size_t(out.Size()));
    // The clock is read before the output is deleted, so writing counts and clean-up does not.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::remove(path.c_str());
  }
  return best;
}

double TimeConvert(int runs) {
  // Zero means there is no peer time, here or after a failed command; main then leaves the ratio
  // out.
  if (access(kConvert, X_OK) != 0) return 0;
  const std::string out = TempPath("convert.gif");
  const std::string command = std::string(kConvert) + " " + JPEGFile() + " -colors 256 " + out + " 2>/dev/null";
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::remove(out.c_str());
  return best;
}

// A large animation: 24 frames of 800 x 600 with a local table each, every other one
// transparent.
TGIFImage& Animation() {
  static TGIFImage* image = [] {
    auto* gif = new TGIFImage;
    const int w = 800, h = 600;
    for (int f = 0; f < 24; ++f) {
      auto frame = std::make_unique<TGIFSubImage>(gif);
      frame->Reposition(0, 0, w, h);
      for (int i = 0; i < 256; ++i)
        frame->LocalTable().AppendColor(TColor((i * 7 + f) & 0xFF) | (((i * 3) & 0xFF) << 8) | ((255 - i) << 16));
      uint8_t* p = frame->Pixels();
      // Diagonal bands that shift by 5 indexes a frame. The largest sum, 199 + 199 + 115 = 513,
      // wraps to 1. Within a frame the sums span 399 consecutive values, so every index occurs,
      // the transparent 7 included.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *p++ = uint8_t((x / 4 + y / 3 + f * 5) & 0xFF);
      if (f % 2 == 1) {
        auto* gce = new TGIFGraphicControlExtension(frame.get());
        frame->ExtensionBlocks().Add(gce);
        gce->SetTransparentFlag(true);
        gce->SetTransparentIndex(7);
      }
      // The frame is complete before release gives up the unique_ptr's hold on it.
      gif->AddFrame(frame.release());
    }
    return gif;
  }();
  return *image;
}

void RenderAll(benchmark::State& state, bool dither) {
  TGIFImage& image = Animation();
  // Both render benchmarks use the same image, so the option is set on each call, not left from
  // the previous one.
  image.PaintOptions = dither ? poDithered : 0;
  int64_t pixels = 0;
  for (auto _ : state) {
    for (int i = 0; i < image.Frames().Count(); ++i) {
      TGIFSubImage* frame = image.Frames().FrameAt(i);
      // Bitmap and mask are dropped first so that each iteration renders again instead of reusing
      // the last result.
      frame->DropBitmap();
      frame->DropMask();
      benchmark::DoNotOptimize(frame->FrameBitmap());
      pixels += int64_t(frame->Width()) * frame->Height();
    }
  }
  // The total already covers all iterations, so a plain rate is used here, unlike in the import
  // benchmarks.
  state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_RenderAnimationPlain(benchmark::State& state) { RenderAll(state, false); }
void BM_RenderAnimationDithered(benchmark::State& state) { RenderAll(state, true); }

BENCHMARK(BM_ImportJPEG)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportBMP24)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The conversion runs in a child process whose CPU time is not charged to this one, so wall time
// is measured.
BENCHMARK(BM_ConvertJPEG)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RenderAnimationPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RenderAnimationDithered)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows; an argument left over ends the program before
  // anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The file-to-file comparison the target is stated in: best of three runs each.
  const double ours = TimeOurJPEGFileRoad(3), peer = TimeConvert(3);
  std::printf("\nJPEG %dx%d to an optimized GIF, file to file: ours %.3f s, convert -colors 256 %.3f s", kWidth, kHeight,
              ours, peer);
  if (peer > 0) std::printf(", peer/ours %.2f (above 1: ours is faster)", peer / ours);
  std::printf("\n");
  std::remove(JPEGFile().c_str());
  return 0;
}
