// The image among other graphics: composite bitmap, palette, copying from and to other
// pictures, clipboard data and form data.
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "graphics/Canvas.h"
#include "graphics/Clipboard.h"
#include "graphics/Metafile.h"
#include "tests/ErrorOf.h"

using namespace frametest;

namespace {

// TColor keeps red in the low byte, so the table entry {255, 0, 0} used below reads back as
// 0x0000FF.
constexpr TColor cRed = 0x0000FF, cGreen = 0x00FF00, cWhite = 0xFFFFFF;

// Copies the buffer out, so that EXPECT_EQ compares the pixel indices and not two pointers.
std::vector<uint8_t> FramePixels(TGIFSubImage& f) { return {f.Pixels(), f.Pixels() + f.PixelBufferSize()}; }

TEST(ImageGraphic, EmptyImage) {
  TGIFImage image;
  EXPECT_EQ(image.CompositeBitmap(), nullptr);
  TBitmap bitmap;
  bitmap.SetSize(3, 3);
  // The bitmap was given a size first, so ending up empty proves that Assign cleared it rather
  // than left it alone.
  bitmap.Assign(&image);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(image.GetPalette(), nullptr);
  EXPECT_FALSE(image.AnyTransparent());
  // The 77 and the single data byte are markers: an image with no frames must leave all the output
  // arguments as they were instead of handing out an empty format.
  uint16_t format = 77;
  std::vector<uint8_t> data{1};
  HPALETTE palette = nullptr;
  image.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, 77);
  EXPECT_EQ(data.size(), 1u);
  // With this option the palette does not depend on any colour table, so even an image without
  // frames has one.
  image.PaintOptions = poDithered;
  EXPECT_EQ(GetPaletteEntryCount(image.GetPalette()), 216);
}

TEST(ImageGraphic, CompositeOfScreenSizedFrameCopiesItsBitmap) {
  TGIFImage image;
  // Indices run row by row: {0, 1, 1, 0} at 2 x 2 puts index 0 (red) at (0,0) and (1,1), and index
  // 1 (green) at (1,0) and (0,1).
  TGIFSubImage* frame = AddFrame(image, 2, 2, {0, 1, 1, 0}, {{255, 0, 0}, {0, 255, 0}});
  TBitmap* composite = image.CompositeBitmap();
  ASSERT_NE(composite, nullptr);
  EXPECT_NE(composite, frame->FrameBitmap());
  EXPECT_EQ(composite->PixelColor(0, 0), cRed);
  EXPECT_EQ(composite->PixelColor(1, 0), cGreen);
  EXPECT_EQ(image.CompositeBitmap(), composite) << "made once";
  TBitmap out;
  out.Assign(&image);
  EXPECT_EQ(out.PixelColor(0, 1), cGreen);
}

TEST(ImageGraphic, CompositeOfSmallerFrameDrawsItAtItsPlace) {
  TGIFImage image;
  image.SetWidth(4);
  image.SetHeight(3);
  // The last three arguments are no transparent index, left 1 and top 2. The frame therefore
  // covers (1,2) and (2,2) and just fits the 4 x 3 screen set above.
  AddFrame(image, 2, 1, {0, 1}, {{255, 0, 0}, {0, 255, 0}}, -1, 1, 2);
  TBitmap* composite = image.CompositeBitmap();
  ASSERT_NE(composite, nullptr);
  ASSERT_EQ(composite->GetWidth(), 4);
  ASSERT_EQ(composite->GetHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      TColor want = cWhite;  // what a new bitmap holds
      if (y == 2 && x == 1) want = cRed;
      if (y == 2 && x == 2) want = cGreen;
      EXPECT_EQ(composite->PixelColor(x, y), want) << x << "," << y;
    }
}

TEST(ImageGraphic, OwnBitmapChangesReachTheImage) {
  TGIFImage image;
  AddFrame(image, 2, 2, {0, 1, 1, 0}, {{255, 0, 0}, {0, 255, 0}});
  TBitmap* target = image.EnsureOwnBitmap();
  // The next lines dereference the pointer, so a null one has to end the test here.
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetWidth(), 2);
  EXPECT_EQ(image.CompositeBitmap(), target) << "what the painter draws into stands for the image";
  int changes = 0;
  image.OnChange = [&](TObject*) { ++changes; };
  target->SetSize(3, 3);
  // At least one notification is required, not exactly one: resizing may report more than one
  // change.
  EXPECT_GE(changes, 1);
  // The bitmap passed in belongs to frame 0 of the same image, so adding a frame must be able to
  // read from the image it is changing.
  image.AddFrame(image.Frames().FrameAt(0)->FrameBitmap());
  EXPECT_EQ(image.OwnBitmap(), nullptr) << "adding a frame drops it";
}

