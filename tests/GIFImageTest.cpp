/*
 * Checks how a TGIFImage reads and writes GIF streams and how it behaves as an object: resetting,
 * size limits, defaults and the choice to dither. Most stream tests describe a file as a Gif
 * value, turn it into bytes with Build, sometimes damage those bytes at a computed offset, and
 * load the result. Watch records the problems and progress calls on the way, so a test can tell a
 * defect that is only reported from one that throws. A load leaves the stream behind the trailer,
 * so tests that load twice rewind it first. Some tests change global defaults and put them back,
 * since later tests in the same process see them.
 */
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {
// Collects what an image reports. The progress handler captures this, so a Watch must not be
// copied or moved after Attach.
struct Watch {
  std::vector<std::string> problems;
  std::vector<std::tuple<TProgressStage, int, bool, std::string>> progress;
  void Attach(TGIFImage& image) {
    image.OnProblem = ProblemsInto(problems);
    image.OnProgress = [this](TObject*, TProgressStage st, uint8_t pct, bool redraw, const TRect& r,
                              const std::string& msg) {
      // Loading and saving pass an empty rectangle with each progress call. It is checked here, so
      // every test that attaches a Watch covers it.
      EXPECT_EQ(r, TRect{});
      progress.emplace_back(st, pct, redraw, msg);
    };
  }
  // Attaches to image and loads it from s.
  void Load(TGIFImage& image, TMemoryStream& s) {
    Attach(image);
    image.LoadFromStream(s);
  }
};

// A 2 x 2 frame with indices given row by row. The extension bytes are written ahead of the image
// descriptor, so they apply to this frame.
Frame Pixels2x2(Bytes px, Bytes extensions = {}) {
  Frame f;
  f.Width = 2;
  f.Height = 2;
  f.Pixels = std::move(px);
  f.Extensions = std::move(extensions);
  return f;
}

Gif TwoFrames() {
  Gif g;
  g.Width = 2;
  g.Height = 2;
  g.GlobalTable = Table(4);
  // In the second frame's control extension 0x05 is binary 101: bit 0 turns transparency on and
  // the disposal field from bit 2 holds 1, keep. The delay is 10 and the transparent index 2.
  g.Frames = {Pixels2x2({0, 1, 2, 3}), Pixels2x2({3, 2, 1, 0}, GraphicControl(0x05, 10, 2))};
  return g;
}
}  // namespace

