// The optimization: each step on small fixtures (expected frames, extensions and pixel bytes),
// identical playback before and after for every fixture and every well-formed corpus file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/CorpusUtil.h"
#include "gif/GIFEncoder.h"
#include "gif/GIFImage.h"
#include "gif/GIFOptimize.h"
#include "gif/OptimizeForSaving.h"
#include "gif/PixelBudget.h"
#include "runtime/WorkBudget.h"
#include "tests/ErrorOf.h"
#include "tests/FrameTestUtil.h"
#include "tests/GIFCompositor.h"
#include "tests/GIFTestUtil.h"

namespace {

TColor RGBOf(uint32_t rrggbb) { return TColor((rrggbb >> 16) & 0xFF) | TColor(rrggbb & 0xFF00) | TColor((rrggbb & 0xFF) << 16); }

// One frame of a fixture. Pixels are hex digits, rows one after the other. A graphic control
// extension is made when any of transparent, disposal, delay or input asks for one.
struct FrameFixture {
  int left = 0, top = 0, width = 0, height = 0;
  std::string pixels;
  int transparent = -1;
  int disposal = 0;
  int delay = -1;
  bool input = false;
  std::vector<uint32_t> local = {};
  std::string exts = "";  // letters, in order: l loop, c comment, a unknown application
};

const std::vector<uint32_t> kRGBW = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::unique_ptr<TGIFImage> Build(int w, int h, const std::vector<uint32_t>& global, const std::vector<FrameFixture>& fixtures) {
  auto image = std::make_unique<TGIFImage>();
  image->ScreenHeader().Descriptor.ScreenWidth = static_cast<uint16_t>(w);
  image->ScreenHeader().Descriptor.ScreenHeight = static_cast<uint16_t>(h);
  for (uint32_t c : global) image->ScreenColorMap().AppendColor(RGBOf(c));
  for (const FrameFixture& fx : fixtures) {
    frametest::FrameShape s;
    s.Left = fx.left, s.Top = fx.top, s.Width = fx.width, s.Height = fx.height;
    for (char digit : fx.pixels) s.Pixels.push_back(static_cast<uint8_t>(std::stoi(std::string(1, digit), nullptr, 16)));
    for (uint32_t c : fx.local) s.Local.push_back(RGBOf(c));
    s.GrowScreen = false;  // the fixtures set the screen, frames off it included
    s.Extensions = fx.exts;
    s.LoopCount = 3;
    s.Transparent = fx.transparent;
    s.Disposal = static_cast<TFrameDisposal>(fx.disposal);
    s.Delay = fx.delay;
    s.UserInput = fx.input;
    frametest::BuildFrame(*image, s);
  }
  return image;
}

// "G<global count>" then per frame "L,T WxH [g(transparent|-,disposal,delay[,i])] [exts] px<pixels> [c<local count>]".
std::string Describe(TGIFImage& image) {
  std::ostringstream out;
  out << "G" << image.ScreenColorMap().EntryCount();
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage& f = *image.Frames().FrameAt(i);
    out << " | " << f.Left() << "," << f.Top() << " " << f.Width() << "x" << f.Height();
    if (TGIFGraphicControlExtension* g = f.ControlExt()) {
      out << " g(";
      if (g->GetTransparentFlag()) out << int(g->GetTransparentIndex());
      else out << "-";
      out << "," << int(g->GetDisposalMethod()) << "," << g->GetDelayTime() << (g->GetUserInputFlag() ? ",i" : "") << ")";
    }
    std::string exts;
    for (int e = 0; e < f.ExtensionBlocks().Count(); ++e) {
      TGIFExtension* x = f.ExtensionBlocks().ExtensionAt(e);
      if (dynamic_cast<TGIFAppExtNSLoop*>(x)) exts += 'l';
      else if (dynamic_cast<TGIFCommentExtension*>(x)) exts += 'c';
      else if (dynamic_cast<TGIFUnknownAppExtension*>(x)) exts += 'a';
    }
    if (!exts.empty()) out << " " << exts;
    if (!f.IsBlank()) {
      out << " px";
      for (size_t p = 0; p < f.PixelBufferSize(); ++p) {
        const int v = f.Pixels()[p];
        if (v < 16) out << "0123456789abcdef"[v];
        else out << "[" << v << "]";
      }
    }
    if (f.LocalTable().EntryCount() > 0) out << " c" << f.LocalTable().EntryCount();
  }
  return out.str();
}

std::string SaveBytes(TGIFImage& image) {
  TMemoryStream s;
  image.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The image written plays as before, to the compositor and to giflib.
void ExpectWrittenPlaysAs(TGIFImage& image, const compositor::Timeline& before) {
  const std::string bytes = SaveBytes(image);
  EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe());
#ifdef OMBRIN_HAVE_GIFLIB
  compositor::Timeline reference;
  ASSERT_TRUE(compositor::PlayWithGiflib(bytes, reference));
  EXPECT_EQ(reference.Describe(), before.Describe());
#endif
}

struct StepCase {
  const char* name;
  int width, height;
  std::vector<uint32_t> global;
  std::vector<FrameFixture> frames;
  TOptimizeSteps steps;
  const char* expected;
  // Whether the source and the result can be written: a pixel without a colour cannot.
  bool sourceWritable = true;
  bool resultWritable = true;
};

std::vector<uint32_t> Grey256() {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < 256; ++i) t.push_back(i * 0x010101);
  return t;
}

