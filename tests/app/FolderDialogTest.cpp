// The folder browser driven as a user drives it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/FoldrDlg.h"
#include "tests/app/ModalDriver.h"

namespace fs = std::filesystem;
using apptest::ClickButton;
using apptest::ModalDriver;

namespace {

// Goes down one level at a time, entering just the row whose path leads to the wanted one. It sees
// the rows the model has loaded so far, so an invalid index can mean "not yet" as well as "not
// there".
QModelIndex FindRow(const QAbstractItemModel* m, const QModelIndex& parent, const QString& path) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    const QString p = i.data(QFileSystemModel::FilePathRole).toString();
    if (p == path) return i;
    // The added slash keeps "/tmp/a/one" from passing as the parent of "/tmp/a/one-more"; the root
    // already ends in one. The result is returned even when invalid, as no sibling could hold the
    // path.
    if (path.startsWith(p.endsWith('/') ? p : p + '/')) return FindRow(m, i, path);
  }
  return {};
}

// The widgets are found by object name, here "tree" and further down "status", "text", "ok" and
// "cancel". Renaming one in the dialog breaks these tests.
QTreeView* TreeOf(QWidget* dialog) { return dialog->findChild<QTreeView*>("tree"); }

// Without a current row the index is invalid, its data is empty and so is the string returned.
std::string CurrentPath(QWidget* dialog) {
  return TreeOf(dialog)->currentIndex().data(QFileSystemModel::FilePathRole).toString().toStdString();
}

// Clicks a folder's row once the tree has loaded it.
void ClickFolder(QWidget* dialog, const std::string& path) {
  QTreeView* tree = TreeOf(dialog);
  QModelIndex row;
  // QFileSystemModel reads directories in the background, so the row is looked up again while
  // events are processed. ASSERT_TRUE returns from this function alone, which must therefore be
  // void; after a failure the calling test carries on.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    row = FindRow(tree->model(), tree->rootIndex(), QString::fromStdString(path));
    return row.isValid();
  })) << path;
  // The row must be scrolled into view first, as the click goes to viewport coordinates and would
  // miss a row outside the visible part.
  tree->scrollTo(row);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
}

class FolderDialogTest : public ::testing::Test {
 protected:
  // Gives each test its own folder tree on disk and a visible owner window.
  void SetUp() override {
    char tmpl[] = "/tmp/ombrin-browse-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const char* d : {"/one", "/two/deeper", "/three"}) fs::create_directories(root_ + d);
    std::ofstream(root_ + "/picture.gif") << "x";
    owner_.setWindowTitle("owner");
    owner_.resize(640, 480);
    // Away from the screen's corner, so that a position relative to the owner cannot pass for one
    // relative to the screen.
    owner_.move(40, 30);
    recurse_ = new QCheckBox("Include subfolders", &owner_);
    recurse_->setGeometry(10, 10, 140, 20);
    // The original stays hidden; the copy in the dialog has to become visible nonetheless.
    recurse_->hide();
    // Counts clicked and not toggled: Qt emits clicked for a user's click but not for setChecked,
    // so writing the state back must leave the counter alone.
    QObject::connect(recurse_, &QCheckBox::clicked, [this] { ++clicks_; });
    owner_.show();
    // The placement tests read the owner's geometry, so the window has to be on screen before they
    // start.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Dir(const char* name) const { return root_ + name; }

  std::string root_;
  // Owns the buttons created with it as parent. The dialogs are local to the test bodies and so
  // are destroyed before it.
  QWidget owner_;
  QCheckBox* recurse_ = nullptr;
  int clicks_ = 0;
};

}  // namespace

