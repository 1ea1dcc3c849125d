#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

#include "ModalDriver.h"
#include "app/Application.h"
#include "app/QtPlatform.h"
#include "runtime/Threads.h"

namespace {

// A thread that hands `calls` calls to the main thread one after another.
class SyncThread : public TThread {
 public:
  explicit SyncThread(int calls) : calls_(calls) {}
  ~SyncThread() override { TerminateAndWait(); }
  std::atomic<int> served{0};
  std::atomic<bool> offMainThread{false};
  std::vector<int> order;  // written on the main thread only
  TEvent queued{true, false};

 protected:
  void Execute() override {
    for (int i = 0; i < calls_ && !Terminated(); ++i) {
      queued.SetEvent();
      Synchronize([this, i] {
        if (!IsMainThread() || QThread::currentThread() != qApp->thread()) offMainThread = true;
        order.push_back(i);
        ++served;
      });
    }
  }

 private:
  int calls_;
};

// Deadlines are generous: they only end a test whose behaviour is broken.
bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(1);
  }
  return true;
}

// Synchronized calls from several threads are all served by the plain event loop, on the GUI
// thread, each thread's in its order.
TEST(WakeHook, EventLoopServesSynchronizedCalls) {
  std::vector<std::unique_ptr<SyncThread>> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(std::make_unique<SyncThread>(50));
  for (auto& t : threads) t->Resume();
  EXPECT_TRUE(WaitUntil([&] {
    for (auto& t : threads)
      if (t->served.load() < 50) return false;
    return true;
  }));
  for (auto& t : threads) {
    t->WaitFor();
    EXPECT_FALSE(t->offMainThread.load());
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(t->order, expected);
  }
}

// The batches' pump alone, with no event loop running, serves a thread's calls one after
// another to the end.
TEST(WakeHook, PumpAloneServesEveryCall) {
  SyncThread t(6);
  t.Resume();
  QElapsedTimer deadline;
  deadline.start();
  while (t.served.load() < 6 && deadline.elapsed() < 30000) ProcessMessages();
  EXPECT_EQ(t.served.load(), 6);
  EXPECT_FALSE(t.offMainThread.load());
  t.WaitFor();
}

// With nothing of the core queued the pump still hands Qt's pending events out.
TEST(WakeHook, PumpDeliversPendingEvents) {
  struct Counter : QObject {
    int seen = 0;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) ++seen;
      return QObject::event(e);
    }
  } counter;
  QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
  ProcessMessages();
  EXPECT_EQ(counter.seen, 2);
}

class QuitThread : public TThread {
 protected:
  void Execute() override { PostQuitMessage(3); }
};

// A quit the core posts closes the main window (it doesn't end a loop from inside).
TEST(WakeHook, CoreQuitClosesTheMainForm) {
  QWidget main, other;
  main.show();
  other.show();
  Application()->SetMainForm(&main);
  QuitThread t;
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(WaitUntil([&] { return !main.isVisible(); }));
  EXPECT_FALSE(other.isVisible());
  EXPECT_FALSE(QuitRequested());
  Application()->SetMainForm(nullptr);
}

TEST(Hourglass, ShowsTheWaitCursorWhileItLives) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    THourglass outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { THourglass inner; }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Hints, ShortAndLongParts) {
  const struct {
    const char* hint;
    const char* shortPart;
    const char* longPart;
  } cases[] = {{"Open|Select graphics files to optimize", "Open", "Select graphics files to optimize"},
               {"Exit", "Exit", "Exit"},
               {"|Only long", "", "Only long"},
               {"a|b|c", "a", "b|c"},
               {"", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetShortHint(c.hint), c.shortPart) << c.hint;
    EXPECT_EQ(GetLongHint(c.hint), c.longPart) << c.hint;
  }
}

// The long hint of the widget under the mouse reaches OnHint; a widget without a hint shows
// its parent's; leaving a widget shows its parent's again; menus report their actions' hints.
TEST(Hints, LongPartFollowsTheMouse) {
  QWidget form;
  auto* list = new QWidget(&form);
  auto* inner = new QWidget(list);
  auto* plain = new QWidget(&form);
  SetHint(&form, "Drag and Drop a Graphics File to add it to the list");
  SetHint(list, "Sort|Click a title to sort the column");
  EXPECT_EQ(list->toolTip(), "Sort");
  std::vector<std::string> seen;
  Application()->OnHint = [&](TObject*) { seen.push_back(Application()->Hint()); };
  const auto send = [](QWidget* w, QEvent::Type type) {
    if (type == QEvent::Enter) {
      QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
      QApplication::sendEvent(w, &e);
    } else {
      QEvent e(type);
      QApplication::sendEvent(w, &e);
    }
  };
  send(&form, QEvent::Enter);
  send(list, QEvent::Enter);
  send(inner, QEvent::Enter);  // no hint of its own: the list's, which is no change
  send(inner, QEvent::Leave);
  send(list, QEvent::Leave);
  send(plain, QEvent::Enter);  // the form's again
  QMenu menu;
  QAction* open = menu.addAction("&Open");
  SetHint(open, "Open|Select graphics files to optimize");
  open->showStatusText(&form);
  send(&form, QEvent::Leave);
  Application()->OnHint = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"Drag and Drop a Graphics File to add it to the list",
                                            "Click a title to sort the column",
                                            "Drag and Drop a Graphics File to add it to the list",
                                            "Select graphics files to optimize", ""}));
}

TEST(Folders, ProgramDirIsTheExecutablesFolder) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const std::string exe(buf, static_cast<size_t>(n));
  EXPECT_EQ(ProgramDir(), exe.substr(0, exe.rfind('/') + 1));
  SetProgramDir("/some/where");
  EXPECT_EQ(ProgramDir(), "/some/where/");
  SetProgramDir("");
  EXPECT_EQ(ProgramDir(), exe.substr(0, exe.rfind('/') + 1));
}

TEST(Folders, WritableAndUserFolders) {
  QTemporaryDir dir;
  EXPECT_TRUE(IsFolderWritable(dir.path().toStdString()));
  EXPECT_FALSE(IsFolderWritable(dir.path().toStdString() + "/missing"));
  EXPECT_FALSE(IsFolderWritable(""));
  for (const std::string& f : {UserConfigDir(), UserCacheDir()}) {
    EXPECT_EQ(f.back(), '/');
    EXPECT_TRUE(IsFolderWritable(f)) << f;
  }
}

}  // namespace
