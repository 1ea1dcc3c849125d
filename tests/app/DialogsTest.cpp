/*
 * Runs the message box, the file dialogs and the colour dialog for real and plays the user in
 * each. Because these calls block until the dialog closes, a test first sets up a ModalDriver with
 * a callback, then makes the call. The callback gets the open widget, reads or operates it and has
 * to bring about its closing. What the callback saw is kept in locals captured by reference and
 * compared after the call has returned, together with the result and the fields of the dialog
 * object.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>

#include "ModalDriver.h"
#include "app/Dialogs.h"

using apptest::ClickButton;
using apptest::ModalDriver;

namespace {

// Snapshot of a box taken while it is open, so that the checks can run after it has closed.
struct Shown {
  QString title, text;
  QStringList buttons;  // object names, left to right
  bool icon = false;
};

// Finds the parts by object name. A box without a "message" label leaves the text empty, so the
// comparison in the test fails instead of a null pointer being followed.
Shown Inspect(QWidget* box) {
  Shown s;
  s.title = box->windowTitle();
  if (auto* l = box->findChild<QLabel*>("message")) s.text = l->text();
  s.icon = box->findChild<QLabel*>("icon") != nullptr;
  QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
  // findChildren follows the object tree, not the layout, so the buttons are sorted by position.
  // x() is relative to the parent, which makes this left to right for buttons that share one.
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  for (QPushButton* b : buttons) s.buttons << b->objectName();
  return s;
}

TEST(MessageDlg, EachButtonGivesItsResult) {
  const struct {
    TMsgDlgButtons buttons;
    const char* click;
    TModalResult result;
  } cases[] = {
      {MsgButtons({mbOK, mbCancel}), "mbOK", mrOk},
      {MsgButtons({mbOK, mbCancel}), "mbCancel", mrCancel},
      {MsgButtons({mbYes, mbNo}), "mbYes", mrYes},
      {MsgButtons({mbYes, mbNo}), "mbNo", mrNo},
      {MsgButtons({mbYes, mbNo, mbCancel, mbAll}), "mbAll", mrAll},
      {MsgButtons({mbAbort, mbRetry, mbIgnore}), "mbAbort", mrAbort},
      {MsgButtons({mbAbort, mbRetry, mbIgnore}), "mbRetry", mrRetry},
      {MsgButtons({mbAbort, mbRetry, mbIgnore}), "mbIgnore", mrIgnore},
      {MsgButtons({mbYes, mbNoToAll, mbYesToAll}), "mbNoToAll", mrNoToAll},
      {MsgButtons({mbYes, mbNoToAll, mbYesToAll}), "mbYesToAll", mrYesToAll},
  };
  for (const auto& c : cases) {
    // Each case gets its own driver, which clicks one button by object name; c is captured by
    // reference and outlives the call.
    ModalDriver driver([&](QWidget* box) { ClickButton(box, c.click); });
    EXPECT_EQ(MessageDlg("question", mtConfirmation, c.buttons), c.result) << c.click;
    EXPECT_TRUE(driver.Ran());
  }
}

// Closing the box, by its close button or Esc, is Cancel even where it has no Cancel button.
TEST(MessageDlg, ClosingIsCancel) {
  for (TMsgDlgButtons buttons : {MsgButton(mbOK), MsgButtons({mbYes, mbNo}), MsgButtons({mbYes, mbNo, mbCancel, mbAll})}) {
    {
      // The inner blocks end one driver before the next is made.
      ModalDriver driver([](QWidget* box) { box->close(); });
      EXPECT_EQ(MessageDlg("m", mtInformation, buttons), mrCancel);
    }
    {
      ModalDriver driver([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
      EXPECT_EQ(MessageDlg("m", mtInformation, buttons), mrCancel);
    }
  }
}

TEST(MessageDlg, HelpDoesNotCloseTheBox) {
  ModalDriver driver([](QWidget* box) {
    apptest::ClickButton(box, "mbHelp");
    EXPECT_TRUE(box->isVisible());
    // Help leaves the box open, so a second click is needed for MessageDlg to return; its result
    // is that of No, with no trace of Help.
    apptest::ClickButton(box, "mbNo");
  });
  EXPECT_EQ(MessageDlg("m", mtConfirmation, MsgButtons({mbYes, mbNo, mbHelp})), mrNo);
}

TEST(MessageDlg, ReturnTakesTheDefaultButton) {
  // The key goes to the widget with the focus, as a typed key would, and to the box itself only
  // when nothing has the focus.
  ModalDriver driver([](QWidget* box) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return); });
  EXPECT_EQ(MessageDlg("m", mtConfirmation, MsgButtons({mbYes, mbNo, mbCancel, mbAll})), mrYes);
}

// The buttons are asked for as All, Cancel, No, Yes and expected as Yes, No, Cancel, All: the
// order on screen does not follow the order in the call.
TEST(MessageDlg, CaptionIconTextAndButtonOrder) {
  const struct {
    TMsgDlgType type;
    const char* title;
    bool icon;
  } cases[] = {{mtWarning, "Warning", true},
               {mtError, "Error", true},
               {mtInformation, "Information", true},
               {mtConfirmation, "Confirmation", true},
               {mtCustom, "Ombrin", false}};
  for (const auto& c : cases) {
    Shown shown;
    ModalDriver driver([&](QWidget* box) {
      shown = Inspect(box);
      box->close();
    });
    MessageDlg("There is already a file called\r\n\r\n <b>a</b>.gif\r\n\r\nOverwrite it?", c.type,
               MsgButtons({mbAll, mbCancel, mbNo, mbYes}));
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.icon, c.icon) << c.title;
    // Line breaks as written, markup shown as text.
    EXPECT_EQ(shown.text, "There is already a file called\n\n <b>a</b>.gif\n\nOverwrite it?");
    EXPECT_EQ(shown.buttons, (QStringList{"mbYes", "mbNo", "mbCancel", "mbAll"}));
  }
}

// Labels and patterns alternate between the bars. Each pair becomes one Qt entry with the pattern
// in brackets, ";" turned into a space, even if the label already shows its pattern. "*.*" becomes
// "*", since in Qt it would match only names with a dot; an empty pattern gives "*" too.
TEST(FileDialogs, FilterTranslation) {
  EXPECT_EQ(QtFilterList("All Supported Graphics|*.gif;*.jpg;*.jpeg|GIF Image (*.gif)|*.gif|All Files (*.*)|*.*"),
            (std::vector<std::string>{"All Supported Graphics (*.gif *.jpg *.jpeg)", "GIF Image (*.gif) (*.gif)",
                                      "All Files (*.*) (*)"}));
  EXPECT_EQ(QtFilterList(""), std::vector<std::string>{});
  EXPECT_EQ(QtFilterList("Odd|"), std::vector<std::string>{"Odd (*)"});
}

// googletest builds a new fixture for each test, so each one starts with an empty folder, removed
// with the fixture.
class FileDialogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Make(const QString& name) {
    QFile f(dir.path() + "/" + name);
    // EXPECT, not ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return f.fileName();
  }
  std::string Dir() { return dir.path().toStdString(); }
};

// Several files typed in the name field come back in that order, with the filter chosen.
TEST_F(FileDialogTest, OpenSeveralFilesAndTheFilterIndex) {
  Make("b.gif");
  Make("a.gif");
  Make("c.jpg");
  TOpenDialog opd;
  opd.Filter = "All Supported Graphics|*.gif;*.jpg|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg";
  // Counted from 1: 2 is the GIF entry, the one expected to be current when the dialog opens.
  opd.FilterIndex = 2;
  opd.InitialDir = Dir();
  opd.Options |= ofAllowMultiSelect;
  QString shownDir, shownFilter;
  QStringList filterTexts;
  ModalDriver driver([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    shownDir = fd->directory().absolutePath();
    auto* types = fd->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    for (int i = 0; i < types->count(); ++i) filterTexts << types->itemText(i);
    shownFilter = types->currentText();
    // A key press makes the combo box emit activated, which setCurrentIndex does not. It moves
    // from the second entry to the first, hence the FilterIndex of 1 at the end.
    QTest::keyClick(types, Qt::Key_Up);  // as a user picks the first type
    auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // Quotes separate several names. b comes before a so that a sorted result would fail.
    QTest::keyClicks(name, "\"b.gif\" \"a.gif\"");
    QTest::keyClick(name, Qt::Key_Return);
  });
  ASSERT_TRUE(opd.Execute());
  EXPECT_EQ(shownDir, dir.path());
  EXPECT_EQ(filterTexts, (QStringList{"All Supported Graphics", "GIF Image (*.gif)", "JPEG Image File (*.jpg;*.jpeg)"}));
  EXPECT_EQ(shownFilter, "GIF Image (*.gif)");
  EXPECT_EQ(opd.Files, (std::vector<std::string>{Dir() + "/b.gif", Dir() + "/a.gif"}));
  EXPECT_EQ(opd.FileName, Dir() + "/b.gif");
  EXPECT_EQ(opd.FilterIndex, 1);
}

// The name proposed is shown in its own folder when it has one, else in the initial folder.
TEST_F(FileDialogTest, ProposedNameAndFolder) {
  QTemporaryDir other;
  const struct {
    std::string fileName;
    QString dir;
  } cases[] = {{"Clipboard.gif", dir.path()}, {other.path().toStdString() + "/last.gif", other.path()}};
  for (const auto& c : cases) {
    TSaveDialog spd;
    spd.InitialDir = Dir();
    spd.FileName = c.fileName;
    QString shownDir, shownName;
    ModalDriver driver([&](QWidget* w) {
      shownDir = static_cast<QFileDialog*>(w)->directory().absolutePath();
      shownName = w->findChild<QLineEdit*>("fileNameEdit")->text();
      static_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(spd.Execute());
    EXPECT_EQ(shownDir, c.dir);
    // For a bare name rfind gives npos, and npos + 1 wraps to 0, so the whole name is compared.
    EXPECT_EQ(shownName, QString::fromStdString(c.fileName.substr(c.fileName.rfind('/') + 1)));
  }
}

TEST_F(FileDialogTest, CancelKeepsEverything) {
  TOpenDialog opd;
  opd.InitialDir = Dir();
  opd.FileName = "keep.gif";
  opd.FilterIndex = 1;
  ModalDriver driver([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(opd.Execute());
  EXPECT_EQ(opd.FileName, "keep.gif");
  EXPECT_TRUE(opd.Files.empty());
  EXPECT_EQ(opd.InitialDir, Dir());
}

// The default extension is added to a bare name; an existing file is asked about only with the
// overwrite prompt, and No there keeps the dialog open.
TEST_F(FileDialogTest, SaveAddsTheExtensionAndAsksBeforeReplacing) {
  Make("old.gif");
  // Types a name into a new save dialog, answers a question if one comes, and returns the chosen
  // path, or an empty string if the dialog was cancelled.
  const auto save = [&](const char* typed, TOpenOptions extra, const std::function<void(QWidget*)>& onQuestion,
                        bool& asked) {
    TSaveDialog spd;
    spd.Filter = "GIF Image (*.gif)|*.gif|All Files (*.*)|*.*";
    spd.DefaultExt = "gif";
    spd.InitialDir = Dir();
    spd.Options |= extra;
    asked = false;
    // Declared outside the callback so that it lives until Execute has returned; it is filled only
    // once the file dialog is up, just before Return can raise the question.
    std::unique_ptr<ModalDriver> question;
    ModalDriver driver([&](QWidget* w) {
      auto* name = w->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      QTest::keyClicks(name, typed);
      question = std::make_unique<ModalDriver>([&](QWidget* q) {
        asked = qobject_cast<QMessageBox*>(q) != nullptr;
        onQuestion(q);
      }, 30000, false);
      QTest::keyClick(name, Qt::Key_Return);
      // After No the file dialog is still open and would keep Execute from returning, so it is
      // cancelled here.
      if (w->isVisible()) static_cast<QDialog*>(w)->reject();
    });
    const bool ok = spd.Execute();
    return ok ? spd.FileName : std::string();
  };
  const auto yes = [](QWidget* q) { static_cast<QMessageBox*>(q)->button(QMessageBox::Yes)->click(); };
  const auto no = [](QWidget* q) { static_cast<QMessageBox*>(q)->button(QMessageBox::No)->click(); };
  bool asked = false;
  {
    ::testing::ScopedTrace t(__FILE__, __LINE__, "new name");
    EXPECT_EQ(save("fresh", ofOverwritePrompt, yes, asked), Dir() + "/fresh.gif");
  }
  {
    ::testing::ScopedTrace t(__FILE__, __LINE__, "overwrite yes");
    // "old" becomes old.gif through the default extension, and that file exists, so the question
    // must come although the typed name matches no file.
    EXPECT_EQ(save("old", ofOverwritePrompt, yes, asked), Dir() + "/old.gif");
    EXPECT_TRUE(asked);
  }
  {
    ::testing::ScopedTrace t(__FILE__, __LINE__, "overwrite no");
    EXPECT_EQ(save("old.gif", ofOverwritePrompt, no, asked), "");
    EXPECT_TRUE(asked);
  }
}

TEST(ColorDialog, StartsWithTheColourAndGivesBackTheChosenOne) {
  TColorDialog cd;
  cd.Color = 0x00336699;  // blue 0x33, green 0x66, red 0x99
  QColor shown;
  ModalDriver driver([&](QWidget* w) {
    auto* d = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(d, nullptr);
    shown = d->currentColor();
    d->setCurrentColor(QColor(0x10, 0x20, 0x30));
    d->accept();
  });
  ASSERT_TRUE(cd.Execute());
  EXPECT_EQ(shown, QColor(0x99, 0x66, 0x33));
  // Red 0x10 goes into the lowest byte, green 0x20 into the next and blue 0x30 above them, giving
  // 0x00302010.
  EXPECT_EQ(cd.Color, 0x00302010);
  // Second run on the same object: cancelling must leave the colour chosen in the first.
  ModalDriver cancel([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(cd.Execute());
  EXPECT_EQ(cd.Color, 0x00302010);
}

}  // namespace
