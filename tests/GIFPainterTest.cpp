// Plays small animations through the painter, inline and on a thread, on a manual clock: the
// order and start times of the frames, loop counts, disposal results (pixels read when each
// frame is done), stopping, and the image being reset or destroyed while it plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "runtime/Clock.h"
#include "runtime/Threads.h"
#include "render/GIFPainter.h"
#include "tests/FrameTestUtil.h"
#include "tests/GIFTestUtil.h"

namespace {

// Global colour table: index 0 red, 1 green, 2 blue, 3 white; the target starts yellow.
constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kYellow = 0x00FFFF;

char Letter(TColor c) {
  switch (c & 0xFFFFFF) {
    case kRed:
      return 'R';
    case kGreen:
      return 'G';
    case kBlue:
      return 'B';
    case kWhite:
      return 'W';
    case kYellow:
      return 'Y';
    case 0:
      return 'K';
    default:
      return '?';
  }
}

struct PaintedFrame {
  int Left = 0, Top = 0, Width = 1, Height = 1;
  // One digit (a colour index) per pixel, or a single digit for all of them.
  std::string Pixels = "0";
  int Delay = 1;
  TFrameDisposal Disposal = fdKeep;
  int Transparent = -1;     // transparent index, -1 for none
  bool Control = true;      // has a graphic control extension
  int SecondDisposal = -1;  // a second graphic control extension with this disposal
};

struct Anim {
  int Width = 4, Height = 1;
  std::vector<PaintedFrame> Frames;
  int LoopFrame = -1;  // frame carrying the loop extension
  int LoopCount = 0;
};

std::unique_ptr<TGIFImage> MakeImage(const Anim& a) {
  auto image = std::make_unique<TGIFImage>();
  for (TColor c : {kRed, kGreen, kBlue, kWhite}) image->ScreenColorMap().AppendColor(c);
  image->ScreenHeader().Descriptor.ScreenWidth = static_cast<uint16_t>(a.Width);
  image->ScreenHeader().Descriptor.ScreenHeight = static_cast<uint16_t>(a.Height);
  image->ScreenHeader().Descriptor.BackgroundIndex = 3;
  for (size_t i = 0; i < a.Frames.size(); ++i) {
    const PaintedFrame& f = a.Frames[i];
    frametest::FrameShape s;
    s.Left = f.Left, s.Top = f.Top, s.Width = f.Width, s.Height = f.Height;
    const size_t n = static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height);
    for (size_t p = 0; p < n; ++p) s.Pixels.push_back(static_cast<uint8_t>(f.Pixels[f.Pixels.size() == 1 ? 0 : p] - '0'));
    if (static_cast<int>(i) == a.LoopFrame) s.Extensions = "l", s.LoopCount = a.LoopCount;
    if (f.Control) {
      s.Control = true;
      s.Delay = f.Delay;
      s.Disposal = f.Disposal;
      s.Transparent = f.Transparent;
      s.CheckedTransparent = true;
    }
    s.SecondDisposal = f.SecondDisposal;
    frametest::BuildFrame(*image, s);
  }
  return image;
}

// A 32-bit bitmap filled with one colour.
std::unique_ptr<TBitmap> MakeTarget(int w, int h, TColor fill = kYellow) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  frametest::FillPixels(*b, [fill](int, int) { return fill; });
  return b;
}

std::string Pixels(TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    if (y) s += '/';
    for (int x = 0; x < b.Width(); ++x) s += Letter(b.PixelColor(x, y));
  }
  return s;
}

