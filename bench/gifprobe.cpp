// gifprobe: the GIF core on the command line, for corpus checks and whole-process benchmarks.
//   gifprobe info FILE        screen, frames, loop count
//   gifprobe decode FILE      as info, each frame line ending with the CRC-32 of its index bytes
//   gifprobe copy IN OUT      load and save unchanged
//   gifprobe optimize [--steps N] IN OUT   IN may be any registered picture (JPEG, BMP, ICO, WMF, EMF)
//   gifprobe render FILE OUT.bmp   a GIF's composite bitmap, or another picture drawn at 24 bits
// Problems go to stderr as "problem: MESSAGE"; a failure prints "error: MESSAGE" and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appcore/FileRoad.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/PictureFile.h"
#include "runtime/Classes.h"

namespace {

uint32_t Crc32(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  while (n--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PrintProblem(TObject*, TProblemSeverity, const std::string& message) {
  std::fprintf(stderr, "problem: %s\n", message.c_str());
}

// The whole file in memory, loaded as the application loads it, with the conversion defaults.
void LoadImage(TGIFImage& image, const std::string& fileName) {
  TMemoryStream stream;
  stream.Bytes() = ReadWholeFile(fileName);
  image.OnProblem = PrintProblem;
  LoadFileImage(image, fileName, stream, DefaultConversionSettings());
}

// A GIF's composite bitmap, or any other picture drawn on a white 24-bit bitmap, as a BMP file.
int Render(const std::string& in, const std::string& out) {
  TBitmap bitmap;
  if (IsGifFile(in)) {
    TGIFImage image;
    LoadImage(image, in);
    bitmap.Assign(image.CompositeBitmap());
  } else {
    DrawOnWhite(*LoadPictureFile(in), bitmap);
  }
  SaveBitmapFile(bitmap, out);
  std::printf("render %d %d\n", bitmap.GetWidth(), bitmap.GetHeight());
  return 0;
}

void SaveImage(TGIFImage& image, const std::string& fileName) {
  TMemoryStream stream;
  image.SaveToStream(stream);
  WriteFileAtomic(fileName, stream.Memory(), static_cast<size_t>(stream.Size()));
}

void PrintInfo(TGIFImage& image, bool withPixels) {
  const TScreenDescriptor& screen = image.ScreenHeader().Descriptor;
  std::printf("screen %d %d colors %d background %d aspect %d\n", screen.ScreenWidth, screen.ScreenHeight,
              image.ScreenColorMap().EntryCount(), screen.BackgroundIndex, screen.AspectRatio);
  const TGIFAppExtNSLoop* loop = nullptr;
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage* frame = image.Frames().FrameAt(i);
    for (int e = 0; e < frame->ExtensionBlocks().Count() && loop == nullptr; ++e)
      loop = dynamic_cast<const TGIFAppExtNSLoop*>(frame->ExtensionBlocks().ExtensionAt(e));
    const TGIFGraphicControlExtension* gce = frame->ControlExt();
    char transparent[8] = "-";
    if (gce != nullptr && gce->GetTransparentFlag()) std::snprintf(transparent, sizeof transparent, "%d", gce->GetTransparentIndex());
    std::printf("frame %d left %d top %d width %d height %d interlaced %d local %d transparent %s disposal %d delay %d", i,
                frame->Left(), frame->Top(), frame->Width(), frame->Height(), frame->IsInterlaced() ? 1 : 0,
                frame->LocalTable().EntryCount(), transparent, gce ? gce->GetDisposalMethod() : 0,
                gce ? gce->GetDelayTime() : 0);
    if (withPixels) {
      const size_t n = size_t(frame->Width()) * size_t(frame->Height());
      // One frame expanded at a time, so a long animation reads within the pixel budget.
      const TPixelHold hold(*frame);
      const uint8_t* pixels = frame->ConstPixels();
      const uint32_t crc = pixels && frame->PixelBufferSize() >= n ? Crc32(pixels, n) : 0u;
      std::printf(" pixels %08x", crc);
    }
    std::printf("\n");
  }
  if (loop != nullptr)
    std::printf("loop %d\n", loop->LoopCount);
  else
    std::printf("loop none\n");
  std::printf("frames %d\n", image.Frames().Count());
}

int Usage() {
  std::fprintf(stderr,
               "usage: gifprobe info FILE | decode FILE | copy IN OUT | optimize [--steps N] IN OUT | render FILE OUT.bmp\n");
  return 2;
}

// Without --steps, the application's road for one file (appcore/FileRoad.h), byte for byte what
// the window saves; with it, one optimization with those steps.
int Optimize(const std::vector<std::string>& args) {
  size_t i = 0;
  int steps = -1;
  if (args.size() >= 2 && args[0] == "--steps") {
    char* end = nullptr;
    const long v = std::strtol(args[1].c_str(), &end, 10);
    if (end == args[1].c_str() || *end != '\0' || v < 0 || v > 255) return Usage();
    steps = static_cast<int>(v);
    i = 2;
  }
  if (args.size() != i + 2) return Usage();
  TMemoryStream out;
  if (steps < 0) {
    const TFileMeasure m = OptimizeFile(args[i], out, DefaultConversionSettings(), PrintProblem);
    if (!m.Encoded) throw EInvalidGraphic(m.Error);
    steps = m.Steps;
  } else {
    TGIFImage image;
    LoadImage(image, args[i]);
    const TConversionSettings s = image.ConversionSettings();
    image.Optimize(static_cast<TOptimizeSteps>(steps), s.PaletteKind, s.DitherKind, s.PaletteBits);
    image.SaveToStream(out);
  }
  WriteFileAtomic(args[i + 1], out.Memory(), static_cast<size_t>(out.Size()));
  std::printf("steps %d bytes %lld\n", steps, static_cast<long long>(out.Size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if ((command == "info" || command == "decode") && args.size() == 1) {
      TGIFImage image;
      LoadImage(image, args[0]);
      PrintInfo(image, command == "decode");
      return 0;
    }
    if (command == "copy" && args.size() == 2) {
      TGIFImage image;
      LoadImage(image, args[0]);
      SaveImage(image, args[1]);
      return 0;
    }
    if (command == "optimize") return Optimize(args);
    if (command == "render" && args.size() == 2) return Render(args[0], args[1]);
    return Usage();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
