// The picture holder: one graphic of any registered class, copied in, loaded by extension.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Canvas.h"
#include "graphics/Graphics.h"
#include "tests/ErrorOf.h"

namespace {

// An existing directory is accepted as it stands, with whatever it holds; removing it is left to
// the test.
std::string TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

// The image needs its size before anything is painted. The rectangle's right and bottom edges are
// exclusive: for 5 x 3 it covers columns 0 to 4 and rows 0 to 2.
void FillBitmap(TBitmap& b, int w, int h, TColor colour) {
  b.NewImage(pf24bit, w, h);
  b.Canvas()->Brush.Color = colour;
  b.Canvas()->FillRect(Rect(0, 0, w, h));
}

}  // namespace

TEST(PictureHolder, HoldsACopyOfTheGraphicAndReportsItsChanges) {
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 0);

  TBitmap source;
  FillBitmap(source, 5, 3, 0x0000FF);
  picture.SetGraphic(&source);
  ASSERT_NE(picture.Graphic(), nullptr);
  // A different address shows that the picture made a graphic of its own.
  EXPECT_NE(picture.Graphic(), &source);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TBitmap");
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_EQ(picture.Height(), 3);
  // The whole of SetGraphic counts as one change.
  EXPECT_EQ(changes, 1);

  // A change of the held graphic reaches the picture's handler; the source is left alone.
  auto* held = static_cast<TBitmap*>(picture.Graphic());
  held->Canvas()->SetPixels(0, 0, 0x00FF00);
  // The count stood at 1, so one more call is enough; how many times a single pixel write notifies
  // is left open.
  EXPECT_GE(changes, 2);
  EXPECT_EQ(source.Canvas()->Pixels(0, 0), 0x0000FF);

  picture.SetGraphic(nullptr);
  EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST(PictureHolder, AssignsFromPicturesGraphicsAndNothing) {
  TBitmap bitmap;
  FillBitmap(bitmap, 4, 4, 0xFF0000);
  TPicture a, b;
  a.Assign(&bitmap);
  b.Assign(&a);
  ASSERT_NE(b.Graphic(), nullptr);
  // Copying from another picture duplicates its graphic too, so the two never share one.
  EXPECT_NE(b.Graphic(), a.Graphic());
  EXPECT_EQ(b.Width(), 4);
  // Null empties a picture, whereas a class that keeps TPersistent's own Assign raises
  // EConvertError for it.
  b.Assign(nullptr);
  EXPECT_EQ(b.Graphic(), nullptr);

  // A graphic takes a picture's graphic through the picture.
  TBitmap copy;
  copy.Assign(&a);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.Canvas()->Pixels(3, 3), 0xFF0000);
}

TEST(PictureHolder, LoadsByExtensionAndKeepsItsGraphicOnFailure) {
  const std::string dir = TempDir("ombrin-picture-holder");
  TBitmap bitmap;
  FillBitmap(bitmap, 6, 2, 0x123456);
  bitmap.SaveToFile(dir + "/p.bmp");

  TPicture picture;
  picture.LoadFromFile(dir + "/p.bmp");
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TBitmap");
  EXPECT_EQ(picture.Width(), 6);

  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"/p.png", "Unknown picture file extension (.png)"}, {"/noext", "Unknown picture file extension (.)"}};
  // A refused extension must leave the 6-pixel-wide bitmap in place. A name without a dot is
  // reported with an empty extension, hence the lone dot in its message.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { picture.LoadFromFile(dir + c.name); }), c.message) << c.name;
    EXPECT_EQ(picture.Width(), 6) << c.name;
  }
  // The bmp extension is known, so this failure comes later, from the file itself, and the held
  // graphic must still survive it.
  EXPECT_THROW(picture.LoadFromFile(dir + "/missing.bmp"), Exception);
  EXPECT_EQ(picture.Width(), 6);
  std::filesystem::remove_all(dir);
}

TEST(PictureHolder, AFrameTakesThePicturesGraphicAndAnEmptyPictureEmptiesIt) {
  TBitmap bitmap;
  bitmap.NewImage(pf8bit, 3, 2);
  TPicture picture;
  picture.SetGraphic(&bitmap);

  TGIFImage image;
  image.Assign(&picture);
  // Stops the test here if the count is wrong, since the lines below use frame 0.
  ASSERT_EQ(image.Frames().Count(), 1);
  EXPECT_EQ(image.Frames().FrameAt(0)->Width(), 3);
  EXPECT_EQ(image.Frames().FrameAt(0)->Height(), 2);

  TGIFSubImage* frame = image.Frames().FrameAt(0);
  TPicture empty;
  // A picture without a graphic is a valid source: the frame becomes blank and no error is raised.
  frame->Assign(&empty);
  EXPECT_TRUE(frame->IsBlank());

  // And the GIF image itself goes back into a picture as a GIF.
  TGIFImage gif;
  gif.Assign(&bitmap);
  TPicture holder;
  holder.SetGraphic(&gif);
  ASSERT_NE(holder.Graphic(), nullptr);
  // The picture keeps the class it was given; the GIF is not flattened to a bitmap.
  EXPECT_EQ(holder.Graphic()->ClassName(), "TGIFImage");
  EXPECT_EQ(holder.Width(), 3);
}
