/*
 * Checks colour tables from filling and lookup to writing and reordering by use. Apart from the
 * histogram sort, which runs on bare records, the tests take a table from a TGIFImage or one of
 * its frames. The test of sorting by use builds its images with SortFixture, runs Optimize, then
 * compares the pixels, transparent index and background index that refer to the moved entries.
 */
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/FrameTestUtil.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {
TColor C(uint8_t r, uint8_t g, uint8_t b) { return static_cast<TColor>(RGB(r, g, b)); }
}  // namespace

TEST(ColorMap, WriteTablePadsWithBlackToAPowerOfTwo) {
  struct Case {
    int colors;
    // Three bytes for each entry written: 3 colours pad to 4 entries, so 12 bytes, and 129 pad to
    // 256, so 768. One colour still writes two entries, and an empty table writes nothing.
    size_t bytes;
  } cases[] = {{0, 0}, {1, 6}, {2, 6}, {3, 12}, {5, 24}, {129, 768}, {256, 768}};
  for (const auto& c : cases) {
    TGIFImage image;
    TGIFColorMap& map = image.ScreenColorMap();
    // Green and blue are non-zero so that even entry 0 differs from the black padding.
    for (int i = 0; i < c.colors; ++i) map.AppendColor(C(static_cast<uint8_t>(i), 1, 2));
    TMemoryStream s;
    map.WriteTable(s);
    const Bytes out = BytesOf(s);
    ASSERT_EQ(out.size(), c.bytes) << c.colors;
    for (int i = 0; i < c.colors; ++i) EXPECT_EQ(out[3 * i], i);
    for (size_t i = 3 * static_cast<size_t>(c.colors); i < out.size(); ++i) EXPECT_EQ(out[i], 0) << c.colors;
  }
}

TEST(ColorMap, ReadTableKeepsEveryEntryAndNeverSorted) {
  TGIFImage image;
  TGIFColorMap& map = image.ScreenColorMap();
  map.AppendColor(C(1, 1, 1));
  map.Optimize();
  TMemoryStream s = StreamOf(Table(4));
  map.ReadTable(s, 4);
  EXPECT_EQ(map.EntryCount(), 4);
  EXPECT_FALSE(map.Sorted());
  EXPECT_EQ(map.ColorAt(3), C(3, 252, 21));
  // Three entries where four are asked for: the read throws and leaves the map empty, so the four
  // entries of the earlier good read are gone too.
  TMemoryStream shortStream = StreamOf(Table(3));
  EXPECT_THROW(map.ReadTable(shortStream, 4), GIFException);
  EXPECT_EQ(map.EntryCount(), 0);
}

TEST(ColorMap, FindAppendRemove) {
  TGIFImage image;
  TGIFColorMap& map = image.ScreenColorMap();
  for (int i = 0; i < 8; ++i) map.AppendColor(C(static_cast<uint8_t>(i), 0, 0));
  // Entries 3 and 7 now hold the same colour, which makes the direction of the search visible.
  map.Entries()[7] = map.Entries()[3];
  EXPECT_EQ(map.FindColor(C(3, 0, 0)), 7);  // unsorted: the highest equal entry
  map.SetSorted(true);
  EXPECT_EQ(map.FindColor(C(3, 0, 0)), 3);  // sorted: the lowest
  EXPECT_EQ(map.FindColor(C(9, 9, 9)), -1);
  EXPECT_EQ(map.FindOrAppendColor(C(9, 9, 9)), 8);
  EXPECT_FALSE(map.Sorted());
  // Searching for clNone finds nothing, although appending it stores white; look for white to find
  // such an entry again.
  EXPECT_EQ(map.FindColor(clNone), -1);
  const int white = map.AppendColor(clNone);  // clNone is taken as white
  EXPECT_EQ(map.FindColor(C(255, 255, 255)), white);

  // Ten entries become nine and the rest move down by one, so index 9 is now one past the end.
  map.RemoveColor(0);
  EXPECT_EQ(map.EntryCount(), 9);
  EXPECT_EQ(map.ColorAt(0), C(1, 0, 0));
  EXPECT_THROW(map.RemoveColor(9), GIFException);
  EXPECT_THROW(map.RemoveColor(-1), GIFException);
}