TEST(ImageStream, FramesDecodeToTheirPixels) {
  TMemoryStream s = StreamOf(Build(TwoFrames()));
  TGIFImage image;
  Watch w;
  w.Load(image, s);
  EXPECT_TRUE(w.problems.empty());
  ASSERT_EQ(image.Frames().Count(), 2);
  const TGIFSubImage* a = image.Frames().FrameAt(0);
  const TGIFSubImage* b = image.Frames().FrameAt(1);
  EXPECT_EQ(Bytes(a->Pixels(), a->Pixels() + 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(Bytes(b->Pixels(), b->Pixels() + 4), (Bytes{3, 2, 1, 0}));
  // The following checks go through this pointer, so the test must stop here if the extension was
  // not read.
  ASSERT_NE(b->ControlExt(), nullptr);
  EXPECT_TRUE(b->HasTransparency());
  EXPECT_EQ(b->ControlExt()->GetDelayTime(), 10);
  EXPECT_EQ(b->ControlExt()->GetDisposalMethod(), fdKeep);
  EXPECT_TRUE(image.AnyTransparent());
  // Reading stops right behind the trailer, with no byte left over.
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(ImageStream, InterlacedFramesAreHeldInDisplayOrder) {
  // Interlacing sends rows from 0 in steps of 8, from 4 in steps of 8, from 2 in steps of 4 and
  // from 1 in steps of 2. Heights 1, 2 and 3 leave some passes without a row, 5 is the first to
  // reach row 4, and 9 and 17 add a second and third row to the first pass.
  for (int height : {1, 2, 3, 5, 8, 9, 17}) {
    Gif g;
    g.Width = 3;
    g.Height = static_cast<uint16_t>(height);
    g.GlobalTable = Table(32);
    Frame f;
    f.Width = 3;
    f.Height = static_cast<uint16_t>(height);
    f.Interlaced = true;
    // Each row starts with its own number, so a misplaced row shows up. The largest index is 16 +
    // 2 = 18, within the 32 colours.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 3; ++x) f.Pixels.push_back(static_cast<uint8_t>(y + x));
    g.Frames = {f};
    TMemoryStream s = StreamOf(Build(g));
    TGIFImage image;
    image.LoadFromStream(s);
    const TGIFSubImage* frame = image.Frames().FrameAt(0);
    EXPECT_TRUE(frame->IsInterlaced());
    EXPECT_EQ(Bytes(frame->Pixels(), frame->Pixels() + frame->PixelBufferSize()), f.Pixels) << height;
  }
}

TEST(ImageStream, BlockLoopCases) {
  struct Case {
    const char* name;
    Bytes tail;     // between the frames and the trailer
    bool trailer;
    int frames;
    std::vector<std::string> problems;
  } cases[] = {
      {"plain", {}, true, 2, {}},
      // A file that ends where the trailer belongs loads, and the cut is reported.
      {"no trailer", {}, false, 2, {"Premature end of data"}},
      {"zero bytes before the trailer", {0, 0, 0}, true, 2, {}},
      {"unknown block", {0x2A, 1, 2}, true, 2, {"Unknown GIF block type", "Invalid Image trailer"}},
      {"comment before the trailer", Comment("end"), true, 3, {}},
  };
  // None of these tails makes the load throw, and both real frames survive each one. The comment
  // with no image behind it counts as a third frame. The unknown block ends the reading, so two
  // problems are reported: the block itself and the trailer not found in its place.
  for (const auto& c : cases) {
    Gif g = TwoFrames();
    g.Tail = c.tail;
    g.Trailer = c.trailer;
    TMemoryStream s = StreamOf(Build(g));
    TGIFImage image;
    Watch w;
    w.Load(image, s);
    EXPECT_EQ(image.Frames().Count(), c.frames) << c.name;
    EXPECT_EQ(w.problems, c.problems) << c.name;
  }
}

TEST(ImageStream, ZeroBytesBetweenFramesAreSkipped) {
  Gif g = TwoFrames();
  Bytes b = Build(g);
  Gif first = TwoFrames();
  first.Frames.pop_back();
  // Without its trailer the one-frame file equals the start of the two-frame file byte for byte,
  // so its length is the offset where the second frame begins. The zero bytes go in there.
  first.Trailer = false;
  Bytes head = Build(first);
  Bytes padded = head;
  Append(padded, {0, 0});
  padded.insert(padded.end(), b.begin() + static_cast<long>(head.size()), b.end());
  TMemoryStream s = StreamOf(padded);
  TGIFImage image;
  image.LoadFromStream(s);
  EXPECT_EQ(image.Frames().Count(), 2);
}

TEST(ImageStream, FailureRewindsAndKeepsEarlierFrames) {
  Bytes b = Build(TwoFrames());
  b.resize(b.size() - 8);  // cut inside the second frame's descriptor
  Bytes cut(b.begin(), b.end());
  Gif one = TwoFrames();
  one.Frames.pop_back();
  one.Trailer = false;
  const size_t firstEnd = Build(one).size();
  // Sets the final length: the whole first frame, the second frame's control extension, whose size
  // does not depend on its fields, then the separator and three bytes of its descriptor.
  cut.resize(firstEnd + GraphicControl(0, 0, 0).size() + 4);
  Bytes prefixed{9, 9, 9, 9};  // loading from a position other than 0
  Append(prefixed, cut);
  TMemoryStream s = StreamOf(prefixed);
  s.SetPosition(4);
  TGIFImage image;
  Watch w;
  w.Attach(image);
  EXPECT_EQ(ErrorOf<GIFException>([&] { image.LoadFromStream(s); }), "Premature end of data");
  // The stream returns to where the load began, position 4, and not to its start.
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(image.Frames().Count(), 1);
  ASSERT_FALSE(w.progress.empty());
  EXPECT_EQ(std::get<0>(w.progress.back()), TProgressStage::psEnding);
  // A failed load still sends the ending stage, but at 0 percent, whereas a successful one ends at
  // 100. Code that shows a progress bar can rely on being told to close it.
  EXPECT_EQ(std::get<1>(w.progress.back()), 0);
}

TEST(ImageStream, LoadingReplacesFramesAndKeepsSettings) {
  TGIFImage image;
  int problems = 0;
  image.OnProblem = [&](TObject*, TProblemSeverity, const std::string&) { ++problems; };
  // Both values differ from the defaults of 8 and 100, so a load that reset the settings would be
  // noticed.
  image.PaletteBits = 4;
  image.PlaybackSpeed = 50;
  TMemoryStream s = StreamOf(Build(TwoFrames()));
  image.LoadFromStream(s);
  s.SetPosition(0);
  image.LoadFromStream(s);
  // Two frames, not four: the second load replaces the first one's frames.
  EXPECT_EQ(image.Frames().Count(), 2);
  EXPECT_EQ(image.PaletteBits, 4);
  EXPECT_EQ(image.PlaybackSpeed, 50);
  ASSERT_TRUE(image.OnProblem);
}

TEST(ImageStream, LoadProgressStagesAndPercentages) {
  Gif g = TwoFrames();
  TMemoryStream s = StreamOf(Build(g));
  TGIFImage image;
  Watch w;
  w.Load(image, s);
  ASSERT_EQ(w.progress.size(), 4u);
  EXPECT_EQ(w.progress[0], std::make_tuple(TProgressStage::psStarting, 0, false, std::string("Loading...")));
  EXPECT_EQ(std::get<0>(w.progress[1]), TProgressStage::psRunning);
  EXPECT_LT(std::get<1>(w.progress[1]), 100);
  EXPECT_EQ(std::get<0>(w.progress[2]), TProgressStage::psRunning);
  // The percentage is the share of bytes read so far. Only the one-byte trailer is left at this
  // point, and integer division keeps the result below 100.
  EXPECT_EQ(std::get<1>(w.progress[2]), 100 * (s.Size() - 1) / s.Size() + 0);  // before the trailer
  EXPECT_EQ(w.progress[3], std::make_tuple(TProgressStage::psEnding, 100, true, std::string("Loading...")));
}

TEST(ImageStream, SaveProgressForThreeFrames) {
  TGIFImage image;
  for (int i = 0; i < 3; ++i) {
    auto* f = new TGIFSubImage(&image);
    // The frame is added first and sized afterwards. It needs pixels, because saving refuses an
    // image whose frames are all blank.
    image.AddFrame(f);
    f->Reposition(0, 0, 1, 1);
  }
  Watch w;
  w.Attach(image);
  TMemoryStream out;
  image.SaveToStream(out);
  std::vector<int> pct;
  for (const auto& p : w.progress) pct.push_back(std::get<1>(p));
  // Start, one call per frame and the end: 100/3 rounds to 33 and 200/3 to 67. The first 100 is
  // the last frame, the second the ending stage.
  EXPECT_EQ(pct, (std::vector<int>{0, 33, 67, 100, 100}));
  EXPECT_EQ(std::get<3>(w.progress[2]), "Saving...");
  EXPECT_EQ(std::get<0>(w.progress.back()), TProgressStage::psEnding);
}

TEST(ImageStream, VersionFollowsWhatTheImageNeeds) {
  using Make = TGIFExtension* (*)(TGIFSubImage*);
  // A control extension counts even with nothing set, unlike the comment and raw extensions below,
  // which count only once they hold data.
  const Make control = [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFGraphicControlExtension(f); };
  // Extensions that hold nothing are left out of the file, so they ask for no version either.
  const Make emptyComment = [](TGIFSubImage* f) -> TGIFExtension* { return new TGIFCommentExtension(f); };
  const Make comment = [](TGIFSubImage* f) -> TGIFExtension* {
    auto* c = new TGIFCommentExtension(f);
    c->Lines.Add("x");
    return c;
  };
  const Make emptyRaw = [](TGIFSubImage* f) -> TGIFExtension* {
    auto* u = new TGIFUnknownExtension(f);
    u->Label = 0xFD;
    return u;
  };
  const Make raw = [](TGIFSubImage* f) -> TGIFExtension* {
    auto* u = new TGIFUnknownExtension(f);
    u->Label = 0xFD;
    u->SubBlockList.emplace_back(1);
    return u;
  };
  // The first row is the plain case that needs only 87a. Each other row changes one thing, so a
  // wrong version points at the feature that caused it.
  struct Case {
    bool sortedGlobal;
    uint8_t aspect;
    Make extension;
    bool sortedLocal;
    TFormatVersion version;
  } cases[] = {
      {false, 0, nullptr, false, fv87a},      {true, 0, nullptr, false, fv89a}, {false, 49, nullptr, false, fv89a},
      {false, 0, control, false, fv89a},      {false, 0, nullptr, true, fv89a}, {false, 0, emptyComment, false, fv87a},
      {false, 0, comment, false, fv89a},      {false, 0, emptyRaw, false, fv87a}, {false, 0, raw, false, fv89a},
  };
  for (const auto& c : cases) {
    TGIFImage image;
    image.ScreenColorMap().AppendColor(0);
    image.ScreenColorMap().AppendColor(1);
    image.ScreenColorMap().SetSorted(c.sortedGlobal);
    image.ScreenHeader().Descriptor.AspectRatio = c.aspect;
    auto* f = new TGIFSubImage(&image);
    image.AddFrame(f);
    f->Reposition(0, 0, 1, 1);
    if (c.extension) f->ExtensionBlocks().Add(c.extension(f));
    if (c.sortedLocal) {
      f->LocalTable().AppendColor(0);
      f->LocalTable().AppendColor(1);
      f->LocalTable().SetSorted(true);
    }
    EXPECT_EQ(image.FileVersion(), c.version);
  }
  TGIFImage empty;
  // Without any image there is no version to give, and saving relies on this result to refuse
  // before it writes.
  EXPECT_EQ(empty.FileVersion(), fvUnknown);
  // Frames without pixels write no image: a file of them alone would hold none.
  auto* blank = new TGIFSubImage(&empty);
  empty.AddFrame(blank);
  blank->ExtensionBlocks().Add(new TGIFGraphicControlExtension(blank));
  // The control extension would ask for 89a, but its frame has no pixels, so it does not count.
  EXPECT_EQ(empty.FileVersion(), fvUnknown);
  TMemoryStream out;
  EXPECT_THROW(empty.SaveToStream(out), GIFException);
  EXPECT_EQ(out.Size(), 0);
}

TEST(ImageStream, ZeroSizeDescriptorTakesTheScreen) {
  Bytes b = Build(FlatGif(4, 3, 1, 1));
  // Zero the descriptor's width: the frame is read at the screen's size.
  const size_t desc = 13 + 6;
  ASSERT_EQ(b[desc], 0x2C);
  // Separator, left and top take five bytes, so this is the low byte of the width. The high byte
  // of 4 is already zero, which makes the whole width 0.
  b[desc + 5] = 0;
  TMemoryStream s = StreamOf(b);
  TGIFImage image;
  Watch w;
  w.Load(image, s);
  // The odd size is reported but does not stop the load.
  EXPECT_EQ(w.problems, std::vector<std::string>{"Image exceeds Logical Screen size"});
  const TGIFSubImage* frame = image.Frames().FrameAt(0);
  EXPECT_EQ(frame->Width(), 4);
  EXPECT_EQ(frame->Height(), 3);
  EXPECT_EQ(Bytes(frame->Pixels(), frame->Pixels() + 12), Bytes(12, 1));
}

TEST(ImageStream, FramesBeyondTheScreenLoadUnchanged) {
  Gif g = TwoFrames();
  // The frame spans columns 5 to 6 while the screen ends at column 1.
  g.Frames[1].Left = 5;  // off the 2x2 screen: loading neither checks nor grows it
  TMemoryStream s = StreamOf(Build(g));
  TGIFImage image;
  Watch w;
  w.Load(image, s);
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_TRUE(w.problems.empty());
  // Resetting or destroying such an image must not trip over the screen checks.
  image.Reset();
  EXPECT_TRUE(image.GetEmpty());
  EXPECT_EQ(image.GetWidth(), 0);
  s.SetPosition(0);
  // Leaves a frame beyond the screen in the image, so its destruction at the end of the test is
  // covered too.
  image.LoadFromStream(s);
}

TEST(Image, ResetKeepsSettingsAndBackground) {
  TGIFImage image;
  TMemoryStream s = StreamOf(Build(TwoFrames()));
  image.LoadFromStream(s);
  image.ScreenHeader().Descriptor.BackgroundIndex = 2;
  image.ScreenHeader().Descriptor.AspectRatio = 7;
  image.CompressionKind = ckRunLength;
  int changes = 0;
  image.OnChange = [&](TObject*) { ++changes; };
  image.Reset();
  // Reset is silent: removing the frames and the table does not raise OnChange.
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(image.GetEmpty());
  EXPECT_EQ(image.ScreenColorMap().EntryCount(), 0);
  EXPECT_EQ(image.ScreenHeader().Descriptor.BackgroundIndex, 2);
  EXPECT_EQ(image.ScreenHeader().Descriptor.AspectRatio, 7);
  EXPECT_EQ(image.CompressionKind, ckRunLength);
}

TEST(Image, SizeChecksAndNotifications) {
  TGIFImage image;
  auto* f = new TGIFSubImage(&image);
  image.AddFrame(f);
  // The frame reaches to 2 + 10 = 12 across and 3 + 10 = 13 down, which are the smallest sizes the
  // image accepts from here on.
  f->Reposition(2, 3, 10, 10);
  int changes = 0;
  image.OnChange = [&](TObject*) { ++changes; };
  image.SetWidth(12);
  // No change is reported because the width is already 12: placing the frame grew the screen to
  // hold it.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(ErrorOf<GIFException>([&] { image.SetWidth(11); }), "Image width too small for contained frames");
  EXPECT_EQ(ErrorOf<GIFException>([&] { image.SetHeight(12); }), "Image height too small for contained frames");
  // The refused call left the old width in place.
  EXPECT_EQ(image.GetWidth(), 12);
  image.SetWidth(40);
  // Only the real change from 12 to 40 is counted, not the repeated value or the two refusals.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(image.GetWidth(), 40);
}

TEST(Image, AddFrameAndEquality) {
  TGIFImage image;
  EXPECT_EQ(ErrorOf<GIFException>([&] { image.AddFrame(nullptr); }), "Object type not supported for operation");
  TStringList other;
  EXPECT_THROW(image.AddFrame(&other), GIFException);
  // A frame made with new is handed over to the image, and the result is its index in the frame
  // list.
  EXPECT_EQ(image.AddFrame(new TGIFSubImage(&image)), 0);
  EXPECT_EQ(image.AddFrame(new TGIFSubImage(&image)), 1);
  TGIFImage twin;
  EXPECT_TRUE(image.Equals(&image));
  EXPECT_FALSE(image.Equals(&twin));
  // Valid indices are 0 and 1. Asking for the count itself raises a list error and not a
  // GIFException.
  EXPECT_THROW(image.Frames().FrameAt(2), EListError);
}

TEST(ImageUnit, DefaultsAndRegistration) {
  TGIFImage image;
  EXPECT_EQ(image.PaintOptions, 0x060F);
  EXPECT_EQ(image.PaletteKind, pkWeb216);
  EXPECT_EQ(image.PaletteBits, 8);
  EXPECT_EQ(image.DitherKind, dkNearest);
  EXPECT_EQ(image.CompressionKind, ckLZW);
  EXPECT_EQ(image.PainterPriority, 3);
  EXPECT_EQ(image.PlaybackSpeed, 100);
  EXPECT_EQ(image.PaintBackgroundColor, clNone);
  // The global default is read when an image is constructed: later ones get 5 while the existing
  // one keeps 8. It is set back below because other tests compare against it.
  DefaultPaletteBits = 5;
  TGIFImage later;
  EXPECT_EQ(later.PaletteBits, 5);
  EXPECT_EQ(image.PaletteBits, 8);
  DefaultPaletteBits = 8;

  const TPicture::FileFormat* format = TPicture::FindFileFormat("gif");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "GIF Image");
  EXPECT_EQ(format->Create()->ClassName(), "TGIFImage");
  // Windows returns the same number whenever the same format name is registered, so registering
  // again shows which name the constant stands for.
  EXPECT_EQ(GIFClipboardFormat, RegisterClipboardFormatA("GIF Image"));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(GIFClipboardFormat));
  ASSERT_NE(DummyThread, nullptr);
  EXPECT_TRUE(DummyThread->Suspended());
  EXPECT_EQ(PaletteDisplay, ScreenIsPaletteDisplay());
}

TEST(Image, ShouldDither) {
  TGIFImage image;
  // PaletteDisplay is global, so the real value is kept and restored after the loop.
  const bool saved = PaletteDisplay;
  struct Case {
    TPaintOptions options;
    // With 0x060F the image dithers only if the display uses a palette. Dropping bit 0x0400
    // (0x020F) makes it dither without a palette display as well, and dropping bit 0x0200 (0x040F)
    // stops it even on one.
    bool palette, dither;
  } cases[] = {{0x060F, false, false}, {0x060F, true, true}, {0x020F, false, true}, {0x040F, true, false}};
  for (const auto& c : cases) {
    image.PaintOptions = c.options;
    PaletteDisplay = c.palette;
    EXPECT_EQ(image.ShouldDither(), c.dither);
  }
  PaletteDisplay = saved;
}

TEST(Image, ResetAndDestructionNeverCheckTheScreen) {
  // Frames read beyond the screen: emptying the first must not try to grow the screen to it,
  // which would find the wider second frame and raise from a reset or a destructor.
  Gif g;
  g.Width = 4;
  g.Height = 4;
  g.GlobalTable = Table(2);
  Frame a = Pixels2x2({0, 1, 1, 0});
  a.Left = 10;
  Frame b;
  b.Width = 20;
  b.Height = 1;
  b.Pixels = Bytes(20, 1);
  g.Frames = {a, b};
  // Held by pointer so that destruction can be triggered and checked at a chosen point.
  auto image = std::make_unique<TGIFImage>();
  TMemoryStream s = StreamOf(Build(g));
  image->LoadFromStream(s);
  ASSERT_EQ(image->Frames().Count(), 2);
  EXPECT_NO_THROW(image->Frames().FrameAt(0)->Reset());
  // Emptying one frame leaves the screen size alone, even though the other frame is 20 wide.
  EXPECT_EQ(image->GetWidth(), 4);
  // Each way of clearing is tried on a fully loaded image, so the earlier step cannot hide a
  // failure.
  s.SetPosition(0);
  image->LoadFromStream(s);
  EXPECT_NO_THROW(image->Reset());
  EXPECT_EQ(image->GetWidth(), 0);
  s.SetPosition(0);
  image->LoadFromStream(s);
  EXPECT_NO_THROW(image.reset());
}

TEST(ImageStream, StrangeSeparatorIsReadAndWrittenAsImageSeparator) {
  // A run of extensions that ends at a byte other than 0x2C: reported, that byte taken as the
  // descriptor's separator; saving writes a proper 0x2C so the file stays readable.
  Gif g = TwoFrames();
  g.Frames.pop_back();
  g.Frames[0].Extensions = GraphicControl(0, 7, 0);
  Bytes b = Build(g);
  // 13 bytes of header, 4 colours at 3 bytes each and the 8-byte control extension come before the
  // separator.
  const size_t sep = 13 + 12 + 8;
  ASSERT_EQ(b[sep], 0x2C);
  b[sep] = 0x55;
  TMemoryStream s = StreamOf(b);
  TGIFImage image;
  Watch w;
  w.Load(image, s);
  EXPECT_EQ(w.problems, std::vector<std::string>{"Invalid extension introducer"});
  ASSERT_EQ(image.Frames().Count(), 1);
  const TGIFSubImage* f = image.Frames().FrameAt(0);
  // The byte is kept as it was read. Only saving replaces it.
  EXPECT_EQ(f->FrameDescriptor().Separator, 0x55);
  EXPECT_EQ(Bytes(f->Pixels(), f->Pixels() + 4), (Bytes{0, 1, 2, 3}));
  TMemoryStream out;
  image.SaveToStream(out);
  // The same offset holds in the output, because header, table and extension are written at the
  // sizes they were read with.
  EXPECT_EQ(out.Memory()[sep], 0x2C);
  out.SetPosition(0);
  TGIFImage back;
  back.LoadFromStream(out);
  EXPECT_EQ(back.Frames().Count(), 1);
}
