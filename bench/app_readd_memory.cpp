// The main window's peak memory when a large animation is added and then added again with Clear
// On Add (the preview of the row that goes must be freed before the file is worked again, or the
// peak doubles). Prints the peak resident size after each batch; run it under /usr/bin/time -v
// for the process as a whole.
//   app_readd_memory [FILE]   (default: the corpus's 1,101-frame videos_rssguard.gif)
#include <sys/resource.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/MainU.h"
#include "app/QtPlatform.h"
#include "tests/CorpusUtil.h"

namespace {

long PeakKiB() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The batch runs while the event loop goes on: wait for its end.
void AddAndWait(TfrmMain& window, const std::string& file) {
  window.AddFileList({file});
  while (window.BatchRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = corpus::Root() + "/gif/deb-rssguard/videos_rssguard.gif";
  if (argc > 1) file = argv[1];
  if (!std::filesystem::exists(file)) {
    std::printf("no %s: skipped\n", file.c_str());
    return 0;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("ombrin_readd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  SetProgramDir(tmp.string() + "/");
  InstallQtWakeHook();
  long first = 0, second = 0;
  {
    TfrmMain window;  // Clear On Add is on at start
    frmMain = &window;
    window.show();
    QApplication::processEvents();
    AddAndWait(window, file);
    first = PeakKiB();
    AddAndWait(window, file);
    second = PeakKiB();
    frmMain = nullptr;
  }
  std::filesystem::remove_all(tmp);
  std::printf("%s: peak after the first add %ld MiB, after adding it again %ld MiB (ratio %.2f)\n", file.c_str(),
              first / 1024, second / 1024, static_cast<double>(second) / static_cast<double>(first));
  return 0;
}
