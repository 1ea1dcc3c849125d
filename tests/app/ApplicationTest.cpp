/*
 * Throws from event handlers, timers and queued calls, and checks what reaches the application's
 * OnException handler or, with none set, the error box. Work is mostly queued first and then
 * served by QTest::qWait, which runs the event loop. The tests share one application object, so
 * ErrorBox puts the handler back and the termination test clears the main form.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "ModalDriver.h"
#include "app/Application.h"
#include "app/Dialogs.h"

using apptest::ExceptionCatcher;
using apptest::ModalDriver;

namespace {

class Thrower : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw EInvalidGraphic("Bad picture");
    // An int is no std::exception and carries no text, so the handler reports "Unknown exception".
    if (e->type() == QEvent::User + 1) throw 42;
    return QObject::event(e);
  }
};

// Exceptions from event handlers, timers and queued calls end in the error handler; the event
// loop goes on.
TEST(ApplicationErrors, EveryExceptionReachesTheHandler) {
  ExceptionCatcher caught;
  Thrower t;
  QEvent user(QEvent::User);
  // sendEvent delivers at once, so "Bad picture" is caught first; the interrupted handler counts
  // as false.
  EXPECT_FALSE(QApplication::sendEvent(&t, &user));
  QCoreApplication::postEvent(&t, new QEvent(static_cast<QEvent::Type>(QEvent::User + 1)));
  QTimer::singleShot(0, [] { throw Exception("From a timer"); });
  QMetaObject::invokeMethod(qApp, [] { throw std::runtime_error("From a queued call"); }, Qt::QueuedConnection);
  QTest::qWait(20);
  EXPECT_EQ(caught.messages,
            (std::vector<std::string>{"Bad picture", "Unknown exception", "From a timer", "From a queued call"}));
}

// Without a handler the error box shows the message as a sentence under the program's title.
TEST(ApplicationErrors, ErrorBox) {
  auto saved = Application()->OnException;
  Application()->OnException = nullptr;
  QString title, text;
  for (const char* message : {"Unable to write to /x/ombrin.ini", "Stream read error."}) {
    // Must exist before the wait, since the box opens inside qWait and needs its button clicked.
    ModalDriver driver([&](QWidget* box) {
      title = box->windowTitle();
      text = box->findChild<QLabel*>("message")->text();
      apptest::ClickButton(box, "mbOK");
    });
    QTimer::singleShot(0, [message] { throw Exception(message); });
    QTest::qWait(50);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(title, "Ombrin");
    // The first message gains a full stop; the second already ends in one and stays unchanged.
    const std::string expected = std::string(message).back() == '.' ? message : std::string(message) + ".";
    EXPECT_EQ(text.toStdString(), expected);
  }
  Application()->OnException = saved;
}

TEST(ApplicationErrors, TryOrReportHandsTheExceptionOver) {
  ExceptionCatcher caught;
  bool after = false;
  TryOrReport([] { throw EConvertError("'abc' is not a valid integer value"); });
  // Runs only if the exception above did not escape; it adds no message.
  TryOrReport([&] { after = true; });
  EXPECT_TRUE(after);
  EXPECT_EQ(caught.messages, std::vector<std::string>{"'abc' is not a valid integer value"});
}

TEST(ApplicationTerminate, ClosesTheMainFormAndHidesTheOthers) {
  QWidget main, other;
  main.show();
  other.show();
  Application()->SetMainForm(&main);
  Application()->Terminate();
  EXPECT_TRUE(main.isVisible());  // queued: a running handler finishes first
  QTest::qWait(20);
  EXPECT_FALSE(main.isVisible());
  EXPECT_FALSE(other.isVisible());
  // The form is a local widget, so the application must not keep its pointer after the test.
  Application()->SetMainForm(nullptr);
  // The event loop was not ended: modal loops still run.
  ModalDriver driver([](QWidget* box) { apptest::ClickButton(box, "mbYes"); });
  EXPECT_EQ(MessageDlg("still alive?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrYes);
}

TEST(ApplicationTitle, IsTheProgramName) {
  EXPECT_EQ(Application()->Title(), "Ombrin");
  EXPECT_EQ(QCoreApplication::applicationName(), "Ombrin");
}

}  // namespace
