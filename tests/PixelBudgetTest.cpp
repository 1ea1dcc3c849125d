#include "gif/PixelBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {

// One 1000 x 1000 frame: a million pixel bytes.
Bytes MegapixelGif() { return Build(FlatGif(1000, 1000, 1, 1)); }

void Load(TGIFImage& image, const Bytes& bytes) {
  TMemoryStream s = StreamOf(bytes);
  image.LoadFromStream(s);
}

}  // namespace

TEST(PixelBudget, ReserveReleaseAndPeak) {
  TPixelBudget budget(100);
  budget.Reserve(60);
  EXPECT_TRUE(budget.Fits(40));
  EXPECT_FALSE(budget.Fits(41));
  EXPECT_THROW(budget.Reserve(41), EOutOfMemory);
  EXPECT_EQ(budget.Used(), 60u);  // a refused reservation adds nothing
  budget.Release(50);
  budget.Reserve(90);
  EXPECT_EQ(budget.Used(), 100u);
  EXPECT_EQ(budget.Peak(), 100u);
  budget.Release(1000);  // never below zero
  EXPECT_EQ(budget.Used(), 0u);
  EXPECT_EQ(ErrorOf<EOutOfMemory>([&] { budget.Reserve(uint64_t{1} << 63); }), "Out of memory");
}

// Loaded frames keep their data compact; what an image holds expanded is what counts.
TEST(PixelBudget, ImagesOutsideAnOperationEachHaveTheirOwn) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TGIFImage a, b;
  Load(a, gif);
  Load(b, gif);
  EXPECT_EQ(a.PixelBytes() + b.PixelBytes(), 0u);
  TPixelHold holdA(*a.Frames().FrameAt(0)), holdB(*b.Frames().FrameAt(0));  // each image alone fits
  EXPECT_EQ(a.PixelBytes() + b.PixelBytes(), 2000000u);
  EXPECT_NE(a.PixelBudget(), b.PixelBudget());
}

TEST(PixelBudget, OneOperationCountsEveryImageItHolds) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TPixelBudgetScope operation;
  TGIFImage a, b;
  Load(a, gif);
  {
    TPixelHold holdA(*a.Frames().FrameAt(0));
    EXPECT_EQ(a.PixelBudget(), operation.Shared());
    // Loading decodes each frame once, which a's expanded pixels leave no room for.
    EXPECT_THROW(Load(b, gif), EOutOfMemory);
    EXPECT_EQ(b.Frames().Count(), 0);
    EXPECT_EQ(operation.Budget().Used(), 1000000u);
  }
  EXPECT_EQ(operation.Budget().Used(), 0u);  // what an image lets go goes back to the operation
  Load(b, gif);
  EXPECT_EQ(b.Frames().Count(), 1);
}

TEST(PixelBudget, ScopesJoinTheOuterOperationAndWorkersJoinByBudget) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TGIFImage loaded;
  Load(loaded, gif);
  TPixelHold held(*loaded.Frames().FrameAt(0));  // expanded outside any operation: a budget of its own
  TPixelBudgetScope operation(loaded.PixelBudget());
  {
    TPixelBudgetScope inner;
    EXPECT_EQ(inner.Shared(), operation.Shared());
  }
  bool refused = false;
  std::thread worker([&, budget = operation.Shared()] {
    TPixelBudgetScope joined(budget);
    TGIFImage copy;
    try {
      Load(copy, gif);
    } catch (const EOutOfMemory&) {
      refused = true;
    }
  });
  worker.join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(TPixelBudget::Current(), operation.Shared());
}

TEST(PixelBudget, ChargeFollowsItsBytes) {
  DefaultBudget limit(100);
  TPixelBudgetScope operation;
  {
    TPixelCharge bitmap(80);
    EXPECT_EQ(operation.Budget().Used(), 80u);
    EXPECT_THROW(bitmap.Resize(101), EOutOfMemory);
    EXPECT_EQ(bitmap.Bytes(), 80u);
    bitmap.Resize(30);
    TPixelCharge moved(std::move(bitmap));
    EXPECT_EQ(operation.Budget().Used(), 30u);
  }
  EXPECT_EQ(operation.Budget().Used(), 0u);
  EXPECT_EQ(operation.Budget().Peak(), 80u);
}