// Painter threads free themselves just after they detach; a test ends when they are gone.
void WaitForPainterThreads() {
  for (int i = 0; i < 5000 && TThread::RunningCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(TThread::RunningCount(), 0);
}

class GIFPainterTest : public ::testing::Test {
 protected:
  void SetUp() override { clock_.SetAutoAdvance(true); }
  void TearDown() override {
    WaitForPainterThreads();
    ClearQuitRequest();
  }

  // Records the events of the image's painters as text; pixels of the target after each frame.
  void Record(TGIFImage& image, TBitmap* target, int stopAfterFrames = 0) {
    start_ = clock_.Now();
    image.OnAnimationStart = [this](TObject*) { log_.push_back("start"); };
    image.OnPassStart = [this](TObject*) { seq_ += '|'; };
    image.OnFrameBegin = [this](TObject* s) {
      auto* p = static_cast<TGIFPainter*>(s);
      begins_.push_back(clock_.Now() - start_);
      seq_ += static_cast<char>('0' + p->ActiveFrame);
      mainThreadOnly_ &= IsMainThread();
    };
    image.OnFrameDone = [this, target, stopAfterFrames](TObject* s) {
      auto* p = static_cast<TGIFPainter*>(s);
      if (target) done_.push_back(Pixels(*target));
      mainThreadOnly_ &= IsMainThread();
      if (stopAfterFrames && ++framesDone_ == stopAfterFrames) p->StopPainting();
    };
    image.OnAnimationEnd = [this](TObject*) { log_.push_back("end"); };
  }

  // Plays the image to its end (or until a handler stops it), inline or on a thread.
  void Play(TGIFImage& image, TCanvas* canvas, const TRect& rect, TPaintOptions options, bool threaded) {
    if (!threaded) {
      EXPECT_EQ(image.StartPainter(nullptr, canvas, rect, options & ~poInThread), nullptr);
      return;
    }
    TGIFPainter* link = nullptr;
    TGIFPainter* p = image.StartPainter(&link, canvas, rect, options | poInThread);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(link, p);
    p->StartPainting();
    ASSERT_EQ(WaitServingSynchronize([&] { return link == nullptr; }), swDone);
  }

  TManualClock clock_{5000};
  TScopedClock scoped_{clock_};
  uint32_t start_ = 0;
  std::vector<std::string> log_;
  std::vector<uint32_t> begins_;
  std::vector<std::string> done_;
  std::string seq_;
  int framesDone_ = 0;
  bool mainThreadOnly_ = true;
};

constexpr TPaintOptions kPlay = poAnimated | poLooping;

// ---- timing

struct TimingCase {
  const char* what;
  bool threaded;
  int speed;
  uint32_t overshoot;
  std::vector<uint32_t> begins;
};

class PainterTiming : public GIFPainterTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(PainterTiming, FrameStartTimes) {
  const TimingCase& c = GetParam();
  clock_.SetAutoAdvance(true, c.overshoot);
  // Delays 10, 25 and none (the default, 10): 120 ms and 300 ms at speed 100.
  auto image =
      MakeImage({4, 1, {{0, 0, 1, 1, "0", 10}, {1, 0, 1, 1, "1", 25}, {2, 0, 1, 1, "2", 0, fdKeep, -1, false}}});
  image->PlaybackSpeed = c.speed;
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay, c.threaded);
  EXPECT_EQ(seq_, "012");
  EXPECT_EQ(begins_, c.begins);
  EXPECT_EQ(log_, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(done_, (std::vector<std::string>{"RYYY", "RGYY", "RGBY"}));
  EXPECT_TRUE(mainThreadOnly_);
}

INSTANTIATE_TEST_SUITE_P(GIFPainter, PainterTiming,
                         ::testing::Values(
                             // A thread painter shows its first frame at once; an inline one waits one unit first.
                             TimingCase{"thread speed 100", true, 100, 0, {0, 120, 420}},
                             TimingCase{"inline speed 100", false, 100, 0, {12, 132, 432}},
                             TimingCase{"thread speed 200", true, 200, 0, {0, 60, 210}},
                             TimingCase{"thread speed 50", true, 50, 0, {0, 240, 840}},
                             TimingCase{"inline speed 200", false, 200, 0, {6, 66, 216}},
                             // Every wait ends 6 ms late: half of that comes off the next one.
                             TimingCase{"thread overshoot", true, 100, 6, {0, 126, 429}},
                             // A negative speed never waits.
                             TimingCase{"thread negative speed", true, -1, 0, {0, 0, 0}}),
                         [](const auto& info) { return giftest::CaseName(info.param.what); });

// ---- loops

struct LoopCase {
  const char* what;
  bool threaded;
  TPaintOptions options;
  int loopFrame;  // -1: no loop extension
  int loopCount;
  int stopAfter;  // frames after which a handler stops the painter; 0: never
  const char* sequence;
  bool ended;  // OnAnimationEnd fired
};

class PainterLoops : public GIFPainterTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PainterLoops, PassesAndFrames) {
  const LoopCase& c = GetParam();
  Anim a{4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}, c.loopFrame, c.loopCount};
  auto image = MakeImage(a);
  auto target = MakeTarget(4, 1);
  Record(*image, target.get(), c.stopAfter);
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), c.options, c.threaded);
  EXPECT_EQ(seq_, c.sequence);
  EXPECT_EQ(log_, c.ended ? (std::vector<std::string>{"start", "end"}) : (std::vector<std::string>{"start"}));
}

