/*
 * Tests one frame of a GIF image through its descriptor, pixel buffer, colour tables and cached
 * palette and bitmap. A frame works against the image it was built on: moving it can enlarge the
 * screen, its expanded pixels count towards a byte budget, and an empty local table defers to the
 * global one. The tests change one of these and check what must follow, such as a zeroed buffer
 * after a resize or a dropped palette after a new colour. Most set frames up by hand; the budget
 * test loads a generated stream, because only loaded frames start out compact.
 */
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

TEST(Frame, NewFrameIsBlank) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  EXPECT_TRUE(frame.IsBlank());
  // The constructor already fills in the separator, the same byte that Build writes ahead of a
  // descriptor.
  EXPECT_EQ(frame.FrameDescriptor().Separator, 0x2C);
  EXPECT_EQ(frame.DescriptorValue(3), 0);
  EXPECT_EQ(frame.LocalTable().EntryCount(), 0);
  EXPECT_EQ(frame.ExtensionBlocks().Count(), 0);
  EXPECT_TRUE(frame.MaskPending());
  EXPECT_EQ(frame.RequiredVersion(), fv87a);
}

TEST(Frame, RepositionReallocatesAndGrowsTheScreen) {
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  auto* frame = new TGIFSubImage(&image);
  image.AddFrame(frame);
  // Index 3 is the width, 4 the height and 1 the left edge. The buffer holds one byte per pixel,
  // so 100 x 50 gives 5000.
  frame->SetDescriptorValue(3, 100);
  frame->SetDescriptorValue(4, 50);
  EXPECT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(image.GetHeight(), 50);
  EXPECT_TRUE(problems.empty());  // an empty screen silently takes the first frame's extent
  ASSERT_EQ(frame->PixelBufferSize(), 5000u);
  // The last pixel, at offset 49 * 100 + 99 = 4999, shows that the whole buffer survives the move.
  frame->RowAt(49)[99] = 7;
  frame->SetDescriptorValue(1, 10);  // a move keeps the pixels
  EXPECT_EQ(frame->PixelAt(99, 49), 7);
  // The screen must reach the frame's right edge, 10 + 100. This move is what raises both
  // messages, in this order.
  EXPECT_EQ(image.GetWidth(), 110);
  EXPECT_EQ(problems, (std::vector<std::string>{"Image width too small for contained frames", "Image exceeds Logical Screen size"}));
  frame->SetDescriptorValue(3, 20);  // a resize gives a fresh zero buffer
  EXPECT_EQ(frame->PixelBufferSize(), 1000u);
  EXPECT_EQ(frame->PixelAt(19, 49), 0);
  EXPECT_EQ(frame->DescriptorValue(5), 0);
  EXPECT_EQ(frame->DescriptorValue(0), 0);
  // Indexes outside the descriptor's values read as 0 and ignore writes, so the bounds keep their
  // right edge at 10 + 20 = 30.
  frame->SetDescriptorValue(5, 9);
  EXPECT_EQ(frame->FrameBounds(), Rect(10, 0, 30, 50));
  // Beyond a 16-bit screen the frame is refused unchanged.
  EXPECT_THROW(frame->SetDescriptorValue(1, 65530), GIFException);
  // The refused move would have ended at 65530 + 20 = 65550, above the 16-bit maximum of 65535.
  EXPECT_EQ(frame->Left(), 10);
}

