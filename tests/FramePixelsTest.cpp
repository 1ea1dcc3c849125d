// Compact frames: the packing of changed pixels, and frames that keep their data compact and
// expand it only while held, whatever is done to them meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gif/FramePixels.h"
#include "gif/GIFImage.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {

struct PackCase {
  const char* name;
  Bytes pixels;
  int width;
};

Bytes Repeat(const Bytes& row, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::vector<PackCase> PackCases() {
  Bytes stripes;  // rows that repeat the one above, runs and noise between them
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 37; ++x) stripes.push_back(static_cast<uint8_t>(y % 3 == 0 ? x * 13 % 7 : (x / 9) * 40 + y / 3));
  return {
      {"empty", {}, 0},
      {"one pixel", {7}, 1},
      {"a long run", Bytes(100000, 3), 1000},
      {"runs just too short and just long enough", {1, 1, 1, 2, 2, 2, 2, 3, 4, 4, 4, 4, 4, 5}, 14},
      {"noise", Noise(5000, 256, 3), 50},
      // A repeated row longer than the row: the copy reads what it has just written.
      {"one row repeated", Repeat(Noise(13, 256, 4), 200), 13},
      {"rows of one byte", Repeat({9, 8}, 500), 1},
      {"mixed", stripes, 37},
  };
}

}  // namespace

TEST(PixelPacking, UnpacksToWhatWasPacked) {
  for (const PackCase& c : PackCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> packed = PackPixels(c.pixels.data(), c.pixels.size(), c.width);
    Bytes back(c.pixels.size(), 0xEE);
    ASSERT_TRUE(UnpackPixels(packed.data(), packed.size(), back.data(), back.size(), c.width));
    EXPECT_EQ(back, c.pixels);
  }
  // Runs and repeated rows are what animations are made of: they pack to almost nothing.
  EXPECT_LT(PackPixels(Bytes(100000, 3).data(), 100000, 1000).size(), 8u);
  const Bytes rows = Repeat(Noise(100, 256, 5), 100);
  EXPECT_LT(PackPixels(rows.data(), rows.size(), 100).size(), 200u);
}