TEST(ColorMap, CapacityGrowthAndOverflow) {
  TGIFImage image;
  TGIFColorMap& map = image.ScreenColorMap();
  struct Step {
    int count;
    // Slots run ahead of the entry count: the 17th colour needs 32. At 65 colours there are 96,
    // not 128, so growth is not plain doubling.
    int slots;
  } steps[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 96}, {256, 256}};
  int added = 0;
  for (const auto& st : steps) {
    while (added < st.count) map.AppendColor(C(static_cast<uint8_t>(added++), 0, 0));
    EXPECT_EQ(map.EntrySlots(), st.slots) << st.count;
  }
  // The 257th colour is refused, and the failed call leaves the 256 entries in place.
  EXPECT_EQ(ErrorOf<GIFException>([&] { map.AppendColor(0); }), "Color table overflow");
  EXPECT_EQ(map.EntryCount(), 256);
}

TEST(ColorMap, ColorAtBadIndexReportsThenFallsBack) {
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  TGIFColorMap& map = image.ScreenColorMap();
  // An empty table has no entry to fall back on, so this throws even with a problem handler set.
  // Once there are colours, a bad index is reported and answers entry 0.
  EXPECT_EQ(ErrorOf<GIFException>([&] { map.ColorAt(0); }), "Color table is empty");
  map.AppendColor(C(10, 20, 30));
  map.AppendColor(C(40, 50, 60));
  EXPECT_EQ(map.ColorAt(5), C(10, 20, 30));
  EXPECT_EQ(problems, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));
}

TEST(ColorMap, PalettesAndQuads) {
  TGIFImage image;
  TGIFColorMap& map = image.ScreenColorMap();
  EXPECT_EQ(map.MakePalette(), nullptr);
  const uint8_t quads[] = {3, 2, 1, 0, 30, 20, 10, 0};  // blue, green, red, reserved
  map.LoadFromRGBQuads(quads, 2);
  ASSERT_EQ(map.EntryCount(), 2);
  EXPECT_EQ(map.ColorAt(1), C(10, 20, 30));
  // The handle belongs to the caller, so the test deletes it after the second map has loaded from
  // it.
  HPALETTE pal = map.MakePalette();
  ASSERT_NE(pal, nullptr);
  TPaletteEntry e[2];
  ASSERT_EQ(GetPaletteEntries(pal, 0, 2, e), 2);
  EXPECT_EQ(e[0], (TPaletteEntry{1, 2, 3, PC_NOCOLLAPSE}));
  TGIFImage other;
  other.ScreenColorMap().LoadFromPalette(pal);
  EXPECT_EQ(other.ScreenColorMap().ColorAt(1), C(10, 20, 30));
  DeletePalette(pal);
}

TEST(ColorMap, DIBColorTableThroughTheDeviceContext) {
  const TPaletteEntry colors[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  struct Case {
    const char* name;
    TBitmapHandleType handle;
    TPixelFormat format;
    int count;  // entries loaded
  } cases[] = {
      {"device-independent", bmDIB, pf8bit, 3},
      {"device-dependent", bmDDB, pf8bit, 0},
      {"without a colour table", bmDIB, pf24bit, 0},
  };
  for (const auto& c : cases) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetSize(2, 2);
    bitmap.SetHandleType(c.handle);
    if (c.format == pf8bit) bitmap.SetColorTable(colors, 3);
    TGIFImage image;
    image.ScreenColorMap().AppendColor(C(1, 1, 1));  // replaced
    image.ScreenColorMap().LoadFromDIBColorTable(bitmap.Canvas()->Handle());
    // Where nothing can be loaded the count is 0, not 1: the colour added beforehand is dropped
    // even then.
    ASSERT_EQ(image.ScreenColorMap().EntryCount(), c.count) << c.name;
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(image.ScreenColorMap().ColorAt(i), C(colors[i].peRed, colors[i].peGreen, colors[i].peBlue)) << c.name;
    EXPECT_FALSE(image.ScreenColorMap().Sorted());
  }
}

