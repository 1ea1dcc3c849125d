/*
 * Compares the dithering engines with a slow but simple model of error diffusion, and with small
 * cases worked out by number. Both sides take the same blue-green-red picture and the same kind of
 * colour lookup, and give one palette index per pixel. An engine keeps its scan position and
 * pending errors between calls, so pixels must be fed in its own serpentine order, AdvanceRow must
 * follow each row, and a new picture needs a new engine. The engines are driven pixel by pixel and
 * by whole rows, and both ways must agree with the model.
 */
#include <gtest/gtest.h>

#include <vector>

#include "colour/ColorLookup.h"
#include "colour/Ditherer.h"

namespace {

struct Weight {
  int dx, dy, w;  // dx counted in the scan direction
};

// The weights add up to the divisor, as in 7 + 3 + 5 + 1 = 16, so away from the edges the whole
// error is passed on. Each offset points to a later pixel: ahead in the same row, or in a row
// below.
struct Kernel {
  TDitherKind kind;
  const char* name;
  int divisor;
  std::vector<Weight> weights;
};

// The kernels written out as weights at offsets, for a plain model of error diffusion.
const std::vector<Kernel>& kernels() {
  static const std::vector<Kernel> k = {
      {dkFloydSteinberg, "Floyd-Steinberg", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
      {dkStucki, "Stucki", 42, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
      {dkSierra, "Sierra", 32, {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                                {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
      {dkJarvisJudiceNinke, "Jarvis-Judice-Ninke", 48,
       {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
        {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
      {dkStevensonArce, "Stevenson-Arce", 200,
       {{2, 0, 32}, {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16}, {-2, 2, 12}, {0, 2, 26}, {2, 2, 12},
        {-3, 3, 5}, {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}}},
      {dkBurkes, "Burkes", 32, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
  };
  return k;
}

struct Picture {
  int width, height;
  std::vector<uint8_t> bgr;  // rows of blue, green, red
  const uint8_t* px(int x, int y) const { return bgr.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

// The same seed gives the same picture on each run. Blue rises with x, green with y, and red steps
// through 68, 128 and 188 along the diagonals; one noise value from -20 to 20 is added to all
// three channels.
Picture gradient(int width, int height, uint32_t seed) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525 + 1013904223;
      const int noise = static_cast<int>((seed >> 24) % 41) - 20;
      auto ch = [&](int v) { return static_cast<uint8_t>(std::clamp(v + noise, 0, 255)); };
      // A width of 1 would otherwise divide by zero.
      p.bgr.push_back(ch(255 * x / std::max(1, width - 1)));
      p.bgr.push_back(ch(255 * y / std::max(1, height - 1)));
      p.bgr.push_back(ch(128 + 60 * ((x + y) % 3 - 1)));
    }
  return p;
}

// Error diffusion written the slow way: a whole-picture accumulator per channel, serpentine
// rows, errors that fall outside the picture dropped. skip marks pixels passed over.
template <class L>
std::vector<uint8_t> model(const Picture& p, const Kernel& k, L& lookup, const std::vector<bool>& skip = {}) {
  const int w = p.width, h = p.height;
  // Errors are kept undivided, in units of 1/divisor, so nothing is rounded until a pixel is read.
  std::vector<int> acc(3 * static_cast<size_t>(w) * h, 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const int d = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      const int x = d > 0 ? i : w - 1 - i;
      const size_t at = static_cast<size_t>(y) * w + x;
      // A skipped pixel keeps index 0, and errors already sent to it are lost rather than passed
      // on.
      if (!skip.empty() && skip[at]) continue;
      const uint8_t* s = p.px(x, y);
      const int in[3] = {s[2], s[1], s[0]};
      int v[3];
      for (int ch = 0; ch < 3; ++ch) {
        // Half the divisor is added whatever the sign, so negative sums do not round to nearest:
        // with divisor 16, a sum of 8 gives 16 / 16 = 1, but -23 gives -15 / 16 = 0. An engine
        // that rounds symmetrically would differ from this.
        const int t = acc[3 * at + ch] + k.divisor / 2;
        v[ch] = std::clamp(in[ch] + t / k.divisor, 0, 255);  // C++ division truncates toward zero
      }
      uint8_t o[3];
      out[at] = lookup.Match(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]), o[0], o[1], o[2]);
      for (const auto& wt : k.weights) {
        const int tx = x + wt.dx * d, ty = y + wt.dy;
        if (tx < 0 || tx >= w || ty >= h) continue;
        // The error is taken from the clamped value, so whatever the clamp cut off is not spread.
        // Multiplying dx by d above mirrors the kernel on rows that run right to left.
        for (int ch = 0; ch < 3; ++ch) acc[3 * (static_cast<size_t>(ty) * w + tx) + ch] += wt.w * (v[ch] - o[ch]);
      }
    }
  }
  return out;
}

// Through the ditherer's own per-pixel interface, as the frame renderer drives it.
std::vector<uint8_t> byPixel(const Picture& p, TDitherEngine& d, const std::vector<bool>& skip = {}) {
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height, 0);
  for (int y = 0; y < p.height; ++y) {
    // The column leaves the row at either end, reaching width on a rightward row and -1 on a
    // leftward one, so both bounds are needed.
    while (d.ScanColumn >= 0 && d.ScanColumn < p.width) {
      const size_t at = static_cast<size_t>(y) * p.width + d.ScanColumn;
      if (!skip.empty() && skip[at]) {
        // DitherPixel moves the column itself; a skipped pixel has to be stepped over here, or the
        // loop would not end.
        d.AdvanceColumn();
        continue;
      }
      const uint8_t* s = p.px(d.ScanColumn, y);
      uint8_t r, g, b;
      out[at] = d.DitherPixel(s[2], s[1], s[0], r, g, b);
    }
    d.AdvanceRow();
  }
  return out;
}

std::vector<uint8_t> byRow(const Picture& p, TDitherEngine& d) {
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height, 0);
  for (int y = 0; y < p.height; ++y) {
    // Both pointers address column 0 even when the row is scanned from the right. DitherRow does
    // not replace AdvanceRow, which still has to follow it.
    d.DitherRow(p.px(0, y), out.data() + static_cast<size_t>(y) * p.width);
    d.AdvanceRow();
  }
  return out;
}

}  // namespace

TEST(ColourDither, FloydSteinbergMonochromeTwoGreyPixels) {
  TMonochromeLookup mono(nullptr);
  TFloydSteinbergDitherer d(2, &mono);
  uint8_t r, g, b;
  EXPECT_EQ(d.DitherPixel(128, 128, 128, r, g, b), 1);
  EXPECT_EQ(r, 255);
  // 128 became 255, an error of -127. CurrentError holds it times the forward weight 7, not yet
  // divided.
  EXPECT_EQ(d.CurrentError[0], 7 * -127);
  // (128 + (-889 + 8) div 16) = 128 - 55 = 73: black.
  EXPECT_EQ(d.DitherPixel(128, 128, 128, r, g, b), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(d.ScanColumn, 2);
}

TEST(ColourDither, CorrectionTruncatesTowardZero) {
  // Stucki adds 21 and divides by 42: -22 corrects by 0, -64 by -1 (-43 div 42).
  TGrayScaleLookup grey(nullptr);
  struct Case {
    int32_t error;
    uint8_t grey;
  } cases[] = {{-22, 100}, {-64, 99}, {20, 100}, {21, 101}, {-63, 99}};
  for (const auto& c : cases) {
    TStuckiDitherer d(3, &grey);
    // Column 0 is entry 2 because Stucki reaches two columns to the side and needs that margin.
    // The grey lookup returns the corrected value as its index, which shows the correction
    // directly: 21 + 21 = 42 gives +1, while 20 + 21 = 41 gives 0.
    for (int ch = 0; ch < 3; ++ch) d.ErrorRows[ch][2] = c.error;  // the entries of column 0
    uint8_t r, g, b;
    EXPECT_EQ(d.DitherPixel(100, 100, 100, r, g, b), c.grey) << c.error;
  }
}

TEST(ColourDither, EveryKernelOnASmallGradient) {
  // A 6 x 3 grey ramp through the black-and-white lookup (rows alternate: row 1 runs right to
  // left). Floyd-Steinberg's rows and Stucki's first row were worked out by hand; the plain
  // model below checks the rest on larger pictures.
  const uint8_t ramp[6] = {0, 51, 102, 153, 204, 255};
  Picture p{6, 3, {}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      for (int ch = 0; ch < 3; ++ch) p.bgr.push_back(ramp[x]);
  struct Case {
    TDitherKind kind;
    uint8_t rows[3][6];
  } cases[] = {
      {dkNearest, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}}},
      {dkFloydSteinberg, {{0, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 1, 1}, {0, 0, 0, 1, 1, 1}}},
      {dkStucki, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 1, 1}}},
      {dkSierra, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 1}}},
      {dkJarvisJudiceNinke, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 1}}},
      {dkStevensonArce, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}}},
      {dkBurkes, {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 1, 1}}},
  };
  {
    // Floyd-Steinberg's first row leaves, in sixteenths, 3e + 5e' + e'' under each column:
    // errors 0, 51, 124, -48, -71, -30 give 153, 627, 527, -329, -493 and, for the last
    // column, 5 x -30 - 71 = -221.
    TMonochromeLookup mono(nullptr);
    TFloydSteinbergDitherer d(6, &mono);
    uint8_t r, g, b;
    for (int x = 0; x < 6; ++x) d.DitherPixel(ramp[x], ramp[x], ramp[x], r, g, b);
    d.AdvanceRow();
    const int32_t below[6] = {153, 627, 527, -329, -493, -221};
    // The first index is the channel, not the row; green is read here, and in a grey picture the
    // three are equal. One margin entry puts column x at x + 1.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(d.ErrorRows[1][x + 1], below[x]) << x;
    // Column 5 is entry 6, and the cursor stands one entry behind it in the new scan direction.
    EXPECT_EQ(d.RowCursor, 7);
    EXPECT_EQ(d.ScanColumn, 5);
  }
  for (const auto& c : cases) {
    TMonochromeLookup mono(nullptr);
    auto d = CreateDitherer(c.kind, 6, &mono);
    // Floyd-Steinberg's row 1 starts at column 5 with 255 + (-221 + 8) / 16 = 242, white, error
    // -13. Column 4 gets 204 + (-493 - 91 + 8) / 16 = 168, white, error -87; column 3 gets 153 +
    // (-329 - 609 + 8) / 16 = 95, black.
    const std::vector<uint8_t> got = byPixel(p, *d);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(got[6 * y + x], c.rows[y][x]) << int(c.kind) << " at " << x << "," << y;
  }
}