TEST(ImageGraphic, PaletteRules) {
  {
    TGIFImage image;  // no table anywhere, frame not rendered
    // The empty colour list leaves the frame without a local table, and no global one is set
    // either, so there is nothing to build a palette from.
    AddFrame(image, 1, 1, {0}, {});
    EXPECT_THROW(image.GetPalette(), GIFException);
    image.PaintOptions = poDithered;
    EXPECT_EQ(GetPaletteEntryCount(image.GetPalette()), 216) << "the re-entrancy guard is cleared";
  }
  TGIFImage image;
  image.ScreenColorMap().AppendColor(cRed);
  image.ScreenColorMap().AppendColor(cGreen);
  AddFrame(image, 1, 1, {1}, {});
  HPALETTE first = image.GetPalette();
  ASSERT_NE(first, nullptr);
  // The handle is kept between calls: asking twice without a change gives the same one.
  EXPECT_EQ(image.GetPalette(), first);
  // Appending a colour makes the kept palette out of date. The next call must build one with three
  // entries, not return the old handle with two.
  image.ScreenColorMap().AppendColor(cWhite);
  HPALETTE second = image.GetPalette();
  EXPECT_EQ(GetPaletteEntryCount(second), 3);

  // The same handle again changes nothing; a new one drops the composite bitmap.
  ASSERT_NE(image.CompositeBitmap(), nullptr);
  // Counting starts after the composite bitmap is made, so only what SetPalette causes is counted.
  int changes = 0;
  image.OnChange = [&](TObject*) { ++changes; };
  image.SetPalette(second);
  EXPECT_EQ(changes, 0);
  EXPECT_NE(image.OwnBitmap(), nullptr);
  // Handing back the palette the composite bitmap owns must not make the image free it too.
  image.SetPalette(image.GetPalette());
  EXPECT_EQ(changes, 0);
  EXPECT_NE(image.OwnBitmap(), nullptr);
  const TPaletteEntry grey{128, 128, 128, 0};
  // A newly created handle differs from the current one, so the composite made with the old
  // colours is dropped and one change is reported.
  image.SetPalette(CreatePalette(&grey, 1));
  EXPECT_EQ(image.OwnBitmap(), nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(image.PaletteModified());
}

TEST(ImageGraphic, CopyingAnImage) {
  TGIFImage source;
  source.PaletteBits = 4;
  source.PaletteKind = pkGrayscale256;
  source.DitherKind = dkBurkes;
  // The first pixel is index 0, 1, 0 in turn. Only the middle frame has a transparent index, so
  // the AnyTransparent check on the copy fails if that frame's extension is lost.
  for (int i = 0; i < 3; ++i) AddFrame(source, 2, 1, {uint8_t(i % 2), 1}, {{10, 20, 30}, {40, 50, 60}}, i == 1 ? 0 : -1);
  // Two separate lists show whose handler hears about the copying: the source's list fills and the
  // target's stays empty.
  std::vector<ProgressCall> sourceCalls, ownCalls;
  source.OnProgress = Recorder(sourceCalls);
  int ownProblems = 0;
  TGIFImage copy;
  copy.OnProgress = Recorder(ownCalls);
  copy.OnProblem = [&](TObject*, TProblemSeverity, const std::string&) { ++ownProblems; };
  copy.Assign(&source);
  ASSERT_EQ(copy.Frames().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FramePixels(*copy.Frames().FrameAt(i)), FramePixels(*source.Frames().FrameAt(i)));
  EXPECT_TRUE(copy.AnyTransparent());
  EXPECT_EQ(copy.PaletteBits, DefaultPaletteBits) << "not taken over";
  EXPECT_EQ(copy.PaletteKind, pkGrayscale256);
  EXPECT_EQ(copy.DitherKind, dkBurkes);
  const std::string m = "Copying...";
  // One running call follows each of the three frames, rounded to the nearest percent: 100/3 gives
  // 33, 200/3 gives 67, then 100.
  const std::vector<ProgressCall> want = {{TProgressStage::psStarting, 0, m}, {TProgressStage::psRunning, 33, m},
                                          {TProgressStage::psRunning, 67, m}, {TProgressStage::psRunning, 100, m},
                                          {TProgressStage::psEnding, 100, m}};
  EXPECT_EQ(sourceCalls, want);
  EXPECT_TRUE(ownCalls.empty());
  // The copy keeps its own handlers afterwards.
  ASSERT_TRUE(static_cast<bool>(copy.OnProgress));
  ASSERT_TRUE(static_cast<bool>(copy.OnProblem));
  copy.ReportProblem(&copy, svWarning, "x");
  EXPECT_EQ(ownProblems, 1);
  // Assign replaces the target's frames, so assigning an image to itself must not clear them
  // before they are read.
  copy.Assign(&copy);
  EXPECT_EQ(copy.Frames().Count(), 3);
  // Null is a valid argument here and empties the image.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Frames().Count(), 0);
}

TEST(ImageGraphic, AssigningOtherPictures) {
  TGIFImage image;
  image.PaletteKind = pkNone;
  // Bytes in a 24-bit bitmap run blue, green, red: {0, 0, 255} is a red pixel and {0, 255, 0} a
  // green one.
  auto bitmap = MakeBitmap(pf24bit, 2, 1, {{0, 0, 255, 0, 255, 0}});
  image.Assign(bitmap.get());
  ASSERT_EQ(image.Frames().Count(), 1);
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.Frames().FrameAt(0)->LocalTable().ColorAt(1), cGreen);

  TStringList list;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { image.Assign(&list); }), "Cannot assign a TStringList to a TGIFImage");
  // The frame converted above is gone although Assign threw: a refused source does not leave the
  // old content in place.
  EXPECT_EQ(image.Frames().Count(), 0);
  // An empty picture is refused with a clear message rather than becoming a blank frame,
  // which would save as a GIF that shows nothing; the image is left empty.
  image.Assign(bitmap.get());
  // A bitmap that was never given a size counts as an empty picture.
  TBitmap target;
  TMetafile nothingDrawn;  // a plain WMF whose only records create a brush
  const std::vector<uint8_t> wmf = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                    7, 0, 0, 0, 0xFC, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  nothingDrawn.LoadFromClipboardFormat(CF_METAFILEPICT, wmf, nullptr);
  ASSERT_TRUE(nothingDrawn.Empty());
  for (TGraphic* empty : std::initializer_list<TGraphic*>{&target, &nothingDrawn}) {
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { image.Assign(empty); }),
              "The picture is empty: there is nothing to convert") << empty->ClassName();
    EXPECT_EQ(image.Frames().Count(), 0);
    TMemoryStream out;
    EXPECT_THROW(image.SaveToStream(out), GIFException);
    EXPECT_EQ(out.Size(), 0);
  }
  EXPECT_THROW(list.Assign(&image), EConvertError);
}

