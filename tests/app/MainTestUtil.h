// Helpers for the main window's tests: a fresh window over a temporary program folder, small
// picture files, and a script of answers for the modal boxes and dialogs the window opens.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainU.h"
#include "app/QtPlatform.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"

namespace maintest {

// A component of a window by its object name (the window's widgets, actions and menus are its
// own; every one has the name of the form). A missing one fails the test.
template <typename T>
T* Find(const QObject* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
  return found;
}

// What each modal dialog the window opens gets, in order: the text it showed is kept.
class ModalScript {
 public:
  using Action = std::function<void(QWidget* modal)>;
  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  ~ModalScript() { timer_.stop(); }
  ModalScript& Then(Action a) {
    actions_.push_back(std::move(a));
    return *this;
  }
  // A message box answered with a button ("mbYes", "mbNo", "mbOK", "mbCancel", "mbAll"), or
  // closed without one ("close").
  ModalScript& Answer(const std::string& button) {
    return Then([this, button](QWidget* box) {
      if (auto* l = box->findChild<QLabel*>("message")) Texts.push_back(l->text().toStdString());
      if (button == "close") {
        static_cast<QDialog*>(box)->reject();
        return;
      }
      auto* b = box->findChild<QPushButton*>(QString::fromStdString(button));
      ASSERT_NE(b, nullptr) << "no button " << button << " in " << Texts.back();
      b->click();
    });
  }
  // A file dialog given files (full paths, one folder), or cancelled with an empty list.
  ModalScript& Files(const std::vector<std::string>& files) {
    return Then([this, files](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr) << "not a file dialog: " << w->metaObject()->className();
      Dirs.push_back(d->directory().absolutePath().toStdString());
      if (files.empty()) {
        d->reject();
        return;
      }
      const std::filesystem::path first(files.front());
      d->setDirectory(QString::fromStdString(first.parent_path().string()));
      QString names;
      for (const std::string& f : files)
        names += "\"" + QString::fromStdString(std::filesystem::path(f).filename().string()) + "\" ";
      if (files.size() == 1) names = QString::fromStdString(first.filename().string());
      auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(names.trimmed());
      QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
  }
  bool Done() const { return actions_.empty() && !busy_; }
  // Leaves later dialogs to another script.
  void Stop() { timer_.stop(); }
  std::vector<std::string> Texts;  // the messages shown, in order
  std::vector<std::string> Dirs;   // the folders file dialogs started in
  int Unexpected = 0;              // modal dialogs beyond the script (rejected)

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog may reuse the address of the one before it: each is marked once handled.
    if (!modal || modal->property("scriptHandled").toBool() || busy_) return;
    busy_ = true;
    modal->setProperty("scriptHandled", true);
    if (actions_.empty()) {
      ++Unexpected;
      if (auto* l = modal->findChild<QLabel*>("message")) Texts.push_back(l->text().toStdString());
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    } else {
      Action a = std::move(actions_.front());
      actions_.pop_front();
      a(modal);
    }
    busy_ = false;
  }
  QTimer timer_;
  std::deque<Action> actions_;
  bool busy_ = false;
};

// Holds each file's road on the window's worker until the test lets it go, so the test can act
// while a file is in hand. Opened (and the window's hook removed) when it goes.
class WorkGate {
 public:
  explicit WorkGate(TfrmMain& window) : window_(window) {
    window_.OnFileWork = [this](const std::string& path) {
      std::unique_lock lock(mutex_);
      started_.push_back(path);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_ || passes_ > 0; });
      if (!open_) --passes_;
    };
  }
  ~WorkGate() {
    Open();
    window_.OnFileWork = nullptr;
  }
  // Lets n files through.
  void Pass(int n = 1) {
    std::lock_guard lock(mutex_);
    passes_ += n;
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Until n files have reached the gate (the event loop runs meanwhile).
  bool WaitStarted(size_t n, int ms = 10000) {
    for (int waited = 0; Started() < n; waited += 5) {
      if (waited > ms) return false;
      QTest::qWait(5);
    }
    return true;
  }
  size_t Started() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }

 private:
  TfrmMain& window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int passes_ = 0;
  bool open_ = false;
};