TEST(Frame, PixelAccessChecks) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  // With 4 x 3 pixels the valid range is x 0 to 3 and y 0 to 2, so the cases sit just outside each
  // edge and on the last pixel.
  frame.Reposition(0, 0, 4, 3);
  struct Case {
    int x, y;
    const char* error;
  } cases[] = {{-1, 0, "Invalid pixel coordinates"}, {4, 0, "Invalid pixel coordinates"},
               {0, 3, "Invalid pixel coordinates"},  {0, -1, "Invalid pixel coordinates"},
               {3, 2, nullptr}};
  for (const auto& c : cases) {
    if (c.error) {
      EXPECT_EQ(ErrorOf<GIFException>([&] { frame.PixelAt(c.x, c.y); }), c.error);
    } else {
      EXPECT_EQ(frame.PixelAt(c.x, c.y), 0);
    }
  }
  TGIFSubImage flat(&image);
  EXPECT_THROW(flat.RowAt(0), GIFException);  // 0 high: coordinates
  // With one row, row 0 passes the coordinate check and the zero width is what fails.
  flat.Reposition(0, 0, 0, 1);
  EXPECT_EQ(ErrorOf<GIFException>([&] { flat.RowAt(0); }), "Image is empty");
}

TEST(Frame, HugeFramesFailCleanly) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  {
    // The image already exists here, so the default budget has to be read when pixels are
    // allocated, not when the image is constructed.
    DefaultBudget limit(1000);
    EXPECT_THROW(frame.Reposition(0, 0, 40000, 40000), EOutOfMemory);
  }
  // A failed allocation must leave no stale pointer or size behind.
  EXPECT_EQ(frame.Pixels(), nullptr);
  EXPECT_EQ(frame.PixelBufferSize(), 0u);
}

TEST(Frame, LargeFramesCountOnlyWhileExpanded) {
  // A few bytes per frame can declare megapixels each: the budget bounds what is expanded at one
  // time. Loaded, each frame keeps its data compact.
  TMemoryStream s = StreamOf(Build(FlatGif(1000, 1000, 4, 1)));
  TGIFImage image;
  DefaultBudget limit(3500000);
  image.LoadFromStream(s);
  ASSERT_EQ(image.Frames().Count(), 4);
  EXPECT_EQ(image.PixelBytes(), 0u);
  std::vector<TPixelHold> held;
  // Each hold expands 1000 x 1000 bytes. Three fit in 3500000, while a fourth would need 4000000.
  // The vector may relocate its holds as it grows, which must not alter the count.
  for (int i = 0; i < 3; ++i) held.emplace_back(*image.Frames().FrameAt(i));
  EXPECT_EQ(image.PixelBytes(), 3000000u);
  EXPECT_THROW(TPixelHold(*image.Frames().FrameAt(3)), EOutOfMemory);
  // Releasing one hold makes room for the fourth frame, which was refused just before.
  held.pop_back();
  EXPECT_EQ(image.PixelBytes(), 2000000u);
  {
    TPixelHold last(*image.Frames().FrameAt(3));
    EXPECT_EQ(image.PixelBytes(), 3000000u);
    EXPECT_EQ(image.Frames().FrameAt(3)->ConstPixels()[999999], 1);
  }
  held.clear();
  EXPECT_EQ(image.PixelBytes(), 0u);
  // These frames' pixels are already released, so deleting them must not subtract their bytes a
  // second time.
  image.Frames().Delete(0);
  image.Reset();
  EXPECT_EQ(image.PixelBytes(), 0u);
}

TEST(Frame, EffectiveColorMap) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  // With both tables empty the result is the frame's own table, not null.
  EXPECT_EQ(frame.EffectiveColorMap(), &frame.LocalTable());
  image.ScreenColorMap().AppendColor(1);
  EXPECT_EQ(frame.EffectiveColorMap(), &image.ScreenColorMap());
  frame.LocalTable().AppendColor(2);
  EXPECT_EQ(frame.EffectiveColorMap(), &frame.LocalTable());
}

