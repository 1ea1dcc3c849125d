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
    Qt::KeyboardModifiers modifiers;
    TModalResult result;
  } cases[] = {
      {Qt::Key_Y, Qt::NoModifier, mrYes},   {Qt::Key_N, Qt::NoModifier, mrNo},
      {Qt::Key_A, Qt::NoModifier, mrAll},
      {Qt::Key_Escape, Qt::NoModifier, mrCancel},
      {Qt::Key_Return, Qt::NoModifier, mrYes},  // the default button
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QTest::toString(QKeySequence(c.key | c.modifiers)));
    const apptest::ModalDriver driver([&](QWidget* box) {
      QTest::keyClick(box, c.key, c.modifiers);
      QTest::qWait(10);
    });
    EXPECT_EQ(MessageDlg("There is already a file called\r\n\r\n /x.gif\r\n\r\nOverwrite it?", mtConfirmation,
                         MsgButtons({mbYes, mbNo, mbCancel, mbAll})),
              c.result);
    EXPECT_TRUE(driver.Ran());
  }
}

}  // namespace