INSTANTIATE_TEST_SUITE_P(
    GIFPainter, PainterLoops,
    ::testing::Values(LoopCase{"count 3 thread", true, kPlay, 0, 3, 0, "012|012|012", true},
                      LoopCase{"count 3 inline", false, kPlay, 0, 3, 0, "012|012|012", true},
                      LoopCase{"later passes start at the loop frame", true, kPlay, 1, 2, 0, "012|12", true},
                      LoopCase{"count 0 is endless in a thread", true, kPlay, 0, 0, 8, "012|012|01", false},
                      LoopCase{"count 0 inline plays once", false, kPlay, 0, 0, 0, "012", true},
                      LoopCase{"loop forever inline", false, kPlay | poLoopForever, 0, 0, 7, "012|012|0", false},
                      LoopCase{"loop forever over a count", true, kPlay | poLoopForever, 0, 2, 7, "012|012|0", false},
                      LoopCase{"no extension plays once", true, kPlay, -1, 0, 0, "012", true},
                      LoopCase{"no extension, loop forever", false, kPlay | poLoopForever, -1, 0, 5, "012|01", false},
                      LoopCase{"without looping one pass", true, poAnimated, 0, 3, 0, "012", true},
                      LoopCase{"without animation one frame", true, poLooping, 0, 3, 0, "0", true}),
    [](const auto& info) { return giftest::CaseName(info.param.what); });

// ---- disposal

struct DisposalCase {
  const char* what;
  TPaintOptions options;
  std::vector<PaintedFrame> frames;
  std::vector<std::string> done;  // target pixels after each frame
  int screenWidth = 4;            // the target is always 4 by 1
  int loopCount = 0;              // passes, by a loop extension on frame 0; 0: none
};

class PainterDisposal : public GIFPainterTest, public ::testing::WithParamInterface<std::tuple<DisposalCase, bool>> {};

TEST_P(PainterDisposal, TargetAfterEachFrame) {
  const auto& [c, threaded] = GetParam();
  auto image = MakeImage({c.screenWidth, 1, c.frames, c.loopCount > 0 ? 0 : -1, c.loopCount});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), c.options, threaded);
  EXPECT_EQ(done_, c.done);
  EXPECT_EQ(Pixels(*target), c.done.back());
}

