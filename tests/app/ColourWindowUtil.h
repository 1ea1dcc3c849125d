// The colour-reduction window and the palette viewer over a fresh main window: choosing list
// items with the keyboard, the pop-up menu, and GIF files built for the window's cases.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>

#include "app/Application.h"
#include "app/ColorRedtnU.h"
#include "app/ImageControl.h"
#include "app/PaletteU.h"
#include "tests/app/ColourTestUtil.h"
#include "tests/app/MainTestUtil.h"

namespace colourtest {

// A w x h GIF whose one frame uses every entry of a table of 2^bits colours.
inline std::string TableGif(int bits, int w = 16, int h = 16) {
  giftest::Gif g;
  g.Width = static_cast<uint16_t>(w);
  g.Height = static_cast<uint16_t>(h);
  giftest::Frame f;
  f.Width = g.Width;
  f.Height = g.Height;
  const int n = 1 << bits;
  for (int i = 0; i < n; ++i) {
    f.LocalTable.push_back(static_cast<uint8_t>(i * 255 / std::max(1, n - 1)));
    f.LocalTable.push_back(static_cast<uint8_t>((i * 97) & 0xFF));
    f.LocalTable.push_back(static_cast<uint8_t>(255 - i * 255 / std::max(1, n - 1)));
  }
  for (int i = 0; i < w * h; ++i) f.Pixels.push_back(static_cast<uint8_t>(i % n));
  g.Frames = {f};
  const Bytes b = giftest::Build(g);
  return std::string(b.begin(), b.end());
}

inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ColourWindowTest : public maintest::MainWindowTest {
 protected:
  void SetUp() override {
    maintest::MainWindowTest::SetUp();
    form = std::make_unique<TfrmColorRedtn>();
    form->SetHost(w.get());
    frmColorRedtn = form.get();
    palette = std::make_unique<TfrmPalette>();
    frmPalette = palette.get();
  }
  void TearDown() override {
    palette.reset();
    form.reset();
    PaletteColorMap = nullptr;
    maintest::MainWindowTest::TearDown();
    // The main window is gone: nothing may still reach it.
    frmMain = nullptr;
    Application()->OnHint = nullptr;
  }
  // Adds the file to the main list (it becomes the current row) and opens the window on it.
  void Open(const std::string& path) {
    Add({path});
    ASSERT_TRUE(WaitFor([&] { return w->CurrentItem != nullptr; }));
    ASSERT_TRUE(form->LoadFromMain());
    if (!form->isVisible()) {
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
  }
  // Runs a command while the script answers its dialogs, then lets the script's last queued
  // call land while the script still lives (it clears a member once the event loop runs).
  void RunModal(maintest::ModalScript& script, const std::function<void()>& command) {
    Run(script, command);
    QTest::qWait(10);
  }
  // Chooses a list item as the user does with the keyboard.
  static void Choose(QComboBox* list, int index) {
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex(), index);
  }
  // Opens the pop-up menu over the preview and records which items are enabled; clicks the
  // named item when it is enabled (none: the menu is closed).
  std::map<std::string, bool> Popup(const std::string& item = "") {
    std::map<std::string, bool> enabled;
    bool seen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || seen) return;
      seen = true;
      timer.stop();
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        enabled[a->objectName().toStdString()] = a->isEnabled();
        if (a->objectName().toStdString() == item && a->isEnabled()) chosen = a;
      }
      if (chosen != nullptr)
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      else
        menu->close();
    });
    timer.start();
    QWidget* at = form->scrBox->viewport();
    const QPoint p(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, p, at->mapToGlobal(p));
    QApplication::sendEvent(at, &event);
    EXPECT_TRUE(seen) << "no pop-up menu";
    return enabled;
  }
  TGIFImage* Preview() const { return form->PreviewGIF(); }
  TGIFImage* Source() const { return dynamic_cast<TGIFImage*>(form->Image1->Picture()->Graphic()); }
  std::string Text(QWidget* label) const { return label->property("text").toString().toStdString(); }

  std::unique_ptr<TfrmColorRedtn> form;
  std::unique_ptr<TfrmPalette> palette;
};

}  // namespace colourtest