TEST(ImageGraphic, ClipboardRoundTrip) {
  TGIFImage image;
  AddFrame(image, 3, 2, {0, 1, 2, 2, 1, 0}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 2);
  // Left 2 and top 1 keep this 1 x 1 frame inside the 3 x 2 screen, and the non-zero left shows
  // below that positions survive the trip.
  AddFrame(image, 1, 1, {1}, {{9, 9, 9}, {8, 8, 8}}, -1, 2, 1);
  Clipboard()->Assign(&image);
  ASSERT_TRUE(Clipboard()->HasFormat(GIFClipboardFormat));
  ASSERT_TRUE(Clipboard()->HasFormat(CF_BITMAP));

  TGIFImage pasted;
  // Empty data means the current clipboard content is read, which is why the same call throws
  // further down once the clipboard is cleared.
  pasted.LoadFromClipboardFormat(GIFClipboardFormat, {}, nullptr);
  ASSERT_EQ(pasted.Frames().Count(), 2);
  EXPECT_EQ(FramePixels(*pasted.Frames().FrameAt(0)), FramePixels(*image.Frames().FrameAt(0)));
  EXPECT_EQ(pasted.Frames().FrameAt(1)->Left(), 2);
  EXPECT_TRUE(pasted.AnyTransparent());

  // Only the bitmap: a one-frame image of frame 0's picture.
  const std::vector<uint8_t> bitmapData = Clipboard()->GetData(CF_BITMAP);
  // The bitmap bytes were fetched first because Clear drops every format. Putting back CF_BITMAP
  // alone forces the paste to go through the bitmap.
  Clipboard()->Clear();
  Clipboard()->SetData(CF_BITMAP, bitmapData);
  TGIFImage fromBitmap;
  fromBitmap.LoadFromClipboardFormat(CF_BITMAP, {}, nullptr);
  ASSERT_EQ(fromBitmap.Frames().Count(), 1);
  EXPECT_EQ(fromBitmap.GetWidth(), 3);
  EXPECT_EQ(fromBitmap.GetHeight(), 2);
  // The image's bitmap data is a plain bitmap's: a bitmap pasted from it shows frame 0.
  std::unique_ptr<TGraphic> plain = Clipboard()->GetPicture();
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->ClassName(), "TBitmap");
  TBitmap* composite = image.CompositeBitmap();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(static_cast<TBitmap&>(*plain).PixelColor(x, y), composite->PixelColor(x, y)) << x << "," << y;
  // Ties the comparison to a known colour, since two pictures that are wrong in the same way would
  // pass the loop above.
  EXPECT_EQ(static_cast<TBitmap&>(*plain).PixelColor(1, 0), cGreen);

  TGIFImage none;
  EXPECT_THROW(none.LoadFromClipboardFormat(CF_PALETTE, {1, 2}, nullptr), GIFException);
  Clipboard()->Clear();
  EXPECT_THROW(none.LoadFromClipboardFormat(GIFClipboardFormat, {}, nullptr), GIFException);
  // The signature and version are good but the screen descriptor stops after one byte, so the
  // failure comes from reading the stream and not from a missing format.
  const std::vector<uint8_t> corrupt = {'G', 'I', 'F', '8', '9', 'a', 1};
  EXPECT_ANY_THROW(none.LoadFromClipboardFormat(GIFClipboardFormat, corrupt, nullptr));
}