const std::vector<StepCase>& StepCases() {
  static const std::vector<StepCase> cases = {
      // Colour tables: sorted by use, unused colours dropped, pixels remapped.
      {"SortsLocalTableByUse", 2, 2, {}, {{0, 0, 2, 2, "2212", -1, 0, -1, false, kRGBW}}, 8,
       "G0 | 0,0 2x2 px0010 c2"},
      // Transparency no pixel uses goes, and with it an extension that says nothing more.
      {"DropsUnusedTransparencySingleFrame", 2, 1, kRGBW, {{0, 0, 2, 1, "01", 3, 1, 5}}, 4, "G4 | 0,0 2x1 px01"},
      {"DropsUnusedTransparencyKeepsDelay", 2, 1, kRGBW,
       {{0, 0, 2, 1, "01", 3, 1, 0}, {0, 0, 2, 1, "23", -1, 0, 10}}, 4, "G4 | 0,0 2x1 px01 | 0,0 2x1 g(-,0,10) px23"},
      // Disposal that the next frame hides becomes unspecified...
      {"HiddenDisposalSimplified", 4, 4, kRGBW,
       {{1, 1, 2, 2, "0000", -1, 2, 5}, {0, 0, 4, 4, "1111111111111111", -1, 0, 5}}, 4,
       "G4 | 1,1 2x2 g(-,0,5) px0000 | 0,0 4x4 g(-,0,5) px1111111111111111"},
      // ...but not when the next frame is smaller, transparent, or restores what the disposal left.
      {"DisposalKeptNextSmaller", 4, 4, kRGBW,
       {{0, 0, 4, 4, "0000000000000000", -1, 2, 5}, {1, 1, 2, 2, "1111", -1, 0, 5}}, 4,
       "G4 | 0,0 4x4 g(-,2,5) px0000000000000000 | 1,1 2x2 g(-,0,5) px1111"},
      {"DisposalKeptNextTransparent", 4, 4, kRGBW,
       {{1, 1, 2, 2, "0000", -1, 2, 5}, {0, 0, 4, 4, "1111111111111113", 3, 0, 5}}, 4,
       "G4 | 1,1 2x2 g(-,2,5) px0000 | 0,0 4x4 g(3,0,5) px1111111111111113"},
      {"DisposalKeptNextRestoresPrevious", 4, 4, kRGBW,
       {{1, 1, 2, 2, "0000", -1, 2, 5}, {0, 0, 4, 4, "1111111111111111", -1, 3, 5}, {0, 0, 1, 1, "2", -1, 0, 5}},
       4, "G4 | 1,1 2x2 g(-,2,5) px0000 | 0,0 4x4 g(-,3,5) px1111111111111111 | 0,0 1x1 g(-,0,5) px2"},
      // Pixels that repeat the previous frame become a new transparent colour (black, appended to
      // the global table); the frame is then cropped to what changed.
      {"HidesUnchangedAndCrops", 3, 1, kRGBW, {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "013", -1, 0, 20}}, 7,
       "G5 | 0,0 3x1 g(-,0,10) px012 | 2,0 1x1 g(4,0,20) px3"},
      // A frame left empty in a two-frame image stays as one transparent pixel: one frame would
      // play as a still.
      {"EmptySecondOfTwoKept", 3, 1, kRGBW, {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "012", -1, 0, 20}}, 7,
       "G5 | 0,0 3x1 g(-,0,10) px012 | 0,0 1x1 g(4,0,20) px4"},
      // With more frames it goes and its delay joins the frame before.
      {"EmptyFrameDroppedDelayMoves", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "012", -1, 0, 20}, {0, 0, 3, 1, "321", -1, 0, 30}}, 7,
       "G5 | 0,0 3x1 g(-,0,30) px012 | 0,0 3x1 g(-,0,30) px321"},
      // Frames dropped between frames that stay: each delay joins the frame right before it.
      {"EveryOtherFrameDroppedDelaysMove", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "012", -1, 0, 1}, {0, 0, 3, 1, "321", -1, 0, 20},
        {0, 0, 3, 1, "321", -1, 0, 2}, {0, 0, 3, 1, "123", -1, 0, 30}, {0, 0, 3, 1, "123", -1, 0, 3}}, 7,
       "G5 | 0,0 3x1 g(-,0,11) px012 | 0,0 3x1 g(-,0,22) px321 | 0,0 3x1 g(4,0,33) px143"},
      {"DroppedDelayMakesControlExtension", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012"}, {0, 0, 3, 1, "012", -1, 0, 20}, {0, 0, 3, 1, "321", -1, 0, 30}}, 7,
       "G5 | 0,0 3x1 g(-,0,20) px012 | 0,0 3x1 g(-,0,30) px321"},
      {"DroppedDelayWouldOverflowKept", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 65000}, {0, 0, 3, 1, "012", -1, 0, 1000}, {0, 0, 3, 1, "321", -1, 0, 30}}, 7,
       "G5 | 0,0 3x1 g(-,0,65000) px012 | 0,0 1x1 g(4,0,1000) px4 | 0,0 3x1 g(-,0,30) px321"},
      {"EmptyFrameWaitingForInputKept", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "012", -1, 0, 20, true}, {0, 0, 3, 1, "321", -1, 0, 30}}, 7,
       "G5 | 0,0 3x1 g(-,0,10) px012 | 0,0 1x1 g(4,0,20,i) px4 | 0,0 3x1 g(-,0,30) px321"},
      // An empty frame after one that clears itself shows the cleared screen: it stays.
      {"EmptyFrameAfterClearingFrameKept", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 2, 10}, {0, 0, 3, 1, "333", 3, 0, 20}, {0, 0, 3, 1, "321", -1, 0, 30}}, 7,
       "G4 | 0,0 3x1 g(-,2,10) px012 | 0,0 1x1 g(3,0,20) px3 | 0,0 3x1 g(-,0,30) px321"},
      // The previous frame restores to previous: compare with the one before it.
      {"ComparesPastRestorePrevious", 4, 1, kRGBW,
       {{0, 0, 4, 1, "0120", -1, 0, 10}, {0, 0, 4, 1, "3213", -1, 3, 20}, {0, 0, 3, 1, "013", -1, 0, 30}}, 7,
       "G5 | 0,0 4x1 g(-,0,10) px0120 | 0,0 4x1 g(-,3,20) px3213 | 2,0 1x1 g(4,0,30) px3"},
      // Another frame's transparent index is taken over only when no pixel of this frame uses it.
      {"TakesOverFreeTransparentIndex", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", 3, 0, 0}, {0, 0, 3, 1, "010", -1, 0, 0}}, 3,
       "G4 | 0,0 3x1 g(3,0,0) px012 | 2,0 1x1 g(3,0,0) px0"},
      // A frame made transparent earlier in the same pass lends its index to the frames merged
      // after it: one colour is added for both.
      {"TakesOverIndexChosenInTheSamePass", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "013", -1, 0, 10}, {0, 0, 3, 1, "313", -1, 0, 10}}, 3,
       "G5 | 0,0 3x1 g(-,0,10) px012 | 2,0 1x1 g(4,0,10) px3 | 0,0 1x1 g(4,0,10) px3"},
      {"DoesNotTakeOverUsedTransparentIndex", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", 3, 0, 0}, {0, 0, 3, 1, "013", -1, 0, 0}}, 3,
       "G5 | 0,0 3x1 g(3,0,0) px012 | 2,0 1x1 g(4,0,0) px3"},
      // A full local table leaves no room for a transparent colour.
      {"FullLocalTableGainsNoTransparency", 2, 1, {},
       {{0, 0, 2, 1, "01", -1, 0, 10, false, Grey256()}, {0, 0, 2, 1, "01", -1, 0, 10, false, Grey256()}}, 7,
       "G0 | 0,0 2x1 g(-,0,10) px01 c256 | 0,0 2x1 g(-,0,10) px01 c256"},
      // The colour to add would take the index a pixel without colour already holds.
      {"NoTransparentIndexOverPixelWithoutColour", 3, 1, kRGBW,
       {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "012", -1, 0, 10, false, {0xFF0000, 0x00FF00}}}, 7,
       "G4 | 0,0 3x1 g(-,0,10) px012 | 0,0 3x1 g(-,0,10) px012 c2", false, false},
      // Pixels without a colour show black, or nothing at the transparent index: they get black
      // entries (and a new transparent one) so the frame can be written.
      {"PixelsWithoutColourGetBlackEntries", 5, 1, {}, {{0, 0, 5, 1, "00153", 5, 0, 0, false, {0xFF0000, 0x00FF00}}}, 8,
       "G0 | 0,0 5x1 g(2,0,0) px00123 c4", false},
      {"FramesWithoutTableGetBlackGlobalTable", 2, 1, {}, {{0, 0, 2, 1, "31", -1, 0, 5}, {0, 0, 2, 1, "13", 3, 0, 5}},
       8, "G2 | 0,0 2x1 g(-,0,5) px00 | 0,0 2x1 g(1,0,5) px01", false},
      // Cropping keeps the box of the visible pixels; a frame that clears its rectangle keeps it.
      {"CropsTransparentBorders", 4, 3, kRGBW, {{0, 0, 4, 3, "333330133333", 3, 0, 0}}, 1,
       "G4 | 1,1 2x1 g(3,0,0) px01"},
      {"ClearingFrameNotCropped", 4, 3, kRGBW,
       {{0, 0, 4, 3, "222222222222", -1, 0, 10}, {0, 0, 4, 3, "333330133333", 3, 2, 10}}, 1,
       "G4 | 0,0 4x3 g(-,0,10) px222222222222 | 0,0 4x3 g(3,2,10) px333330133333"},
      // The only frame, though it shows nothing, stays: an image needs a frame.
      {"OnlyFrameNeverDropped", 2, 1, kRGBW, {{0, 0, 2, 1, "33", 3, 0, 0}}, 5, "G4 | 0,0 1x1 g(3,0,0) px3"},
      // A one-frame image keeps no loop, comment or application extension and no empty control.
      {"SingleFrameExtensionsRemoved", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 5, false, {}, "lca"}}, 4,
       "G4 | 0,0 1x1 px0"},
      {"LoopKeptOnFirstFrameOnly", 1, 1, kRGBW,
       {{0, 0, 1, 1, "0", -1, 0, 5, false, {}, "lc"}, {0, 0, 1, 1, "1", -1, 0, 5, false, {}, "lc"}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) l px0 | 0,0 1x1 g(-,0,5) px1"},
      {"LoopOnLaterFrameMovesToFirst", 1, 1, kRGBW,
       {{0, 0, 1, 1, "0", -1, 0, 5}, {0, 0, 1, 1, "1", -1, 0, 5, false, {}, "l"}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) l px0 | 0,0 1x1 g(-,0,5) px1"},
      {"ControlWaitingForInputKept", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 0, true}, {0, 0, 1, 1, "1", -1, 0, 0}}, 4,
       "G4 | 0,0 1x1 g(-,0,0,i) px0 | 0,0 1x1 px1"},
      // A blank frame carrying only a comment goes; one whose control says something stays.
      {"BlankFrameWithCommentFreed", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 5}, {0, 0, 1, 1, "1", -1, 0, 5},
                                                   {0, 0, 0, 0, "", -1, 0, -1, false, {}, "c"}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) px0 | 0,0 1x1 g(-,0,5) px1"},
      // A blank frame's control extension is the next frame's in the file; it moves there.
      {"BlankFrameControlMovesToNextFrame", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 5}, {0, 0, 0, 0, "", -1, 0, 9},
                                                         {0, 0, 1, 1, "1"}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) px0 | 0,0 1x1 g(-,0,9) px1"},
      // Of a run of blank frames, the first one's control applies (a 9 that a later 4 must not hide).
      {"BlankFramesFirstControlApplies", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 5}, {0, 0, 0, 0, "", -1, 0, 9},
                                                      {0, 0, 0, 0, "", -1, 0, 4}, {0, 0, 1, 1, "1"}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) px0 | 0,0 1x1 g(-,0,9) px1"},
      {"BlankFrameWithDelayKept", 1, 1, kRGBW, {{0, 0, 1, 1, "0", -1, 0, 5}, {0, 0, 1, 1, "1", -1, 0, 5},
                                                {0, 0, 0, 0, "", -1, 0, 7}}, 4,
       "G4 | 0,0 1x1 g(-,0,5) px0 | 0,0 1x1 g(-,0,5) px1 | 0,0 0x0 g(-,0,7)"},
  };
  return cases;
}

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class OptimizeSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(OptimizeSteps, GivesExpectedFramesAndPlaysTheSame) {
  const StepCase& c = GetParam();
  auto image = Build(c.width, c.height, c.global, c.frames);
  const compositor::Timeline before = compositor::PlayImage(*image);
#ifdef OMBRIN_HAVE_GIFLIB
  // giflib reads the fixture as our compositor plays it.
  if (c.sourceWritable) {
    compositor::Timeline beforeRef;
    ASSERT_TRUE(compositor::PlayWithGiflib(SaveBytes(*image), beforeRef));
    EXPECT_EQ(beforeRef.Describe(), before.Describe());
  }
#endif
  image->Optimize(c.steps, pkWeb216, dkNearest, 8);
  EXPECT_EQ(Describe(*image), c.expected);
  EXPECT_EQ(compositor::PlayImage(*image).Describe(), before.Describe());
  if (c.resultWritable) ExpectWrittenPlaysAs(*image, before);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OptimizeSteps, ::testing::ValuesIn(StepCases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// A blank frame's control extension stands in the file right before the next frame's own: a
// browser applies the frame's own (the later one). The fold runs only with the steps that rewrite
// frames by their control extension, and never replaces a frame's own.
TEST(Optimize, BlankFrameControlNeverReplacesTheNextFramesOwn) {
  const std::vector<FrameFixture> frames = {
      {0, 0, 2, 1, "00", -1, 0, 5}, {0, 0, 0, 0, "", -1, 0, 9}, {0, 0, 2, 1, "21", 1, 0, 5}};
  struct Case {
    TOptimizeSteps steps;
    const char* expected;  // nullptr: the saved bytes do not change at all
  } cases[] = {
      {0, nullptr},
      // Not folded: the file keeps both control extensions, as it came.
      {osOptimizeColorMaps, "G3 | 0,0 2x1 g(-,0,5) px00 | 0,0 0x0 g(-,0,9) | 0,0 2x1 g(2,0,5) px12"},
      {osRemoveRedundant, "G4 | 0,0 2x1 g(-,0,5) px00 | 0,0 2x1 g(1,0,5) px21"},
      {osHideUnchanged, "G4 | 0,0 2x1 g(-,0,5) px00 | 0,0 0x0 | 0,0 2x1 g(1,0,5) px21"},
  };
  for (const auto& c : cases) {
    auto image = Build(2, 1, kRGBW, frames);
    const std::string source = SaveBytes(*image);
    const compositor::Timeline before = compositor::PlayImage(*image);
    image->Optimize(c.steps, pkWeb216, dkNearest, 8);
    const std::string bytes = SaveBytes(*image);
    if (!c.expected) {
      EXPECT_EQ(bytes, source) << int(c.steps);
      continue;
    }
    EXPECT_EQ(Describe(*image), c.expected) << int(c.steps);
    EXPECT_EQ(compositor::PlayImage(*image).Describe(), before.Describe()) << int(c.steps);
    if (c.steps == osOptimizeColorMaps) continue;
    EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe()) << int(c.steps);
#ifdef OMBRIN_HAVE_GIFLIB
    // Written with one control extension before each image, the file reads the same everywhere.
    compositor::Timeline ref;
    ASSERT_TRUE(compositor::PlayWithGiflib(bytes, ref));
    EXPECT_EQ(ref.Describe(), before.Describe()) << int(c.steps);
#endif
  }
}

// Readers apply the first control extension before an image. A later one of the same frame
// applies to nothing: it goes, so that it never takes the first's place when the first goes as
// needless, and the file carries at most one control extension per image.
TEST(Optimize, LaterControlExtensionOfAFrameGoes) {
  struct Case {
    const char* name;
    std::vector<FrameFixture> frames;  // each frame gets a later control: index 3 transparent, disposal 2, delay 20
    const char* expected;
  } cases[] = {
      {"lone frame, its control says nothing", {{0, 0, 2, 1, "03", -1, 1, 522}}, "G4 | 0,0 2x1 px03"},
      {"lone frame, its control transparent", {{0, 0, 2, 1, "03", 3, 0, 0}}, "G4 | 0,0 2x1 g(3,0,0) px03"},
      {"animation", {{0, 0, 2, 1, "03", -1, 0, 0}, {0, 0, 2, 1, "13", -1, 0, 10}},
       "G4 | 0,0 2x1 px03 | 0,0 2x1 g(-,0,10) px13"},
  };
  for (const auto& c : cases) {
    auto image = Build(2, 1, kRGBW, c.frames);
    for (int i = 0; i < image->Frames().Count(); ++i) {
      TGIFSubImage& f = *image->Frames().FrameAt(i);
      auto* later = new TGIFGraphicControlExtension(&f);
      f.ExtensionBlocks().Add(later);
      later->SetDisposalMethod(fdRestoreBackground);
      later->SetDelayTime(20);
      later->SetTransparentIndex(3);
      later->SetTransparentFlag(true);
    }
    const compositor::Timeline before = compositor::PlayImage(*image);
#ifdef OMBRIN_HAVE_GIFLIB
    compositor::Timeline beforeRef;
    ASSERT_TRUE(compositor::PlayWithGiflib(SaveBytes(*image), beforeRef)) << c.name;
    ASSERT_EQ(beforeRef.Describe(), before.Describe()) << c.name;
#endif
    image->Optimize(osRemoveRedundant, pkWeb216, dkNearest, 8);
    EXPECT_EQ(Describe(*image), c.expected) << c.name;
    for (int i = 0; i < image->Frames().Count(); ++i) {
      TGIFSubImage& f = *image->Frames().FrameAt(i);
      int controls = 0;
      for (int e = 0; e < f.ExtensionBlocks().Count(); ++e)
        controls += dynamic_cast<TGIFGraphicControlExtension*>(f.ExtensionBlocks().ExtensionAt(e)) != nullptr;
      EXPECT_EQ(controls, f.ControlExt() ? 1 : 0) << c.name << " frame " << i;
      // The later block's flag went with it; the frame is transparent as its own control says.
      EXPECT_EQ(f.HasTransparency(), f.ControlExt() && f.ControlExt()->GetTransparentFlag()) << c.name << " frame " << i;
    }
    EXPECT_EQ(compositor::PlayImage(*image).Describe(), before.Describe()) << c.name;
    const std::string bytes = SaveBytes(*image);
    EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe()) << c.name;
#ifdef OMBRIN_HAVE_GIFLIB
    compositor::Timeline ref;
    ASSERT_TRUE(compositor::PlayWithGiflib(bytes, ref)) << c.name;
    EXPECT_EQ(ref.Describe(), before.Describe()) << c.name;
#endif
  }
}

