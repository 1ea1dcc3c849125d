#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {
Bytes HeaderOnly(const std::string& sig, const std::string& ver, uint8_t packed, const Bytes& table) {
  Bytes b(sig.begin(), sig.end());
  b.insert(b.end(), ver.begin(), ver.end());
  Append(b, {10, 0, 20, 0, packed, 3, 0});
  Append(b, table);
  b.push_back(0x3B);
  return b;
}

// An image without a frame that has pixels is one readers refuse: saving it fails and writes nothing.
void ExpectNotWritten(TGIFImage& image) {
  TMemoryStream out;
  EXPECT_EQ(ErrorOf<GIFException>([&] { image.SaveToStream(out); }), "Unsupported GIF version");
  EXPECT_EQ(out.Size(), 0);
}
}  // namespace

TEST(Header, SignatureAndVersionCases) {
  struct Case {
    Bytes prefix;
    std::string sig, ver;
    const char* error;  // null: loads
  } cases[] = {
      {{}, "GIF", "89a", nullptr},
      {{}, "GIF", "87a", nullptr},
      {{}, "gif", "89a", nullptr},     // any letter case
      {{}, "GiF", "xyz", nullptr},     // any version bytes
      {{1, 2, 3, 4}, "GIF", "89a", nullptr},  // four bytes ahead of the signature
      {{1, 2, 3}, "GIF", "89a", "Invalid GIF signature"},
      {{1, 2, 3, 4, 5}, "GIF", "89a", "Invalid GIF signature"},
      {{}, "GIX", "89a", "Invalid GIF signature"},
  };
  for (const auto& c : cases) {
    Bytes b = c.prefix;
    Append(b, HeaderOnly(c.sig, c.ver, 0x80, Table(2)));
    TMemoryStream s = StreamOf(b);
    TGIFImage image;
    if (c.error == nullptr) {
      image.LoadFromStream(s);
      EXPECT_EQ(image.GetWidth(), 10);
      EXPECT_EQ(image.GetHeight(), 20);
      EXPECT_EQ(image.ScreenHeader().Descriptor.BackgroundIndex, 3);
      EXPECT_EQ(image.ScreenColorMap().EntryCount(), 2);
      EXPECT_TRUE(image.GetEmpty());
    } else {
      EXPECT_EQ(ErrorOf<GIFException>([&] { image.LoadFromStream(s); }), c.error) << c.sig;
      EXPECT_EQ(s.Position(), 0) << c.sig;
    }
  }
}

TEST(Header, ShortStreamsArePrematureEnd) {
  const Bytes full = HeaderOnly("GIF", "89a", 0x81, Table(4));
  struct Case {
    Bytes bytes;
  } cases[] = {
      {{'G', 'I', 'F', '8', '9'}},                 // fewer than 6 bytes
      {{'X', 'Y', 'Z', '8', '9', 'a', 0, 0, 0}},   // wrong start, shorter than 10
      {Bytes(full.begin(), full.begin() + 10)},    // cut in the descriptor
      {Bytes(full.begin(), full.begin() + 20)},    // cut in the global table
  };
  for (const auto& c : cases) {
    TMemoryStream s = StreamOf(c.bytes);
    TGIFImage image;
    EXPECT_EQ(ErrorOf<GIFException>([&] { image.LoadFromStream(s); }), "Premature end of data");
  }
}

TEST(Header, PackedByteSizesTheGlobalTable) {
  struct Case {
    uint8_t packed;
    int entries;
  } cases[] = {{0x87, 256}, {0x80, 2}, {0x82, 8}, {0x07, 0}, {0xF1, 4}};
  for (const auto& c : cases) {
    TMemoryStream s = StreamOf(HeaderOnly("GIF", "89a", c.packed, Table(c.entries)));
    TGIFImage image;
    image.LoadFromStream(s);
    EXPECT_EQ(image.ScreenColorMap().EntryCount(), c.entries) << int(c.packed);
    EXPECT_FALSE(image.ScreenColorMap().Sorted());
  }
}

