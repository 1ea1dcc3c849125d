// Core runtime pieces the rest of the code leans on: exceptions by kind, integer helpers,
// rectangles, colours and method-pointer style events.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

class TObject;

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// The kinds callers catch.
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
// The path names a folder, a FIFO, a device or a socket: refused without reading from it.
class ENotAFile : public EFOpenError { using EFOpenError::EFOpenError; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };

// The runtime's own message texts.
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SInvalidStreamOperation = "Invalid stream operation";

// ASCII letters lower-cased, every other byte as it is: names and keys are bytes here, and the
// user's locale must not change what matches.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The same over a string, into out (reused, so a walk over many names allocates once).
void LowerAscii(std::string_view s, std::string& out);
inline std::string LowerAscii(std::string_view s) {
  std::string out;
  LowerAscii(s, out);
  return out;
}

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Product in 64 bits, divided with rounding half away from zero, as Windows does.
// A zero divisor or a result outside 32 bits gives -1.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) { return {left, top, right, bottom}; }
inline TPoint Point(int32_t x, int32_t y) { return {x, y}; }

// 0x00BBGGRR: red in the low byte.
using TColor = int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);

inline constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<uint32_t>(b) << 16); }
inline constexpr uint8_t GetRValue(uint32_t c) { return c & 0xFF; }
inline constexpr uint8_t GetGValue(uint32_t c) { return (c >> 8) & 0xFF; }
inline constexpr uint8_t GetBValue(uint32_t c) { return (c >> 16) & 0xFF; }

// One colour of a colour table or a logical palette.
struct TPaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

// System colours (0x80000000 | index) resolved to RGB for a true-colour screen.
uint32_t ColorToRGB(TColor color);

// Runs f on leaving a scope, whichever way: the try/finally of this code base.
template <typename F>
struct Finally {
  F f;
  ~Finally() { f(); }
};
template <typename F>
Finally(F) -> Finally<F>;

// Method pointers: copyable callables that may be empty.
using TNotifyEvent = std::function<void(TObject* sender)>;

// Raised to abandon an operation silently (a progress handler cancelling it).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};
