// The window while one file is worked on: it keeps serving its repaints and queued calls (the
// preview's animation comes that way), and nothing they start can take the row away.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "appcore/FileList.h"
#include "MainTestUtil.h"

namespace {

using maintest::MakeGif;

class BusyWindow : public maintest::MainWindowTest {};

TEST_F(BusyWindow, QueuedCallsRunWhileAFileIsWorkedOnAndCannotClearIt) {
  const std::string first = Write("b/first.gif", MakeGif(30, 30));
  const std::string big = Write("b/big.gif", MakeGif(200, 200, 6, 1, true));
  w->actClearOnAddExecute();  // off
  w->AddFileList({first});
  ASSERT_EQ(w->ItemCount(), 1);
  bool ran = false, rowDone = true;
  int rows = 0;
  // Queued before the work starts: served while the second file is worked on.
  QMetaObject::invokeMethod(
      w.get(),
      [&] {
        ran = true;
        rows = w->ItemCount();
        rowDone = rows == 2 && w->Item(1)->Values.HasResult;
        Act("actClear")->trigger();  // refused: the row in hand stays
        w->AddFileList({first});  // refused as well: no duplicate question, no new batch
      },
      Qt::QueuedConnection);
  w->OptimizeItem(nullptr, false, false);  // nothing to do for no row
  EXPECT_FALSE(ran);
  w->AddFileList({big});
  EXPECT_TRUE(ran);
  EXPECT_EQ(rows, 2);
  EXPECT_FALSE(rowDone);  // it ran before the row got its numbers
  ASSERT_EQ(w->ItemCount(), 2);
  EXPECT_TRUE(w->Item(1)->Values.HasResult);
  EXPECT_EQ(w->Item(1)->text(0), "big.gif");
  EXPECT_TRUE(Act("actClear")->isEnabled());
}

}  // namespace