TEST(Header, PackFlagsFromTheTables) {
  struct Case {
    int globalColors;
    bool sorted;
    int localColors;  // on one frame; 0 = none
    uint8_t packed;
  } cases[] = {
      {2, false, 0, 0x80},    // table, resolution 0, size code 0
      {5, false, 256, 0xF2},  // size code 2 (8 entries), resolution 7
      {5, true, 0, 0xAA},     // sort bit
      {0, false, 0, 0x77},    // no table: flag clear, resolution and code 7
      {0, false, 16, 0x37},
  };
  for (const auto& c : cases) {
    TGIFImage image;
    for (int i = 0; i < c.globalColors; ++i) image.ScreenColorMap().AppendColor(i);
    image.ScreenColorMap().SetSorted(c.sorted);
    auto* frame = new TGIFSubImage(&image);
    for (int i = 0; i < c.localColors; ++i) frame->LocalTable().AppendColor(i);
    image.AddFrame(frame);
    frame->Reposition(0, 0, 1, 1);  // a frame without pixels writes no table and does not count
    image.ScreenHeader().PackFlags();
    EXPECT_EQ(image.ScreenHeader().Descriptor.PackedFields, c.packed) << c.globalColors << " " << c.localColors;
  }
}

TEST(Header, AssignFromHeaderOrColorTable) {
  TGIFImage a;
  TMemoryStream s = StreamOf(HeaderOnly("GIF", "89a", 0x81, Table(4)));
  a.LoadFromStream(s);
  a.ScreenHeader().Descriptor.AspectRatio = 49;
  TGIFImage b;
  b.ScreenHeader().Assign(&a.ScreenHeader());
  EXPECT_EQ(b.GetWidth(), 10);
  EXPECT_EQ(b.GetHeight(), 20);
  EXPECT_EQ(b.ScreenHeader().Descriptor.BackgroundIndex, 3);
  EXPECT_EQ(b.ScreenHeader().Descriptor.AspectRatio, 49);
  EXPECT_EQ(b.ScreenColorMap().EntryCount(), 4);
  TGIFImage c;
  c.ScreenHeader().Descriptor.ScreenWidth = 7;
  c.ScreenHeader().Assign(&a.ScreenColorMap());
  EXPECT_EQ(c.GetWidth(), 0);
  EXPECT_EQ(c.ScreenHeader().Descriptor.BackgroundIndex, 0);
  EXPECT_EQ(c.ScreenColorMap().EntryCount(), 4);
  TStringList other;
  EXPECT_THROW(c.ScreenHeader().Assign(&other), EConvertError);
}

TEST(Header, HeaderOnlyStreamLoadsButHasNothingToSave) {
  // Without frames there is no version to write: saving refuses before writing a byte.
  const Bytes bytes = HeaderOnly("GIF", "89a", 0x81, Table(4));
  TMemoryStream s = StreamOf(bytes);
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  image.LoadFromStream(s);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()));
  ExpectNotWritten(image);
}

TEST(Header, HeaderTableAndBlankFrameLoadButAreNotWritten) {
  // Header, global table, a comment with no image after it, trailer: it loads as one blank frame,
  // but a file without any image is one readers refuse, so it is not written.
  Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 20, 0, 0x91, 3, 0};
  Append(bytes, Table(4));
  Append(bytes, Comment("hello"));
  bytes.push_back(0x3B);
  TMemoryStream s = StreamOf(bytes);
  TGIFImage image;
  image.LoadFromStream(s);
  ASSERT_EQ(image.Frames().Count(), 1);
  EXPECT_TRUE(image.Frames().FrameAt(0)->IsBlank());
  ExpectNotWritten(image);
}

TEST(Header, BackgroundColor) {
  TGIFImage image;
  TMemoryStream s = StreamOf(HeaderOnly("GIF", "89a", 0x81, Table(4)));
  image.LoadFromStream(s);
  EXPECT_EQ(image.BackgroundRGB(), static_cast<TColor>(RGB(3, 252, 21)));
  image.ScreenHeader().Descriptor.BackgroundIndex = 9;
  EXPECT_EQ(image.BackgroundRGB(), static_cast<TColor>(RGB(0, 255, 0)));  // entry 0, with a problem
  image.Reset();
  EXPECT_THROW(image.BackgroundRGB(), GIFException);
}
