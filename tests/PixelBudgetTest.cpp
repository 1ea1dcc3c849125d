#include "gif/PixelBudget.h"

#include <gtest/gtest.h>

#include <thread>

#include "gif/GIFImage.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {

// Restores the unit default when a test ends, whatever it set.
struct DefaultBudget {
  explicit DefaultBudget(uint64_t bytes) : saved(DefaultPixelBudget) { DefaultPixelBudget = bytes; }
  ~DefaultBudget() { DefaultPixelBudget = saved; }
  uint64_t saved;
};

// One 1000 x 1000 frame: a million pixel bytes.
Bytes MegapixelGif() {
  Gif g;
  g.Width = 1000;
  g.Height = 1000;
  g.GlobalTable = Table(2);
  Frame f;
  f.Width = 1000;
  f.Height = 1000;
  f.Pixels = Bytes(1000000, 1);
  g.Frames = {f};
  return Build(g);
}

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
  try {
    budget.Reserve(uint64_t{1} << 63);
    FAIL();
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
}

TEST(PixelBudget, ImagesOutsideAnOperationEachHaveTheirOwn) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TGIFImage a, b;
  Load(a, gif);
  Load(b, gif);  // each image alone fits
  EXPECT_EQ(a.PixelBytes() + b.PixelBytes(), 2000000u);
  EXPECT_NE(a.PixelBudget(), b.PixelBudget());
}

TEST(PixelBudget, OneOperationCountsEveryImageItHolds) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TPixelBudgetScope operation;
  TGIFImage a, b;
  Load(a, gif);
  EXPECT_EQ(a.PixelBudget(), operation.Shared());
  EXPECT_THROW(Load(b, gif), EOutOfMemory);
  EXPECT_EQ(b.Frames().Count(), 0);
  EXPECT_EQ(operation.Budget().Used(), 1000000u);
  a.Reset();  // what an image frees goes back to the operation
  EXPECT_EQ(operation.Budget().Used(), 0u);
  Load(b, gif);
  EXPECT_EQ(b.Frames().Count(), 1);
}

TEST(PixelBudget, ScopesJoinTheOuterOperationAndWorkersJoinByBudget) {
  DefaultBudget limit(1500000);
  const Bytes gif = MegapixelGif();
  TGIFImage loaded;
  Load(loaded, gif);  // loaded before any operation: a budget of its own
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