const DisposalCase kDisposalCases[] = {
    // Each pass starts from the background where frame 0 goes, so its transparent pixels no
    // longer show the end of the previous pass.
    {"clear each pass",
     kPlay | poTransparent | poClearEachPass,
     {{0, 0, 2, 1, "03", 1, fdKeep, 3}, {1, 0, 1, 1, "1"}},
     {"RYYY", "RGYY", "RYYY", "RGYY"},
     4,
     2},
    {"no clearing between passes",
     kPlay | poTransparent,
     {{0, 0, 2, 1, "03", 1, fdKeep, 3}, {1, 0, 1, 1, "1"}},
     {"RYYY", "RGYY", "RGYY", "RGYY"},
     4,
     2},
    // Tiled: a 2 by 1 screen repeats across the target, and so does every restored area.
    {"tiled restore",
     kPlay | poTransparent | poTiled,
     {{0, 0, 1, 1, "0", 1, fdRestoreBackground}, {1, 0, 1, 1, "1"}},
     {"RYRY", "YGYG"},
     2},
    // The restored area shows the target's first picture again (the kept copy of it).
    {"background from the copy",
     kPlay | poTransparent,
     {{0, 0, 2, 1, "0"}, {2, 0, 1, 1, "1", 1, fdRestoreBackground}, {3, 0, 1, 1, "2"}},
     {"RRYY", "RRGY", "RRYB"}},
    // Without transparency there is no copy: the background colour fills the area.
    {"background colour",
     kPlay,
     {{0, 0, 2, 1, "0"}, {2, 0, 1, 1, "1", 1, fdRestoreBackground}, {3, 0, 1, 1, "2"}},
     {"RRYY", "RRGY", "RRWB"}},
    // Restore-previous frames never enter the composition: the next frame removes them.
    {"previous after keep",
     kPlay,
     {{0, 0, 4, 1, "0"}, {1, 0, 2, 1, "1", 1, fdRestorePrevious}, {3, 0, 1, 1, "2"}},
     {"RRRR", "RGGR", "RRRB"}},
    {"previous after previous",
     kPlay,
     {{0, 0, 4, 1, "0"},
      {1, 0, 1, 1, "1", 1, fdRestorePrevious},
      {2, 0, 1, 1, "2", 1, fdRestorePrevious},
      {3, 0, 1, 1, "1"}},
     {"RRRR", "RGRR", "RRBR", "RRRG"}},
    // Transparent pixels (index 3) keep what the composition showed.
    {"transparent pixels",
     kPlay | poTransparent,
     {{0, 0, 4, 1, "0", 1, fdRestoreBackground},
      {0, 0, 4, 1, "1331", 1, fdKeep, 3},
      {0, 0, 4, 1, "3223", 1, fdKeep, 3}},
     {"RRRR", "GYYG", "GBBG"}},
    // Unnamed disposal values draw nothing when buffered.
    {"unnamed disposal",
     kPlay,
     {{0, 0, 4, 1, "0", 1, fdRestoreBackground}, {1, 0, 1, 1, "1", 1, 5}, {2, 0, 1, 1, "2"}},
     {"RRRR", "RRRR", "WWBW"}},
    // Only a frame's last graphic control extension counts, for playing and for planning the
    // buffers alike (the first one says keep, the second restore).
    {"last control extension",
     kPlay | poTransparent,
     {{0, 0, 4, 1, "0", 1, fdKeep, -1, true, fdRestoreBackground}, {1, 0, 1, 1, "1"}},
     {"RRRR", "YGYY"}},
};

INSTANTIATE_TEST_SUITE_P(GIFPainter, PainterDisposal,
                         ::testing::Combine(::testing::ValuesIn(kDisposalCases), ::testing::Bool()),
                         [](const auto& info) {
                           return giftest::CaseName(std::get<0>(info.param).what) +
                                  (std::get<1>(info.param) ? "_thread" : "_inline");
                         });

// ---- what handlers and frames change

class PainterBothWays : public GIFPainterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PainterBothWays, HandlerMovesTheActiveFrame) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}, {3, 0, 1, 1, "1"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  image->OnFrameDone = [this](TObject* s) {
    auto* p = static_cast<TGIFPainter*>(s);
    if (p->ActiveFrame == 0) p->ActiveFrame = 2;
  };
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay, GetParam());
  EXPECT_EQ(seq_, "023");
  EXPECT_EQ(Pixels(*target), "RYBG");
}

TEST_P(PainterBothWays, BlankFrameEndsThePass) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}, 0, 2});
  image->Frames().FrameAt(1)->Reposition(1, 0, 0, 0);
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay, GetParam());
  EXPECT_EQ(seq_, "0|0");
  EXPECT_EQ(Pixels(*target), "RYYY");
}

TEST_P(PainterBothWays, PassShowingNoFrameEndsALoopForever) {
  // Frame 0 is blank: every pass ends before it shows anything. Looping forever on that would
  // spin (a thread painter) or never return (an inline one); the run ends instead.
  for (int loopCount : {-1, 0, 3}) {
    auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, loopCount < 0 ? -1 : 1, std::max(loopCount, 0)});
    image->Frames().FrameAt(0)->Reposition(0, 0, 0, 0);
    auto target = MakeTarget(4, 1);
    seq_.clear();
    log_.clear();
    Record(*image, target.get());
    Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poLoopForever, GetParam());
    EXPECT_EQ(seq_, "") << loopCount;
    EXPECT_EQ(log_, (std::vector<std::string>{"start", "end"})) << loopCount;
  }
}

TEST_P(PainterBothWays, CheckedCanvasStopsBeforeTheFirstBufferedFrame) {
  // Every canvas here draws on a bitmap, which is no display: nothing is drawn.
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0", 1, fdRestoreBackground}, {1, 0, 1, 1, "1"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poCheckCanvas, GetParam());
  EXPECT_EQ(seq_, "0");
  EXPECT_TRUE(done_.empty());
  EXPECT_EQ(log_, std::vector<std::string>{"start"});
  EXPECT_EQ(Pixels(*target), "YYYY");
}

