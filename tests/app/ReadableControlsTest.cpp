// What the user reads on the controls: captions and list texts shown whole, command pictures
// that do not stand for another command.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QStyle>

#include "tests/app/ColourWindowUtil.h"

namespace {

using maintest::ModalScript;

class ReadableControls : public colourtest::ColourWindowTest {};

TEST_F(ReadableControls, TheFolderBrowserShowsIncludeSubfoldersWhole) {
  int width = 0, needed = 0;
  QString caption;
  ModalScript script;
  script.Then([&](QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), "FolderDialog");
    auto* box = dialog->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    caption = box->text();
    width = box->width();
    needed = box->sizeHint().width();
    static_cast<QDialog*>(dialog)->reject();
  });
  Run(script, [&] { Act("actOpenFolder")->trigger(); });
  EXPECT_EQ(caption, "Include subfolders");
  EXPECT_GE(width, needed);
}

TEST_F(ReadableControls, TheColourCountShowsItsWholeNumber) {
  Open(Write("c/pic.gif", colourtest::TableGif(8)));
  QComboBox* count = form->cboPaletteColors;
  ASSERT_EQ(count->currentText(), "256");
  for (const QSize size : {form->size(), form->size() + QSize(150, 40)}) {
    form->resize(size);
    QTest::qWait(10);
    SCOPED_TRACE(size.width());
    EXPECT_GE(count->width(), count->sizeHint().width());
    // Still under the palette list's right edge, and right of its caption.
    EXPECT_EQ(count->geometry().right(), form->cboPalette->geometry().right());
    EXPECT_LT(form->Label1->geometry().right(), count->x());
    EXPECT_GE(form->Label1->x(), 0);
  }
}

TEST_F(ReadableControls, ClipboardCommandsDoNotShowATickOrABin) {
  auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
  const struct {
    QAction* action;
    QStyle::StandardPixmap misleading;
  } cases[] = {
      {Act("actPaste"), QStyle::SP_DialogApplyButton},       // a tick: reads as a switched-on option
      {Act("actCut"), QStyle::SP_DialogDiscardButton},       // a waste bin: reads as delete
      {Act("actCopy"), QStyle::SP_FileDialogDetailedView},   // a list view
      {Act("actBkgColor"), QStyle::SP_DesktopIcon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action->objectName().toStdString());
    ASSERT_FALSE(c.action->icon().isNull());
    EXPECT_NE(picture(c.action->icon()), picture(w->style()->standardIcon(c.misleading)));
  }
  // The four pictures differ from each other.
  for (size_t i = 0; i < std::size(cases); ++i)
    for (size_t j = i + 1; j < std::size(cases); ++j)
      EXPECT_NE(picture(cases[i].action->icon()), picture(cases[j].action->icon())) << i << " " << j;
}

}  // namespace