namespace {

// A 16384 x 16384 screen and frames that hold no pixel: 0 x 0 ones (read at the screen's size)
// and screen-size ones, each with a code size and an empty data stream, or cut before it.
Bytes FramesWithoutData(int frames) {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, 16384);
  Put16(b, 16384);
  Append(b, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  for (int i = 0; i < frames; ++i) {
    const uint16_t size = i % 2 ? 16384 : 0;
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, size);
    Put16(b, size);
    Append(b, {0, 2, 0});
  }
  b.push_back(0x3B);
  return b;
}

}  // namespace

TEST(HostileFrames, FramesWithoutDataHoldNoScreenSizeBuffer) {
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  Load(image, FramesWithoutData(12));
  ASSERT_EQ(image.Frames().Count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(image.Frames().FrameAt(i)->IsBlank()) << i;
  EXPECT_EQ(image.PixelBytes(), 0u);
  EXPECT_EQ(std::count(problems.begin(), problems.end(), "Decoder bit buffer under-run"), 12);
  // Blank frames alone make no image to write.
  TMemoryStream out;
  EXPECT_THROW(image.SaveToStream(out), GIFException);
}

TEST(HostileFrames, FrameTooLargeToHoldIsClippedToTheScreen) {
  // The same frame, 60 x 40 on a 10 x 8 screen, loaded whole (it fits) and under a budget too
  // small for it: the second holds the screen's window of the first.
  for (bool interlaced : {false, true}) {
    Gif g;
    g.Width = 10;
    g.Height = 8;
    g.GlobalTable = Table(16);
    Frame f;
    f.Left = 2;
    f.Top = 1;
    f.Width = 60;
    f.Height = 40;
    f.Interlaced = interlaced;
    f.Pixels = Noise(60 * 40, 16, 9);
    g.Frames = {f};
    const Bytes gif = Build(g);
    TGIFImage whole;
    Load(whole, gif);
    ASSERT_EQ(whole.Frames().FrameAt(0)->Width(), 60);
    const Bytes wholePixels(whole.Frames().FrameAt(0)->ConstPixels(), whole.Frames().FrameAt(0)->ConstPixels() + 60 * 40);
    DefaultBudget limit(1000);
    TGIFImage clipped;
    std::vector<std::string> problems;
    clipped.OnProblem = ProblemsInto(problems);
    Load(clipped, gif);
    EXPECT_EQ(problems, std::vector<std::string>{"Image exceeds Logical Screen size"});
    TGIFSubImage& frame = *clipped.Frames().FrameAt(0);
    EXPECT_EQ(frame.FrameBounds(), Rect(2, 1, 10, 8));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(frame.PixelAt(x, y), wholePixels[size_t(y) * 60 + size_t(x)]) << x << "," << y << " " << interlaced;
    EXPECT_EQ(clipped.GetWidth(), 10);
  }
}

TEST(HostileFrames, FrameDeclaringFourGigapixelsLoadsItsVisiblePart) {
  // 65535 x 65535 on a 12 x 6 screen, with data for its first 6 rows: the file plays as browsers
  // show it instead of failing with "Out of memory".
  Gif g;
  g.Width = 12;
  g.Height = 6;
  g.GlobalTable = Table(4);
  Bytes b = Build(g);
  b.pop_back();  // the trailer
  const Bytes rows = Noise(size_t(65535) * 6, 4, 4);
  Append(b, {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0});
  Append(b, PlainImageData(rows, 65535, 6, false, 2));
  b.push_back(0x3B);
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  Load(image, b);
  EXPECT_EQ(problems, std::vector<std::string>{"Image exceeds Logical Screen size"});
  TGIFSubImage& frame = *image.Frames().FrameAt(0);
  ASSERT_EQ(frame.FrameBounds(), Rect(0, 0, 12, 6));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(frame.PixelAt(x, y), rows[size_t(y) * 65535 + x]);
  EXPECT_EQ(image.PixelBytes(), 72u);
}