TEST_P(PainterBothWays, ScaledTarget) {
  // The screen is stretched into the target rectangle, here twice as large and offset.
  auto image = MakeImage({2, 1, {{0, 0, 1, 1, "0", 1, fdRestoreBackground}, {1, 0, 1, 1, "2"}}});
  auto target = MakeTarget(6, 2);
  Record(*image, target.get());
  Play(*image, target->Canvas(), Rect(2, 0, 6, 2), kPlay | poTransparent, GetParam());
  EXPECT_EQ(done_, (std::vector<std::string>{"YYRRYY/YYRRYY", "YYYYBB/YYYYBB"}));
}

TEST_P(PainterBothWays, HandlerFailure) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  image->OnFrameBegin = [](TObject* s) {
    if (static_cast<TGIFPainter*>(s)->ActiveFrame == 1) throw EInvalidOperation("boom");
  };
  std::vector<std::string> problems;
  bool problemOnMain = true;
  image->OnProblem = [&](TObject*, TProblemSeverity, const std::string& m) {
    problems.push_back(m);
    problemOnMain &= IsMainThread();
  };
  if (GetParam()) {
    // A thread painter's failure reaches the main thread as a problem of the image.
    Play(*image, target->Canvas(), Rect(0, 0, 4, 1), kPlay, true);
    EXPECT_EQ(problems, std::vector<std::string>{"boom"});
    EXPECT_TRUE(problemOnMain);
  } else {
    // An inline painter's failure passes to its caller.
    EXPECT_THROW(image->StartPainter(nullptr, target->Canvas(), Rect(0, 0, 4, 1), kPlay), EInvalidOperation);
    EXPECT_TRUE(problems.empty());
  }
  EXPECT_EQ(Pixels(*target), "RYYY");
  EXPECT_EQ(image->Painters().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(GIFPainter, PainterBothWays, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "thread" : "inline"); });

// ---- stopping