// Merging against the composited screen: reaches pixels an earlier frame than the previous one
// left, and pixels off the screen; a screen that a disposal cleared holds nothing to repeat.
TEST(OptimizeMergingWithCanvas, HidesWhatTheScreenAlreadyShows) {
  const std::vector<StepCase> cases = {
      {"ThroughSmallFrame", 4, 1, kRGBW,
       {{0, 0, 4, 1, "0123", -1, 0, 10}, {0, 0, 1, 1, "1", -1, 0, 10}, {0, 0, 4, 1, "1120", -1, 0, 10}}, 7,
       "G4 | 0,0 4x1 g(-,0,10) px0123 | 0,0 1x1 g(-,0,10) px1 | 3,0 1x1 g(1,0,10) px0"},
      {"OffScreen", 2, 1, kRGBW, {{0, 0, 2, 1, "01", -1, 0, 10}, {0, 0, 3, 1, "113", -1, 0, 10}}, 7,
       "G4 | 0,0 2x1 g(-,0,10) px01 | 0,0 1x1 g(0,0,10) px1"},
      // An index no visible pixel uses becomes the transparent one, also in a full table.
      {"FullTableLendsAnUnusedIndex", 4, 1, {},
       {{0, 0, 4, 1, "0123", -1, 0, 10, false, Grey256()}, {0, 0, 4, 1, "0125", -1, 0, 10, false, Grey256()}}, 7,
       "G0 | 0,0 4x1 g(-,0,10) px0123 c256 | 3,0 1x1 g(0,0,10) px5 c256"},
      // A frame on the global table takes the index another frame already made transparent.
      {"SharesAnotherFramesIndex", 4, 1, kRGBW,
       {{0, 0, 4, 1, "0123", -1, 0, 10}, {0, 0, 4, 1, "0120", 2, 0, 10}, {0, 0, 4, 1, "0100", -1, 0, 10}}, 7,
       "G4 | 0,0 4x1 g(-,0,10) px0123 | 3,0 1x1 g(2,0,10) px0 | 2,0 1x1 g(2,0,10) px0"},
      {"AfterClearing", 2, 1, kRGBW, {{0, 0, 2, 1, "01", -1, 2, 10}, {1, 0, 1, 1, "1", -1, 0, 10}}, 7,
       "G4 | 0,0 2x1 g(-,2,10) px01 | 1,0 1x1 g(-,0,10) px1"},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Build(c.width, c.height, c.global, c.frames);
    const compositor::Timeline before = compositor::PlayImage(*image);
    OptimizeImage(*image, c.steps, pkWeb216, TMerging::AgainstScreen);
    EXPECT_EQ(Describe(*image), c.expected);
    EXPECT_EQ(compositor::PlayBytes(SaveBytes(*image)).Describe(), before.Describe());
  }
}