TEST(ColourDither, KernelsMatchThePlainModel) {
  // Widths 1 and 2 are narrower than the reach of most kernels, so errors fall off both sides.
  struct Size {
    int w, h;
  } sizes[] = {{1, 5}, {2, 4}, {5, 5}, {17, 9}, {64, 3}};
  for (const auto& k : kernels()) {
    for (const auto& s : sizes) {
      const Picture p = gradient(s.w, s.h, static_cast<uint32_t>(s.w * 31 + s.h));
      {
        TNetscapeColorLookup web(nullptr);
        const auto want = model(p, k, web);
        auto d1 = CreateDitherer(k.kind, s.w, &web);
        EXPECT_EQ(byPixel(p, *d1), want) << k.name << " web " << s.w << "x" << s.h;
        auto d2 = CreateDitherer(k.kind, s.w, &web);
        EXPECT_EQ(byRow(p, *d2), want) << k.name << " web rows " << s.w << "x" << s.h;
      }
      {
        TMonochromeLookup mono(nullptr);
        const auto want = model(p, k, mono);
        auto d = CreateDitherer(k.kind, s.w, &mono);
        EXPECT_EQ(byRow(p, *d), want) << k.name << " mono " << s.w << "x" << s.h;
      }
    }
  }
}

TEST(ColourDither, PassingOverPixelsAddsNoError) {
  const Picture p = gradient(13, 7, 99);
  std::vector<bool> skip(13 * 7);
  // Neither 5 nor 7 divides the width of 13, so the skipped columns shift from row to row.
  for (size_t i = 0; i < skip.size(); ++i) skip[i] = i % 5 == 2 || i % 7 == 0;
  for (const auto& k : kernels()) {
    TNetscapeColorLookup web(nullptr);
    const auto want = model(p, k, web, skip);
    auto d = CreateDitherer(k.kind, 13, &web);
    std::vector<uint8_t> got = byPixel(p, *d, skip);
    EXPECT_EQ(got, want) << k.name;
  }
}