TEST(PixelPacking, RefusesPackedBytesThatDoNotFit) {
  const Bytes pixels = Repeat(Noise(10, 16, 6), 10);
  const std::vector<uint8_t> packed = PackPixels(pixels.data(), pixels.size(), 10);
  Bytes out(pixels.size());
  // Short, long, cut and with a row copy before the first row was written.
  EXPECT_FALSE(UnpackPixels(packed.data(), packed.size(), out.data(), out.size() - 1, 10));
  EXPECT_FALSE(UnpackPixels(packed.data(), packed.size(), out.data(), out.size() + 1, 10));
  EXPECT_FALSE(UnpackPixels(packed.data(), packed.size() - 1, out.data(), out.size(), 10));
  const uint8_t earlyCopy[] = {(3 << 2) | 2};
  EXPECT_FALSE(UnpackPixels(earlyCopy, 1, out.data(), 4, 10));
  const uint8_t endless[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_FALSE(UnpackPixels(endless, sizeof endless, out.data(), out.size(), 10));
}

namespace {

// Three 20 x 10 frames of noise on a 16-colour table, one of them interlaced and one cut short
// (its last sub-block missing, so that its pixels end at the transparent fill).
Bytes ThreeFrames() {
  Gif g;
  g.Width = 20;
  g.Height = 10;
  g.GlobalTable = Table(16);
  for (int i = 0; i < 3; ++i) {
    Frame f;
    f.Width = 20;
    f.Height = 10;
    f.Pixels = Noise(200, 16, 10 + i);
    f.Interlaced = i == 1;
    g.Frames.push_back(f);
  }
  return Build(g);
}

void Load(TGIFImage& image, const Bytes& bytes) {
  TMemoryStream s = StreamOf(bytes);
  image.LoadFromStream(s);
}

Bytes PixelsOf(const TGIFSubImage& frame) { return Bytes(frame.ConstPixels(), frame.ConstPixels() + frame.PixelBufferSize()); }

}  // namespace

TEST(CompactFrames, LoadedFramesExpandOnlyWhileHeldOrRetained) {
  TGIFImage image;
  Load(image, ThreeFrames());
  ASSERT_EQ(image.Frames().Count(), 3);
  // Small frames let go stay expanded a while, not counted on the budget, until the image lets
  // its retained frames go.
  EXPECT_EQ(image.PixelBytes(), 0u);
  image.ReleaseRetainedFrames();
  for (int i = 0; i < 3; ++i) {
    const TGIFSubImage& f = *image.Frames().FrameAt(i);
    EXPECT_FALSE(f.PixelsExpanded()) << i;
    EXPECT_FALSE(f.IsBlank()) << i;
    EXPECT_EQ(f.PixelBufferSize(), 200u) << i;
    {
      TPixelHold held(f);
      EXPECT_TRUE(f.PixelsExpanded());
      EXPECT_EQ(image.PixelBytes(), 200u);
      EXPECT_EQ(PixelsOf(f), Noise(200, 16, 10 + i)) << i;  // interlaced rows in display order
      TPixelHold again(f);
    }
    EXPECT_EQ(image.PixelBytes(), 0u);
    image.ReleaseRetainedFrames();
    EXPECT_FALSE(f.PixelsExpanded()) << i;
  }
  // Outside any hold an expansion stays, so pointers callers took stay good, until let go.
  TGIFSubImage& f = *image.Frames().FrameAt(0);
  const uint8_t* p = f.ConstPixels();
  { TPixelHold held(f); }
  EXPECT_EQ(f.ConstPixels(), p);
  f.CompactPixels();
  EXPECT_FALSE(f.PixelsExpanded());
}

// Of the small frames let go, the image keeps the last ones expanded up to kRetainedBytes in
// all, the oldest going first; a larger frame goes at once.
TEST(CompactFrames, RetainedFramesGoOldestFirst) {
  Gif g = FlatGif(200, 200, 30, 1);
  Frame large;
  large.Width = 300;
  large.Height = 300;
  large.Pixels = Bytes(300 * 300, 1);
  g.Width = 300;
  g.Height = 300;
  g.Frames.push_back(large);
  TGIFImage image;
  Load(image, Build(g));
  ASSERT_EQ(image.Frames().Count(), 31);
  // 40,000 bytes a frame: 26 fit in 1 MiB.
  std::vector<bool> expanded, expected(31, true);
  for (int i = 0; i < 31; ++i) expanded.push_back(image.Frames().FrameAt(i)->PixelsExpanded());
  std::fill_n(expected.begin(), 4, false);
  expected[30] = false;
  EXPECT_EQ(expanded, expected);
  // Taken back into use, a retained frame counts again, and is retained anew when let go.
  {
    TPixelHold held(*image.Frames().FrameAt(4));
    EXPECT_EQ(image.PixelBytes(), 40000u);
    EXPECT_EQ(PixelsOf(*image.Frames().FrameAt(4)), Bytes(40000, 1));
  }
  EXPECT_EQ(image.PixelBytes(), 0u);
  { TPixelHold one(*image.Frames().FrameAt(0)); }  // retained too: frame 5, now the oldest, goes
  EXPECT_TRUE(image.Frames().FrameAt(0)->PixelsExpanded());
  EXPECT_FALSE(image.Frames().FrameAt(5)->PixelsExpanded());
  EXPECT_TRUE(image.Frames().FrameAt(4)->PixelsExpanded());
}

TEST(CompactFrames, ChangesSurviveBeingLetGo) {
  TGIFImage image;
  Load(image, ThreeFrames());
  TGIFSubImage& f = *image.Frames().FrameAt(1);
  Bytes expected = Noise(200, 16, 11);
  {
    TPixelHold held(f);
    f.Pixels()[0] = 15;
    f.RowAt(9)[19] = 14;
  }
  expected[0] = 15;
  expected[199] = 14;
  image.ReleaseRetainedFrames();  // packed as it goes
  EXPECT_FALSE(f.PixelsExpanded());
  EXPECT_EQ(PixelsOf(f), expected);
  // Writing and saving: the file written holds the change.
  TMemoryStream out;
  image.SaveToStream(out);
  out.SetPosition(0);
  TGIFImage again;
  again.LoadFromStream(out);
  EXPECT_EQ(PixelsOf(*again.Frames().FrameAt(1)), expected);
}

// A frame written with its data kept may take what it wrote as its compact form: the pixels
// read back the same, interlaced or not, and a later change still takes its place.
TEST(CompactFrames, WrittenDataServesAsTheCompactForm) {
  TGIFImage image;
  Load(image, ThreeFrames());
  Bytes diagonal(200);  // no runs or repeated rows to pack, strings that LZW codes short
  for (int i = 0; i < 200; ++i) diagonal[size_t(i)] = static_cast<uint8_t>((i % 20 + i / 20) % 16);
  for (int n : {0, 1}) {
    TGIFSubImage& f = *image.Frames().FrameAt(n);
    TPixelHold held(f);
    std::copy(diagonal.begin(), diagonal.end(), f.Pixels());
  }
  image.ReleaseRetainedFrames();
  TEncoderOptions keep;
  keep.KeepFrameData = true;
  TMemoryStream out;
  image.SaveToStream(out, keep);
  image.ReleaseRetainedFrames();
  for (int n : {0, 1}) {
    TGIFSubImage& f = *image.Frames().FrameAt(n);
    EXPECT_FALSE(f.PixelsExpanded()) << n;
    EXPECT_EQ(PixelsOf(f), diagonal) << n;
    f.CompactPixels();
    {
      TPixelHold held(f);
      f.Pixels()[5] = 9;
    }
    image.ReleaseRetainedFrames();
    Bytes changed = diagonal;
    changed[5] = 9;
    EXPECT_EQ(PixelsOf(f), changed) << n;
    f.CompactPixels();
  }
  TMemoryStream again;
  image.SaveToStream(again, keep);
  again.SetPosition(0);
  TGIFImage read;
  read.LoadFromStream(again);
  EXPECT_EQ(PixelsOf(*read.Frames().FrameAt(1))[5], 9);
}

TEST(CompactFrames, ValueRemapsAndCountsNeedNoExpansion) {
  TGIFImage image;
  Load(image, ThreeFrames());
  image.ReleaseRetainedFrames();
  TGIFSubImage& f = *image.Frames().FrameAt(2);
  const Bytes source = Noise(200, 16, 12);
  TPixelHistogram counted{};
  for (uint8_t v : source) ++counted[v];
  EXPECT_EQ(f.Histogram(), counted);
  image.ReleaseRetainedFrames();  // the remaps below need no pixels (a count a frame this small counts again)
  uint8_t remap[256];
  for (int v = 0; v < 256; ++v) remap[v] = static_cast<uint8_t>((v * 5 + 3) % 16);
  f.RemapPixelValues(remap);
  f.RemapPixelValues(remap);  // maps compose
  EXPECT_FALSE(f.PixelsExpanded());
  Bytes expected = source;
  TPixelHistogram remapped{};
  for (uint8_t& v : expected) ++remapped[v = remap[remap[v]]];
  EXPECT_EQ(f.Histogram(), remapped);
  EXPECT_EQ(f.HighestValue(), 15);
  EXPECT_EQ(f.ContainsValue(16), false);
  EXPECT_EQ(PixelsOf(f), expected);
  // The same on expanded pixels, which the map leaves in step with their compact form.
  {
    TPixelHold held(f);
    f.RemapPixelValues(remap);
    for (uint8_t& v : expected) v = remap[v];
    EXPECT_EQ(PixelsOf(f), expected);
  }
  EXPECT_EQ(PixelsOf(f), expected);
}

TEST(CompactFrames, CopiesShareUntilChanged) {
  TGIFImage image, copy;
  Load(image, ThreeFrames());
  copy.ScreenHeader().Assign(&image.ScreenHeader());
  std::vector<TGIFSubImage*> frames;
  for (int i = 0; i < 3; ++i) {
    auto* to = new TGIFSubImage(&copy);
    copy.Frames().Add(to);
    to->SharePixelsOf(*image.Frames().FrameAt(i));
    frames.push_back(to);
  }
  {
    TPixelHold held(*frames[0]);
    frames[0]->Pixels()[5] = 0;
  }
  uint8_t remap[256];
  for (int v = 0; v < 256; ++v) remap[v] = static_cast<uint8_t>(15 - v % 16);
  frames[1]->RemapPixelValues(remap);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PixelsOf(*image.Frames().FrameAt(i)), Noise(200, 16, 10 + i)) << i;
  Bytes changed = Noise(200, 16, 10);
  changed[5] = 0;
  EXPECT_EQ(PixelsOf(*frames[0]), changed);
  EXPECT_EQ(frames[2]->FrameBounds(), image.Frames().FrameAt(2)->FrameBounds());
  // A frame whose pixels were changed in place is packed once and shared as it now stands.
  TGIFSubImage& source = *image.Frames().FrameAt(2);
  source.Pixels()[0] = 7;
  TGIFSubImage other(&copy);
  other.SharePixelsOf(source);
  EXPECT_EQ(PixelsOf(other)[0], 7);
}

TEST(CompactFrames, DamagedDataIsReportedOnceAndExpandsAsLoaded) {
  Bytes bytes = ThreeFrames();
  bytes.resize(bytes.size() - 30);  // the third frame's data cut
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  Load(image, bytes);
  ASSERT_EQ(image.Frames().Count(), 3);
  ASSERT_FALSE(problems.empty());
  const std::vector<std::string> atLoad = problems;
  const TGIFSubImage& cut = *image.Frames().FrameAt(2);
  Bytes first;
  {
    TPixelHold held(cut);
    first = PixelsOf(cut);
  }
  EXPECT_EQ(PixelsOf(cut), first);
  EXPECT_EQ(problems, atLoad);  // expanding again reports nothing new
  // What the data still holds decodes as it was written; the rest keeps the fill, 0.
  const Bytes source = Noise(200, 16, 12);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 20), Bytes(source.begin(), source.begin() + 20));
  EXPECT_EQ(first.back(), 0);
}
