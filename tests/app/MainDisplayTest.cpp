// What the main window shows beside the numbers: the list's last column with the scroll bar,
// the size line of an empty preview, the Clear On Add toggle, a row's error or damage in full,
// and an icon's transparent pixels.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "MainTestUtil.h"
#include "app/ImageControl.h"
#include "tests/CorpusUtil.h"
#include "tests/JPEGTestUtil.h"

namespace {

using maintest::MakeGif;

class MainDisplay : public maintest::MainWindowTest {
 protected:
  // Makes a row current and waits until its preview is done (the Optimized GIF tab's comes
  // from the worker).
  void Select(int row) {
    LV()->setCurrentItem(LV()->topLevelItem(row));
    ASSERT_TRUE(WaitFor([&] { return !w->Busy(); }));
    QTest::qWait(10);
  }
};

// Enough rows for the scroll bar: "% Saving" still shows whole (it read "% Savin").
TEST_F(MainDisplay, TheLastColumnShowsWholeWithTheScrollBar) {
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) files.push_back(Write("many/f" + std::to_string(i) + ".gif", MakeGif(4, 4, 1, uint8_t(i))));
  w->AddFileList(files);
  ASSERT_TRUE(WaitFor([&] { return LV()->topLevelItemCount() == 60 && LV()->isVisible(); }));
  QTest::qWait(20);
  ASSERT_TRUE(LV()->verticalScrollBar()->isVisible());
  QHeaderView* header = LV()->header();
  EXPECT_LE(header->sectionViewportPosition(4) + header->sectionSize(4), LV()->viewport()->width());
  EXPECT_FALSE(LV()->horizontalScrollBar()->isVisible());
  const int text = header->fontMetrics().horizontalAdvance("% Saving");
  EXPECT_GE(header->sectionSize(4), text);
}

// On the Optimized GIF tab a row without a GIF shows an empty preview and no size; a row
// whose file failed says why, whole, in the status line when it is selected.
TEST_F(MainDisplay, ARowWithoutAGifShowsNoSizeAndItsErrorInFull) {
  const std::string good = Write("p/good.gif", MakeGif(20, 10));
  const std::string bad = Write("p/bad.gif", "GIF89a\x05\x00\x05\x00\x80\x00\x00" + std::string(40, '\x01'));
  w->AddFileList({good, bad});
  ASSERT_TRUE(WaitFor([&] { return LV()->topLevelItemCount() == 2 && LV()->isVisible(); }));
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Select(0);
  EXPECT_EQ(Label("lblSize")->text(), "Image: 20 x 10");
  Select(1);
  const QString error = LV()->topLevelItem(1)->toolTip(2);
  ASSERT_FALSE(error.isEmpty());
  EXPECT_EQ(Label("lblSize")->text(), "");
  EXPECT_EQ(Get<TImage>("img")->size(), QSize(1, 1));
  EXPECT_EQ(Label("pnlStatus")->text(), "bad.gif: " + error);
  // A hint does not hide it at once.
  w->ShowAppHint("Some hint");
  EXPECT_EQ(Label("pnlStatus")->text(), "bad.gif: " + error);
  // A row with a GIF clears it.
  Select(0);
  EXPECT_EQ(Label("pnlStatus")->text(), "");
  EXPECT_EQ(Label("lblSize")->text(), "Image: 20 x 10");
  // So does the row going: Clear On Add, and Clear (a hint may show in the status line then).
  auto namesBad = [&] { return Label("pnlStatus")->text().contains("bad.gif"); };
  Select(1);
  EXPECT_EQ(Label("pnlStatus")->text(), "bad.gif: " + error);
  Add({good});
  EXPECT_FALSE(namesBad());
  Add({bad});
  EXPECT_EQ(Label("pnlStatus")->text(), "bad.gif: " + error);
  w->actClearExecute();
  EXPECT_FALSE(namesBad());
  Add({good, bad});
  // While a row's GIF is on its way the preview shows neither the row before nor its size.
  {
    maintest::WorkGate gate(*w);
    LV()->setCurrentItem(LV()->topLevelItem(1));
    LV()->setCurrentItem(LV()->topLevelItem(0));
    ASSERT_TRUE(gate.WaitStarted(1));
    EXPECT_EQ(Label("lblSize")->text(), "");
    EXPECT_EQ(Get<TImage>("img")->size(), QSize(1, 1));
    gate.Open();
    Idle();
  }
  EXPECT_EQ(Label("lblSize")->text(), "Image: 20 x 10");
  // Clear On Add: the next batch starts on an empty preview.
  {
    maintest::WorkGate gate(*w);
    w->AddFileList({good});
    ASSERT_TRUE(gate.WaitStarted(1));
    EXPECT_EQ(Label("lblSize")->text(), "");
    EXPECT_EQ(Get<TImage>("img")->size(), QSize(1, 1));
    gate.Open();
    Idle();
  }
}

