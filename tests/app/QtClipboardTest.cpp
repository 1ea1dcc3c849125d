/*
 * Checks the application's clipboard layer against Qt's real clipboard from both sides. Some tests
 * write through `Clipboard()` and inspect the `QMimeData` that Qt then holds; others place data
 * with Qt and read it back through `Clipboard()`. Both ends share one process-wide clipboard, so
 * the fixture empties it around each test. GIFs are compared by their encoded bytes, and a
 * `QSignalSpy` counts clipboard changes where grouping several formats into one update matters.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

#include "ModalDriver.h"
#include "app/QtClipboard.h"
#include "gif/GIFImage.h"
#include "gif/PixelBudget.h"
#include "graphics/Bitmap.h"
#include "tests/GIFTestUtil.h"

namespace {

using giftest::Bytes;

// A 3 x 2 GIF: a red row over a blue row.
std::unique_ptr<TGIFImage> SmallGif() {
  // The six colour bytes make a two-entry table, 0 red and 1 blue, so the indices 0,0,0,1,1,1 fill
  // the upper row red and the lower row blue.
  giftest::Gif g = giftest::Screen(3, 2, {255, 0, 0, 0, 0, 255});
  g.Frames.push_back(giftest::FrameOf(0, 0, 3, 2, {0, 0, 0, 1, 1, 1}));
  TMemoryStream s = giftest::StreamOf(giftest::Build(g));
  auto gif = std::make_unique<TGIFImage>();
  gif->LoadFromStream(s);
  return gif;
}

// Encodes the image anew on each call, so comparing two results relies on equal images saving to
// identical bytes.
Bytes GifBytes(TGIFImage& gif) {
  TMemoryStream s;
  gif.SaveToStream(s);
  return giftest::BytesOf(s);
}

class QtClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
  void TearDown() override { QGuiApplication::clipboard()->clear(); }
  // The clipboard owns the returned object; fetch it again after any change instead of keeping the
  // pointer.
  static const QMimeData* Mime() { return QGuiApplication::clipboard()->mimeData(); }
};

TEST_F(QtClipboardTest, IsTheCoresClipboard) { EXPECT_NE(dynamic_cast<TQtClipboard*>(Clipboard()), nullptr); }

// Copy puts the GIF's bytes as "image/gif" beside an image other programs can paste, in one
// change of the clipboard; a paste takes the GIF back.
TEST_F(QtClipboardTest, CopyGivesGifBytesAndAnImage) {
  std::unique_ptr<TGIFImage> gif = SmallGif();
  // Created after `SetUp` has cleared the clipboard, so that clear is not meant to count.
  QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
  Clipboard()->Assign(gif.get());
  EXPECT_EQ(changes.count(), 1);
  const QMimeData* mime = Mime();
  ASSERT_NE(mime, nullptr);
  const QByteArray bytes = mime->data("image/gif");
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), GifBytes(*gif));
  ASSERT_TRUE(mime->hasImage());
  const QImage image = qvariant_cast<QImage>(mime->imageData());
  ASSERT_EQ(image.size(), QSize(3, 2));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(2, 1), QColor(0, 0, 255));
  EXPECT_EQ(Clipboard()->Formats().front(), GIFClipboardFormat);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PICTURE));

  std::unique_ptr<TGraphic> pasted = Clipboard()->GetPicture();
  auto* back = dynamic_cast<TGIFImage*>(pasted.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(GifBytes(*back), GifBytes(*gif));
}

// Another program's image (with transparency) pastes as a bitmap, transparent parts white.
TEST_F(QtClipboardTest, PasteOfAForeignImage) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixelColor(0, 0, QColor(10, 20, 30));
  image.setPixelColor(1, 0, QColor(0, 0, 0, 0));
  QGuiApplication::clipboard()->setImage(image);
  ASSERT_TRUE(Clipboard()->HasFormat(CF_PICTURE));
  std::unique_ptr<TGraphic> pasted = Clipboard()->GetPicture();
  auto* bmp = dynamic_cast<TBitmap*>(pasted.get());
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(bmp->Width(), 2);
  ASSERT_EQ(bmp->Height(), 1);
  // Red sits in the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives 0x001E140A.
  EXPECT_EQ(bmp->PixelColor(0, 0), 0x001E140A);
  // The source pixel is black with alpha 0, so merely dropping the alpha would give 0 here instead
  // of white.
  EXPECT_EQ(bmp->PixelColor(1, 0), 0x00FFFFFF);
}

// A foreign picture above the pixel budget is refused with a clear error, not copied.
TEST_F(QtClipboardTest, OversizedForeignImageIsRefused) {
  // The budget is a global; the destructor puts it back however the test ends, so later tests see
  // the old limit.
  struct Restore {
    uint64_t saved = DefaultPixelBudget;
    ~Restore() { DefaultPixelBudget = saved; }
  } restore;
  // This is 16384. At four per pixel, 65 x 64 needs 16640 and is refused, while 64 x 64 needs
  // exactly 16384 and passes, so the limit itself is still allowed.
  DefaultPixelBudget = 64 * 64 * 4;
  QImage big(65, 64, QImage::Format_RGB32);
  big.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(big);
  EXPECT_THROW(Clipboard()->GetPicture(), EOutOfMemory);
  QImage fits(64, 64, QImage::Format_RGB32);
  fits.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(fits);
  EXPECT_NE(Clipboard()->GetPicture(), nullptr);
}

// The first format in the clipboard's own order wins.
TEST_F(QtClipboardTest, PasteTakesTheFirstReadableFormat) {
  std::unique_ptr<TGIFImage> gif = SmallGif();
  const Bytes bytes = GifBytes(*gif);
  QImage green(1, 1, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  {
    // `setMimeData` hands the object over to the clipboard, so it is not deleted here. The order
    // of the two set calls is the order the formats are listed in.
    auto* mime = new QMimeData;
    mime->setImageData(green);
    mime->setData("image/gif", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  EXPECT_EQ(Clipboard()->Formats(), (std::vector<uint16_t>{CF_BITMAP, GIFClipboardFormat}));
  EXPECT_NE(dynamic_cast<TBitmap*>(Clipboard()->GetPicture().get()), nullptr);
  {
    auto* mime = new QMimeData;
    mime->setData("image/gif", QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    mime->setImageData(green);
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  EXPECT_EQ(Clipboard()->Formats(), (std::vector<uint16_t>{GIFClipboardFormat, CF_BITMAP}));
  EXPECT_NE(dynamic_cast<TGIFImage*>(Clipboard()->GetPicture().get()), nullptr);
}

// Metafiles keep their bytes under their own names both ways; they are no bitmap.
TEST_F(QtClipboardTest, MetafilesTravelAsTheirBytes) {
  // Not a complete metafile: the bytes only have to come back unchanged, so nothing here depends
  // on their being drawable.
  const std::vector<uint8_t> emf = {1, 0, 0, 0, 'E', 'M', 'F'};
  ASSERT_TRUE(Clipboard()->SetData(CF_ENHMETAFILE, emf));
  const QByteArray held = Mime()->data("image/x-emf");
  EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), emf);
  EXPECT_EQ(Clipboard()->Formats(), std::vector<uint16_t>{CF_ENHMETAFILE});
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PICTURE));

  auto* mime = new QMimeData;
  mime->setData("image/wmf", QByteArray("\xd7\xcd\xc6\x9a", 4));
  QGuiApplication::clipboard()->setMimeData(mime);
  EXPECT_EQ(Clipboard()->Formats(), std::vector<uint16_t>{CF_METAFILEPICT});
  EXPECT_EQ(Clipboard()->GetData(CF_METAFILEPICT), (std::vector<uint8_t>{0xd7, 0xcd, 0xc6, 0x9a}));
  EXPECT_TRUE(Clipboard()->GetData(CF_BITMAP).empty());
}

TEST_F(QtClipboardTest, NothingToPaste) {
  // Round 0 reads the empty clipboard, round 1 one that holds only text; both yield a null picture
  // and empty data, not an exception.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) QGuiApplication::clipboard()->setText("just words");
    EXPECT_FALSE(Clipboard()->HasFormat(CF_PICTURE));
    EXPECT_EQ(Clipboard()->GetPicture(), nullptr);
    EXPECT_TRUE(Clipboard()->GetData(GIFClipboardFormat).empty());
  }
}

// Data placed between Open and Close reaches the clipboard together at the last Close; a
// palette travels beside it; an undecodable bitmap is refused.
TEST_F(QtClipboardTest, OpenCloseAndPalette) {
  QSignalSpy changes(QGuiApplication::clipboard(), &QClipboard::dataChanged);
  const std::vector<uint8_t> palette = {1, 2, 3, 0, 4, 5, 6, 0};
  Clipboard()->Open();
  // Opens nest: the first `Close` below only undoes this one, so the change count stays 0 until
  // the second.
  Clipboard()->Open();
  Clipboard()->Clear();
  EXPECT_TRUE(Clipboard()->SetData(CF_PALETTE, palette));
  // The refused bitmap leaves the pending palette intact, and `Formats` at the end lists the
  // palette alone.
  EXPECT_FALSE(Clipboard()->SetData(CF_BITMAP, {1, 2, 3}));
  Clipboard()->Close();
  EXPECT_EQ(changes.count(), 0);
  Clipboard()->Close();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(Clipboard()->GetData(CF_PALETTE), palette);
  EXPECT_EQ(Clipboard()->Formats(), std::vector<uint16_t>{CF_PALETTE});
}

}  // namespace
