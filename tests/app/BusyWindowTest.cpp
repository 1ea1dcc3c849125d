// The window while one file is worked on: its event loop runs (repaints, the preview's
// animation, the user's input), and nothing started meanwhile can take the row away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include "appcore/FileList.h"
#include "MainTestUtil.h"

namespace {

using maintest::MakeGif;

class BusyWindow : public maintest::MainWindowTest {};

// While a file is in hand the event loop runs, and what would take its row away or start
// another batch is refused; a drop is refused in the drag protocol, so the program it comes from
// is not told its files were copied.
TEST_F(BusyWindow, WhileAFileIsInHandTheWindowAnswersAndRefusesNewBatches) {
  const std::string first = Write("b/first.gif", MakeGif(30, 30));
  const std::string second = Write("b/second.gif", MakeGif(40, 30, 2));
  w->actClearOnAddExecute();  // off
  Add({first});
  ASSERT_EQ(w->ItemCount(), 1);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first))});
  auto dragEnter = [&] {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    return enter.isAccepted();
  };
  {
    maintest::WorkGate gate(*w);
    w->AddFileList({second});
    ASSERT_TRUE(gate.WaitStarted(1));
    bool served = false;
    QMetaObject::invokeMethod(w.get(), [&] { served = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([&] { return served; }));
    ASSERT_TRUE(w->BatchRunning());
    ASSERT_EQ(w->ItemCount(), 2);
    EXPECT_FALSE(w->Item(1)->Values.HasResult);

    Act("actClear")->trigger();
    EXPECT_EQ(w->ItemCount(), 2);
    w->AddFileList({first});  // no duplicate question: no second batch
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Act("actSave")->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    EXPECT_FALSE(dragEnter());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());  // the source hears "nothing copied"
    gate.Open();
    Idle();
  }
  ASSERT_EQ(w->ItemCount(), 2);
  EXPECT_TRUE(w->Item(1)->Values.HasResult);
  EXPECT_EQ(w->Item(1)->text(0), "second.gif");
  EXPECT_TRUE(Act("actClear")->isEnabled());
  EXPECT_TRUE(dragEnter());  // taken again once the batch is done
}

}  // namespace
