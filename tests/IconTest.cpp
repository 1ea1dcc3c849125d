#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "graphics/Clipboard.h"
#include "graphics/Icon.h"
#include "tests/PictureTestUtil.h"

namespace {

using picturetest::Load;

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 0xFF), v.push_back((x >> 8) & 0xFF); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// A 24-bit icon image of w x h: colour rows bottom-up, then the AND mask rows. Transparent
// pixels hold under (black in most icons, but not in every one).
std::vector<uint8_t> IconDIB(int w, int h, uint32_t bgr, const std::vector<std::vector<int>>& transparent,
                             uint32_t under = 0) {
  std::vector<uint8_t> d;
  Put32(d, 40), Put32(d, w), Put32(d, 2 * h), Put16(d, 1), Put16(d, 24), Put32(d, 0);
  for (int i = 0; i < 5; ++i) Put32(d, 0);
  const size_t row = ((w * 24 + 31) / 32) * 4, mrow = ((w + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> r(row, 0);
    for (int x = 0; x < w; ++x) {
      const bool t = transparent[y][x];
      const uint32_t c = t ? under : bgr;
      r[3 * x] = c & 0xFF, r[3 * x + 1] = (c >> 8) & 0xFF, r[3 * x + 2] = (c >> 16) & 0xFF;
    }
    d.insert(d.end(), r.begin(), r.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> r(mrow, 0);
    for (int x = 0; x < w; ++x)
      if (transparent[y][x]) r[x >> 3] |= 0x80 >> (x & 7);
    d.insert(d.end(), r.begin(), r.end());
  }
  return d;
}

std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images, const std::vector<int>& sizes) {
  std::vector<uint8_t> f;
  Put16(f, 0), Put16(f, 1), Put16(f, static_cast<uint32_t>(images.size()));
  size_t off = 6 + 16 * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    f.push_back(static_cast<uint8_t>(sizes[i])), f.push_back(static_cast<uint8_t>(sizes[i])), f.push_back(0), f.push_back(0);
    Put16(f, 1), Put16(f, 24), Put32(f, static_cast<uint32_t>(images[i].size())), Put32(f, static_cast<uint32_t>(off));
    off += images[i].size();
  }
  for (auto& im : images) f.insert(f.end(), im.begin(), im.end());
  return f;
}

std::vector<std::vector<int>> Grid(int w, int h, int (*f)(int, int)) {
  std::vector<std::vector<int>> g(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y][x] = f(x, y);
  return g;
}
}  // namespace

TEST(Icon, TakesTheLargestImageAndDrawsThroughItsMask) {
  auto small = IconDIB(2, 2, 0x00FF00, Grid(2, 2, [](int, int) { return 0; }));
  // 4x4, red, transparent in the left column.
  auto large = IconDIB(4, 4, 0xFF0000, Grid(4, 4, [](int x, int) { return x == 0 ? 1 : 0; }));
  TIcon icon;
  Load(icon, IconFile({small, large}, {2, 4}));
  ASSERT_EQ(icon.Width(), 4);
  ASSERT_EQ(icon.Height(), 4);
  TBitmap dst;
  dst.NewImage(pf24bit, 6, 6);
  dst.Canvas()->Brush.Color = 0x00FF00;  // green background, as TColor
  dst.Canvas()->FillRect(Rect(0, 0, 6, 6));
  dst.Canvas()->Draw(1, 1, &icon);
  EXPECT_EQ(dst.Canvas()->Pixels(1, 1), 0x00FF00);  // transparent column keeps the background
  EXPECT_EQ(dst.Canvas()->Pixels(2, 1), 0x0000FF);  // red
  EXPECT_EQ(dst.Canvas()->Pixels(4, 4), 0x0000FF);
  EXPECT_EQ(dst.Canvas()->Pixels(5, 5), 0x00FF00);
  TIconInfo info;
  ASSERT_TRUE(GetIconInfo(icon.Handle(), &info));
  EXPECT_EQ(info.hbmMask->Width(), 4);
  EXPECT_EQ(info.hbmMask->Canvas()->Pixels(0, 2), clWhite);  // 1 = transparent
  EXPECT_EQ(info.hbmMask->Canvas()->Pixels(1, 2), clBlack);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  // A bitmap takes the icon drawn on white.
  TBitmap asBitmap;
  asBitmap.Assign(&icon);
  EXPECT_EQ(asBitmap.Canvas()->Pixels(0, 0), clWhite);
  EXPECT_EQ(asBitmap.Canvas()->Pixels(3, 3), 0x0000FF);
}

