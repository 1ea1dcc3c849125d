// The main window's add batch against `gifprobe optimize` on the same corpus files, in one run:
// the window reads, converts, optimizes and measures each file and pumps its messages once per
// file; gifprobe does the same road in a process per file and writes the GIF, which must be of
// the size the window's row shows. Prints both times, their ratio (target at most 1.1), the pumps
// per batch and the files whose results differ.
//   app_add_batch [--count N] [--rounds R] [GIFPROBE]
#include <sys/wait.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainU.h"
#include "app/QtPlatform.h"
#include "tests/CorpusUtil.h"
#include "RunPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<std::string> CorpusGifs(size_t count) {
  std::vector<std::string> files;
  const std::filesystem::path root = std::filesystem::path(corpus::Root()) / "gif";
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return files;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); it != decltype(it)(); it.increment(ec)) {
    if (ec) break;
    const std::string p = it->path().string();
    if (p.find("/malformed/") != std::string::npos || p.find("/expected/") != std::string::npos) continue;
    if (it->is_regular_file() && it->path().extension() == ".gif") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  if (files.size() > count) files.resize(count);
  return files;
}

bool RunProbe(const std::string& probe, const std::string& in, const std::string& out) {
  const char* argv[] = {probe.c_str(), "optimize", in.c_str(), out.c_str(), nullptr};
  const int status = benchpeer::RunPeer(argv, true, true);
  return status != -1 && WIFEXITED(status);
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 100;
  int rounds = 3;
  std::string probe;
#ifdef OMBRIN_GIFPROBE
  probe = OMBRIN_GIFPROBE;
#endif
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
      count = static_cast<size_t>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      probe = argv[i];
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  const std::vector<std::string> files = CorpusGifs(count);
  if (files.empty()) {
    std::printf("no corpus: skipped\n");
    return 0;
  }
  if (probe.empty() || !std::filesystem::exists(probe)) {
    std::fprintf(stderr, "no gifprobe: pass its path\n");
    return 2;
  }
  probe = std::filesystem::absolute(probe).string();  // a path, never looked up on PATH
  const std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("ombrin_add_batch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  SetProgramDir(tmp.string() + "/");
  InstallQtWakeHook();
  double bestWindow = 1e300, bestProbe = 1e300;
  int pumps = 0;
  int differ = 0;  // files whose gifprobe result is not the window's row
  {
    TfrmMain window;
    frmMain = &window;
    window.show();
    QApplication::processEvents();
    for (int r = 0; r < rounds; ++r) {
      const int pumpsBefore = window.PumpCount;
      const auto w0 = Clock::now();
      window.AddFileList(files);  // Clear On Add is on: each round starts from an empty list
      // The batch runs while the event loop goes on.
      while (window.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      const auto w1 = Clock::now();
      pumps = window.PumpCount - pumpsBefore;
      const auto p0 = Clock::now();
      int failed = 0;
      for (size_t k = 0; k < files.size(); ++k) {
        const std::filesystem::path out = tmp / "out.gif";
        std::filesystem::remove(out);
        failed += !RunProbe(probe, files[k], out.string());
        // One road: the probe writes a GIF exactly for the rows that have one, of their size.
        const TRowValues* row = static_cast<int>(k) < window.ItemCount() ? &window.Item(static_cast<int>(k))->Values : nullptr;
        std::error_code ec;
        const auto written = std::filesystem::file_size(out, ec);
        if (!row || row->HasResult != !ec || (!ec && static_cast<int64_t>(written) != row->Optimized)) ++differ;
      }
      const auto p1 = Clock::now();
      const double tw = Seconds(w0, w1), tp = Seconds(p0, p1);
      bestWindow = std::min(bestWindow, tw);
      bestProbe = std::min(bestProbe, tp);
      std::printf("round %d: window add batch %.3f s (%d rows, %d pumps), gifprobe optimize %.3f s (%d failed)\n", r + 1,
                  tw, window.ItemCount(), pumps, tp, failed);
    }
    window.actClearExecute();
    frmMain = nullptr;
  }
  std::filesystem::remove_all(tmp);
  const double ratio = bestWindow / bestProbe;
  std::printf("files %zu  window %.3f s  gifprobe %.3f s  ratio window/gifprobe %.3f (target <= 1.1)  pumps per batch %d  results that differ %d\n",
              files.size(), bestWindow, bestProbe, ratio, pumps, differ);
  return ratio <= 1.1 && pumps == static_cast<int>(files.size()) && differ == 0 ? 0 : 1;
}