TEST(Frame, PackDescriptorFlags) {
  // Three colours round up to a table of four, size code 1, so the first case is 0x80 for the
  // table, 0x20 for sorted and 1: 0xA1. Without local colours the table, sort and size bits are
  // cleared, so 0xBF becomes 0x18.
  struct Case {
    int localColors;
    bool sorted;
    uint8_t before, after;
  } cases[] = {
      {3, true, 0x40, 0xA1},   // a local table drops the interlace bit
      {3, false, 0x00, 0x81},
      {256, false, 0x58, 0x87},
      {0, false, 0x67, 0x40},  // global table: interlace and reserved bits kept
      {0, false, 0xBF, 0x18},
  };
  for (const auto& c : cases) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    for (int i = 0; i < c.localColors; ++i) frame.LocalTable().AppendColor(i);
    frame.LocalTable().SetSorted(c.sorted);
    frame.SetPackedFields(c.before);
    frame.PackDescriptorFlags();
    EXPECT_EQ(frame.FrameDescriptor().PackedFields, c.after);
  }
}

TEST(Frame, VersionNeeds) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  EXPECT_EQ(frame.RequiredVersion(), fv87a);
  frame.LocalTable().AppendColor(1);
  frame.LocalTable().AppendColor(2);
  frame.LocalTable().SetSorted(true);
  EXPECT_EQ(frame.RequiredVersion(), fv89a);
  // Clearing the sort flag first leaves the extension as the sole reason for 89a.
  frame.LocalTable().SetSorted(false);
  frame.ExtensionBlocks().Add(new TGIFGraphicControlExtension(&frame));
  EXPECT_EQ(frame.RequiredVersion(), fv89a);
}

TEST(Frame, PaletteCacheAdoption) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  frame.LocalTable().AppendColor(0x102030);
  HPALETTE p = frame.FramePalette();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(frame.FramePalette(), p);  // cached
  // Adopting the handle already held must not free it, or the cache would keep a dead palette.
  frame.AdoptPalette(p);                // the same handle: kept
  EXPECT_EQ(frame.PaletteCache(), p);
  frame.LocalTable().AppendColor(0x405060);  // a changed table drops the cached palette
  EXPECT_EQ(frame.PaletteCache(), nullptr);
  TPaletteEntry e[2];
  EXPECT_EQ(GetPaletteEntries(frame.FramePalette(), 0, 2, e), 2);

  TGIFImage plain;
  auto* bare = new TGIFSubImage(&plain);
  plain.AddFrame(bare);
  // No table anywhere: frame 0 asks the image, which asks frame 0.
  EXPECT_EQ(ErrorOf<GIFException>([&] { bare->FramePalette(); }), "No global or local color table defined");
  plain.ScreenColorMap().AppendColor(1);
  EXPECT_NE(plain.GetPalette(), nullptr);  // the guard was cleared after the failure
  // A frame without a local table shares the image's palette handle.
  EXPECT_EQ(bare->FramePalette(), plain.GetPalette());
}

TEST(Frame, BitmapCacheFollowsThePalette) {
  TGIFImage image;
  auto* frame = new TGIFSubImage(&image);
  image.AddFrame(frame);
  frame->Reposition(0, 0, 2, 2);
  TBitmap* bitmap = frame->MakeBitmap();
  const TPaletteEntry colors[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  // MakeBitmap supplies the bitmap object; giving it an image makes it count as ready.
  bitmap->NewImage(pf8bit, 2, 2, colors, 2);
  ASSERT_TRUE(frame->BitmapReady());
  HPALETTE own = bitmap->GetPalette();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(frame->FramePalette(), own);  // a rendered bitmap's palette comes first
  int changes = 0;
  // Hooked up only now, so the count covers the adoption alone and not the setup.
  image.OnChange = [&](TObject*) { ++changes; };
  const TPaletteEntry other[1] = {{9, 9, 9, 0}};
  frame->AdoptPalette(CreatePalette(other, 1));  // differs from the bitmap's: the bitmap goes
  EXPECT_FALSE(frame->BitmapReady());
  EXPECT_TRUE(image.PaletteModified());
  EXPECT_EQ(changes, 1);
  frame->MakeBitmap();
  frame->SetDescriptorValue(3, 5);  // a size change drops it too
  EXPECT_FALSE(frame->BitmapReady());
}