// Transparent pixels over a colour the frame's table holds, and shown pixels that repeat the
// screen, take whichever value continues the encoder's strings, or all show their colour, when
// that encodes shorter than the frame as merged.
TEST(ChooseForLongerStrings, TakesValuesThatShowTheSame) {
  struct Case {
    const char* name;
    std::string second;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // A short frame: the choices encode no shorter than the merged frame, which stays.
      {"HiddenOverARun", "003333333331", "G4 | 0,0 12x1 px000000000001 | 0,0 12x1 g(3,0,0) px003333333331"},
      {"ShownOverTheScreen", "000000002221", "G4 | 0,0 12x1 px000000000001 | 0,0 12x1 g(3,0,0) px000000002221"},
      {"Changed", "111111111111", "G4 | 0,0 12x1 px000000000001 | 0,0 12x1 g(3,0,0) px111111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Build(12, 1, kRGBW, {{0, 0, 12, 1, "000000000001"}, {0, 0, 12, 1, c.second, 3, 0, 0}});
    const compositor::Timeline before = compositor::PlayImage(*image);
    const size_t size = SaveBytes(*image).size();
    EXPECT_TRUE(ChooseForLongerStrings(*image));
    EXPECT_EQ(Describe(*image), c.expected);
    EXPECT_EQ(compositor::PlayImage(*image).Describe(), before.Describe());
    EXPECT_LE(SaveBytes(*image).size(), size);
  }
}

// Frames that restore or clear are rebuilt as what they change on the screen, with no disposal,
// where every screen can be reached so; elsewhere the image is left as it is.
TEST(RebuildFromScreens, DrawsWhatEachScreenChanges) {
  struct Case {
    const char* name;
    std::vector<FrameFixture> frames;
    bool rebuilt;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // A background, then two frames each shown over it and restored: each is drawn over
      // the last screen, the second also putting back what the first had covered.
      {"RestorePrevious",
       {{0, 0, 4, 1, "0000", -1, 0, 10}, {0, 0, 4, 1, "1333", 3, 3, 10}, {0, 0, 4, 1, "3332", 3, 3, 10}}, true,
       "G4 | 0,0 4x1 g(-,0,10) px0000 | 0,0 1x1 g(-,0,10) px1 | 0,0 4x1 g(1,0,10) px0112"},
      // The second frame's rectangle is cleared after it shows; the third covers it again.
      {"RestoreBackgroundCovered",
       {{0, 0, 4, 1, "0000", -1, 0, 10}, {1, 0, 2, 1, "22", -1, 2, 10}, {0, 0, 4, 1, "1111", -1, 0, 10}}, true,
       "G4 | 0,0 4x1 g(-,0,10) px0000 | 1,0 2x1 g(-,0,10) px22 | 0,0 4x1 g(-,0,10) px1111"},
      // A cleared pixel that shows nothing again cannot be drawn.
      {"ClearedToNothing", {{0, 0, 4, 1, "0000", -1, 2, 10}, {0, 0, 1, 1, "1", -1, 0, 10}}, false,
       "G4 | 0,0 4x1 g(-,2,10) px0000 | 0,0 1x1 g(-,0,10) px1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Build(4, 1, kRGBW, c.frames);
    const compositor::Timeline before = compositor::PlayImage(*image);
    EXPECT_EQ(RebuildFromScreens(*image), c.rebuilt);
    EXPECT_EQ(Describe(*image), c.expected);
    ExpectWrittenPlaysAs(*image, before);
  }
}

// On a screen of rows, what a frame changes is found from where it draws and where the frame
// before it cleared or restored: frames that clear, restore or cover each other in different
// rectangles play the same rebuilt. Past the operation's work the image stays as it is.
TEST(RebuildFromScreens, FindsChangesWhereFramesDrawAndDispose) {
  const std::vector<FrameFixture> frames = {
      {0, 0, 5, 4, "00000000000000000000", -1, 0, 10},
      {0, 0, 2, 2, "1111", -1, 3, 10},          // restored after it shows
      {3, 1, 2, 3, "222222", -1, 2, 10},        // cleared after it shows
      {2, 0, 3, 4, "311311311311", -1, 0, 10},  // covers what was cleared
      {1, 2, 3, 2, "323232", -1, 3, 10},        // restored, over part of the one before
      {0, 3, 1, 1, "1", -1, 3, 10},             // away from the others
      {0, 3, 5, 1, "22222", -1, 0, 10},
  };
  struct Case {
    const char* name;
    uint64_t work;
    bool rebuilt;
  };
  for (const Case c : {Case{"AmpleWork", UINT64_MAX, true}, Case{"TooLittleWork", 100, false}}) {
    SCOPED_TRACE(c.name);
    auto image = Build(5, 4, kRGBW, frames);
    const compositor::Timeline before = compositor::PlayImage(*image);
    const std::string described = Describe(*image);
    TWorkScope work(std::make_shared<TWorkBudget>(c.work));
    EXPECT_EQ(RebuildFromScreens(*image), c.rebuilt);
    if (!c.rebuilt) {
      EXPECT_EQ(Describe(*image), described);
    }
    ExpectWrittenPlaysAs(*image, before);
  }
}

// A frame whose visible pixels use every index of a full table gets no transparency; it still
// shrinks to the box of what it changes, unless its disposal clears its whole rectangle.
TEST(OptimizeMergingWithCanvas, OpaqueFrameShrinksToWhatItChanges) {
  struct Case {
    int disposal, left, width;
  };
  for (const Case c : {Case{0, 2, 256}, Case{1, 2, 256}, Case{2, 0, 258}}) {
    SCOPED_TRACE(c.disposal);
    auto image = Build(258, 1, Grey256(),
                       {{0, 0, 258, 1, "", -1, 0, 10}, {0, 0, 258, 1, "", -1, c.disposal, 10}, {0, 0, 1, 1, "1", -1, 0, 10}});
    uint8_t* first = image->Frames().FrameAt(0)->Pixels();
    uint8_t* second = image->Frames().FrameAt(1)->Pixels();
    std::fill(first, first + 258, uint8_t{255});
    first[0] = first[1] = 7;
    first[257] = 0;
    second[0] = second[1] = 7;
    for (int v = 0; v < 256; ++v) second[2 + v] = static_cast<uint8_t>(v);
    const compositor::Timeline before = compositor::PlayImage(*image);
    OptimizeImage(*image, 7, pkWeb216, TMerging::AgainstScreen);
    const TGIFSubImage& f = *image->Frames().FrameAt(1);
    EXPECT_FALSE(f.HasTransparency());
    EXPECT_EQ(f.Left(), c.left);
    EXPECT_EQ(f.Width(), c.width);
    EXPECT_EQ(compositor::PlayBytes(SaveBytes(*image)).Describe(), before.Describe());
  }
}

// A gap of transparent pixels over the colour of its two neighbours takes that colour; over
// another colour, or without equal neighbours, it stays.
TEST(FavourRuns, FillsGapsThatShowTheSame) {
  struct Case {
    const char* name;
    std::string second;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"GapOverSameColour", "0330", "G4 | 0,0 4x1 px0001 | 0,0 4x1 g(3,0,0) px0000"},
      {"GapOverOtherColour", "1331", "G4 | 0,0 4x1 px0001 | 0,0 4x1 g(3,0,0) px1331"},
      {"NeighboursDiffer", "0332", "G4 | 0,0 4x1 px0001 | 0,0 4x1 g(3,0,0) px0332"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Build(4, 1, kRGBW, {{0, 0, 4, 1, "0001"}, {0, 0, 4, 1, c.second, 3, 0, 0}});
    const compositor::Timeline before = compositor::PlayImage(*image);
    EXPECT_TRUE(FavourRuns(*image));
    EXPECT_EQ(Describe(*image), c.expected);
    EXPECT_EQ(compositor::PlayImage(*image).Describe(), before.Describe());
  }
}

// Local tables move into the global one when their colours fit: same picture, one table.
TEST(MoveLocalTablesToGlobal, SharesOneTableWhenTheColoursFit) {
  auto image = Build(2, 1, {}, {{0, 0, 2, 1, "01", -1, 0, -1, false, {0xFF0000, 0x00FF00}},
                                {0, 0, 2, 1, "02", 2, 0, 0, false, {0x00FF00, 0x0000FF, 0xFFFFFF}}});
  const compositor::Timeline before = compositor::PlayImage(*image);
  ASSERT_TRUE(MoveLocalTablesToGlobal(*image));
  EXPECT_EQ(Describe(*image), "G4 | 0,0 2x1 px01 | 0,0 2x1 g(2,0,0) px12");
  EXPECT_EQ(compositor::PlayBytes(SaveBytes(*image)).Describe(), before.Describe());

  // A visible black must not land on the (black) entry kept for transparent pixels.
  auto black = Build(2, 1, {}, {{0, 0, 2, 1, "00", -1, 0, -1, false, {0xFF0000}},
                                {0, 0, 2, 1, "01", 1, 0, 0, false, {0x000000, 0xFFFFFF}}});
  const compositor::Timeline blackBefore = compositor::PlayImage(*black);
  ASSERT_TRUE(MoveLocalTablesToGlobal(*black));
  EXPECT_EQ(Describe(*black), "G3 | 0,0 2x1 px00 | 0,0 2x1 g(1,0,0) px21");
  EXPECT_EQ(compositor::PlayImage(*black).Describe(), blackBefore.Describe());

  std::vector<uint32_t> low, high;
  for (uint32_t i = 0; i < 200; ++i) {
    low.push_back(i);
    high.push_back(0xFF0000 + i);
  }
  auto wide = Build(1, 1, {}, {{0, 0, 1, 1, "0", -1, 0, -1, false, low}, {0, 0, 1, 1, "0", -1, 0, -1, false, high}});
  EXPECT_FALSE(MoveLocalTablesToGlobal(*wide));
  EXPECT_EQ(wide->Frames().FrameAt(1)->LocalTable().EntryCount(), 200);
}

struct ProgressLog {
  std::vector<std::pair<TProgressStage, int>> calls;
  void Attach(TGIFImage& image) {
    image.OnProgress = [this](TObject*, TProgressStage stage, uint8_t pct, bool, const TRect&, const std::string& msg) {
      EXPECT_EQ(msg, "Optimizing...");
      calls.emplace_back(stage, pct);
    };
  }
};

TEST(Optimize, ImageWithoutFramesIsLeftAlone) {
  TGIFImage image;
  ProgressLog log;
  log.Attach(image);
  image.Optimize(31, pkWeb216, dkNearest, 8);
  EXPECT_EQ(image.Frames().Count(), 0);
  EXPECT_TRUE(log.calls.empty());
}

TEST(Optimize, ProgressRunsFromStartToEnd) {
  auto image = Build(3, 1, kRGBW, {{0, 0, 3, 1, "012", -1, 0, 10}, {0, 0, 3, 1, "013", -1, 0, 20}});
  ProgressLog log;
  log.Attach(*image);
  image->Optimize(31, pkWeb216, dkNearest, 8);
  ASSERT_GE(log.calls.size(), 3u);
  EXPECT_EQ(log.calls.front(), std::make_pair(TProgressStage::psStarting, 0));
  EXPECT_EQ(log.calls.back(), std::make_pair(TProgressStage::psEnding, 100));
  int last = 0;
  for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
    EXPECT_EQ(log.calls[i].first, TProgressStage::psRunning);
    EXPECT_GE(log.calls[i].second, last);
    EXPECT_LE(log.calls[i].second, 100);
    last = log.calls[i].second;
  }
}

TEST(Optimize, CustomReductionWithoutRemovingRedundancyRaises) {
  auto image = Build(3, 1, kRGBW, {{0, 0, 3, 1, "333", 3, 0, 0}, {0, 0, 3, 1, "012"}});
  ProgressLog log;
  log.Attach(*image);
  EXPECT_EQ(ErrorOf<GIFException>([&] { image->Optimize(osReduceColorCount | osTrimToOpaque, pkCustom, dkNearest, 8); }),
            "Invalid reduction method");
  EXPECT_EQ(log.calls.back(), std::make_pair(TProgressStage::psEnding, 0));
  // The steps before the check have run; the image can be optimized again.
  EXPECT_EQ(image->Frames().FrameAt(0)->Width(), 1);
  image->Optimize(osReduceColorCount | osRemoveRedundant, pkCustom, dkNearest, 8);
}

TEST(Optimize, ContainsByte) {
  const uint8_t bytes[] = {1, 2, 3, 250};
  EXPECT_TRUE(ContainsByte(bytes, 250, 4));
  EXPECT_FALSE(ContainsByte(bytes, 250, 3));
  EXPECT_FALSE(ContainsByte(bytes, 0, 4));
  EXPECT_FALSE(ContainsByte(nullptr, 0, 0));
}

// The saving road: the merged and the unmerged encodings (and further candidates) compete.
TEST(OptimizeRoad, KeepsTheSmallerEncoding) {
  struct Case {
    const char* name;
    std::vector<FrameFixture> frames;
    int screenWidth = 8, screenHeight = 8;
  };
  std::string noise;
  for (int i = 0; i < 64; ++i) noise += "0123"[(i * 7 + i / 5) % 4];
  const std::vector<Case> cases = {
      {"single", {{0, 0, 8, 8, noise}}},
      {"repeats", {{0, 0, 8, 8, noise, -1, 0, 10}, {0, 0, 8, 8, noise, -1, 0, 10}, {0, 0, 8, 8, std::string(64, '1'), -1, 0, 10}}},
      {"changes", {{0, 0, 8, 8, noise, -1, 0, 10}, {0, 0, 8, 8, std::string(noise.rbegin(), noise.rend()), -1, 0, 10}}},
      // A screen too large to composite (and to fit the operation's memory, were it composited)
      // still lets the frame-against-frame candidates run.
      {"huge screen", {{0, 0, 8, 8, noise, -1, 0, 10}, {0, 0, 8, 8, std::string(noise.rbegin(), noise.rend()), -1, 0, 10}},
       60000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPixelBudgetScope operation(std::make_shared<TPixelBudget>(uint64_t(64) << 20));
    auto image = Build(c.screenWidth, c.screenHeight, kRGBW, c.frames);
    const std::string source = SaveBytes(*image);
    const compositor::Timeline before = compositor::PlayImage(*image);
    TMemoryStream out;
    const TOptimizeSteps steps = OptimizeForSaving(*image, out);
    const std::string bytes(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe());

    // Each way on its own, from the same source.
    size_t sizes[2];
    const TOptimizeSteps ways[2] = {29, 31};
    for (int w = 0; w < 2; ++w) {
      TMemoryStream in;
      in.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
      in.SetPosition(0);
      TGIFImage one;
      one.LoadFromStream(in);
      one.Optimize(ways[w], pkWeb216, dkNearest, 8);
      sizes[w] = SaveBytes(one).size();
    }
    // The road's further candidates (a second colour pass, merging against the screen, one
    // shared table) only ever make it smaller than the better of the two plain ways.
    if (c.frames.size() == 1) {
      EXPECT_EQ(steps, 31);
      EXPECT_LE(bytes.size(), sizes[1]);
    } else {
      EXPECT_TRUE(steps == 29 || steps == 31);
      EXPECT_LE(bytes.size(), std::min(sizes[0], sizes[1]));
    }
  }
}

// Every candidate works on the loaded image's compact pixels, expanding only the frames and
// screens a step needs: under any budget that lets the road run it gives the same bytes, and
// one too small for a step refuses the file rather than leaving a candidate out.
TEST(OptimizeRoad, SameBytesWhateverTheBudget) {
  std::string noise, other;
  for (int i = 0; i < 256; ++i) noise += "0123"[(i * 7 + i / 5) % 4];
  for (int i = 0; i < 256; ++i) other += "0123"[(i * 5 + i / 3) % 4];
  const std::vector<FrameFixture> frames = {{0, 0, 16, 16, noise, -1, 0, 10}, {0, 0, 16, 16, other, -1, 0, 10},
                                            {0, 0, 16, 16, noise, -1, 0, 10}, {4, 4, 4, 4, "0000111122223333", -1, 0, 10}};
  const std::string source = SaveBytes(*Build(16, 16, kRGBW, frames));
  const compositor::Timeline before = compositor::PlayBytes(source);
  struct Case {
    const char* name;
    uint64_t budget;  // bytes; the image is 832 pixels, a frame 256, a screen's canvas 2,048
    bool runs;
  };
  const Case cases[] = {{"plenty", uint64_t(1) << 30, true}, {"a few screens", 16384, true}, {"less than a canvas", 1500, false}};
  std::string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEncoderOptions options = SavingEncoderOptions();
    options.Budget = std::make_shared<TPixelBudget>(c.budget);
    TGIFImage image;
    TMemoryStream in;
    in.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
    in.SetPosition(0);
    image.LoadFromStream(in);
    TMemoryStream out;
    if (!c.runs) {
      EXPECT_THROW(OptimizeForSaving(image, out, options), EOutOfMemory);
      continue;
    }
    const TOptimizeSteps steps = OptimizeForSaving(image, out, options);
    const std::string bytes(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe());
    EXPECT_EQ(compositor::PlayImage(image).Describe(), before.Describe());
    // The fixture is one where a candidate beats the fully optimized image.
    EXPECT_EQ(steps, 29);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
  }
}

// A frame cropped to its opaque pixels holds no transparent pixel any more; the second colour
// pass then drops the transparent colour with the other unused ones, and the frame's transparency
// goes with it: no control extension names an index past its table.
TEST(OptimizeRoad, TransparentIndexStaysInsideItsTable) {
  const std::vector<std::vector<FrameFixture>> cases = {
      {{0, 0, 4, 3, "333330133333", 3, 0, 0, false, kRGBW}},
      {{0, 0, 4, 3, "222222222222", -1, 0, 10}, {0, 0, 4, 3, "333330133333", 3, 1, 10, false, kRGBW}},
  };
  for (const auto& frames : cases) {
    SCOPED_TRACE(frames.size());
    auto image = Build(4, 3, kRGBW, frames);
    const compositor::Timeline before = compositor::PlayImage(*image);
    TMemoryStream out;
    OptimizeForSaving(*image, out);
    out.SetPosition(0);
    TGIFImage again;
    again.LoadFromStream(out);
    EXPECT_EQ(compositor::PlayImage(again).Describe(), before.Describe());
    for (TGIFImage* im : {image.get(), &again})
      for (int i = 0; i < im->Frames().Count(); ++i) {
        TGIFSubImage& f = *im->Frames().FrameAt(i);
        if (f.ControlExt() && f.ControlExt()->GetTransparentFlag()) {
          EXPECT_LT(f.ControlExt()->GetTransparentIndex(), f.EffectiveColorMap()->EntryCount()) << Describe(*im);
        }
      }
  }
}

// Pixels with no colour in any table show black, and stay black when the transparent index,
// itself without a colour and used by no pixel, is where the fitting adds its black entry.
TEST(OptimizeRoad, UncolouredPixelsStayVisibleBesideAnUncolouredTransparentIndex) {
  TMemoryStream gif;
  const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 1, 0, 0x00, 0, 0,
                          0x21, 0xF9, 4, 0x01, 0, 0, 0, 0,  // transparent index 0, no table at all
                          0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0x00};
  gif.WriteBuffer(head, sizeof head);
  const uint8_t pixels[4] = {3, 3, 3, 3};
  EncodeImageData(gif, pixels, 4, 1, false, 4, 2, ckLZW, {});
  gif.WriteBuffer("\x3B", 1);
  gif.SetPosition(0);
  TGIFImage image;
  image.LoadFromStream(gif);
  const compositor::Timeline before = compositor::PlayImage(image);
  TMemoryStream out;
  OptimizeForSaving(image, out);
  EXPECT_EQ(compositor::PlayImage(image).Describe(), before.Describe());
  const std::string bytes(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  EXPECT_EQ(compositor::PlayBytes(bytes).Describe(), before.Describe());
}

// Every well-formed file of the corpus plays the same after the application's road.
#ifdef OMBRIN_HAVE_GIFLIB
// Whether giflib reads the bytes without error.
bool GiflibReads(const std::string& bytes) {
  GifFileType* g = compositor::SlurpWithGiflib(bytes);
  int err = 0;
  if (g) DGifCloseFile(g, &err);
  return g != nullptr;
}
#endif

// The corpus folders, one test each: a sanitizer build plays the whole corpus in more time than
// one test may take.
std::vector<std::string> CorpusFolders() {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  const fs::path root = fs::path(corpus::Root()) / "gif";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.is_directory()) folders.push_back(e.path().filename().string());
  std::sort(folders.begin(), folders.end());
  return folders;
}

