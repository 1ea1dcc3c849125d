#include "app/QtPlatform.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QWidget>
#include <atomic>
#include <climits>
#include <mutex>

#include "app/Application.h"
#include "runtime/Threads.h"

namespace {

std::atomic<bool> wakePosted{false};
std::atomic<bool> hookInstalled{false};

// Runs on the GUI thread, posted by the wake hook.
void ServeQueue() {
  // Cleared first: a call queued while these run posts a fresh wake.
  wakePosted.store(false);
  CheckSynchronize(0);
  if (QuitRequested()) {
    ClearQuitRequest();
    if (TApplication* app = Application()) app->Terminate();
  }
}

void PostWake() {
  if (wakePosted.exchange(true)) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !hookInstalled.load()) {
    wakePosted.store(false);
    return;
  }
  QMetaObject::invokeMethod(app, &ServeQueue, Qt::QueuedConnection);
}

std::mutex programDirMutex;
std::string programDirOverride;

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

const char* kHintProperty = "ombrinHint";

std::string userFolder(QStandardPaths::StandardLocation location) {
  QString dir = QStandardPaths::writableLocation(location);
  if (dir.isEmpty()) dir = QDir::homePath() + "/.ombrin";
  QDir().mkpath(dir);
  return withSlash(dir.toStdString());
}

}  // namespace

void InstallQtWakeHook() {
  hookInstalled.store(true);
  SetWakeMainThreadHook(&PostWake);
  SetMessagePumpHook([] { QCoreApplication::processEvents(); });
  // Calls queued before the hook existed would otherwise wait for the next one.
  PostWake();
}

void RemoveQtWakeHook() {
  hookInstalled.store(false);
  SetWakeMainThreadHook(nullptr);
  SetMessagePumpHook(nullptr);
}

void ProcessMessages() {
  // One event-loop pass serves one synchronized round trip, and a painter makes several in a
  // row for one frame. While calls keep coming, serve them for a few milliseconds; with none
  // waiting (no animation running) this costs nothing.
  const bool serving = CheckSynchronize(0);
  QCoreApplication::processEvents();
  if (!serving) return;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5 && CheckSynchronize(2)) QCoreApplication::processEvents();
}

THourglass::THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
THourglass::~THourglass() { QApplication::restoreOverrideCursor(); }

std::string GetShortHint(const std::string& hint) {
  const size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint) {
  const size_t bar = hint.find('|');
  return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

void SetHint(QWidget* widget, const std::string& hint) {
  widget->setProperty(kHintProperty, QString::fromStdString(hint));
  widget->setToolTip(QString::fromStdString(GetShortHint(hint)));
}

void SetHint(QAction* action, const std::string& hint) {
  action->setProperty(kHintProperty, QString::fromStdString(hint));
  action->setToolTip(QString::fromStdString(GetShortHint(hint)));
  // Menus and tool buttons send the status tip when the action is highlighted.
  action->setStatusTip(QString::fromStdString(GetLongHint(hint)));
}

std::string GetHint(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QString h = w->property(kHintProperty).toString();
    if (!h.isEmpty()) return h.toStdString();
    if (!w->statusTip().isEmpty()) return w->statusTip().toStdString();
  }
  return {};
}

std::string ProgramDir() {
  {
    std::lock_guard lock(programDirMutex);
    if (!programDirOverride.empty()) return programDirOverride;
  }
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
  }
  if (QCoreApplication::instance()) return withSlash(QCoreApplication::applicationDirPath().toStdString());
  return "./";
}

void SetProgramDir(const std::string& folder) {
  std::lock_guard lock(programDirMutex);
  programDirOverride = folder.empty() ? std::string() : withSlash(folder);
}

bool IsFolderWritable(const std::string& folder) {
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigDir() { return userFolder(QStandardPaths::AppConfigLocation); }
std::string UserCacheDir() { return userFolder(QStandardPaths::CacheLocation); }
