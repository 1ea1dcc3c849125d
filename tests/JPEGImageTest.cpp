/*
 * Decodes JPEGs that libjpeg encodes in memory and checks the size, pixel format and colours that
 * TJPEGImage gives, its refusal of bad data, and its path through the clipboard. Fixtures are one
 * flat colour, so a single sampled pixel stands for the picture, and ExpectNear absorbs the coding
 * loss. The palette display flag and the current clipboard outlive a single test, so the tests
 * that replace them also set them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "tests/JPEGTestUtil.h"
#include "graphics/Canvas.h"
#include "graphics/Clipboard.h"
#include "graphics/JPEGImage.h"
#include "tests/PictureTestUtil.h"

namespace {

using picturetest::Load;

// A JPEG of a flat colour, written by libjpeg itself (as fixture only).
std::vector<uint8_t> MakeJPEG(int w, int h, J_COLOR_SPACE space, int comps, const uint8_t* pixel) {
  return jpegtest::EncodeJPEG(w, h, space, comps, 95, [&](int, uint8_t* row) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < comps; ++k) row[x * comps + k] = pixel[k];
  });
}

// JPEG is lossy, so each channel may be off by up to 6: an expected 200 accepts 194 to 206.
void ExpectNear(TColor got, int r, int g, int b, const char* name) {
  EXPECT_NEAR(GetRValue(got), r, 6) << name;
  EXPECT_NEAR(GetGValue(got), g, 6) << name;
  EXPECT_NEAR(GetBValue(got), b, 6) << name;
}
}  // namespace

TEST(JPEGImage, DecodesColourGreyAndCMYKTo24Bits) {
  const uint8_t rgb[3] = {200, 40, 90}, grey[1] = {128};
  // libjpeg writes an Adobe marker for CMYK; the values are then taken as inverted, as
  // Photoshop writes them: stored (55, 215, 165, 255) reads back as red 200, green 40, blue 90.
  const uint8_t cmyk[4] = {200, 40, 90, 255};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int r, g, b;
  } cases[] = {
      {"rgb", MakeJPEG(9, 5, JCS_RGB, 3, rgb), 200, 40, 90},
      {"grey", MakeJPEG(9, 5, JCS_GRAYSCALE, 1, grey), 128, 128, 128},
      {"cmyk", MakeJPEG(9, 5, JCS_CMYK, 4, cmyk), 200, 40, 90},
  };
  for (auto& c : cases) {
    TJPEGImage j;
    ASSERT_NO_THROW(Load(j, c.file)) << c.name;
    EXPECT_EQ(j.Width(), 9);
    EXPECT_EQ(j.Height(), 5);
    EXPECT_EQ(j.Bitmap()->PixelFormat(), pf24bit);
    ExpectNear(j.Bitmap()->Canvas()->Pixels(4, 2), c.r, c.g, c.b, c.name);
    TBitmap b;
    b.Assign(&j);
    // (8, 4) is the last pixel of the 9 x 5 picture. Column 8 lies past the first 8-pixel block,
    // and a 24-bit row has 27 bytes, not a multiple of four, so slips in edge or row padding would
    // show here.
    ExpectNear(b.Canvas()->Pixels(8, 4), c.r, c.g, c.b, c.name);
  }
}

TEST(JPEGImage, QuantizesToEightBitsOnPaletteDisplays) {
  const uint8_t rgb[3] = {10, 200, 30};
  // The flag has to be on during Load; it is off again before the checks, so the 8-bit format must
  // already be settled by then.
  SetScreenIsPaletteDisplay(true);
  TJPEGImage j;
  Load(j, MakeJPEG(16, 16, JCS_RGB, 3, rgb));
  SetScreenIsPaletteDisplay(false);
  EXPECT_EQ(j.Bitmap()->PixelFormat(), pf8bit);
  EXPECT_LE(j.Bitmap()->ColorTable().size(), 256u);
  ExpectNear(j.Bitmap()->Canvas()->Pixels(3, 3), 10, 200, 30, "quantized");
}

TEST(JPEGImage, FailsCleanlyOnBadData) {
  const uint8_t rgb[3] = {1, 2, 3};
  const auto good = MakeJPEG(8, 8, JCS_RGB, 3, rgb);
  // Only the frame header changes. 65500 is the largest side libjpeg accepts, yet 65500 x 65500 at
  // 3 bytes a pixel would need about 12.9 GB.
  auto withSize = [&](int w, int h) { return jpegtest::DeclaringSize(good, w, h); };
  picturetest::ExpectEachRefused<TJPEGImage>(
      {
          {"empty", {}},
          {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}},
          {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
          {"width 0", withSize(0, 8)},
          {"too large", withSize(65500, 65500)},
      },
      [](const std::string& message) { EXPECT_NE(message.find("JPEG"), std::string::npos) << message; });
}

// Copy of a JPEG preview: the clipboard gets its decoded picture as a bitmap.
TEST(JPEGImage, GoesOnTheClipboardAsABitmap) {
  const uint8_t rgb[3] = {200, 40, 90};
  TJPEGImage j;
  Load(j, MakeJPEG(8, 5, JCS_RGB, 3, rgb));
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  Clipboard()->Assign(&j);
  std::unique_ptr<TGraphic> back = Clipboard()->GetPicture();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ClassName(), "TBitmap");
  EXPECT_EQ(back->Width(), 8);
  EXPECT_EQ(back->Height(), 5);
  ExpectNear(static_cast<TBitmap*>(back.get())->Canvas()->Pixels(7, 4), 200, 40, 90, "pasted");
  SetClipboard(std::move(previous));
}