// A file that fails when its Optimized GIF preview is worked (gone since it was added) says why
// in the status line, as a row with an error does when it is selected.
TEST_F(MainDisplay, AFileThatFailsForThePreviewSaysWhyInTheStatusLine) {
  const std::string gone = Write("p/gone.gif", MakeGif(20, 10));
  Add({gone});
  ASSERT_EQ(w->ItemCount(), 1);
  std::filesystem::remove(gone);
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();
  const std::string error = w->Item(0)->Values.Error;
  ASSERT_NE(error.find("Cannot open file"), std::string::npos) << error;
  EXPECT_EQ(Label("pnlStatus")->text().toStdString(), "gone.gif: " + error);
  EXPECT_EQ(Label("lblSize")->text(), "");
  // Back again, the next preview that works clears it.
  Write("p/gone.gif", MakeGif(20, 10));
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(0);
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();
  EXPECT_FALSE(Label("pnlStatus")->text().contains("gone.gif"));  // a hint may show there now
  EXPECT_EQ(Label("lblSize")->text(), "Image: 20 x 10");
}

// A picture whose decoder filled in damaged data (a JPEG cut short) keeps its row and its GIF;
// selected, it says in the status line what was wrong, as its GIF keeps what was filled in. A
// sound one says nothing.
TEST_F(MainDisplay, APictureItsDecoderFilledInSaysSoWhenSelected) {
  const std::vector<uint8_t> jpeg = jpegtest::EncodeJPEG(64, 48, JCS_RGB, 3, 90, [](int y, uint8_t* row) {
    for (int x = 0; x < 64 * 3; ++x) row[x] = static_cast<uint8_t>(x * 3 + y * 5);
  });
  const std::string whole = Write("j/whole.jpg", std::string(jpeg.begin(), jpeg.end()));
  const std::string cut = Write("j/cut.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  w->AddFileList({whole, cut});
  ASSERT_TRUE(WaitFor([&] { return LV()->topLevelItemCount() == 2 && !w->Busy(); }));
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(tab);
    Select(1);
    ASSERT_EQ(w->Item(1)->Values.Caption, "cut.jpg");
    EXPECT_TRUE(w->Item(1)->Values.HasResult);
    EXPECT_TRUE(w->Item(1)->Values.Error.empty());
    EXPECT_EQ(Label("pnlStatus")->text().toStdString(), "cut.jpg: Premature end of JPEG file");
    Select(0);
    EXPECT_EQ(Label("pnlStatus")->text(), "");
  }
}

// The mean grey level of a picture, 0 to 255.
double MeanGrey(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return sum / std::max(1, image.width() * image.height());
}

// Down, the Clear On Add toggle looks as the button does while the mouse presses it, and
// plainly unlike the button up (the style's own checked look differs by a shade).
TEST_F(MainDisplay, ClearOnAddLooksPressedWhileDown) {
  auto* button = Get<QToolButton>("btnClearOnAdd");
  ASSERT_TRUE(button->isChecked());
  const QImage down = button->grab().toImage();
  Act("actClearOnAdd")->trigger();
  ASSERT_FALSE(button->isChecked());
  const QImage up = button->grab().toImage();
  button->setDown(true);
  const QImage pressed = button->grab().toImage();
  button->setDown(false);
  EXPECT_EQ(down, pressed);
  EXPECT_GE(MeanGrey(up) - MeanGrey(down), 40) << MeanGrey(up) << " " << MeanGrey(down);
}

// Where the preview shows its background: the pixels of the picture that are its colour, on
// two backgrounds (a colour XORed over it would change with it too, but not be it).
std::vector<bool> ShowsBackground(TImage* img) {
  const auto drawnOn = [&](QColor back) {
    QPalette p = img->palette();
    p.setColor(img->backgroundRole(), back);
    img->setPalette(p);
    return img->grab().toImage();
  };
  const QImage magenta = drawnOn(QColor(255, 0, 255)), cyan = drawnOn(QColor(0, 255, 255));
  std::vector<bool> shows;
  for (int y = 0; y < magenta.height(); ++y)
    for (int x = 0; x < magenta.width(); ++x)
      shows.push_back(magenta.pixelColor(x, y) == QColor(255, 0, 255) && cyan.pixelColor(x, y) == QColor(0, 255, 255));
  return shows;
}

// An icon's masked pixels show the preview's background on the Original Graphic tab, exactly
// where its GIF is transparent on the Optimized GIF tab, whatever colour the icon keeps under
// its mask (bmp-24bpp-mask.ico keeps green there, once shown as a green square).
TEST_F(MainDisplay, AnIconIsTransparentWhereItsGifIs) {
  const std::string root = corpus::Root() + "/import/ico/";
  const std::vector<std::string> icons = {root + "gh-image-rs/bmp-24bpp-mask.ico",
                                          root + "debsrc-firefox-esr/transparent-ico-with-and-mask.ico"};
  for (const std::string& icon : icons)
    if (!std::filesystem::exists(icon)) GTEST_SKIP() << "corpus icons absent";
  auto* img = Get<TImage>("img");
  for (const std::string& icon : icons) {
    SCOPED_TRACE(icon);
    w->AddFileList({icon});
    ASSERT_TRUE(WaitFor([&] { return LV()->topLevelItemCount() == 1 && !w->Busy(); }));
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(0);
    Select(0);
    const std::vector<bool> original = ShowsBackground(img);
    const QSize size = img->size();
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
    Select(0);
    ASSERT_EQ(img->size(), size);
    const std::vector<bool> gif = ShowsBackground(img);
    const auto shown = std::count(original.begin(), original.end(), true);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, static_cast<long>(original.size()));
    EXPECT_EQ(original, gif) << shown << " pixels show the background on the Original Graphic tab, "
                             << std::count(gif.begin(), gif.end(), true) << " in the GIF";
  }
}

}  // namespace