// A GIF w x h of one colour per pixel run, with a comment the optimizer drops, so its optimized
// GIF is smaller; frames > 1 gives an animation.
// noisy scatters the colours, so the encoded size grows by a few bits per pixel.
inline std::string MakeGif(int w, int h, int frames = 1, uint8_t seed = 0, bool noisy = false) {
  TGIFImage image;
  image.ScreenHeader().Descriptor.ScreenWidth = static_cast<uint16_t>(w);
  image.ScreenHeader().Descriptor.ScreenHeight = static_cast<uint16_t>(h);
  for (int c = 0; c < 4; ++c) image.ScreenColorMap().AppendColor(TColor(0x402010 * (c + 1)));
  for (int k = 0; k < frames; ++k) {
    auto* f = new TGIFSubImage(&image);
    image.Frames().Add(f);
    f->SetBounds(0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    f->AllocPixels();
    for (int i = 0; i < w * h; ++i) {
      const uint32_t x = noisy ? (static_cast<uint32_t>(i) * 2654435761u + seed * 40503u) >> 13 : static_cast<uint32_t>(i / 3);
      f->Pixels()[i] = static_cast<uint8_t>((x + static_cast<uint32_t>(k) + seed) % 4);
    }
    auto* comment = new TGIFCommentExtension(f);
    comment->Lines.Add(std::string(200, 'c'));
    f->ExtensionBlocks().Add(comment);
  }
  TMemoryStream s;
  image.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// A 24-bit BMP of w x h with a colour gradient.
inline std::string MakeBmp(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      b[at] = static_cast<char>(x * 255 / std::max(1, w - 1));
      b[at + 1] = static_cast<char>(y * 255 / std::max(1, h - 1));
      b[at + 2] = static_cast<char>(128);
    }
  return b;
}

// A window over a fresh program folder (its settings file and pastes go there).
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterized test's name holds a '/': the folder must still be one level, or removing
    // it leaves its parent behind.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() / ("ombrin_main_" + std::to_string(::getpid()) + "_" + test);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "prog");
    SetProgramDir((dir_ / "prog").string() + "/");
    BeforeWindow();
    w = std::make_unique<TfrmMain>();
    frmMain = w.get();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  void TearDown() override {
    w.reset();
    SetProgramDir("");
    std::filesystem::remove_all(dir_);
  }
  virtual void BeforeWindow() {}
  // The window's components by name.
  template <typename T = QWidget>
  T* Get(const char* name) const {
    return Find<T>(w.get(), name);
  }
  QAction* Act(const char* name) const { return Get<QAction>(name); }
  QLabel* Label(const char* name) const { return Get<QLabel>(name); }
  QTreeWidget* LV() const { return Get<QTreeWidget>("LV"); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs a command of the window while a script answers its dialogs, until the window is idle.
  void Run(ModalScript& script, const std::function<void()>& command) {
    command();
    EXPECT_TRUE(WaitFor([&] { return script.Done() && !w->Busy(); }));
    script.Stop();
    EXPECT_EQ(script.Unexpected, 0);
  }
  // Until the window has no batch and works on no file (batches and the Optimized GIF preview
  // run while the event loop goes on).
  void Idle(int ms = 20000) { EXPECT_TRUE(WaitFor([&] { return !w->Busy(); }, ms)) << "the window stays busy"; }
  // The add batch, to its end.
  void Add(const std::vector<std::string>& paths) {
    w->AddFileList(paths);
    Idle();
  }
  static bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int waited = 0; !done(); waited += 5) {
      if (waited > ms) return false;
      QTest::qWait(5);
    }
    return true;
  }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (int i = 0; i < w->ItemCount(); ++i) out.push_back(w->Item(i)->text(c).toStdString());
    return out;
  }
  std::vector<bool> Ticks() const {
    std::vector<bool> out;
    for (int i = 0; i < w->ItemCount(); ++i) out.push_back(w->Item(i)->Checked());
    return out;
  }
  std::filesystem::path dir_;
  std::unique_ptr<TfrmMain> w;
};

}  // namespace maintest
