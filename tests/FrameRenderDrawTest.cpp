// Drawing frames on a canvas: the frame's place on the screen scaled into a rectangle, tiles of
// the frame's own size, and see-through drawing where the mask is set.
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "graphics/Canvas.h"

using namespace frametest;

namespace {

constexpr TColor cGrey = 0x808080, cRed = 0x0000FF, cBlue = 0xFF0000;

std::unique_ptr<TBitmap> GreyTarget(int w, int h) {
  auto target = std::make_unique<TBitmap>();
  target->SetSize(w, h);
  target->SetPixelFormat(pf24bit);
  TCanvas* c = target->Canvas();
  c->Brush.Color = cGrey;
  c->FillRect(c->ClipRect());
  return target;
}

TEST(FrameDraw, ScaledFrameRect) {
  struct Case {
    int SW, SH, L, T, W, H;
    TRect Into, Want;
  };
  const Case cases[] = {
      {20, 20, 5, 5, 10, 10, {0, 0, 40, 40}, {10, 10, 30, 30}},
      {20, 20, 5, 5, 10, 10, {100, 50, 120, 70}, {105, 55, 115, 65}},
      {3, 3, 1, 1, 1, 1, {0, 0, 10, 10}, {3, 3, 7, 7}},  // MulDiv rounds 3.33 to 3 and 6.67 to 7
  };
  for (const Case& c : cases) {
    TGIFImage image;
    image.SetWidth(c.SW);
    image.SetHeight(c.SH);
    TGIFSubImage* frame = AddFrame(image, c.W, c.H, std::vector<uint8_t>(size_t(c.W * c.H), 0), {{1, 2, 3}}, -1, c.L, c.T);
    EXPECT_EQ(frame->ScaledFrameRect(c.Into), c.Want);
  }
}

// A 10 x 10 frame at (5, 5) of a 20 x 20 screen, left half red, right half blue, with the
// top-left pixel transparent.
struct Scene {
  TGIFImage Image;
  TGIFSubImage* Frame;
  explicit Scene(bool transparent) {
    Image.SetWidth(20);
    Image.SetHeight(20);
    std::vector<uint8_t> pixels(100);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) pixels[size_t(y * 10 + x)] = x < 5 ? 0 : 1;
    pixels[0] = 2;
    Frame = AddFrame(Image, 10, 10, pixels, {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}}, transparent ? 2 : -1, 5, 5);
  }
};

// The scene drawn see-through into a grey side x side target, plain and with its transparent
// pixel, each pixel checked against want(x, y, transparent).
template <class Want>
void ExpectSceneDrawn(int side, bool tiled, Want want) {
  for (bool transparent : {false, true}) {
    Scene s(transparent);
    auto target = GreyTarget(side, side);
    s.Frame->DrawFrame(target->Canvas(), TRect{0, 0, side, side}, true, tiled);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        ASSERT_EQ(target->Canvas()->Pixels(x, y), want(x, y, transparent)) << x << "," << y << " transparent " << transparent;
  }
}

TEST(FrameDraw, StretchedIntoItsScaledPlace) {
  ExpectSceneDrawn(40, false, [](int x, int y, bool transparent) {
    TColor want = cGrey;
    if (x >= 10 && x < 30 && y >= 10 && y < 30) want = x < 20 ? cRed : cBlue;
    if (transparent && x >= 10 && x < 12 && y >= 10 && y < 12) want = cGrey;
    return want;
  });
}

TEST(FrameDraw, OpaqueDrawIgnoresTheMask) {
  Scene s(true);
  auto target = GreyTarget(20, 20);
  s.Frame->DrawFrame(target->Canvas(), TRect{0, 0, 20, 20}, false, false);
  EXPECT_EQ(target->Canvas()->Pixels(5, 5), cRed) << "transparent pixel drawn in its own colour";
}

TEST(FrameDraw, TiledAtOwnSizeFromEveryScreenCopy) {
  ExpectSceneDrawn(50, true, [](int x, int y, bool transparent) {
    // Tiles start at 5, 25 and 45 each way and are 10 wide; the last ones run off the edge.
    const int tx = (x - 5) % 20, ty = (y - 5) % 20;
    TColor want = cGrey;
    if (x >= 5 && y >= 5 && tx < 10 && ty < 10) {
      want = tx < 5 ? cRed : cBlue;
      if (transparent && tx == 0 && ty == 0) want = cGrey;
    }
    return want;
  });
}

TEST(FrameDraw, MaskedDrawNotifiesTheCanvasOwner) {
  Scene s(true);
  auto target = GreyTarget(20, 20);
  int changes = 0;
  target->Canvas()->OnChange = [&](TObject*) { ++changes; };
  s.Frame->DrawFrame(target->Canvas(), TRect{0, 0, 20, 20}, true, false);
  EXPECT_GE(changes, 1);
}

// An empty screen has no tile step: the loops still end.
TEST(FrameDraw, TilingOnEmptyScreenEnds) {
  TGIFImage image;
  auto frame = std::make_unique<TGIFSubImage>(&image);
  frame->SetBounds(0, 0, 2, 2);
  frame->AllocPixels();
  frame->LocalTable().AppendColor(cRed);
  ASSERT_EQ(image.GetWidth(), 0);
  auto target = GreyTarget(8, 8);
  frame->DrawFrame(target->Canvas(), TRect{0, 0, 8, 8}, false, true);
  EXPECT_EQ(target->Canvas()->Pixels(0, 0), cRed);
  EXPECT_EQ(target->Canvas()->Pixels(7, 7), cRed);
}

}  // namespace
