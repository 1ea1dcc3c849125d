// hostile_check GIFPROBE [DIR [PART]]: writes each hostile picture (or those whose name holds
// PART) into DIR (a new temporary folder by default, or when DIR is "-"), runs `GIFPROBE optimize` on it as the application's road does, and prints per file
// whether it loaded or was refused, its peak memory and its wall time, then the worst of each.
// Exits 1 when a file crashes, passes the memory limit (the 1 GiB pixel budget plus 128 MiB for
// the program and its file) or takes longer than 10 s.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/HostileFiles.h"

namespace {
// One row of the table. The name serves as the label in the report, the text PART is matched
// against and the stem of the files in DIR, so it has to be unique and fit to be a file name.
struct HostileFile {
  const char* name;
  const char* ext;
  // Builds the picture only when called, so listing the rows costs no memory for their contents.
  std::function<hostile::Bytes()> make;
};

// Built once, on the first call, and shared by reference after that. The rows run in the order
// they are written here.
const std::vector<HostileFile>& Files() {
  using namespace hostile;
  static const std::vector<HostileFile> files = {
      {"gif-12-blank-frames-16384", "gif", [] { return GIFBlankFrames(16384, 12); }},
      {"gif-frame-65535-on-16", "gif", [] { return GIFHugeFrame(65535, 65535); }},
      {"gif-100000-one-pixel-frames", "gif", [] { return GIFManyFrames(100000); }},
      {"gif-100000-transparent-frames", "gif", [] { return GIFManyFrames(100000, true); }},
      {"gif-control-block-size-3", "gif", [] { return GIFControlBlockSize(3); }},
      {"gif-control-block-size-0", "gif", [] { return GIFControlBlockSize(0); }},
      {"gif-control-block-size-1", "gif", [] { return GIFControlBlockSize(1); }},
      {"gif-cut-after-descriptor", "gif", [] { return GIFCutAfterDescriptor(); }},
      {"gif-loop-sub-block-1", "gif", [] { return GIFShortLoopBlock(1); }},
      {"gif-loop-sub-block-2", "gif", [] { return GIFShortLoopBlock(2); }},
      {"jpeg-16384-scan-64x48", "jpg", [] { return JPEGDeclaring(64, 48, 16384, 16384); }},
      {"bmp-os2-rle24-16384", "bmp", [] { return BMPOS2RLE24(16384, 16384); }},
      {"bmp-jpeg-16384", "bmp", [] { return BMPEmbedding(16384, 16384, 4, JPEGDeclaring(64, 48, 16384, 16384)); }},
      {"bmp-png-16384", "bmp", [] { return BMPEmbedding(16384, 16384, 5, PNGDeclaring(16384, 16384, 4)); }},
      {"ico-100-entries-one-bad-png-4096", "ico", [] { return ICOSameImage(100, PNGDeclaring(4096, 4096, 4)); }},
      {"ico-2000-entries-one-bad-png-4096", "ico", [] { return ICOSameImage(2000, PNGDeclaring(4096, 4096, 4)); }},
      {"ico-2000-entries-one-damaged-png-4096", "ico", [] { return ICOSameImage(2000, DamagedPNG(4096)); }},
      {"ico-100-entries-own-damaged-png-1024", "ico", [] { return ICOOfImages(std::vector<Bytes>(100, DamagedPNG(1024))); }},
      {"wmf-16384", "wmf", [] { return WMFDeclaring(16384, 16384); }},
      {"wmf-200000-brushes", "wmf", [] { return WMFManyBrushes(200000); }},
      {"wmf-200000-rectangles-2048", "wmf", [] { return WMFManyRectangles(2048, 200000); }},
      {"emf-16384", "emf", [] { return EMFFile(16384, 16384, EMFRectangle(0, 0, 16, 16)); }},
      {"emf-polygon-2000000-points", "emf", [] { return EMFFile(2048, 2048, EMFZigzagPolygon(2048, 2000000)); }},
      {"emf-text-height-1000000", "emf", [] { return EMFHugeText(2048, 1000000, 20000); }},
      {"emf-text-1000000-characters", "emf", [] { return EMFLongText(2048, 1000000); }},
      {"emf-text-20000-font-names", "emf", [] { return EMFManyFonts(2048, 20000); }},
      // Work that costs by the pixel, not by the record.
      {"ico-png-999-itxt", "ico", [] { return ICOOfImages({PNGWithTexts(16, 16, "iTXt", 999, 7 << 20)}); }},
      {"ico-png-999-ztxt", "ico", [] { return ICOOfImages({PNGWithTexts(16, 16, "zTXt", 999, 7 << 20)}); }},
      {"emf-thick-polyline-100000", "emf", [] { return EMFThickPolyline(2048, 100000, 1000000); }},
      {"wmf-20000-one-pixel-stretchdibs", "wmf", [] { return WMFStretchDIBs(2048, 20000); }},
      {"emf-2000-stretchdibits-4096", "emf", [] { return EMFStretchDIBits(4096, 2000); }},
      {"wmf-20000-pattern-fills-2048", "wmf", [] { return WMFPatternFills(2048, 20000); }},
      {"wmf-4096-saves-of-a-65535-palette", "wmf", [] { return WMFSavedPalettes(65535, 4096); }},
      {"emf-random-polyline16-1000000", "emf", [] { return EMFRandomPoly(2048, 1000000, RandomPolyKind::Polyline); }},
      {"emf-random-polyline16-2000000", "emf", [] { return EMFRandomPoly(2048, 2000000, RandomPolyKind::Polyline); }},
      {"emf-random-polygon16-brush-2000000", "emf",
       [] { return EMFRandomPoly(2048, 2000000, RandomPolyKind::PolygonFilled); }},
      {"emf-random-polygon16-nobrush-2000000", "emf",
       [] { return EMFRandomPoly(2048, 2000000, RandomPolyKind::PolygonUnfilled); }},
      {"jpeg-progressive-995-scans-11585", "jpg", [] { return JPEGManyScans(11585, 11585, 995); }},
      // The optimizer's shapes.
      {"gif-2000-plain-text-grid", "gif", [] { return GIFPlainTextGrid(50, 40, 32); }},
      {"gif-100000-pixel-frames-1024", "gif", [] { return GIFPixelFrames(1024, 1024, 100000, -1, true); }},
      {"gif-100000-pixel-frames-1024-at-one", "gif", [] { return GIFPixelFrames(1024, 1024, 100000, -1, false); }},
      {"gif-100000-disposal-3-frames-512", "gif", [] { return GIFPixelFrames(512, 512, 100000, 3, false); }},
      {"gif-100000-disposal-3-frames-512-walking", "gif", [] { return GIFPixelFrames(512, 512, 100000, 3, true); }},
      {"gif-1000-disposal-2-frames-4096", "gif", [] { return GIFPixelFrames(4096, 4096, 1000, 2, false); }},
  };
  return files;
}

// Wall seconds from just before the fork until the child has been waited for, so process start-up
// counts too.
constexpr double kMaxSeconds = 10;
// In KiB, the unit Linux uses for ru_maxrss: (1024 + 128) * 1024 = 1179648, which the summary line
// divides by 1024 to show 1152 MiB.
constexpr long kMaxRSSKiB = (1024L + 128L) * 1024L;
// CPU seconds, twelve times kMaxSeconds, so a slow run can still finish and be reported with its
// real time instead of being cut off at the pass mark.
constexpr int kKillSeconds = 120;
}  // namespace