TEST(ImageGraphic, FormDataIsLengthThenStream) {
  TGIFImage image;
  AddFrame(image, 1, 1, {0}, {{1, 2, 3}});
  TMemoryStream plain, form;
  image.SaveToStream(plain);
  image.WriteData(form);
  // The length prefix takes four bytes and does not count itself.
  ASSERT_EQ(form.Size(), plain.Size() + 4);
  const uint8_t* f = form.Memory();
  // The prefix is little-endian: a stream of 300 bytes (0x012C) would start with 2C 01 00 00.
  EXPECT_EQ(f[0] | (f[1] << 8) | (f[2] << 16) | (f[3] << 24), plain.Size());
  EXPECT_TRUE(std::equal(plain.Memory(), plain.Memory() + plain.Size(), f + 4));
}

}  // namespace

namespace {

// Another GIF given to AddFrame is a picture like any other: one frame of its composite bitmap.
TEST(ImageGraphic, AddFrameOfAnotherImageTakesItsPicture) {
  TGIFImage other;
  AddFrame(other, 2, 1, {1, 0}, {{255, 0, 0}, {0, 255, 0}});
  // A second frame that must not come across: only the composite picture is taken.
  AddFrame(other, 1, 1, {0}, {{0, 0, 255}});
  TGIFImage image;
  // The result is the index of the new frame. The source stays the caller's, here a local
  // variable, unlike a TGIFSubImage made with new for the image.
  EXPECT_EQ(image.AddFrame(&other), 0);
  ASSERT_EQ(image.Frames().Count(), 1);
  TGIFSubImage& frame = *image.Frames().FrameAt(0);
  ASSERT_EQ(frame.Width(), 2);
  // Looked up through the table because the conversion is free to number the colours differently
  // from the source.
  EXPECT_EQ(frame.LocalTable().ColorAt(frame.PixelAt(0, 0)), cGreen);
  EXPECT_EQ(frame.LocalTable().ColorAt(frame.PixelAt(1, 0)), cRed);
}

}  // namespace
