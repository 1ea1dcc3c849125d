// Driving modal dialogs from tests: a timer waits for the next modal widget, waits until it is
// active (keys sent before that are lost) and hands it to the test's action. A dialog that never
// comes fails the test instead of hanging it, and one left open is rejected.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace apptest {

// Arms a watcher for the next modal widget other than the one active now. An optional one (a
// question that may or may not come) does not fail the test when nothing shows.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(QWidget*)> action, int timeoutMs = 30000, bool required = true)
      : action_(std::move(action)), before_(QApplication::activeModalWidget()), required_(required) {
    timer_.setInterval(10);
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, timeoutMs] { Poll(timeoutMs); });
    timer_.start();
  }
  ~ModalDriver() { timer_.stop(); }
  bool Ran() const { return ran_; }

 private:
  void Poll(int timeoutMs) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before_) {
      timer_.stop();
      modal->activateWindow();
      if (!QTest::qWaitForWindowActive(modal, 30000)) ADD_FAILURE() << "modal dialog never became active";
      ran_ = true;
      QPointer<QWidget> guard(modal);
      action_(modal);
      // Whatever the action left open must not block the test.
      if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard)
        if (auto* d = qobject_cast<QDialog*>(guard.data())) {
          ADD_FAILURE() << "the dialog stayed open";
          d->reject();
        }
      return;
    }
    if (clock_.elapsed() > timeoutMs) {
      timer_.stop();
      if (required_) ADD_FAILURE() << "no modal dialog appeared";
    }
  }

  std::function<void(QWidget*)> action_;
  QWidget* before_;
  bool required_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool ran_ = false;
};

// Clicks the button of a dialog found by its object name.
inline void ClickButton(QWidget* dialog, const char* name) {
  auto* b = dialog->findChild<QAbstractButton*>(name);
  if (b == nullptr) {
    ADD_FAILURE() << "no button " << name;
    return;
  }
  QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace apptest

#include <string>
#include <vector>

#include "app/Application.h"

namespace apptest {

// Collects the exceptions that reach the event loop while it lives (instead of failing the test).
class ExceptionCatcher {
 public:
  ExceptionCatcher() : previous_(Application()->OnException) {
    Application()->OnException = [this](const std::exception& e) { messages.push_back(e.what()); };
  }
  ~ExceptionCatcher() { Application()->OnException = previous_; }
  ExceptionCatcher(const ExceptionCatcher&) = delete;
  ExceptionCatcher& operator=(const ExceptionCatcher&) = delete;
  std::vector<std::string> messages;

 private:
  std::function<void(const std::exception&)> previous_;
};

}  // namespace apptest

#include <QColor>
#include <ostream>

// Readable colours in test failures.
inline void PrintTo(const QColor& c, std::ostream* os) {
  *os << "rgba(" << c.red() << ", " << c.green() << ", " << c.blue() << ", " << c.alpha() << ")";
}