// The highest count comes first, but ties do not keep their order: three equal counts give 2, 1,
// 0. A stable sort would also order by count and still fail here.
TEST(ColorMap, HistogramSortIsTheClassicPartitionOrder) {
  // Equal counts land where the partition puts them: the exact order matters to the output.
  struct Case {
    std::vector<int> counts;
    // Four equal counts show the pattern of a partition that swaps ties from both ends: 0, 1, 2, 3
    // becomes 3, 2, 1, 0, then each half swaps again, giving 2, 3, 0, 1.
    std::vector<int> order;  // entry indexes after the sort
  } cases[] = {
      {{5, 5, 5}, {2, 1, 0}},
      {{1, 2, 3}, {2, 1, 0}},
      {{0, 0}, {1, 0}},
      {{0, 0, 0, 0}, {2, 3, 0, 1}},
      {{3, 1, 3, 1, 3}, {2, 4, 0, 3, 1}},
      {{2, 7, 2, 7}, {3, 1, 0, 2}},
      {{4, 4, 0, 0}, {1, 0, 3, 2}},
  };
  for (const auto& c : cases) {
    std::vector<TUsageRecord> r;
    for (size_t i = 0; i < c.counts.size(); ++i) r.push_back({c.counts[i], static_cast<int32_t>(i)});
    // Both bounds are inclusive, hence the size less one.
    TGIFColorMap::SortHistogram(r.data(), 0, static_cast<int>(r.size()) - 1);
    std::vector<int> order;
    for (const auto& rec : r) order.push_back(rec.Index);
    EXPECT_EQ(order, c.order);
  }
}

TEST(ColorMap, AssignCopiesEntriesAndSortFlag) {
  TGIFImage image;
  TGIFColorMap& a = image.ScreenColorMap();
  a.AppendColor(C(1, 2, 3));
  a.AppendColor(C(4, 5, 6));
  a.SetSorted(true);
  TGIFSubImage frame(&image);
  frame.LocalTable().Assign(&a);
  EXPECT_EQ(frame.LocalTable().EntryCount(), 2);
  EXPECT_TRUE(frame.LocalTable().Sorted());
  EXPECT_EQ(frame.LocalTable().ColorAt(1), C(4, 5, 6));
  TStringList notAMap;
  EXPECT_THROW(a.Assign(&notAMap), EConvertError);
}

namespace {
// An image whose frames use the global table (and one frame a local table), pixels given.
struct SortFixture {
  TGIFImage image;
  // The image owns the frames, since BuildFrame hands each one over; these pointers last as long
  // as it does.
  TGIFSubImage* a;
  TGIFSubImage* b;
  TGIFSubImage* local;
  SortFixture(int globalColors, const Bytes& pa, const Bytes& pb, uint8_t transparent, uint8_t background) {
    // The colours go in before the transparent index is set, because SetTransparentIndex checks
    // against the table and turns an index past its end into 0.
    for (int i = 0; i < globalColors; ++i) image.ScreenColorMap().AppendColor(C(static_cast<uint8_t>(10 * i), 0, 0));
    // Written straight into the descriptor, unchecked, so a case can carry a background index
    // beyond the table.
    image.ScreenHeader().Descriptor.BackgroundIndex = background;
    a = Add(pa);
    b = Add(pb);
    auto* gce = new TGIFGraphicControlExtension(b);
    b->ExtensionBlocks().Add(gce);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(transparent);
    local = Add({0, 0, 1, 1});
    // With colours of its own the frame stops using the global table, so its pixels must neither
    // count towards the sort nor be remapped.
    local->LocalTable().AppendColor(1);
    local->LocalTable().AppendColor(2);
  }
  TGIFSubImage* Add(const Bytes& px) {
    frametest::FrameShape shape;
    shape.Width = static_cast<int>(px.size());
    shape.Height = 1;
    shape.Pixels.assign(px.begin(), px.end());
    return frametest::BuildFrame(image, shape);
  }
  static Bytes Of(TGIFSubImage* f) { return Bytes(f->Pixels(), f->Pixels() + f->PixelBufferSize()); }
};
}  // namespace

