// Fixtures shared by the colour-reduction and palette tests: a small transparent animation, a
// true-colour gradient, helpers that read frames back, and the palette grid's expected layout.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "appcore/PaletteGrid.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "tests/GIFTestUtil.h"

namespace colourtest {

using giftest::Bytes;

inline Bytes Rgb(std::initializer_list<int> v) {
  Bytes b;
  for (int c : v) b.push_back(static_cast<uint8_t>(c));
  return b;
}

// Three frames on an 8 x 6 screen:
// 0: 8 x 6 at (0, 0), opaque, loop extension (when loops >= 0), delay 10, disposal 1;
// 1: 4 x 3 at (2, 1), transparent index 3 whose colour is also the opaque entry 0's (red),
//    delay 20, disposal 2;
// 2: 6 x 4 at (1, 2), transparent index 0 (black), delay 30, disposal 3.
inline Bytes TransparentAnimation(int loops = 3) {
  giftest::Gif g = giftest::Screen(8, 6, {});
  giftest::Frame f0 = giftest::FrameOf(0, 0, 8, 6, {});
  f0.LocalTable = Rgb({255, 0, 0, 0, 200, 0, 0, 0, 255, 255, 255, 255});
  for (int i = 0; i < 48; ++i) f0.Pixels.push_back(static_cast<uint8_t>((i / 3 + i / 8) % 4));
  if (loops >= 0) f0.Extensions = giftest::NetscapeLoop(static_cast<uint16_t>(loops));
  giftest::Append(f0.Extensions, giftest::GraphicControl(1 << 2, 10, 0));
  giftest::Frame f1 = giftest::FrameOf(2, 1, 4, 3, {0, 3, 1, 3, 3, 2, 0, 0, 1, 3, 2, 3});
  f1.LocalTable = Rgb({255, 0, 0, 20, 40, 60, 250, 250, 0, 255, 0, 0});
  f1.Extensions = giftest::GraphicControl((2 << 2) | 1, 20, 3);
  giftest::Frame f2 = giftest::FrameOf(1, 2, 6, 4, {});
  f2.LocalTable = Rgb({0, 0, 0, 0, 0, 0, 90, 30, 200, 10, 240, 120});
  for (int i = 0; i < 24; ++i) f2.Pixels.push_back(static_cast<uint8_t>((i * 7) % 4));
  f2.Extensions = giftest::GraphicControl((3 << 2) | 1, 30, 0);
  g.Frames = {f0, f1, f2};
  return giftest::Build(g);
}

// Makes bitmap a width x height 24-bit picture whose pixel (x, y) is blue x * blueStep, green
// y * greenStep and the given red (each kept to its low byte).
inline void FillGradient(TBitmap& bitmap, int width, int height, int blueStep, int greenStep, uint8_t red) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      p[0] = uint8_t(x * blueStep), p[1] = uint8_t(y * greenStep), p[2] = red;
    }
}

// The grid is laid out as expected: rows and columns, the cells' size, the grid's top-left corner.
inline void ExpectGrid(const TPaletteGrid& g, int rows, int cols, int cellWidth, int cellHeight, int left, int top) {
  EXPECT_EQ(g.Rows, rows);
  EXPECT_EQ(g.Cols, cols);
  EXPECT_EQ(g.CellWidth, cellWidth);
  EXPECT_EQ(g.CellHeight, cellHeight);
  EXPECT_EQ(g.Left, left);
  EXPECT_EQ(g.Top, top);
}

inline std::unique_ptr<TGIFImage> LoadGIF(const Bytes& bytes) {
  auto image = std::make_unique<TGIFImage>();
  TMemoryStream s = giftest::StreamOf(bytes);
  image->LoadFromStream(s);
  return image;
}

// Per pixel of a frame: whether it is transparent.
inline std::vector<bool> TransparentPixels(const TGIFSubImage& frame) {
  std::vector<bool> out(frame.PixelBufferSize(), false);
  const TGIFGraphicControlExtension* gce = frame.ControlExt();
  if (gce == nullptr || !gce->GetTransparentFlag()) return out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = frame.Pixels()[i] == gce->GetTransparentIndex();
  return out;
}

inline int LoopCountOf(const TGIFSubImage& frame) {
  int loops = -1;
  for (int i = 0; i < frame.ExtensionBlocks().Count(); ++i)
    if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(frame.ExtensionBlocks().ExtensionAt(i))) loops = l->LoopCount;
  return loops;
}

}  // namespace colourtest
