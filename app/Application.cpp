#include "app/Application.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QStatusTipEvent>
#include <QWidget>
#include <cstdio>

#include "app/Dialogs.h"
#include "app/QtClipboard.h"
#include "app/QtPlatform.h"

namespace {
TApplication* theApp = nullptr;

std::string withFullStop(std::string msg) {
  // As the error box has always shown it: a sentence.
  if (!msg.empty() && msg.back() != '.') msg += '.';
  return msg;
}
}  // namespace

TApplication* Application() { return theApp; }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  theApp = this;
  // Closing the main form ends the program, whatever else is open (see AfterEvent).
  setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  // Nothing of the core may reach Qt once the application object is gone.
  RemoveQtClipboard();
  RemoveQtWakeHook();
  if (theApp == this) theApp = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  setApplicationName(QString::fromStdString(title));
}

void TApplication::SetMainForm(QWidget* form) { mainForm_ = form; }

int TApplication::Run() {
  if (mainForm_ && !mainForm_->isVisible()) mainForm_->show();
  running_ = true;
  const int code = exec();
  running_ = false;
  return code;
}

void TApplication::Terminate() {
  if (mainForm_ == nullptr) {
    QMetaObject::invokeMethod(this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return;
  }
  QMetaObject::invokeMethod(mainForm_, "close", Qt::QueuedConnection);
}

void TApplication::SetHint(const std::string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  if (OnHint) OnHint(nullptr);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    const QEvent::Type type = event->type();
    // A handler may destroy the widget it runs for.
    const QPointer<QObject> alive =
        type == QEvent::Enter || type == QEvent::Leave || type == QEvent::StatusTip || type == QEvent::Close ? receiver
                                                                                                             : nullptr;
    const bool result = QApplication::notify(receiver, event);
    if (alive) AfterEvent(alive, event);
    return result;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception("Unknown exception"));
  }
  return false;
}

void TApplication::AfterEvent(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
      if (receiver->isWidgetType()) SetHint(GetLongHint(GetHint(static_cast<QWidget*>(receiver))));
      break;
    case QEvent::Leave:
      // Moving from a child back onto its parent gives the parent no enter event.
      if (receiver->isWidgetType()) {
        QWidget* w = static_cast<QWidget*>(receiver);
        SetHint(w->isWindow() ? std::string() : GetLongHint(GetHint(w->parentWidget())));
      }
      break;
    case QEvent::StatusTip:
      // Menus and tool buttons report the highlighted action's hint this way.
      SetHint(static_cast<QStatusTipEvent*>(event)->tip().toStdString());
      break;
    case QEvent::Close:
      if (receiver == mainForm_ && event->isAccepted()) {
        for (QWidget* w : topLevelWidgets())
          if (w != mainForm_ && w->isVisible()) w->hide();
        // Quitting outside Run would leave Qt's quit flag set, and every later modal loop
        // would return at once.
        if (running_) quit();
      }
      break;
    default:
      break;
  }
}

void TApplication::HandleException(const std::exception& e) {
  if (OnException) {
    try {
      OnException(e);
    } catch (...) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    return;
  }
  ShowException(e);
}

void TApplication::ShowException(const std::exception& e) {
  const std::string msg = withFullStop(e.what());
  // One box at a time: a failure that repeats on every repaint must not stack boxes.
  if (showingError_) {
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), msg.c_str());
    return;
  }
  showingError_ = true;
  try {
    MessageDlgCaption(title_, msg, mtError, MsgButton(mbOK));
  } catch (...) {
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), msg.c_str());
  }
  showingError_ = false;
}
