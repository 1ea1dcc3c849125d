// The LZW decoder of GIF image data, apart from the frame model so it can be tested and
// measured on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/Classes.h"

// Messages the decoder reports (with SPrematureEnd of GIFItem.h).
inline constexpr const char* SDecoderUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* SCircularEntry = "Circular decoder table entry";
inline constexpr const char* SBadCodeSize = "Invalid LZW code size";

// Receives a non-fatal problem (severity 1) met while decoding.
using TDecodeProblem = std::function<void(const std::string& message)>;

// Reads one frame's image data (code-size byte, data sub-blocks, terminator) from the stream's
// position into pixels, which holds width * height bytes in display order. Every pixel is first
// set to fill; pixels the data does not reach keep it. Problems go to problem; malformed data
// that cannot be decoded raises GIFException.
void DecodeImageData(TStream& stream, uint8_t* pixels, int32_t width, int32_t height, bool interlaced, uint8_t fill,
                     const TDecodeProblem& problem);

// As DecodeImageData for a frame of width x height, keeping only the window of clipWidth x
// clipHeight pixels at (clipLeft, clipTop) of it: pixels holds the window, in display order. A
// frame far larger than the screen is decoded without a buffer of its full size; decoding stops
// once the window's last row is in.
void DecodeImageDataClipped(TStream& stream, uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                            uint8_t fill, int32_t clipLeft, int32_t clipTop, int32_t clipWidth, int32_t clipHeight,
                            const TDecodeProblem& problem);
