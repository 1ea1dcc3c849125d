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
#include "graphics/Graphics.h"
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

// A picture of another format read from its bytes by the picture registry ("ico", "wmf", ...).
inline std::unique_ptr<TGraphic> LoadPicture(const std::string& extension, const Bytes& bytes) {
  const TPicture::FileFormat* format = TPicture::FindFileFormat(extension);
  if (format == nullptr) return nullptr;
  std::unique_ptr<TGraphic> graphic = format->Create();
  TMemoryStream s = giftest::StreamOf(bytes);
  graphic->LoadFromStream(s);
  return graphic;
}

inline void PutLE(Bytes& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A w x h icon of 24-bit colours (a gradient) whose AND mask makes the pixels for which
// hole(x, y) holds transparent.
template <typename Hole>
Bytes IconWithHoles(int w, int h, Hole hole) {
  Bytes dib;
  for (uint32_t v : {40u, uint32_t(w), uint32_t(2 * h)}) PutLE(dib, v, 4);
  PutLE(dib, 1, 2), PutLE(dib, 24, 2);
  for (int i = 0; i < 6; ++i) PutLE(dib, 0, 4);
  const int row = (w * 3 + 3) / 4 * 4, maskRow = (w + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y)  // bottom-up; black where transparent, as icons have it
    for (int x = 0; x < row; ++x) dib.push_back(x < 3 * w && !hole(x / 3, y) ? static_cast<uint8_t>(40 + x * 7 + y * 13) : 0);
  for (int y = h - 1; y >= 0; --y)
    for (int i = 0; i < maskRow; ++i) {
      uint8_t bits = 0;
      for (int k = 0; k < 8; ++k)
        if (i * 8 + k < w && hole(i * 8 + k, y)) bits |= static_cast<uint8_t>(0x80 >> k);
      dib.push_back(bits);
    }
  Bytes ico;
  PutLE(ico, 0, 2), PutLE(ico, 1, 2), PutLE(ico, 1, 2);
  ico.insert(ico.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(h), 0, 0});
  PutLE(ico, 1, 2), PutLE(ico, 24, 2), PutLE(ico, uint32_t(dib.size()), 4), PutLE(ico, 22, 4);
  ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

// A placeable WMF of w x h pixels (96 per inch) that fills the rectangle (left, top)-(right,
// bottom) with a blue brush and no pen: the rest of the frame stays background.
inline Bytes WMFRectangle(int w, int h, int left, int top, int right, int bottom) {
  Bytes b;
  PutLE(b, 0x9AC6CDD7, 4), PutLE(b, 0, 2);
  for (int v : {0, 0, w, h, 96}) PutLE(b, uint32_t(v), 2);
  PutLE(b, 0, 4), PutLE(b, 0, 2);
  for (int v : {1, 9, 0x300}) PutLE(b, uint32_t(v), 2);
  PutLE(b, 0, 4), PutLE(b, 2, 2), PutLE(b, 0, 4), PutLE(b, 0, 2);
  auto record = [&b](uint16_t function, std::initializer_list<int> params) {
    PutLE(b, 3 + uint32_t(params.size()), 4), PutLE(b, function, 2);
    for (int p : params) PutLE(b, uint32_t(p), 2);
  };
  record(0x02FC, {0, 0x0000, 0x00FF, 0});  // a solid blue brush
  record(0x012D, {0});
  record(0x02FA, {5, 0, 0, 0, 0});  // the null pen
  record(0x012D, {1});
  record(0x041B, {bottom, right, top, left});
  record(0x0000, {});
  return b;
}

inline int LoopCountOf(const TGIFSubImage& frame) {
  int loops = -1;
  for (int i = 0; i < frame.ExtensionBlocks().Count(); ++i)
    if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(frame.ExtensionBlocks().ExtensionAt(i))) loops = l->LoopCount;
  return loops;
}

}  // namespace colourtest
