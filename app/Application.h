// The application object: title, main form, hints, and the error box for every exception that
// reaches the event loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

#include "runtime/SysUtils.h"

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  std::string Title() const { return title_; }
  void SetTitle(const std::string& title);

  // The window whose closing ends the program: once its close event is accepted the other
  // top-level windows are hidden and the event loop ends.
  QWidget* MainForm() const { return mainForm_; }
  void SetMainForm(QWidget* form);
  // Shows the main form and runs the event loop; the exit code. Closing the main form ends
  // only this loop (an event loop that was never started is not ended).
  int Run();
  // Ends the program as the user does: closes the main form (queued, so a nested loop or a
  // modal dialog is left first). Without a main form the event loop ends.
  void Terminate();

  // The hint under the mouse (the long part, see SetHint); OnHint fires when it changes.
  std::string Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  TNotifyEvent OnHint;

  // Every exception that leaves an event handler ends here. With OnException set it is handed
  // over; otherwise ShowException shows it.
  bool notify(QObject* receiver, QEvent* event) override;
  std::function<void(const std::exception& e)> OnException;
  void HandleException(const std::exception& e);
  // The error box: the message (ending in a full stop) under the application title, OK.
  void ShowException(const std::exception& e);

 private:
  void AfterEvent(QObject* receiver, QEvent* event);
  std::string title_;
  std::string hint_;
  QPointer<QWidget> mainForm_;
  bool showingError_ = false;
  bool running_ = false;
};

// The application object (null before it is created).
TApplication* Application();

// Runs f, handing any exception to the application's error handling: for slots and callbacks
// that Qt calls outside an event (from a signal emitted by Qt code, say), so that no exception
// unwinds through Qt's own frames.
template <typename F>
void TryOrReport(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (TApplication* app = Application()) app->HandleException(e);
  } catch (...) {
    if (TApplication* app = Application()) app->HandleException(Exception("Unknown exception"));
  }
}
