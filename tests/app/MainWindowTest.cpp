// The main window driven through its actions, headless: adding files by the open dialog, a drop
// and a paste, the columns and totals, sorting, Clear, the preview tabs and the settings file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/ImageControl.h"
#include "tests/app/MainTestUtil.h"

namespace {

using maintest::MakeBmp;
using maintest::MakeGif;
using maintest::ModalScript;

class MainWindow : public maintest::MainWindowTest {};

TEST_F(MainWindow, Screenshot) {
  const std::string a = Write("pics/anim.gif", MakeGif(40, 30, 3));
  const std::string b = Write("pics/photo.bmp", MakeBmp(60, 40));
  w->AddFileList({a, b});
  const char* out = std::getenv("OMBRIN_SCREENSHOT");
  QTest::qWait(50);
  if (out) w->grab().save(out);
  EXPECT_EQ(w->ItemCount(), 2);
}

}  // namespace
