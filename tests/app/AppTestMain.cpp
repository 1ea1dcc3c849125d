// One application object per test process, set up as the program sets it up (title, the core's
// synchronized calls served by the event loop, the clipboard on QClipboard); the widget tests run
// headless unless a platform is set. An exception that reaches the event loop fails the running
// test unless the test catches it (apptest::ExceptionCatcher).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Application.h"
#include "app/QtClipboard.h"
#include "app/QtPlatform.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplication app(argc, argv);
  app.SetTitle("Ombrin");
  InstallQtWakeHook();
  InstallQtClipboard();
  app.OnException = [](const std::exception& e) { ADD_FAILURE() << "exception reached the event loop: " << e.what(); };
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  RemoveQtClipboard();
  RemoveQtWakeHook();
  return result;
}
