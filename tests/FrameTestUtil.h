// Small builders for frame rendering and import tests: frames from index arrays, bitmaps
// from rows of bytes, and progress recorders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"

namespace frametest {

struct Rgb {
  uint8_t R, G, B;
};

// Adds a frame of w x h with the given indexes and local colours to the image; a transparent
// index >= 0 adds a graphic control extension carrying it.
inline TGIFSubImage* AddFrame(TGIFImage& image, int w, int h, const std::vector<uint8_t>& pixels,
                              const std::vector<Rgb>& colors, int transparent = -1, int left = 0, int top = 0) {
  auto frame = std::make_unique<TGIFSubImage>(&image);
  frame->Reposition(static_cast<uint16_t>(left), static_cast<uint16_t>(top), static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h));
  if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), frame->Pixels());
  for (const Rgb& c : colors) frame->LocalTable().AppendColor(c.R | (c.G << 8) | (c.B << 16));
  if (transparent >= 0) {
    auto* ext = new TGIFGraphicControlExtension(frame.get());
    frame->ExtensionBlocks().Add(ext);
    ext->SetTransparentFlag(true);
    // Straight into the block, as a file may carry it: the setter refuses indexes past the table.
    ext->Block.TransparentIndex = static_cast<uint8_t>(transparent);
  }
  TGIFSubImage* raw = frame.get();
  image.AddFrame(frame.release());
  return raw;
}

// A bitmap of the format whose rows are given as bytes (each row padded by the bitmap itself).
inline std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat format, int w, int h,
                                           const std::vector<std::vector<uint8_t>>& rows,
                                           const std::vector<TPaletteEntry>& colors = {}) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->NewImage(format, w, h, colors.empty() ? nullptr : colors.data(), static_cast<int>(colors.size()));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    std::fill(row, row + bitmap->RowBytes(), 0);
    if (static_cast<size_t>(y) < rows.size()) std::copy(rows[y].begin(), rows[y].end(), row);
  }
  return bitmap;
}

// The colour of an 8-bit bitmap's pixel through its colour table.
inline Rgb ColorAt(const TBitmap& bitmap, int x, int y) {
  const TColor c = bitmap.PixelColor(x, y);
  return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF), static_cast<uint8_t>((c >> 16) & 0xFF)};
}

inline bool MaskBit(const TBitmap& mask, int x, int y) { return (mask.ScanLine(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }

inline bool operator==(const Rgb& a, const Rgb& b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

struct ProgressCall {
  TProgressStage Stage;
  int Percent;
  std::string Message;
  bool operator==(const ProgressCall&) const = default;
};

inline TProgressEvent Recorder(std::vector<ProgressCall>& calls) {
  return [&calls](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& msg) {
    calls.push_back({stage, percent, msg});
  };
}

}  // namespace frametest
