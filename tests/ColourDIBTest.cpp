/*
 * Exercises a writer that builds an 8- or 24-bit DIB in memory and hands it to a bitmap, a reader
 * that converts a bitmap and gives out its rows, and an in-place palette conversion. The writer's
 * constructor checks format and size, RowPointer allocates, the caller fills rows through the
 * pointers, and Finish or the destructor passes them to the target. The target must therefore
 * outlive the writer, and its contents are checked after the hand-over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/DIBReader.h"
#include "gif/GIFTypes.h"
#include "tests/ErrorOf.h"

namespace {

// Reads a little-endian field; at + 3 must lie inside b, since nothing checks it. The top byte is
// widened before its shift so that a value of 128 or more stays out of an int's sign bit.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(ColourDIB, WriterColourTableFromPalette) {
  std::vector<TPaletteEntry> entries;
  for (int i = 0; i < 20; ++i)
    entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i), static_cast<uint8_t>(200 + i), PC_NOCOLLAPSE});
  HPALETTE p = CreatePalette(entries.data(), 20);
  struct Case {
    HPALETTE palette;
    uint32_t important;
  } cases[] = {{p, 20}, {nullptr, 0}};
  for (const auto& c : cases) {
    TBitmap target;
    TDIBWriter writer(&target, pf8bit, 3, 2, c.palette);
    // Called for its side effect: RowPointer allocates the header and pixels that FileImage is to
    // return.
    writer.RowPointer(0);
    const std::vector<uint8_t> img = writer.FileImage();
    // 1064 is a 40-byte info header plus 256 quads of 4 bytes, and three 8-bit pixels pad to a
    // 4-byte row. After the 14-byte file header the pixels start at 14 + 1064 = 1078.
    ASSERT_EQ(img.size(), 14u + 1064 + 2 * 4);
    EXPECT_EQ(img[0], 'B');
    EXPECT_EQ(img[1], 'M');
    EXPECT_EQ(u32(img, 2), img.size());
    EXPECT_EQ(u32(img, 10), 1078u);
    EXPECT_EQ(u32(img, 14), 40u);
    EXPECT_EQ(u32(img, 18), 3u);
    EXPECT_EQ(u32(img, 22), 2u);
    EXPECT_EQ(img[28], 8);
    EXPECT_EQ(u32(img, 30), 0u);
    EXPECT_EQ(u32(img, 46), 256u);
    EXPECT_EQ(u32(img, 50), c.important);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t* q = img.data() + 54 + 4 * i;
      if (i < c.important) {
        EXPECT_EQ(q[0], 200 + i);  // blue first
        EXPECT_EQ(q[1], 100 + i);
        EXPECT_EQ(q[2], i);
      } else {
        EXPECT_EQ(q[0] | q[1] | q[2], 0);
      }
      EXPECT_EQ(q[3], 0);
    }
    writer.Finish();
    EXPECT_EQ(target.PixelFormat(), pf8bit);
    EXPECT_EQ(target.ColorTable().size(), 256u);
  }
  DeletePalette(p);
}

TEST(ColourDIB, WriterRowsAreAlignedAndBottomUp) {
  // rowBytes is the pixel bytes rounded up to a multiple of 4: five 8-bit pixels take 8, one
  // 24-bit pixel takes 4.
  struct Case {
    TPixelFormat format;
    int width;
    size_t rowBytes;
  } cases[] = {{pf8bit, 1, 4}, {pf8bit, 5, 8}, {pf24bit, 1, 4}, {pf24bit, 4, 12}};
  for (const auto& c : cases) {
    TBitmap target;
    TDIBWriter writer(&target, c.format, c.width, 3, nullptr);
    uint8_t* top = writer.RowPointer(0);
    uint8_t* bottom = writer.RowPointer(2);
    EXPECT_EQ(writer.PixelBufferSize, 3 * c.rowBytes);
    // Row y lies at (height - 1 - y) * rowBytes, so row 2 of 3 opens the buffer.
    EXPECT_EQ(bottom, writer.PixelBuffer.get());
    EXPECT_EQ(top, writer.PixelBuffer.get() + 2 * c.rowBytes);
    EXPECT_EQ(writer.InfoBlockSize, c.format == pf8bit ? 1064u : 40u);
    for (int row : {3, -1})
      EXPECT_EQ(ErrorOf([&] { writer.RowPointer(row); }), "Scan line index out of range");
    EXPECT_THROW(writer.RowPointer(3), EInvalidGraphicOperation);
  }
}

TEST(ColourDIB, WriterHandsItsRowsToTheBitmap) {
  TBitmap target;
  target.SetPixelFormat(pf4bit);
  target.SetSize(9, 9);
  {
    TDIBWriter writer(&target, pf24bit, 2, 2, nullptr);
    const uint8_t rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    for (int y = 0; y < 2; ++y) std::memcpy(writer.RowPointer(y), rows[y], 6);
    // The destructor still runs after this and before the checks, so it must not spoil what Finish
    // handed over.
    writer.Finish();
  }
  EXPECT_EQ(target.PixelFormat(), pf24bit);
  ASSERT_EQ(target.Width(), 2);
  ASSERT_EQ(target.Height(), 2);
  EXPECT_EQ(target.ScanLine(0)[0], 1);
  EXPECT_EQ(target.ScanLine(1)[5], 12);

  // A writer that is only destroyed still hands over what was written.
  TBitmap partial;
  {
    TDIBWriter writer(&partial, pf8bit, 3, 1, nullptr);
    std::memset(writer.RowPointer(0), 7, 3);
  }
  ASSERT_EQ(partial.Width(), 3);
  EXPECT_EQ(partial.ScanLine(0)[2], 7);

  // A writer whose rows were never asked for leaves its target as it was.
  TBitmap untouched;
  { TDIBWriter writer(&untouched, pf8bit, 3, 3, nullptr); }
  EXPECT_TRUE(untouched.Empty());
  EXPECT_EQ(untouched.PixelFormat(), pfDevice);
}

TEST(ColourDIB, WriterRefusesBadFormatsAndSizes) {
  TBitmap target;
  // The 0 x 0 case expects the format message, which fixes the order: format is tested before
  // size.
  struct Case {
    TPixelFormat format;
    int width, height;
    const char* message;
  } cases[] = {
      {pf4bit, 0, 0, "Unsupported PixelFormat"},  {pf32bit, 4, 4, "Unsupported PixelFormat"},
      {pf8bit, 0, 4, "Invalid image dimensions"}, {pf24bit, 4, 0, "Invalid image dimensions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { TDIBWriter w(&target, c.format, c.width, c.height, nullptr); }), c.message);
    EXPECT_THROW(TDIBWriter(&target, c.format, c.width, c.height, nullptr), GIFException);
  }
  // Too large to allocate: a clear out-of-memory error, nothing held.
  TDIBWriter huge(&target, pf24bit, 1 << 20, 1 << 20, nullptr);
  EXPECT_EQ(ErrorOf([&] { huge.RowPointer(0); }), "Failed to allocate memory for GIF DIB");
  EXPECT_THROW(huge.RowPointer(0), EOutOfMemory);
  EXPECT_EQ(huge.PixelBuffer, nullptr);
  EXPECT_EQ(huge.InfoBlock, nullptr);
}

TEST(ColourDIB, ReaderSetsTheFormatForGood) {
  struct Case {
    TPixelFormat from;
  } cases[] = {{pf24bit}, {pf32bit}, {pf8bit}, {pf1bit}};
  for (const auto& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.from);
    b.SetSize(3, 2);
    const uint8_t* before = b.ScanLine(1);
    {
      TDIBReader reader(&b, pf24bit);
      EXPECT_EQ(b.PixelFormat(), pf24bit);
      EXPECT_EQ(reader.RowPointer(1), b.ScanLine(1));
      // New pixels are white; in 24 bits that reads as three 255 bytes.
      EXPECT_EQ(reader.RowPointer(1)[8], 255);
      if (c.from == pf24bit) {
        EXPECT_EQ(reader.RowPointer(1), before);  // not converted
      }
      EXPECT_THROW(reader.RowPointer(2), EInvalidGraphicOperation);
    }
    EXPECT_EQ(b.PixelFormat(), pf24bit);
  }
}

TEST(ColourDIB, PaletteEntriesBecomeQuads) {
  // Converted in place: red and blue swap, and the flags byte becomes 0, as a quad's fourth byte
  // is reserved.
  uint8_t e[8] = {1, 2, 3, PC_NOCOLLAPSE, 4, 5, 6, 0};
  PaletteEntriesToRGBQuads(e, 2);
  const uint8_t want[8] = {3, 2, 1, 0, 6, 5, 4, 0};
  EXPECT_EQ(std::memcmp(e, want, 8), 0);
}
