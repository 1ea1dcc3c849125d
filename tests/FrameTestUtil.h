// Small builders for the tests: frames of an image from a description (the one builder every
// test that makes frames by hand goes through), bitmaps from rows of bytes, and progress recorders.
#pragma once

#include <algorithm>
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

// One frame for BuildFrame.
struct FrameShape {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  // Indexes row after row; fewer leave the rest 0.
  std::vector<uint8_t> Pixels;
  std::vector<TColor> Local;  // the local table
  // Reposition, which grows the screen to hold the frame, or bounds that leave it alone.
  bool GrowScreen = true;
  // Extensions ahead of the control extension, in order: 'l' a loop extension (LoopCount), 'c' a
  // comment, 'a' an unknown application block.
  std::string Extensions;
  int LoopCount = 0;
  // A graphic control extension: made when Control is set or any of the fields below asks.
  bool Control = false;
  int Transparent = -1;  // straight into the block, as a file may carry it (past the table too)
  bool CheckedTransparent = false;  // through SetTransparentIndex instead, which checks the table
  TFrameDisposal Disposal = fdUnspecified;
  int Delay = -1;  // -1: none asked for (0 when the extension is made)
  bool UserInput = false;
  int SecondDisposal = -1;  // a second control extension carrying this disposal
};

// Adds the frame that s describes to the image and returns it.
inline TGIFSubImage* BuildFrame(TGIFImage& image, const FrameShape& s) {
  auto frame = std::make_unique<TGIFSubImage>(&image);
  TGIFSubImage* f = frame.get();
  for (TColor c : s.Local) f->LocalTable().AppendColor(c);
  const auto l = static_cast<uint16_t>(s.Left), t = static_cast<uint16_t>(s.Top);
  const auto w = static_cast<uint16_t>(s.Width), h = static_cast<uint16_t>(s.Height);
  if (s.GrowScreen)
    f->Reposition(l, t, w, h);
  else
    f->SetBounds(l, t, w, h);
  std::copy(s.Pixels.begin(), s.Pixels.begin() + std::min(s.Pixels.size(), f->PixelBufferSize()), f->Pixels());
  for (char e : s.Extensions) {
    if (e == 'l') {
      auto* loop = new TGIFAppExtNSLoop(f);
      loop->LoopCount = static_cast<uint16_t>(s.LoopCount);
      f->ExtensionBlocks().Add(loop);
    } else if (e == 'c') {
      auto* comment = new TGIFCommentExtension(f);
      comment->Lines.Add("made by hand");
      f->ExtensionBlocks().Add(comment);
    } else if (e == 'a') {
      auto* app = new TGIFUnknownAppExtension(f);
      app->SetIdentifierText("XMP DataXMP");
      app->SubBlockList.emplace_back(uint8_t{2});
      f->ExtensionBlocks().Add(app);
    }
  }
  if (s.Control || s.Transparent >= 0 || s.Disposal != fdUnspecified || s.Delay >= 0 || s.UserInput) {
    auto* g = new TGIFGraphicControlExtension(f);
    f->ExtensionBlocks().Add(g);
    g->SetDelayTime(static_cast<uint16_t>(std::max(s.Delay, 0)));
    g->SetDisposalMethod(s.Disposal);
    if (s.Transparent >= 0) {
      g->SetTransparentFlag(true);
      if (s.CheckedTransparent)
        g->SetTransparentIndex(static_cast<uint8_t>(s.Transparent));
      else
        g->Block.TransparentIndex = static_cast<uint8_t>(s.Transparent);
    }
    if (s.UserInput) g->Block.PackedFields |= 2;
  }
  if (s.SecondDisposal >= 0) {
    auto* g = new TGIFGraphicControlExtension(f);
    f->ExtensionBlocks().Add(g);
    g->SetDisposalMethod(static_cast<TFrameDisposal>(s.SecondDisposal));
  }
  image.AddFrame(frame.release());
  return f;
}

inline TColor ColorOf(const Rgb& c) { return c.R | (c.G << 8) | (c.B << 16); }

// Adds a frame of w x h with the given indexes and local colours to the image; a transparent
// index >= 0 adds a graphic control extension carrying it.
inline TGIFSubImage* AddFrame(TGIFImage& image, int w, int h, const std::vector<uint8_t>& pixels,
                              const std::vector<Rgb>& colors, int transparent = -1, int left = 0, int top = 0) {
  FrameShape s;
  s.Left = left, s.Top = top, s.Width = w, s.Height = h;
  s.Pixels = pixels;
  for (const Rgb& c : colors) s.Local.push_back(ColorOf(c));
  s.Transparent = transparent;
  return BuildFrame(image, s);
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

// Sets each pixel (x, y) of a 24- or 32-bit bitmap to colorAt(x, y), a colour as 0x00BBGGRR,
// byte by byte, so that no drawing code under test makes the picture.
template <class ColorAt>
void FillPixels(TBitmap& bitmap, ColorAt colorAt) {
  const int step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const uint32_t c = static_cast<uint32_t>(colorAt(x, y));
      uint8_t* p = row + step * x;
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
      if (step == 4) p[3] = 0;
    }
  }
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
