// Inputs that once tripped the fuzz target or the corpus checks: each loads or fails with a clear
// error, and what loads and saves comes back unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif/GIFImage.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

TEST(Regression, KeptInputsLoadOrFailCleanly) {
  const std::filesystem::path dir = OMBRIN_TEST_DATA;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    ++seen;
    const std::vector<uint8_t> raw = ReadWholeFile(entry.path().string());
    TMemoryStream s = StreamOf(Bytes(raw.begin(), raw.end()));
    TGIFImage image;
    try {
      image.LoadFromStream(s);
    } catch (const Exception&) {
      continue;  // a clear error is a sound outcome for a broken file
    }
    if (image.GetEmpty()) continue;
    TMemoryStream out;
    try {
      image.SaveToStream(out);
    } catch (const GIFException&) {
      continue;
    }
    out.SetPosition(0);
    TGIFImage back;
    back.LoadFromStream(out);
    int a = 0, b = 0;
    for (int i = 0; i < image.Frames().Count(); ++i) a += image.Frames().FrameAt(i)->IsBlank() ? 0 : 1;
    for (int i = 0; i < back.Frames().Count(); ++i) b += back.Frames().FrameAt(i)->IsBlank() ? 0 : 1;
    EXPECT_EQ(a, b) << entry.path();
    if (back.GetEmpty()) continue;
    TMemoryStream again;
    back.SaveToStream(again);
    EXPECT_EQ(BytesOf(again), BytesOf(out)) << entry.path();
  }
  EXPECT_GT(seen, 0);
}

TEST(Regression, ApplicationBlockOfSizeZeroIsKeptRaw) {
  // An application block of size 0 has no identifier: kept raw in a frame without pixels; the
  // zero bytes after it are padding between blocks. It holds no data, and an extension without a
  // data sub-block is refused by readers, so it is not written back (here after an image).
  Bytes b{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 1, 2, 3};
  const Bytes image1x1{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
  Append(b, image1x1);
  Append(b, {0x21, 0xFF, 0x00, 0x00, 0x00, 0x3B});
  TMemoryStream s = StreamOf(b);
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  image.LoadFromStream(s);
  EXPECT_EQ(problems[0], "Unsupported Application Extension block size");
  ASSERT_EQ(image.Frames().Count(), 2);
  EXPECT_TRUE(image.Frames().FrameAt(1)->IsBlank());
  EXPECT_EQ(image.Frames().FrameAt(1)->ExtensionBlocks().Count(), 1);
  TMemoryStream out;
  image.SaveToStream(out);
  const Bytes saved = BytesOf(out);
  EXPECT_EQ(Bytes(saved.end() - 2, saved.end()), (Bytes{0x00, 0x3B}));  // the image's terminator, then the trailer
}
