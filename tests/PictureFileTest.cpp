/*
 * Looks graphic classes up by file extension and checks that each registered entry creates an
 * object of its own class, then renders a small bitmap from one file to another and reads the
 * result back. The rendering test works in a scratch directory, which it deletes as its last step.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/BMPReader.h"
#include "graphics/Canvas.h"
#include "graphics/PictureFile.h"

TEST(PictureFile, StandardFormatsAreRegisteredByExtension) {
  struct Case {
    const char* ext;
    const char* className;
  } cases[] = {{"bmp", "TBitmap"}, {".ICO", "TIcon"}, {"jpg", "TJPEGImage"}, {"JPEG", "TJPEGImage"},
               {"wmf", "TMetafile"}, {"emf", "TMetafile"}};
  for (const auto& c : cases) {
    const TPicture::FileFormat* f = TPicture::FindFileFormat(c.ext);
    ASSERT_NE(f, nullptr) << c.ext;
    EXPECT_EQ(f->ClassName, c.className) << c.ext;
    // Create() returns a new graphic that is destroyed once compared.
    EXPECT_EQ(f->Create()->ClassName(), c.className) << c.ext;
  }
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_ENHMETAFILE));
  EXPECT_EQ(TPicture::FindFileFormat("png"), nullptr);
}

TEST(PictureFile, RendersAPictureToABMPFile) {
  const auto dir = std::filesystem::temp_directory_path() / "ombrin-picturefile-test";
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.bmp").string(), out = (dir / "out.bmp").string();
  TBitmap src;
  // The source has 8 bits per pixel, so the pf24bit expected below shows a conversion.
  src.NewImage(pf8bit, 3, 2);
  src.Canvas()->Brush.Color = 0x00FF00;
  src.Canvas()->FillRect(Rect(0, 0, 3, 2));
  src.SaveToFile(in);
  RenderPictureToBMP(in, out);
  TBitmap back;
  back.LoadFromFile(out);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(back.Canvas()->Pixels(2, 1), 0x00FF00);
  // No x.png exists and png has no registered reader.
  EXPECT_THROW(RenderPictureToBMP((dir / "x.png").string(), out), EInvalidGraphic);
  std::filesystem::remove_all(dir);
}
