// The folder search over a generated tree of 100,000 files with the main window's seven
// extensions, against `find DIR -type f` on the same tree, timed in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "appcore/FileFindU.h"
#include "RatioReporter.h"
#include "RunPeer.h"

namespace {

const char* const kExts = "gif;jpg;jpeg;bmp;ico;emf;wmf";
const std::string kTree = "/tmp/ombrin-bench-walk-100k";

// 10 folders of 10 subfolders of 1,000 files each; one file in ten of every extension below.
void MakeTree() {
  const std::string stamp = kTree + "/.complete";
  if (access(stamp.c_str(), F_OK) == 0) return;
  static const char* const exts[] = {"gif", "jpg", "jpeg", "bmp", "png", "txt", "GIF", "ico", "dat", "wmf"};
  mkdir(kTree.c_str(), 0755);
  for (int a = 0; a < 10; ++a) {
    const std::string top = kTree + "/album" + std::to_string(a);
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < 10; ++b) {
      const std::string sub = top + "/set" + std::to_string(b);
      mkdir(sub.c_str(), 0755);
      for (int i = 0; i < 1000; ++i) {
        const std::string f = sub + "/picture" + std::to_string(i) + "." + exts[i % 10];
        const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
      }
    }
  }
  close(open(stamp.c_str(), O_CREAT | O_WRONLY, 0644));
}

void BM_CollectFiles(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    TStringList list;
    CollectFiles(kTree + "/", kExts, true, list);
    found = list.Items().size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(found);
}

// One full walk per extension, as a plain reading of the folder search does it.
void BM_SearchFolderPerExtension(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    TStringList list;
    for (const char* ext : {"gif", "jpg", "jpeg", "bmp", "ico", "emf", "wmf"})
      SearchFolder(kTree + "/", std::string("*.") + ext, true, list);
    found = list.Items().size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(found);
}

void BM_FindTypeF(benchmark::State& state) {
  const char* argv[] = {"find", kTree.c_str(), "-type", "f", nullptr};
  for (auto _ : state) {
    if (benchpeer::RunPeer(argv, true, false) == -1) {
      state.SkipWithError("find could not be started");
      break;
    }
  }
}

BENCHMARK(BM_CollectFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchFolderPerExtension)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  MakeTree();
  return benchratio::RunAndPrintRatios(argc, argv, "BM_FindTypeF", "find -type f",
                                       {"BM_CollectFiles", "BM_SearchFolderPerExtension"}, 2);
}