// A painter thread waiting out a long frame is blocked on the manual clock; the main thread
// serves its calls without touching the clock until then.
void ServeUntilPainterWaits(TManualClock& clock) {
  for (int i = 0; i < 100000 && clock.Waiting() == 0; ++i) {
    CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ASSERT_EQ(clock.Waiting(), 1);
}

struct LongWaitCase {
  const char* what;
  int delay;
  int speed;
};

class PainterLongWait : public GIFPainterTest, public ::testing::WithParamInterface<LongWaitCase> {};

TEST_P(PainterLongWait, StopReturnsAtOnce) {
  clock_.SetAutoAdvance(false);
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0", GetParam().delay}, {1, 0, 1, 1, "1"}}});
  image->PlaybackSpeed = GetParam().speed;
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  TGIFPainter* link = nullptr;
  image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ServeUntilPainterWaits(clock_);
  const uint32_t before = clock_.Now();
  const auto realStart = std::chrono::steady_clock::now();
  image->StopAllPainters();
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
  EXPECT_EQ(clock_.Now(), before);  // not one millisecond of the wait went by
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(image->Painters().Count(), 0);
  EXPECT_EQ(seq_, "0");
  EXPECT_EQ(log_, std::vector<std::string>{"start"});
}

INSTANTIATE_TEST_SUITE_P(GIFPainter, PainterLongWait,
                         ::testing::Values(LongWaitCase{"sixty_seconds", 5000, 100}, LongWaitCase{"speed_zero", 10, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// What a handler does to the image while a thread painter plays it endlessly.
enum class Action { Reset, Destroy, StopAll, Optimize };

std::string ActionName(Action a, bool fromOwnCall) {
  const char* names[] = {"Reset", "Destroy", "StopAll", "Optimize"};
  std::string n = names[static_cast<int>(a)];
  return n + (fromOwnCall ? "_from_own_call" : "_from_main_loop");
}

class PainterImageGoes : public GIFPainterTest, public ::testing::WithParamInterface<std::tuple<Action, bool>> {};

TEST_P(PainterImageGoes, WhilePlaying) {
  const auto [action, fromOwnCall] = GetParam();
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}, 0, 0});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  int frames = 0;
  auto act = [&] {
    switch (action) {
      case Action::Reset:
        image->Reset();
        break;
      case Action::Destroy:
        image.reset();
        break;
      case Action::StopAll:
        image->StopAllPainters();
        break;
      case Action::Optimize:
        image->Optimize(31, pkWeb216, dkNearest, 8);
        break;
    }
  };
  TGIFImage* raw = image.get();
  raw->OnFrameDone = [&](TObject*) {
    // Inside the painter's own main-thread call: stopping must not wait for this painter.
    if (++frames == 4 && fromOwnCall) act();
  };
  TGIFPainter* link = nullptr;
  raw->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ASSERT_EQ(WaitServingSynchronize([&] { return frames >= 4; }), swDone);
  if (!fromOwnCall) act();
  if (image) {
    ASSERT_EQ(WaitServingSynchronize([&] { return link == nullptr; }), swDone);
    EXPECT_EQ(image->Painters().Count(), 0);
  } else {
    // The painter detaches without its image; serve its last calls until its thread is gone.
    for (int i = 0; i < 100000 && TThread::RunningCount() > 0; ++i) {
      CheckSynchronize();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(Pixels(*target), "RGBY");
}

INSTANTIATE_TEST_SUITE_P(GIFPainter, PainterImageGoes,
                         ::testing::Combine(::testing::Values(Action::Reset, Action::Destroy, Action::StopAll,
                                                              Action::Optimize),
                                            ::testing::Bool()),
                         [](const auto& info) { return ActionName(std::get<0>(info.param), std::get<1>(info.param)); });

TEST_F(GIFPainterTest, FrameAddedWhilePlayingIsPlayed) {
  // The painter thread reads nothing of the image itself, so the main thread may change the
  // frame list between its calls.
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, 0, 0});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  TGIFPainter* link = nullptr;
  image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ASSERT_EQ(WaitServingSynchronize([&] { return done_.size() >= 3; }), swDone);
  auto* f = new TGIFSubImage(image.get());
  f->Reposition(2, 0, 1, 1);
  f->Pixels()[0] = 2;
  image->AddFrame(f);
  ASSERT_EQ(WaitServingSynchronize([&] { return done_.size() >= 5; }), swDone);
  image->StopAllPainters();
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(seq_, "01|012");
  EXPECT_EQ(Pixels(*target), "RGBY");
}

// A quit request met while painting is left (or put back) for the main loop.
TEST_F(GIFPainterTest, QuitEndsAnInlinePainterAndStaysRequested) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  image->OnFrameDone = [](TObject*) { PostQuitMessage(3); };
  EXPECT_EQ(image->StartPainter(nullptr, target->Canvas(), Rect(0, 0, 4, 1), kPlay), nullptr);
  EXPECT_EQ(seq_, "0");
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(QuitExitCode(), 3);
}

TEST_F(GIFPainterTest, StopAllWaitsForThreadsThroughAQuitRequest) {
  clock_.SetAutoAdvance(false);
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0", 5000}, {1, 0, 1, 1, "1"}}});
  auto target = MakeTarget(4, 1);
  TGIFPainter* link = nullptr;
  image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ServeUntilPainterWaits(clock_);
  PostQuitMessage(5);
  image->StopAllPainters();
  // No painter thread is left behind to read the frames, and the request is still there.
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(image->Painters().Count(), 0);
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(QuitExitCode(), 5);
}

TEST_F(GIFPainterTest, DrawWaitingForTheFirstFrameGivesWayToQuit) {
  auto image = MakeImage({2, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, 0, 0});
  auto target = MakeTarget(2, 1);
  PostQuitMessage(1);
  image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
  EXPECT_EQ(Pixels(*target), "YY");
  EXPECT_TRUE(QuitRequested());
  ClearQuitRequest();
  image->StopAllPainters();
  EXPECT_EQ(image->Painters().Count(), 0);
}

TEST_F(GIFPainterTest, StoppingAPainterNeverStarted) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  TGIFPainter* link = nullptr;
  ASSERT_NE(image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread), nullptr);
  // It is let run just to end at once: no event, no drawing.
  image->StopAllPainters();
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(image->Painters().Count(), 0);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Pixels(*target), "YYYY");
}

TEST_F(GIFPainterTest, StopAllWithInlinePainterRunningReturnsAtOnce) {
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}, {2, 0, 1, 1, "2"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  image->OnFrameDone = [&](TObject*) {
    if (image->Painters().Count() == 1) image->StopAllPainters();
  };
  EXPECT_EQ(image->StartPainter(nullptr, target->Canvas(), Rect(0, 0, 4, 1), kPlay), nullptr);
  // Told to stop, the inline painter ends at its next check, after its first frame.
  EXPECT_EQ(seq_, "0");
  EXPECT_EQ(image->Painters().Count(), 0);
}