TEST(ColorMap, SortByUseRemapsPixelsIndexesAndDropsUnused) {
  struct Case {
    const char* name;
    int colors;
    Bytes a, b;
    uint8_t transparent, background;
    // Both the answer of Optimize and the sorted flag afterwards; a single colour gives false for
    // each.
    bool ran;
    // In the first case the order 1, 2, 0 maps old index 1 to 0, 2 to 1 and 0 to 2. So {1, 1, 2,
    // 0} becomes {0, 0, 1, 2}, transparent 2 becomes 1 and background 1 becomes 0.
    Bytes newA, newB;
    int count;
    uint8_t newTransparent, newBackground;
    std::vector<int> oldOrder;  // old entry index at each new position
  } cases[] = {
      // Counts 0:1 1:4 2:2 3:0 -> order 1, 2, 0, 3; colour 3 dropped.
      {"reorder and drop", 4, {1, 1, 2}, {1, 1, 2, 0}, 2, 1, true, {0, 0, 1}, {0, 0, 1, 2}, 3, 1, 0, {1, 2, 0}},
      // Strictly descending counts, last colour unused: left as it is, even the unused one.
      {"already in order", 3, {0, 0, 0, 1}, {0, 1}, 1, 2, true, {0, 0, 0, 1}, {0, 1}, 3, 1, 2, {0, 1, 2}},
      // Indexes beyond the table stay as they are.
      {"index beyond the table", 2, {1, 1, 5}, {1, 0}, 1, 9, true, {0, 0, 5}, {0, 1}, 2, 0, 9, {1, 0}},
      {"one colour", 1, {0, 0}, {0}, 0, 0, false, {0, 0}, {0}, 1, 0, 0, {0}},
  };
  for (const auto& c : cases) {
    SortFixture f(c.colors, c.a, c.b, c.transparent, c.background);
    // Taken before Optimize, which moves the entries, so that each new position can be compared
    // with its old colour.
    std::vector<TColor> before;
    for (int i = 0; i < c.colors; ++i) before.push_back(f.image.ScreenColorMap().ColorAt(i));
    EXPECT_EQ(f.image.ScreenColorMap().Optimize(), c.ran) << c.name;
    EXPECT_EQ(f.image.ScreenColorMap().Sorted(), c.ran) << c.name;
    EXPECT_EQ(SortFixture::Of(f.a), c.newA) << c.name;
    EXPECT_EQ(SortFixture::Of(f.b), c.newB) << c.name;
    EXPECT_EQ(SortFixture::Of(f.local), (Bytes{0, 0, 1, 1})) << c.name;  // other table untouched
    EXPECT_EQ(f.image.ScreenColorMap().EntryCount(), c.count) << c.name;
    EXPECT_EQ(f.b->ControlExt()->GetTransparentIndex(), c.newTransparent) << c.name;
    EXPECT_EQ(f.image.ScreenHeader().Descriptor.BackgroundIndex, c.newBackground) << c.name;
    for (size_t i = 0; i < c.oldOrder.size() && static_cast<int>(i) < c.count; ++i)
      EXPECT_EQ(f.image.ScreenColorMap().ColorAt(static_cast<int>(i)), before[static_cast<size_t>(c.oldOrder[i])]) << c.name;
  }
}

TEST(ColorMap, SortOfUnusedColoursEmptiesTheTable) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  frame.LocalTable().AppendColor(1);
  frame.LocalTable().AppendColor(2);
  EXPECT_TRUE(frame.LocalTable().Optimize());  // no pixels at all
  EXPECT_EQ(frame.LocalTable().EntryCount(), 0);
  // A global table in an image without frames is left alone and Optimize answers false, unlike the
  // local table above, which loses both unused colours.
  TGIFImage noFrames;
  noFrames.ScreenColorMap().AppendColor(1);
  noFrames.ScreenColorMap().AppendColor(2);
  EXPECT_FALSE(noFrames.ScreenColorMap().Optimize());
  EXPECT_EQ(noFrames.ScreenColorMap().EntryCount(), 2);
}