class OptimizeCorpus : public ::testing::TestWithParam<std::string> {};

// Every file of the corpus, damaged ones included: whatever we load, our copy and our optimized
// encoding are files giflib reads; and where giflib plays the source, the optimized file plays
// the same.
TEST_P(OptimizeCorpus, PlaysLikeTheSource) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(corpus::Root()) / "gif" / GetParam();
  if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int checked = 0, written = 0;
  std::vector<std::string> differ;
  for (const fs::path& file : files) {
    if (corpus::LeftToOtherBuilds(fs::file_size(file))) continue;
    const std::vector<uint8_t> raw = ReadWholeFile(file.string());
    const std::string source(raw.begin(), raw.end());
    const bool damaged = file.string().find("/malformed/") != std::string::npos;
    // A screen this large would take gigabytes of canvas to play; such files are only read.
    const bool playable =
        raw.size() < 10 || size_t(raw[6] | raw[7] << 8) * size_t(raw[8] | raw[9] << 8) <= (size_t(1) << 24);
    compositor::Timeline before;
    bool reference = false;
#ifdef OMBRIN_HAVE_GIFLIB
    reference = playable && compositor::PlayWithGiflib(source, before);
#endif
    TGIFImage image;
    try {
      TMemoryStream in;
      in.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
      in.SetPosition(0);
      image.LoadFromStream(in);
    } catch (const std::exception& e) {
      // Refusing a damaged file is sound; refusing one that giflib plays is not.
      if (reference && !damaged) differ.push_back(file.string() + ": load: " + e.what());
      continue;
    }
    // An image without a frame that has pixels cannot be written (its file would hold no image).
    if (image.FileVersion() == fvUnknown) {
      if (reference && !damaged) differ.push_back(file.string() + ": no image loaded");
      continue;
    }
#ifndef OMBRIN_HAVE_GIFLIB
    reference = playable;
    before = compositor::PlayImage(image);
#endif
    try {
      const std::string copy = SaveBytes(image);
#ifdef OMBRIN_HAVE_GIFLIB
      if (!GiflibReads(copy)) differ.push_back(file.string() + ": giflib cannot read the copy");
#endif
      TMemoryStream out;
      OptimizeForSaving(image, out);
      const std::string bytes(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
      ++written;
#ifdef OMBRIN_HAVE_GIFLIB
      if (!reference) {
        if (!GiflibReads(bytes)) differ.push_back(file.string() + ": giflib cannot read the result");
        continue;
      }
      compositor::Timeline after;
      if (!compositor::PlayWithGiflib(bytes, after)) {
        differ.push_back(file.string() + ": giflib cannot read the result");
        continue;
      }
#else
      if (!reference) continue;
      compositor::Timeline after = compositor::PlayBytes(bytes);
#endif
      ++checked;
      if (!(after == before)) differ.push_back(file.string());
    } catch (const std::exception& e) {
      differ.push_back(file.string() + ": " + e.what());
    }
  }
  std::string list;
  for (const std::string& d : differ) list += d + "\n";
  EXPECT_TRUE(differ.empty()) << differ.size() << " of " << written << " files written (" << checked
                              << " played) fail:\n" << list;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OptimizeCorpus);
INSTANTIATE_TEST_SUITE_P(Corpus, OptimizeCorpus, ::testing::ValuesIn(CorpusFolders()),
                         [](const auto& info) { return giftest::CaseName(info.param); });

}  // namespace