TEST(GIFPainterRealClock, PlaysAndStops) {
  // The system clock drives the waits: a short animation plays through, a long frame is cut.
  auto image = MakeImage({4, 1, {{0, 0, 1, 1, "0", 1}, {1, 0, 1, 1, "1", 1}, {2, 0, 1, 1, "2", 1}}, 0, 2});
  auto target = MakeTarget(4, 1);
  std::string seq;
  image->OnPassStart = [&](TObject*) { seq += '|'; };
  image->OnFrameBegin = [&](TObject* s) { seq += static_cast<char>('0' + static_cast<TGIFPainter*>(s)->ActiveFrame); };
  TGIFPainter* link = nullptr;
  image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ASSERT_EQ(WaitServingSynchronize([&] { return link == nullptr; }), swDone);
  EXPECT_EQ(seq, "012|012");
  EXPECT_EQ(Pixels(*target), "RGBY");

  image->Frames().FrameAt(0)->ControlExt()->SetDelayTime(5000);
  image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), kPlay | poInThread)->StartPainting();
  ASSERT_EQ(WaitServingSynchronize([&] { return seq.size() >= 8; }), swDone);
  image->StopAllPainters();
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(seq, "012|0120");
  WaitForPainterThreads();
}

// ---- drawing the image

class GIFPainterDraw : public GIFPainterTest {};

TEST_F(GIFPainterDraw, StillPicturesAreDrawnFromFrameZero) {
  struct Case {
    const char* what;
    int frames;
    TPaintOptions options;
  };
  const Case cases[] = {{"one frame", 1, DefaultPaintOptions},
                        {"not animated", 2, static_cast<TPaintOptions>(DefaultPaintOptions & ~poAnimated)}};
  for (const Case& c : cases) {
    Anim a{2, 2, {{1, 1, 1, 1, "0"}, {0, 0, 2, 2, "1"}}};
    a.Frames.resize(static_cast<size_t>(c.frames));
    auto image = MakeImage(a);
    image->PaintOptions = c.options;
    auto target = MakeTarget(4, 4);
    image->Draw(target->Canvas(), Rect(0, 0, 4, 4));
    // Frame 0 is scaled into the part of the rectangle it covers on the screen.
    EXPECT_EQ(Pixels(*target), "YYYY/YYYY/YYRR/YYRR") << c.what;
    EXPECT_EQ(image->OwnBitmap(), nullptr) << c.what;
    EXPECT_EQ(image->Painters().Count(), 0) << c.what;
    EXPECT_EQ(image->MainPainter, nullptr) << c.what;
  }
}

TEST_F(GIFPainterDraw, AnimationComposesInTheOwnBitmap) {
  auto image = MakeImage({2, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, 0, 0});
  auto target = MakeTarget(2, 1);
  // The first draw returns once the first frame is composed over what the canvas showed.
  image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
  EXPECT_EQ(Pixels(*target), "RY");
  TGIFPainter* painter = image->MainPainter;
  ASSERT_NE(painter, nullptr);
  ASSERT_NE(image->OwnBitmap(), nullptr);
  EXPECT_TRUE(painter->FrameShown.load());
  // Later draws copy the own bitmap, stretched, and start nothing.
  auto larger = MakeTarget(4, 2, kWhite);
  image->Draw(larger->Canvas(), Rect(0, 0, 4, 2));
  EXPECT_EQ(Pixels(*larger), "RRYY/RRYY");
  EXPECT_EQ(image->MainPainter, painter);
  EXPECT_EQ(image->Painters().Count(), 1);
  image->StopAllPainters();
  EXPECT_EQ(image->MainPainter, nullptr);
  EXPECT_EQ(image->OwnBitmap(), nullptr);
  EXPECT_EQ(image->Painters().Count(), 0);
}

TEST_F(GIFPainterDraw, DestroyingTheImageStopsItsMainPainter) {
  auto image = MakeImage({2, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, 0, 0});
  auto target = MakeTarget(2, 1);
  image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
  ASSERT_NE(image->MainPainter, nullptr);
  // The destructor waits for the painter to leave; its link into the image is cleared first.
  image.reset();
}

