// Frames from pictures that are not bitmaps: an icon with its AND mask, a metafile of a few
// records (transparent where it draws nothing), and a JPEG, each loaded through the picture
// registry as the application loads files.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include "tests/ErrorOf.h"
#include "tests/JPEGTestUtil.h"
#include "FrameTestUtil.h"
#include "graphics/Graphics.h"

using namespace frametest;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::unique_ptr<TGraphic> LoadPicture(const std::string& ext, const Bytes& bytes) {
  const TPicture::FileFormat* format = TPicture::FindFileFormat(ext);
  if (format == nullptr) return nullptr;
  std::unique_ptr<TGraphic> graphic = format->Create();
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  graphic->LoadFromStream(stream);
  return graphic;
}

// A 2 x 2 icon at 24 bits: red, green over blue, white; the AND mask makes the top-left pixel
// transparent.
Bytes TwoByTwoIcon() {
  Bytes xorRows, andRows;
  // Bottom-up rows of 24-bit pixels, each padded to 4 bytes: bottom row blue, white.
  for (uint8_t v : {255, 0, 0, 255, 255, 255, 0, 0}) xorRows.push_back(v);
  for (uint8_t v : {0, 0, 255, 0, 255, 0, 0, 0}) xorRows.push_back(v);
  // AND mask rows, bottom-up, 32-bit padded: bottom row opaque, top row bit 7 set.
  for (uint8_t v : {0x00, 0, 0, 0, 0x80, 0, 0, 0}) andRows.push_back(v);
  Bytes dib;
  Put32(dib, 40);
  Put32(dib, 2);
  Put32(dib, 4);  // twice the height: colour rows and mask rows
  Put16(dib, 1);
  Put16(dib, 24);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  dib.insert(dib.end(), xorRows.begin(), xorRows.end());
  dib.insert(dib.end(), andRows.begin(), andRows.end());
  Bytes ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, 1);
  ico.insert(ico.end(), {2, 2, 0, 0});
  Put16(ico, 1);
  Put16(ico, 24);
  Put32(ico, uint32_t(dib.size()));
  Put32(ico, 22);
  ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

// A placeable metafile of 4 x 4 pixels (96 per inch) that paints one red rectangle with no
// outline in its middle and nothing else.
Bytes RectangleMetafile() {
  Bytes records;
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    Put32(records, uint32_t(3 + params.size()));
    Put16(records, function);
    for (uint16_t p : params) Put16(records, p);
  };
  record(0x020B, {0, 0});      // SETWINDOWORG y, x
  record(0x020C, {4, 4});      // SETWINDOWEXT y, x
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CREATEBRUSHINDIRECT solid red
  record(0x012D, {0});         // SELECTOBJECT brush
  record(0x02FA, {5, 0, 0, 0, 0});  // CREATEPENINDIRECT null pen
  record(0x012D, {1});         // SELECTOBJECT pen
  // RECTANGLE bottom, right, top, left: without a pen GDI leaves off the right and bottom
  // pixel, so this fills (1, 1) to (2, 2).
  record(0x041B, {4, 4, 1, 1});
  record(0x0000, {});          // EOF
  Bytes header;
  Put16(header, 1);
  Put16(header, 9);
  Put16(header, 0x300);
  Put32(header, uint32_t((18 + records.size()) / 2));
  Put16(header, 2);
  Put32(header, 8);
  Put16(header, 0);
  Bytes placeable;
  Put32(placeable, 0x9AC6CDD7);
  Put16(placeable, 0);
  for (uint16_t v : {0, 0, 4, 4}) Put16(placeable, v);
  Put16(placeable, 96);
  Put32(placeable, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(placeable[i] | (placeable[i + 1] << 8));
  Put16(placeable, sum);
  placeable.insert(placeable.end(), header.begin(), header.end());
  placeable.insert(placeable.end(), records.begin(), records.end());
  return placeable;
}

// A 16 x 8 JPEG, white on the left half and black on the right.
Bytes HalfWhiteJPEG() {
  return jpegtest::EncodeJPEG(16, 8, JCS_RGB, 3, 100, [](int, uint8_t* row) {
    for (int x = 0; x < 16; ++x) std::fill(row + x * 3, row + x * 3 + 3, x < 8 ? 255 : 0);
  });
}

TColor FrameColor(TGIFSubImage& frame, int x, int y) { return frame.LocalTable().ColorAt(frame.PixelAt(x, y)); }