TEST_F(FolderDialogTest, PreselectsTheDirectoryAndConfirmsIt) {
  TFolderDialog fd(&owner_);
  // The final "." is to be gone as soon as the dialog is open, and from the result too.
  fd.SetDirectory(Dir("/one/."));
  fd.SetText("Choose a folder to search");
  int shown = 0, closed = 0;
  fd.OnShow = [&](TObject* sender) {
    EXPECT_EQ(sender, &fd);
    ++shown;
  };
  fd.OnClose = [&](TObject*) { ++closed; };
  // Has to exist before Execute, which does not return until the dialog is closed; the checks
  // inside run while it is open.
  ModalDriver driver([&](QWidget* dialog) {
    EXPECT_EQ(dialog, fd.BrowseWindow());
    EXPECT_EQ(dialog->windowTitle(), "Browse for Folder");
    EXPECT_EQ(fd.Directory(), Dir("/one"));
    EXPECT_EQ(CurrentPath(dialog), Dir("/one"));
    EXPECT_EQ(dialog->findChild<QLabel*>("status")->text().toStdString(), Dir("/one"));
    EXPECT_EQ(dialog->findChild<QLabel*>("text")->text(), "Choose a folder to search");
    EXPECT_EQ(dialog->focusWidget(), TreeOf(dialog));
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
  // Without this, a callback that never ran would let its expectations pass unseen.
  EXPECT_TRUE(driver.Ran());
  EXPECT_EQ(fd.Directory(), Dir("/one"));
  // The window pointer is valid just while the dialog is open and is null again once Execute
  // returns.
  EXPECT_EQ(fd.BrowseWindow(), nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(closed, 1);

  // Opened again with what it gave, the same folder is selected.
  ModalDriver again([&](QWidget* dialog) {
    EXPECT_EQ(CurrentPath(dialog), Dir("/one"));
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Directory(), Dir("/one"));
}

TEST_F(FolderDialogTest, ChoosingAnotherFolderFiresOnChange) {
  TFolderDialog fd(&owner_);
  fd.SetDirectory(Dir("/one"));
  std::vector<std::string> changes;
  // Reads Directory inside the handler, so the property must already hold the new folder when
  // OnChange fires.
  fd.OnChange = [&](TObject*) { changes.push_back(fd.Directory()); };
  ModalDriver driver([&](QWidget* dialog) {
    // Drops whatever opening with a preselected folder has reported, so that the click must
    // account for exactly one change.
    changes.clear();
    ClickFolder(dialog, Dir("/two"));
    EXPECT_EQ(fd.Directory(), Dir("/two"));
    EXPECT_EQ(changes, std::vector<std::string>{Dir("/two")});
    EXPECT_EQ(dialog->findChild<QLabel*>("status")->text().toStdString(), Dir("/two"));
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Directory(), Dir("/two"));
}

TEST_F(FolderDialogTest, CancelAndEscapeGiveNothing) {
  const struct {
    const char* what;
    std::function<void(QWidget*)> leave;
  } cases[] = {
      {"Cancel", [](QWidget* d) { ClickButton(d, "cancel"); }},
      {"Esc", [](QWidget* d) { QTest::keyClick(TreeOf(d), Qt::Key_Escape); }},
      {"closed", [](QWidget* d) { d->close(); }},
  };
  for (const auto& c : cases) {
    TFolderDialog fd(&owner_);
    fd.SetDirectory(Dir("/one"));
    ModalDriver driver([&](QWidget* dialog) {
      // Another folder is chosen first, so there is a selection to throw away. Afterwards
      // Directory is empty: neither the clicked "/three" nor the "/one" set before. A caller that
      // wants to keep its old folder has to save it before Execute.
      ClickFolder(dialog, Dir("/three"));
      c.leave(dialog);
    });
    EXPECT_FALSE(fd.Execute()) << c.what;
    EXPECT_TRUE(driver.Ran()) << c.what;
    EXPECT_EQ(fd.Directory(), "") << c.what;
  }
}

TEST_F(FolderDialogTest, WritingPropertiesWhileOpen) {
  TFolderDialog fd(&owner_);
  // Neither centring option is in this set, so the stored Left and Top decide, counted from the
  // owner's client area.
  fd.SetOptions(TFolderDialogOptions{bfFileSysDirsOnly, bfStatusText, bfShowPathInStatusArea});
  fd.SetLeft(64);
  fd.SetTop(119);
  ModalDriver driver([&](QWidget* dialog) {
    EXPECT_EQ(dialog->pos(), owner_.mapToGlobal(QPoint(64, 119)));
    // Writing one coordinate moves the open window at once and leaves the other at 119.
    fd.SetLeft(100);
    EXPECT_EQ(dialog->pos(), owner_.mapToGlobal(QPoint(100, 119)));
    fd.SetTitle("Output folder");
    EXPECT_EQ(dialog->windowTitle(), "Output folder");
    EXPECT_EQ(fd.Title(), "Output folder");
    // The selection must be in place when the setter returns, even two levels down; nothing here
    // waits for the tree to load.
    fd.SetDirectory(Dir("/two/deeper"));
    EXPECT_EQ(CurrentPath(dialog), Dir("/two/deeper"));
    EXPECT_EQ(fd.Directory(), Dir("/two/deeper"));
    // A file is no folder: the selection is dropped.
    fd.SetDirectory(Dir("/picture.gif"));
    EXPECT_EQ(fd.Directory(), "");
    ClickButton(dialog, "cancel");
  });
  EXPECT_FALSE(fd.Execute());
}

TEST_F(FolderDialogTest, CentredOverTheOwner) {
  TFolderDialog fd(&owner_);  // the default options centre it over the owner
  ModalDriver driver([&](QWidget* dialog) {
    const QRect o = owner_.frameGeometry();
    // Half of each width is taken separately, as in BrowsePosition, and the top is a quarter down
    // the owner with no dialog height subtracted. Joining the two halves into one division could
    // be a pixel off for odd widths.
    EXPECT_EQ(dialog->frameGeometry().topLeft(),
              QPoint(o.left() + o.width() / 2 - dialog->frameGeometry().width() / 2, o.top() + o.height() / 4));
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
}

// The check box or radio button is copied in, clicks on the copy run the button's own click
// handler, and its state goes back to the button on OK only, without running that handler again.
TEST_F(FolderDialogTest, CustomButtonWrittenBackOnOkOnly) {
  auto* radio = new QRadioButton("Only this folder", &owner_);
  radio->setGeometry(10, 40, 130, 20);
  radio->hide();
  QObject::connect(radio, &QRadioButton::clicked, [this] { ++clicks_; });
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(recurse_), static_cast<QAbstractButton*>(radio)}) {
    for (const char* leave : {"ok", "cancel"}) {
      const std::string what = button->text().toStdString() + " " + leave;
      // The "ok" round leaves the button checked, so it is reset here. Qt refuses to uncheck the
      // checked member of an exclusive group; this works for the radio button because it is the
      // sole one in its parent.
      button->setChecked(false);
      clicks_ = 0;
      TFolderDialog fd(&owner_);
      fd.SetCustomButton(button);
      fd.SetDirectory(Dir("/one"));
      ModalDriver driver([&](QWidget* dialog) {
        // While the dialog is open CustomButton gives the copy; after Execute it gives the
        // caller's button again.
        QAbstractButton* copy = fd.CustomButton();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, button);
        // Equal meta-objects mean exactly the same class, so a check box is copied as a check box
        // and a radio button as a radio button.
        EXPECT_EQ(copy->metaObject(), button->metaObject());
        EXPECT_EQ(copy->parentWidget(), dialog);
        EXPECT_TRUE(copy->isVisible());
        EXPECT_TRUE(copy->isEnabled());
        EXPECT_EQ(copy->text(), button->text());
        EXPECT_EQ(copy->size(), button->size());
        const QWidget* cancel = dialog->findChild<QWidget*>("cancel");
        const QWidget* status = dialog->findChild<QWidget*>("status");
        EXPECT_EQ(copy->y(), cancel->y());  // level with Cancel
        // The same offset as in the layout arithmetic, where a status line at 14 puts the button
        // at 16.
        EXPECT_EQ(copy->x(), status->x() + 2);
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_TRUE(copy->isChecked());
        // The click has run the original's handler, yet its state has not moved: a handler that
        // asks the original button still sees the old value.
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(clicks_, 1);
        ClickButton(dialog, leave);
      });
      fd.Execute();
      EXPECT_EQ(button->isChecked(), std::string(leave) == "ok") << what;
      // Still one after OK, so the state went back without a second clicked signal.
      EXPECT_EQ(clicks_, 1) << what;
      EXPECT_EQ(fd.CustomButton(), button) << what;
    }
  }
}

TEST_F(FolderDialogTest, CustomPushButtonNeverWrittenBack) {
  auto* push = new QPushButton("Toggle", &owner_);
  push->setCheckable(true);
  push->setGeometry(10, 40, 90, 24);
  TFolderDialog fd(&owner_);
  fd.SetOptions(fd.Options() + TFolderDialogOptions{bfResizeCustomButton});
  fd.SetCustomButton(push);
  ModalDriver driver([&](QWidget* dialog) {
    QAbstractButton* copy = fd.CustomButton();
    ASSERT_NE(copy, push);
    // Cancel's size plus the pixel the scaling adds, for example 100 by 28 to 101 by 29. The
    // button's own 90 by 24 plays no part, as resizing is on.
    EXPECT_EQ(copy->size(), dialog->findChild<QWidget*>("cancel")->size() + QSize(1, 1));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_TRUE(copy->isChecked());
    ClickButton(dialog, "ok");
  });
  // Closed with OK, the case in which a check box or radio button would take over the state; a
  // push button keeps its own even when checkable.
  EXPECT_TRUE(fd.Execute());
  EXPECT_FALSE(push->isChecked());
}

// With nothing here to pick, OK stays disabled under the computer rule, and the synchronized
// copy with it.
TEST_F(FolderDialogTest, CopyFollowsOk) {
  TFolderDialog fd(&owner_);
  fd.SetOptions(TFolderDialogOptions{bfBrowseForComputer, bfStatusText, bfSyncCustomButton, bfAlignCustomButton});
  fd.SetCustomButton(recurse_);
  ModalDriver driver([&](QWidget* dialog) {
    EXPECT_FALSE(dialog->findChild<QWidget*>("ok")->isEnabled());
    // The original is enabled, so the disabled state can come from bfSyncCustomButton alone.
    EXPECT_FALSE(fd.CustomButton()->isEnabled());
    ClickButton(dialog, "cancel");
  });
  EXPECT_FALSE(fd.Execute());
}

TEST_F(FolderDialogTest, ForgetsADestroyedCustomButton) {
  auto* box = new QCheckBox("x", &owner_);
  TFolderDialog fd(&owner_);
  fd.SetCustomButton(box);
  // The dialog does not own the button. It has to drop its pointer when the button is destroyed,
  // or the next call would return a dangling one.
  delete box;
  EXPECT_EQ(fd.CustomButton(), nullptr);
}

TEST_F(FolderDialogTest, ScreenCentreReappliedWhenLeftIsWritten) {
  TFolderDialog fd(&owner_);
  fd.SetOptions(TFolderDialogOptions{bfFileSysDirsOnly, bfStatusText, bfScreenCenter});
  ModalDriver driver([&](QWidget* dialog) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Uses the size without the frame and a third of the free height, the same arithmetic as the
    // screen centring in BrowsePosition.
    const QPoint centre(screen.left() + (screen.width() - dialog->width()) / 2,
                        screen.top() + (screen.height() - dialog->height()) / 3);
    EXPECT_EQ(dialog->pos(), centre);
    // The written value must not show in the position: with screen centring on, the place is
    // worked out again and the window stays where it was.
    fd.SetLeft(5);
    EXPECT_EQ(dialog->pos(), centre);
    ClickButton(dialog, "cancel");
  });
  EXPECT_FALSE(fd.Execute());
}

// A long path shows with an ellipsis in its middle, its last folder whole, and room for a "W".
TEST_F(FolderDialogTest, LongPathShortenedInTheStatusLine) {
  std::string deep = root_;
  for (const char* part : {"/Pictures", "/Holidays in the mountains 2004", "/Second week, the lakes", "/Day three"}) deep += part;
  fs::create_directories(deep);
  TFolderDialog fd(&owner_);
  fd.SetDirectory(deep);
  ModalDriver driver([&](QWidget* dialog) {
    auto* status = dialog->findChild<QLabel*>("status");
    const QString shown = status->text();
    EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/Day three")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/tmp/")) << shown.toStdString();
    // Measured with the label's own font, since the shortening depends on the real widths; the
    // room for "W" is part of the rule.
    const QFontMetrics fm(status->font());
    EXPECT_LE(fm.horizontalAdvance(shown) + fm.horizontalAdvance("W"), status->width());
    // Just the label is shortened. The property keeps the full path, during the dialog and after
    // OK.
    EXPECT_EQ(fd.Directory(), deep);
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Directory(), deep);
}

// A root folder shows as the tree's only top item, with nothing of what lies beside it.
TEST_F(FolderDialogTest, TreeStartsAtTheRootFolder) {
  fs::create_directories(root_ + "/Desktop/inside");
  fs::create_directories(root_ + "/Beside");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Set before RootPath and Execute, which find the desktop folder through HOME, and put back once
  // both are done.
  setenv("HOME", root_.c_str(), 1);
  TFolderDialog fd(&owner_);
  fd.SetRootFolder(sfoDesktopDirectory);
  EXPECT_EQ(fd.RootPath(), root_ + "/Desktop");
  ModalDriver driver([&](QWidget* dialog) {
    QTreeView* tree = TreeOf(dialog);
    // The neighbours "Beside", "one", "two" and "three" exist on disk, so a count of one shows
    // that they are kept out. The wait gives the model time to load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 1; }));
    const QModelIndex top = tree->model()->index(0, 0, tree->rootIndex());
    EXPECT_EQ(top.data(QFileSystemModel::FilePathRole).toString().toStdString(), root_ + "/Desktop");
    // No directory was set, so the root folder itself is selected on opening.
    EXPECT_EQ(CurrentPath(dialog), root_ + "/Desktop");
    ClickFolder(dialog, root_ + "/Desktop/inside");
    ClickButton(dialog, "ok");
  });
  EXPECT_TRUE(fd.Execute());
  EXPECT_EQ(fd.Directory(), root_ + "/Desktop/inside");
  setenv("HOME", oldHome.c_str(), 1);
}
