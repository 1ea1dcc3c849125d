// The message box answered from the keyboard as the system's boxes are: the underlined letter
// alone picks its button.
#include <gtest/gtest.h>

#include <QTest>

#include "app/Dialogs.h"
#include "ModalDriver.h"

namespace {

TEST(MessageKeys, TheLetterAloneAnswers) {
  const struct {
    Qt::Key key;
    TModalResult result;
  } cases[] = {
      {Qt::Key_Y, mrYes},
      {Qt::Key_N, mrNo},
      {Qt::Key_A, mrAll},
      {Qt::Key_Escape, mrCancel},
      {Qt::Key_Return, mrYes},  // the default button
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    const apptest::ModalDriver driver([&](QWidget* box) {
      QTest::keyClick(box, c.key);
      QTest::qWait(10);
    });
    EXPECT_EQ(MessageDlg("There is already a file called\r\n\r\n /x.gif\r\n\r\nOverwrite it?", mtConfirmation,
                         MsgButtons({mbYes, mbNo, mbCancel, mbAll})),
              c.result);
    EXPECT_TRUE(driver.Ran());
  }
}

}  // namespace