bool Transparent(TGIFSubImage& frame, int x, int y) {
  return frame.HasTransparency() && frame.ControlExt() != nullptr &&
         frame.PixelAt(x, y) == frame.ControlExt()->GetTransparentIndex();
}

TEST(FrameImportPicture, IconWithItsMask) {
  std::unique_ptr<TGraphic> icon = LoadPicture("ico", TwoByTwoIcon());
  ASSERT_NE(icon, nullptr);
  TGIFImage image;
  TGIFSubImage frame(&image);
  frame.Assign(icon.get());
  ASSERT_EQ(frame.Width(), 2);
  ASSERT_EQ(frame.Height(), 2);
  EXPECT_TRUE(Transparent(frame, 0, 0));
  EXPECT_FALSE(Transparent(frame, 1, 0));
  EXPECT_EQ(FrameColor(frame, 1, 0), 0x00FF00);
  EXPECT_EQ(FrameColor(frame, 0, 1), 0xFF0000);
  EXPECT_EQ(FrameColor(frame, 1, 1), 0xFFFFFF);
}

TEST(FrameImportPicture, CursorFileReadsAsAnIcon) {
  Bytes cursor = TwoByTwoIcon();
  cursor[2] = 2;                   // a cursor directory
  cursor[6 + 4] = 1, cursor[6 + 6] = 1;  // its hot spot where an icon has planes and bit count
  std::unique_ptr<TGraphic> graphic = LoadPicture("CUR", cursor);
  ASSERT_NE(graphic, nullptr) << "no reader registered for .cur";
  TGIFImage image;
  image.Assign(graphic.get());
  ASSERT_EQ(image.Frames().Count(), 1);
  TGIFSubImage& frame = *image.Frames().FrameAt(0);
  EXPECT_TRUE(Transparent(frame, 0, 0));
  EXPECT_EQ(FrameColor(frame, 1, 1), 0xFFFFFF);
}

TEST(FrameImportPicture, MetafileBeyondThePixelLimitIsRefusedBeforeDrawing) {
  Bytes huge = RectangleMetafile();
  huge[10] = 0x20, huge[11] = 0x4E;  // bounding box right and bottom 20000 at 96 per inch
  huge[12] = 0x20, huge[13] = 0x4E;
  std::unique_ptr<TGraphic> metafile = LoadPicture("wmf", huge);
  ASSERT_NE(metafile, nullptr);
  ASSERT_EQ(metafile->GetWidth(), 20000);
  TGIFImage image;
  EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { image.Assign(metafile.get()); }),
            "Picture too large to convert (20000 x 20000 pixels)");
  EXPECT_EQ(image.Frames().Count(), 0);
}

TEST(FrameImportPicture, MetafileTransparentWhereItDrawsNothing) {
  std::unique_ptr<TGraphic> metafile = LoadPicture("wmf", RectangleMetafile());
  ASSERT_NE(metafile, nullptr);
  ASSERT_EQ(metafile->GetWidth(), 4);
  TGIFImage image;
  TGIFSubImage frame(&image);
  frame.Assign(metafile.get());
  ASSERT_EQ(frame.Width(), 4);
  ASSERT_EQ(frame.Height(), 4);
  for (auto [x, y] : {std::pair{1, 1}, {2, 2}}) {
    EXPECT_FALSE(Transparent(frame, x, y)) << x << "," << y;
    EXPECT_EQ(FrameColor(frame, x, y), 0x0000FF);
  }
  for (auto [x, y] : {std::pair{0, 0}, {3, 3}, {0, 3}, {3, 0}}) EXPECT_TRUE(Transparent(frame, x, y)) << x << "," << y;
}

TEST(FrameImportPicture, JPEGReducedToTheWebPalette) {
  std::unique_ptr<TGraphic> jpeg = LoadPicture("jpg", HalfWhiteJPEG());
  ASSERT_NE(jpeg, nullptr);
  TGIFImage image;
  image.Assign(jpeg.get());
  ASSERT_EQ(image.Frames().Count(), 1);
  TGIFSubImage& frame = *image.Frames().FrameAt(0);
  ASSERT_EQ(frame.Width(), 16);
  ASSERT_EQ(frame.Height(), 8);
  EXPECT_EQ(frame.LocalTable().EntryCount(), 256);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(frame.PixelAt(x, y), x < 8 ? 215 : 0) << x << "," << y;
  EXPECT_FALSE(image.AnyTransparent());
}

}  // namespace
