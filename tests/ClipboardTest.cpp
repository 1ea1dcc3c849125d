#include <gtest/gtest.h>

#include "platform/Clipboard.h"
#include "platform/Metafile.h"

TEST(Clipboard, HoldsDataByFormatInPlacingOrder) {
  TMemoryClipboard c;
  const uint16_t gif = RegisterClipboardFormatA("GIF Image");
  EXPECT_EQ(RegisterClipboardFormatA("GIF Image"), gif);
  EXPECT_EQ(GetClipboardFormatName(gif), "GIF Image");
  c.Open();
  EXPECT_EQ(c.OpenCount(), 1);
  c.Clear();
  EXPECT_TRUE(c.SetData(gif, {'G', 'I', 'F'}));
  EXPECT_TRUE(c.SetData(CF_BITMAP, {1, 2}));
  EXPECT_TRUE(c.SetData(gif, {'G', 'I', 'F', '8'}));  // replaces, keeps its place
  c.Close();
  EXPECT_EQ(c.OpenCount(), 0);
  EXPECT_EQ(c.Formats(), (std::vector<uint16_t>{gif, CF_BITMAP}));
  EXPECT_EQ(c.GetData(gif).size(), 4u);
  EXPECT_TRUE(c.HasFormat(CF_BITMAP));
  EXPECT_FALSE(c.HasFormat(CF_DIB));
  EXPECT_TRUE(c.GetData(CF_DIB).empty());
  EXPECT_FALSE(c.SetData(0, {1}));
  c.Clear();
  EXPECT_TRUE(c.Formats().empty());
  EXPECT_FALSE(c.HasFormat(CF_PICTURE));
}

TEST(Clipboard, CarriesPicturesAndCanBeReplaced) {
  // A metafile goes on the clipboard in its own format and comes back as a picture.
  const std::vector<uint8_t> emf = [] {
    std::vector<uint8_t> v(88 + 20, 0);
    auto put = [&](size_t at, uint32_t x) {
      for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    put(0, 1), put(4, 88), put(32, 2646), put(36, 2646), put(40, 0x464D4520);
    put(88, 14), put(92, 20);
    return v;
  }();
  TMetafile m;
  m.LoadFromClipboardFormat(CF_ENHMETAFILE, emf, nullptr);
  auto previous = SetClipboard(std::make_unique<TMemoryClipboard>());
  Clipboard()->Assign(&m);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_ENHMETAFILE));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PICTURE));
  std::unique_ptr<TGraphic> g = Clipboard()->GetPicture();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ClassName(), "TMetafile");
  EXPECT_EQ(g->Width(), 100);
  SetClipboard(std::move(previous));
}