// Pictures run strictly one after another, each in its own child process, so a crash ends only
// that child and the time and memory belong to one picture. Exit code 2 means the check itself
// could not be carried out, 1 that some picture failed, 0 that none did.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hostile_check GIFPROBE [DIR [PART]]\n");
    return 2;
  }
  const std::string probe = argv[1];
  std::string dir;
  const std::string part = argc > 3 ? argv[3] : "";
  if (argc > 2 && std::string(argv[2]) != "-") {
    dir = argv[2];
  } else {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/hostile.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    dir = tmpl;
  }
  long worstRSS = 0;
  double worstTime = 0;
  std::string worstRSSName, worstTimeName;
  bool failed = false;
  std::printf("%-42s %8s %10s %8s  %s\n", "file", "bytes", "peak MiB", "seconds", "outcome");
  for (const HostileFile& f : Files()) {
    // An empty PART is found at position 0 of every name, so it selects all rows; "ico-2000"
    // selects two.
    if (std::string(f.name).find(part) == std::string::npos) continue;
    const hostile::Bytes bytes = f.make();
    const std::string in = dir + "/" + f.name + "." + f.ext, out = dir + "/" + f.name + ".out.gif",
                      log = dir + "/" + f.name + ".log";
    FILE* fp = std::fopen(in.c_str(), "wb");
    // The fclose result counts as well, because buffered bytes may reach the disk only then. The
    // file must be complete before the child opens it.
    if (!fp || std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size() || std::fclose(fp) != 0) return 2;
    // Output still buffered at the fork would be copied into the child, whose freopen of stdout
    // would write it out a second time.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      // The machine is shared: a run that would take far more than the budget is stopped by
      // the address-space limit, and one that hangs by the CPU limit.
      const rlimit as{rlim_t(8) << 30, rlim_t(8) << 30}, cpu{kKillSeconds, kKillSeconds};
      // Set after the fork, so the limits bind only the child, and they stay in force across
      // execl. 8 << 30 is 8 GiB of address space, far above the resident limit, so a run that uses
      // too much can still end normally and show its true peak.
      setrlimit(RLIMIT_AS, &as);
      setrlimit(RLIMIT_CPU, &cpu);
      // The probe's messages go to the log that is read back below, and its own result line is
      // dropped to keep it out of the table. Mode "w" clears the log of an earlier run.
      if (!std::freopen(log.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
      // No --steps is passed, which makes the probe take its OptimizeFile branch. execl does not
      // search PATH, so GIFPROBE must be a path that works from the current directory.
      execl(probe.c_str(), probe.c_str(), "optimize", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stream buffers inherited
      // from the parent.
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so an earlier, larger picture cannot raise the
    // figure. The pid test comes first because waiting on -1 would mean any child.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string outcome, firstLine;
    int problems = 0;
    if (FILE* lp = std::fopen(log.c_str(), "r")) {
      // A line longer than 511 characters arrives in several pieces; the prefix is at the start of
      // the first, so that piece is the one counted and quoted.
      char line[512];
      while (std::fgets(line, sizeof line, lp)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        if (s.rfind("problem: ", 0) == 0) ++problems;
        if (s.rfind("error: ", 0) == 0 && firstLine.empty()) firstLine = s;
        if (s.rfind("problem: ", 0) == 0 && firstLine.empty()) firstLine = s;
      }
      std::fclose(lp);
    }
    bool bad = false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      // The probe returns 0 after writing its output, even if it reported problems on the way, so
      // these are shown but do not fail the picture.
      outcome = "loaded, " + std::to_string(problems) + " problems" + (firstLine.empty() ? "" : " (" + firstLine + ")");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      // The probe returns 1 for an exception it caught. Refusing a hostile picture is an accepted
      // outcome, so bad stays false unless a limit below is passed.
      outcome = "refused (" + firstLine + ")";
    } else {
      // Whatever remains counts as a failure: a signal, including one from the CPU limit, or
      // another exit code such as 126 or 127 from the child branch above.
      outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit " + std::to_string(WEXITSTATUS(status));
      bad = true;
    }
    const long rss = usage.ru_maxrss;
    // Applies to loaded and refused pictures alike. Both tests are strict, so a run exactly at a
    // limit passes.
    if (rss > kMaxRSSKiB || seconds > kMaxSeconds) bad = true;
    if (rss > worstRSS) worstRSS = rss, worstRSSName = f.name;
    if (seconds > worstTime) worstTime = seconds, worstTimeName = f.name;
    failed = failed || bad;
    std::printf("%-42s %8zu %10.1f %8.2f  %s%s\n", f.name, bytes.size(), rss / 1024.0, seconds, outcome.c_str(),
                bad ? "  <-- over the limits" : "");
    std::fflush(stdout);
    // Just the optimized output is deleted; the picture and its log stay in DIR for a closer look.
    // After a refusal there may be no output, and the failed remove is ignored.
    std::remove(out.c_str());
  }
  std::printf("worst memory %.1f MiB (%s), worst time %.2f s (%s); limits %ld MiB and %.0f s: %s\n", worstRSS / 1024.0,
              worstRSSName.c_str(), worstTime, worstTimeName.c_str(), kMaxRSSKiB / 1024, kMaxSeconds,
              failed ? "FAILED" : "all within");
  return failed ? 1 : 0;
}