// Where the mask is set the icon is transparent, whatever colour its image holds there: drawn
// stretched on blue, and as a bitmap (on white), no trace of the green under the mask shows.
TEST(Icon, PixelsUnderTheMaskAreTransparentWhateverTheirColour) {
  // 4x2, red, transparent in the right half, which holds green.
  TIcon icon;
  Load(icon, IconFile({IconDIB(4, 2, 0xFF0000, Grid(4, 2, [](int x, int) { return x >= 2 ? 1 : 0; }), 0x00FF00)}, {4}));
  TBitmap dst;
  dst.NewImage(pf32bit, 8, 4);
  dst.Canvas()->Brush.Color = 0xFF0000;  // blue, as TColor
  dst.Canvas()->FillRect(Rect(0, 0, 8, 4));
  dst.Canvas()->StretchDraw(Rect(0, 0, 8, 4), &icon);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Canvas()->Pixels(x, y), x < 4 ? 0x0000FF : 0xFF0000) << x << "," << y;
  TBitmap asBitmap;
  asBitmap.Assign(&icon);
  EXPECT_EQ(asBitmap.Canvas()->Pixels(0, 0), 0x0000FF);
  EXPECT_EQ(asBitmap.Canvas()->Pixels(3, 1), clWhite);
}

TEST(Icon, ReadsPNGEntriesWithTheirAlphaAsMask) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 2;
  img.height = 1;
  img.format = PNG_FORMAT_RGBA;
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 0};  // opaque red, transparent blue
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, px, 0, nullptr));
  std::vector<uint8_t> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&img, png.data(), &size, 0, px, 0, nullptr));
  png.resize(size);
  TIcon icon;
  Load(icon, IconFile({png}, {2}));
  EXPECT_EQ(icon.Width(), 2);
  EXPECT_EQ(icon.MaskBitmap()->Canvas()->Pixels(0, 0), clBlack);
  EXPECT_EQ(icon.MaskBitmap()->Canvas()->Pixels(1, 0), clWhite);
  EXPECT_EQ(icon.ImageBitmap()->Canvas()->Pixels(0, 0), 0x0000FF);
}

TEST(Icon, ComparesHugeClaimedSizesWithoutOverflow) {
  // Found by fuzzing: PNG entries claiming about 4e9 x 3e9 pixels overflowed the area
  // comparison. Both are refused when decoded; the good entry wins.
  std::vector<uint8_t> fakePNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0xED, 0x39, 0x7C, 0xBC, 0xB7, 0x60, 0x00, 0x00, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  auto good = IconDIB(2, 2, 0x0000FF, Grid(2, 2, [](int, int) { return 0; }));
  TIcon icon;
  Load(icon, IconFile({fakePNG, fakePNG, good}, {0, 0, 2}));
  EXPECT_EQ(icon.Width(), 2);
  EXPECT_EQ(icon.ImageBitmap()->Canvas()->Pixels(1, 1), 0xFF0000);
}

TEST(Icon, RefusesMalformedFiles) {
  auto good = IconFile({IconDIB(2, 2, 0, Grid(2, 2, [](int, int) { return 0; }))}, {2});
  auto patched = [&](size_t at, uint8_t v) {
    auto f = good;
    f.at(at) = v;
    return f;
  };
  picturetest::ExpectEachRefused<TIcon>({
      {"empty", {}},
      {"reserved", patched(0, 1)},
      {"type 3", patched(2, 3)},
      {"no entries", patched(4, 0)},
      {"offset past the end", patched(21, 0x7F)},
      {"colour rows cut", std::vector<uint8_t>(good.begin(), good.begin() + 6 + 16 + 40 + 4)},
      {"bit count 48", patched(6 + 16 + 14, 48)},
      {"huge", [&] { auto f = good; f.at(6 + 16 + 7) = 0x7F; f.at(6 + 16 + 11) = 0x7F; return f; }()},
  });
}

// Copy of an icon preview: the clipboard gets a bitmap of it drawn on white, which pastes back.
TEST(Icon, GoesOnTheClipboardAsABitmap) {
  TIcon icon;
  Load(icon, IconFile({IconDIB(4, 4, 0xFF0000, Grid(4, 4, [](int x, int) { return x == 0 ? 1 : 0; }))}, {4}));
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  Clipboard()->Assign(&icon);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  std::unique_ptr<TGraphic> back = Clipboard()->GetPicture();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ClassName(), "TBitmap");
  auto* bitmap = static_cast<TBitmap*>(back.get());
  EXPECT_EQ(bitmap->Width(), 4);
  EXPECT_EQ(bitmap->Canvas()->Pixels(0, 1), clWhite);
  EXPECT_EQ(bitmap->Canvas()->Pixels(2, 1), 0x0000FF);
  TIcon empty;
  Clipboard()->Assign(&empty);
  EXPECT_FALSE(Clipboard()->HasFormat(CF_PICTURE));
  SetClipboard(std::move(previous));
}
