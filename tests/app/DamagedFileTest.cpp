// Damaged files met in use: a GIF cut short, a GIF whose header reads but holds no picture. Each
// row says why, the source is never written over, and previewing one leaves the list usable.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include "appcore/FileList.h"
#include "app/ImageControl.h"
#include "MainTestUtil.h"
#include "ModalDriver.h"
#include "TestFifo.h"
#include "runtime/WorkBudget.h"
#include "tests/HostileFiles.h"

namespace {

using maintest::MakeGif;
using maintest::ModalScript;

class DamagedFile : public maintest::MainWindowTest {};

TEST_F(DamagedFile, AGifCutShortIsAnErrorRowAndNeverSaved) {
  const std::string whole = MakeGif(40, 40, 2, 0, true);
  // The second frame's comment: a cut there loses that frame.
  const size_t secondComment = whole.find(std::string(200, 'c'), whole.find(std::string(200, 'c')) + 200);
  struct Case {
    const char* name;
    size_t keep;   // bytes of the whole file kept
    bool damaged;  // pixels or frames were lost
  } cases[] = {
      {"no-trailer.gif", whole.size() - 1, false},  // every pixel is there
      {"in-data.gif", whole.size() - 60, true},
      {"in-comment.gif", secondComment + 50, true},
      {"half.gif", whole.size() / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = whole.substr(0, c.keep);
    const std::string path = Write(std::string("d/") + c.name, bytes);
    {
      // The original picture may fail to preview as well (an error box); the row is what counts.
      apptest::ExceptionCatcher previewErrors;
      Add({path});
    }
    ASSERT_EQ(w->ItemCount(), 1);
    TListItem* row = w->Item(0);
    if (c.damaged) {
      EXPECT_EQ(row->text(2).toStdString(), SPrematureEnd);
      EXPECT_EQ(row->toolTip(2).toStdString(), SPrematureEnd);
      EXPECT_FALSE(row->Checked());
      EXPECT_FALSE(row->flags() & Qt::ItemIsUserCheckable);
    } else {
      EXPECT_TRUE(row->Checked());
      EXPECT_EQ(row->text(2).toStdString(), std::to_string(row->Values.Optimized));
    }
    if (c.damaged) {
      EXPECT_FALSE(Act("actSave")->isEnabled());
      EXPECT_EQ(Read(path), bytes);
      continue;
    }
    // Beside the source (Same as Input): the GIF source is its own target.
    ModalScript script;
    script.Answer("mbYes").Answer("mbYes");  // to each file's own folder; overwrite the source
    Run(script, [&] { Act("actSave")->trigger(); });
    EXPECT_NE(Read(path), bytes);
  }
}

TEST_F(DamagedFile, AGifHeaderWithoutPictureFailsOnTheOriginalTab) {
  // The signature holds, the rest is text: the screen reads as 16711 x 16978 and no frame follows.
  const std::string good = Write("h/good.gif", MakeGif(10, 10));
  const std::string bad = Write("h/bad.gif", "GIF89aGARBAGE");
  w->actClearOnAddExecute();
  Add({good, bad});
  ASSERT_EQ(w->ItemCount(), 2);
  LV()->setCurrentItem(w->Item(0));
  Idle();
  EXPECT_EQ(Label("lblSize")->text(), "Image: 10 x 10");
  apptest::ExceptionCatcher errors;
  LV()->setCurrentItem(w->Item(1));
  Idle();
  QTest::qWait(20);
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_FALSE(errors.messages[0].empty());
  EXPECT_EQ(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  EXPECT_EQ(Label("lblSize")->text(), "Image: 10 x 10");  // the labels keep what they showed
  EXPECT_EQ(w->CurrentItem, w->Item(1));
}

TEST_F(DamagedFile, AFailedPreviewStillSelectsItsRow) {
  const std::string good = Write("s/good.gif", MakeGif(10, 10));
  const std::string empty = Write("s/empty.gif", "");
  const std::string other = Write("s/other.gif", MakeGif(12, 12));
  w->actClearOnAddExecute();
  Add({good, empty, other});
  ASSERT_EQ(w->ItemCount(), 3);
  apptest::ExceptionCatcher errors;
  // As a click does: the current row and the selection move together.
  const QModelIndex at = LV()->model()->index(1, 0);
  LV()->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::qWait(20);
  EXPECT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(w->CurrentItem, w->Item(1));
  EXPECT_EQ(LV()->currentItem(), w->Item(1));
  EXPECT_TRUE(w->Item(1)->isSelected());
  EXPECT_FALSE(w->Item(0)->isSelected());
  EXPECT_EQ(Label("lblDir")->text().toStdString(), empty);
  // The keys go on from there.
  QTest::keyClick(LV(), Qt::Key_Down);
  EXPECT_EQ(w->CurrentItem, w->Item(2));
  EXPECT_EQ(Label("lblSize")->text(), "Image: 12 x 12");
}

// A FIFO dropped on the window or typed into the open dialog (which lists none): its row says at
// once what it is, a file beside it is worked as usual, and previewing the FIFO is an error, not
// a hang.
TEST_F(DamagedFile, AFifoDroppedOrOpenedIsRefusedInItsRow) {
  const std::string good = Write("f/good.gif", MakeGif(10, 10));
  TestFifo fifo(Path("f/pipe.gif"));
  ASSERT_TRUE(fifo.Made());
  auto* list = w->findChild<QTreeWidget*>("LV");
  ASSERT_NE(list, nullptr);
  auto refused = [&](int row) { return w->ItemCount() == row + 1 && !w->Item(row)->text(2).isEmpty(); };
  auto expectRefused = [&](TListItem* row) {
    EXPECT_EQ(row->text(0), "pipe.gif");
    EXPECT_EQ(row->text(1), "");
    EXPECT_NE(row->text(2).toStdString().find("It is a FIFO, not a regular file"), std::string::npos)
        << row->text(2).toStdString();
    EXPECT_FALSE(row->Checked());
  };
  {
    SCOPED_TRACE("dropped");
    apptest::ExceptionCatcher errors;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(good)), QUrl::fromLocalFile(QString::fromStdString(fifo.Path()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    ASSERT_TRUE(WaitFor([&] { return refused(1); }, 20000));
    expectRefused(w->Item(1));
    EXPECT_TRUE(w->Item(0)->Checked());
    EXPECT_EQ(w->Item(0)->text(1).toStdString(), std::to_string(Read(good).size()));
    EXPECT_TRUE(errors.messages.empty());  // the top row, the good one, is previewed
  }
  {
    SCOPED_TRACE("opened");
    ModalScript script;
    script.Files({fifo.Path()});
    apptest::ExceptionCatcher errors;  // the application's error box
    w->actOpenExecute();
    Idle();  // as Run does, with the longer wait of a loaded machine
    script.Stop();
    EXPECT_EQ(script.Unexpected, 0);
    ASSERT_TRUE(refused(0));  // Clear On Add is on
    expectRefused(w->Item(0));
    // Previewed as the batch ends: the error says what it is.
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find("It is a FIFO"), std::string::npos) << errors.messages[0];
    EXPECT_EQ(w->CurrentItem, w->Item(0));
  }
}

// A metafile past its work budget on the Original Graphic tab: its row says why, the preview
// shows empty, the status line says it once (no box), and repaints do not play it again.
TEST_F(DamagedFile, AMetafileTooComplexToDrawIsTriedOnceAndToldInTheStatusLine) {
  const uint64_t saved = DefaultWorkLimit;
  DefaultWorkLimit = 2'000'000;  // 40 rectangles of 256 x 256 need 2.6 million
  const Finally restore{[&] { DefaultWorkLimit = saved; }};
  const hostile::Bytes wmf = hostile::WMFManyRectangles(256, 40);
  const std::string path = Write("m/busy.wmf", std::string(wmf.begin(), wmf.end()));
  apptest::ExceptionCatcher boxes;
  Add({path});
  ASSERT_EQ(w->ItemCount(), 1);
  EXPECT_EQ(w->Item(0)->Values.Error, "Metafile too complex to draw");
  ASSERT_EQ(w->CurrentItem, w->Item(0));
  auto* img = Get<TImage>("img");
  ASSERT_TRUE(WaitFor([&] { return img->DrawCount() == 1; }));
  // The drawing's thread tells its failure through the event loop: a slow build takes a while.
  WaitFor([&] { return Label("pnlStatus")->text().toStdString() == "busy.wmf: Metafile too complex to draw"; });
  EXPECT_EQ(Label("pnlStatus")->text().toStdString(), "busy.wmf: Metafile too complex to draw");
  EXPECT_TRUE(boxes.messages.empty());
  const QColor back = Get<QWidget>("scrBox")->findChild<QWidget*>("qt_scrollarea_viewport")->palette().color(QPalette::Window);
  for (int i = 0; i < 3; ++i) {
    const QImage shown = img->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), back);
  }
  w->ShowAppHint("a hint");
  EXPECT_EQ(img->DrawCount(), 1);
  EXPECT_EQ(Label("pnlStatus")->text().toStdString(), "busy.wmf: Metafile too complex to draw");
}

}  // namespace