TEST_F(GIFPainterDraw, OnTargetPaintsTheCallersCanvas) {
  auto image = MakeImage({2, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}, 0, 0});
  image->PaintOptions |= poOnTarget;
  auto target = MakeTarget(4, 1);
  image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
  ASSERT_NE(image->MainPainter, nullptr);
  // No own bitmap and no wait: the painter draws on the canvas when its calls are served.
  EXPECT_EQ(image->OwnBitmap(), nullptr);
  TGIFPainter* first = image->MainPainter;
  image->Draw(target->Canvas(), Rect(0, 0, 2, 1));
  EXPECT_EQ(image->MainPainter, first);  // already painting there
  image->Draw(target->Canvas(), Rect(2, 0, 4, 1));
  ASSERT_NE(image->MainPainter, nullptr);
  EXPECT_EQ(image->MainPainter->TargetRect, Rect(2, 0, 4, 1));
  EXPECT_EQ(image->Painters().Count(), 1);
  ASSERT_EQ(WaitServingSynchronize([&] { return image->MainPainter->FrameShown.load(); }), swDone);
  EXPECT_EQ(Pixels(*target), "YYRY");
  image->StopAllPainters();
  EXPECT_EQ(image->Painters().Count(), 0);
}

TEST_F(GIFPainterDraw, TiledDrawRepeatsTheScreen) {
  // A 40 by 30 screen, left half red and right half green, tiled into (0, 0, 100, 70).
  std::string half(40 * 30, '0');
  for (int y = 0; y < 30; ++y)
    for (int x = 20; x < 40; ++x) half[static_cast<size_t>(y * 40 + x)] = '1';
  auto image = MakeImage({40, 30, {{0, 0, 40, 30, half}, {0, 0, 1, 1, "2"}}, 0, 0});
  image->PaintOptions |= poTiled;
  auto target = MakeTarget(100, 70);
  image->Draw(target->Canvas(), Rect(0, 0, 100, 70));
  struct Probe {
    int x, y;
    char expected;
  };
  const Probe probes[] = {{0, 0, 'R'},   {20, 0, 'G'},  {39, 29, 'G'}, {40, 0, 'R'},  {60, 0, 'G'},
                          {80, 30, 'R'}, {99, 69, 'R'}, {45, 35, 'R'}, {65, 65, 'G'}, {79, 60, 'G'}};
  for (const Probe& p : probes) EXPECT_EQ(Letter(target->PixelColor(p.x, p.y)), p.expected) << p.x << "," << p.y;
  image->StopAllPainters();
}

TEST_F(GIFPainterDraw, StartPainterRefusesNothingToPaint) {
  struct Case {
    const char* what;
    int frames;
    TRect rect;
  };
  const Case cases[] = {{"empty image", 0, Rect(0, 0, 4, 1)},
                        {"empty rectangle", 2, Rect(2, 0, 2, 1)},
                        {"inverted rectangle", 2, Rect(0, 1, 4, 0)}};
  for (const Case& c : cases) {
    Anim a{4, 1, {{0, 0, 1, 1, "0"}, {1, 0, 1, 1, "1"}}};
    a.Frames.resize(static_cast<size_t>(c.frames));
    auto image = MakeImage(a);
    auto target = MakeTarget(4, 1);
    TGIFPainter* link = reinterpret_cast<TGIFPainter*>(&a);  // anything but nil
    EXPECT_EQ(image->StartPainter(&link, target->Canvas(), c.rect, DefaultPaintOptions), nullptr) << c.what;
    EXPECT_EQ(link, nullptr) << c.what;
    EXPECT_EQ(image->Painters().Count(), 0) << c.what;
  }
}

TEST_F(GIFPainterDraw, OneFramePainterRunsInline) {
  auto image = MakeImage({4, 1, {{1, 0, 1, 1, "2"}}});
  auto target = MakeTarget(4, 1);
  Record(*image, target.get());
  TGIFPainter* link = nullptr;
  // poInThread and poAnimated are dropped for a single frame: it is painted before the call returns.
  EXPECT_EQ(image->StartPainter(&link, target->Canvas(), Rect(0, 0, 4, 1), DefaultPaintOptions), nullptr);
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(done_, std::vector<std::string>{"YBYY"});
  EXPECT_EQ(image->Painters().Count(), 0);
}

}  // namespace