TEST(ColourDither, NearestAndSerpentineOrder) {
  // The plain engine matches each pixel on its own; rows alternate, a width of 1 starts at 0.
  TNetscapeColorLookup web(nullptr);
  TDitherEngine d(3, &web);
  uint8_t r, g, b;
  EXPECT_EQ(d.ScanDirection, 1);
  EXPECT_EQ(d.DitherPixel(40, 40, 40, r, g, b), 0);
  EXPECT_EQ(d.DitherPixel(48, 0, 0, r, g, b), 36);
  d.DitherPixel(0, 0, 0, r, g, b);
  d.AdvanceRow();
  EXPECT_EQ(d.ScanDirection, -1);
  EXPECT_EQ(d.ScanColumn, 2);
  // No pixel of this row was dithered: AdvanceRow sets the start column from the direction, not
  // from where the scan stopped.
  d.AdvanceRow();
  EXPECT_EQ(d.ScanColumn, 0);
  TFloydSteinbergDitherer one(1, &web);
  one.AdvanceRow();
  EXPECT_EQ(one.ScanColumn, 0);
  EXPECT_EQ(one.ScanDirection, -1);
  EXPECT_EQ(one.RowCursor, 2);
  // The kinds run from 0 to 6, so 7 is the first unknown one and yields null instead of an engine.
  EXPECT_EQ(CreateDitherer(static_cast<TDitherKind>(7), 3, &web), nullptr);
}

TEST(ColourDither, ExactPaletteColourCarriesNoError) {
  Picture p{9, 4, {}};
  for (int i = 0; i < 36; ++i) {
    p.bgr.push_back(153);
    p.bgr.push_back(51);
    p.bgr.push_back(204);
  }
  // The bytes above are blue first, so the colour is (204, 51, 153): steps 4, 1 and 3 of 51. An
  // exact match leaves error 0, and every kernel must repeat this index.
  const uint8_t index = 4 * 36 + 1 * 6 + 3;
  for (int kind = 0; kind <= 6; ++kind) {
    TNetscapeColorLookup web(nullptr);
    auto d = CreateDitherer(static_cast<TDitherKind>(kind), 9, &web);
    for (uint8_t v : byRow(p, *d)) ASSERT_EQ(v, index) << kind;
  }
}
