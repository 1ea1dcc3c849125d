// Vocabulary shared by the GIF model, the codec, colour reduction and rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/SysUtils.h"

// The one exception class of the GIF unit.
class GIFException : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

[[noreturn]] inline void RaiseGIFError(const std::string& message) { throw GIFException(message); }

// Raised by the frame and by the encoders when a pixel has no colour in the table.
inline constexpr const char* SColorNotInTable = "Color not in color table";

enum TFormatVersion : uint8_t { fvUnknown = 0, fv87a = 1, fv89a = 2 };
enum TCompressionKind : uint8_t { ckLZW = 0, ckRunLength = 1 };
enum TProblemSeverity : uint8_t { svWarning = 1 };

enum TPaletteKind : uint8_t {
  pkNone = 0,
  pkSystem20 = 1,
  pkHalftone = 2,
  pkWindowsGray4 = 3,
  pkMonochrome = 4,
  pkGrayscale256 = 5,
  pkWeb216 = 6,
  pkOptimized = 7,
  pkOptimizedWithSystem = 8,
  pkCustom = 9,
};

enum TDitherKind : uint8_t {
  dkNearest = 0,
  dkFloydSteinberg = 1,
  dkStucki = 2,
  dkSierra = 3,
  dkJarvisJudiceNinke = 4,
  dkStevensonArce = 5,
  dkBurkes = 6,
};

// How a picture that is not made of colour indexes becomes a GIF frame: the palette it is
// reduced to, the dither, and the palette's depth for the optimized palettes. One value, so that
// a caller hands its settings to the import instead of changing the unit defaults around it.
struct TConversionSettings {
  TPaletteKind PaletteKind = pkWeb216;
  TDitherKind DitherKind = dkNearest;
  int32_t PaletteBits = 8;
  bool operator==(const TConversionSettings&) const = default;
};

// Option bits of TGIFImage::Optimize.
using TOptimizeSteps = uint8_t;
inline constexpr TOptimizeSteps osTrimToOpaque = 1;
inline constexpr TOptimizeSteps osHideUnchanged = 2;
inline constexpr TOptimizeSteps osRemoveRedundant = 4;
inline constexpr TOptimizeSteps osOptimizeColorMaps = 8;
inline constexpr TOptimizeSteps osReduceColorCount = 16;

// The disposal method, bits 2-4 of a graphic control extension's packed byte; 4 to 7 stay as read.
using TFrameDisposal = uint8_t;
inline constexpr TFrameDisposal fdUnspecified = 0;
inline constexpr TFrameDisposal fdKeep = 1;
inline constexpr TFrameDisposal fdRestoreBackground = 2;
inline constexpr TFrameDisposal fdRestorePrevious = 3;

using TPaintOptions = uint16_t;
inline constexpr TPaintOptions poInThread = 0x0001;
inline constexpr TPaintOptions poTransparent = 0x0002;
inline constexpr TPaintOptions poAnimated = 0x0004;
inline constexpr TPaintOptions poLooping = 0x0008;
inline constexpr TPaintOptions poLoopForever = 0x0010;
inline constexpr TPaintOptions poCheckCanvas = 0x0020;
inline constexpr TPaintOptions poOnTarget = 0x0040;
inline constexpr TPaintOptions poClearEachPass = 0x0080;
inline constexpr TPaintOptions poTiled = 0x0100;
inline constexpr TPaintOptions poDithered = 0x0200;
inline constexpr TPaintOptions poDitherOnPaletteDisplay = 0x0400;

// Bits per colour index for a table of count colours: 0 for none, else the least b >= 1 with
// 2^b >= count (a negative count gives 1).
inline int BitsForColorCount(int count) {
  if (count == 0) return 0;
  int bits = 1;
  while (count > 0 && (int64_t{1} << bits) < count) ++bits;
  return bits;
}

// Bytes of one bitmap row of pixels at bitsPerPixel, rounded up to alignment bits (a power of
// two; 32 for device-independent bitmaps).
inline uint32_t AlignedRowBytes(uint32_t pixels, uint32_t bitsPerPixel, uint32_t alignment) {
  const uint64_t bits = uint64_t{pixels} * bitsPerPixel + alignment - 1;
  return static_cast<uint32_t>((bits & ~uint64_t{alignment - 1}) >> 3);
}

class TObject;

// What a reported problem is about, so that a caller acts on it without reading its text.
enum TProblemKind : uint8_t {
  prOther = 0,
  prDataCut = 1,    // the data ends inside a block: what the file held from there on is lost
  prNoTrailer = 2,  // the data ends where only the trailer is missing: nothing is lost
};

// The problem event: a handler takes the kind, or (as most do) only the message.
class TProblemEvent {
 public:
  using Handler = std::function<void(TObject* sender, TProblemSeverity severity, TProblemKind kind, const std::string& message)>;
  TProblemEvent() = default;
  TProblemEvent(std::nullptr_t) {}
  template <class F>
    requires std::is_invocable_v<F&, TObject*, TProblemSeverity, TProblemKind, const std::string&>
  TProblemEvent(F handler) : handler_(std::move(handler)) {}
  template <class F>
    requires std::is_invocable_v<F&, TObject*, TProblemSeverity, const std::string&>
  TProblemEvent(F handler)
      : handler_([h = std::move(handler)](TObject* sender, TProblemSeverity severity, TProblemKind,
                                          const std::string& message) mutable { h(sender, severity, message); }) {}
  explicit operator bool() const { return static_cast<bool>(handler_); }
  void operator()(TObject* sender, TProblemSeverity severity, TProblemKind kind, const std::string& message) const {
    handler_(sender, severity, kind, message);
  }
  void operator()(TObject* sender, TProblemSeverity severity, const std::string& message) const {
    handler_(sender, severity, prOther, message);
  }

 private:
  Handler handler_;
};
