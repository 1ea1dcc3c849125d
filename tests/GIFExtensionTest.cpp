#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {
// Loads a run of extensions into a frame of a fresh image, collecting problems.
struct ExtRun {
  TGIFImage image;
  TGIFSubImage* frame;
  std::vector<std::string> problems;
  explicit ExtRun() : frame(new TGIFSubImage(&image)) {
    image.AddFrame(frame);
    image.OnProblem = ProblemsInto(problems);
  }
  void Load(TMemoryStream& s) { frame->ExtensionBlocks().LoadFromStream(s, frame); }
  // Loads blocks followed by the image separator that ends a run; answers where the load stopped.
  int64_t LoadBeforeFrame(Bytes blocks) {
    blocks.push_back(0x2C);
    TMemoryStream s = StreamOf(blocks);
    Load(s);
    return s.Position();
  }
  TGIFExtension* At(int i) { return frame->ExtensionBlocks().ExtensionAt(i); }
};

Bytes Written(TGIFExtension* ext) {
  TMemoryStream s;
  ext->SaveToStream(s);
  return BytesOf(s);
}

Bytes AppExt(const std::string& ident, const Bytes& subBlocks, uint8_t size = 11) {
  Bytes b{0x21, 0xFF, size};
  // Room first: without it g++ 12 warns, wrongly, that the insert writes past the three bytes.
  b.reserve(3 + ident.size() + subBlocks.size());
  b.insert(b.end(), ident.begin(), ident.end());
  Append(b, subBlocks);
  return b;
}
}  // namespace

TEST(Extensions, RunStopsAtSeparatorTrailerOrStrangeByte) {
  struct Case {
    uint8_t end;
    size_t count;
    std::vector<std::string> problems;
  } cases[] = {
      {0x2C, 2, {}},
      {0x3B, 2, {}},
      {0x00, 2, {"Invalid extension introducer"}},
  };
  for (const auto& c : cases) {
    Bytes b = GraphicControl(0, 5, 0);
    Append(b, Comment("hi"));
    b.push_back(c.end);
    const int64_t endPos = static_cast<int64_t>(b.size()) - 1;
    TMemoryStream s = StreamOf(b);
    ExtRun run;
    run.Load(s);
    EXPECT_EQ(static_cast<size_t>(run.frame->ExtensionBlocks().Count()), c.count);
    EXPECT_EQ(s.Position(), endPos);
    EXPECT_EQ(run.problems, c.problems);
  }
  // A run cut by the end of the stream keeps what it read.
  TMemoryStream s = StreamOf(Comment("cut"));
  ExtRun run;
  run.Load(s);
  EXPECT_EQ(run.frame->ExtensionBlocks().Count(), 1);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(Extensions, EveryKindWritesBackByteForByte) {
  Bytes text{0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 16, 1, 0, 3, 'a', 'b', 'c', 0};
  Bytes xmp = AppExt("XMP DataXMP", {4, 1, 2, 3, 4, 2, 9, 9, 0});
  Bytes loop = NetscapeLoop(0);
  Bytes anim = AppExt("ANIMEXTS1.0", {3, 1, 5, 0, 0});
  Bytes loopHint = AppExt("NETSCAPE2.0", {3, 1, 2, 0, 5, 2, 0, 1, 0, 0, 0});
  const Bytes cases[] = {GraphicControl(0x0D, 300, 7), GraphicControl(0xFF, 0xFFFF, 255), Comment(std::string(300, 'z')),
                         text, xmp, loop, anim, loopHint,
                         // Comment bytes are kept whole, NUL bytes included.
                         Bytes{0x21, 0xFE, 1, 0, 0}, Bytes{0x21, 0xFE, 3, 'a', 0, 'b', 1, 0, 0}};
  for (const Bytes& bytes : cases) {
    ExtRun run;
    run.LoadBeforeFrame(bytes);
    ASSERT_EQ(run.frame->ExtensionBlocks().Count(), 1);
    EXPECT_EQ(Written(run.At(0)), bytes);
    EXPECT_TRUE(run.problems.empty());
  }
}

TEST(Extensions, ClassesByLabelAndIdentifier) {
  struct Case {
    Bytes bytes;
    std::string cls;
  } cases[] = {
      {GraphicControl(0, 0, 0), "TGIFGraphicControlExtension"},
      {Comment("x"), "TGIFCommentExtension"},
      {Bytes{0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "TGIFTextExtension"},
      {NetscapeLoop(3), "TGIFAppExtNSLoop"},
      {AppExt("ANIMEXTS1.0", {3, 1, 0, 0, 0}), "TGIFAppExtNSLoop"},
      {AppExt("netscape2.0", {3, 1, 0, 0, 0}), "TGIFUnknownAppExtension"},  // identifiers match exactly
      {AppExt("ICCRGBG1012", {1, 0, 0}), "TGIFUnknownAppExtension"},
      {AppExt("NETSCAPE2.0XY", {3, 1, 9, 0, 0}, 13), "TGIFAppExtNSLoop"},  // longer block: first 11 bytes
      {AppExt("ABCDEFGHIJ", {1, 5, 0}, 10), "TGIFUnknownAppExtension"},
  };
  for (const auto& c : cases) {
    ExtRun run;
    const int64_t end = run.LoadBeforeFrame(c.bytes);
    ASSERT_EQ(run.frame->ExtensionBlocks().Count(), 1) << c.cls;
    EXPECT_EQ(run.At(0)->ClassName(), c.cls);
    EXPECT_EQ(end, static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(Extensions, LoopSubBlocks) {
  struct Case {
    Bytes subBlocks;
    int loop;
    uint32_t hint;
    const char* error;
  } cases[] = {
      {{3, 1, 0, 0, 0}, 0, 0, nullptr},
      {{3, 1, 7, 1, 0}, 263, 0, nullptr},
      {{5, 1, 4, 0, 9, 9, 0}, 4, 0, nullptr},     // longer sub-block: rest skipped
      {{3, 9, 2, 0, 0}, 2, 0, nullptr},           // id 9 reads as id 1
      {{5, 2, 0, 1, 0, 0, 0}, 0, 256, nullptr},
      {{3, 1, 1, 0, 3, 1, 2, 0, 0}, 2, 0, nullptr},  // the later one wins
      // Malformed or cut sub-blocks are reported and the extension stays, as other readers keep
      // the file; a field no sound sub-block sets keeps its value.
      {{1, 1, 0}, 0, 0, "Invalid GIF data"},
      {{2, 1, 5, 0}, 0, 0, "Invalid GIF data"},
      {{2, 1, 5, 3, 1, 6, 0, 0}, 6, 0, "Invalid GIF data"},
      {{4, 2, 1, 2, 3, 0}, 0, 0, "Invalid GIF data"},
      {{3, 1, 5}, 0, 0, "Premature end of data"},
      {{3, 1, 5, 0}, 5, 0, "Premature end of data"},  // no terminator
      {{}, 0, 0, "Premature end of data"},
  };
  for (const auto& c : cases) {
    TMemoryStream s = StreamOf(AppExt("NETSCAPE2.0", c.subBlocks));
    ExtRun run;
    run.Load(s);
    ASSERT_EQ(run.frame->ExtensionBlocks().Count(), 1);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(run.At(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, c.loop);
    EXPECT_EQ(loop->BufferSizeHint, c.hint);
    EXPECT_EQ(run.problems, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
  TGIFImage image;
  TGIFSubImage frame(&image);
  TGIFAppExtNSLoop fresh(&frame);
  fresh.LoopCount = 5;
  fresh.BufferSizeHint = 256;
  EXPECT_EQ(Written(&fresh), AppExt("NETSCAPE2.0", {3, 1, 5, 0, 5, 2, 0, 1, 0, 0, 0}));
}

TEST(Extensions, MalformedBlocksAreClearErrorsOrReportedSkips) {
  struct Case {
    Bytes bytes;
    const char* error;      // exception message, or null
    const char* problem;    // problem message, or null
    int kept;               // extensions in the list afterwards
  } cases[] = {
      // A label nobody enlisted: reported, kept raw.
      {{0x21, 0xFD, 2, 7, 7, 0}, nullptr, "Unknown extension type", 1},
      // Application blocks too short to hold an identifier: reported, kept raw.
      {{0x21, 0xFF, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 1, 1, 0}, nullptr, "Unsupported Application Extension block size", 1},
      {{0x21, 0xFF, 0}, nullptr, "Unsupported Application Extension block size", 1},
      // Cut short.
      {{0x21}, "Premature end of data", nullptr, 0},
      {{0x21, 0xFF, 11, 'N', 'E', 'T'}, "Premature end of data", nullptr, 0},
      {{0x21, 0xFF, 10, 'A', 'B'}, "Premature end of data", nullptr, 0},
      {{0x21, 0x01, 12, 1, 2}, "Premature end of data", nullptr, 0},
      {{0x21, 0xF9, 4, 1}, nullptr, "Premature end of data", 1},
  };
  for (const auto& c : cases) {
    Bytes b = c.bytes;
    TMemoryStream s = StreamOf(b);
    ExtRun run;
    if (c.error) {
      EXPECT_EQ(ErrorOf<GIFException>([&] { run.Load(s); }), c.error);
    } else {
      run.Load(s);
      ASSERT_EQ(run.problems.size(), 1u);
      EXPECT_EQ(run.problems[0], c.problem);
    }
    EXPECT_EQ(run.frame->ExtensionBlocks().Count(), c.kept);
  }
  // The raw keeper writes them back unchanged.
  const Bytes raw[] = {{0x21, 0xFD, 2, 7, 7, 1, 9, 0},
                       {0x21, 0xFF, 9, 'x', 'm', 'a', 'h', 'j', 'o', 'n', 'g', 'g', 3, 'a', '=', '1', 0}};
  for (const Bytes& bytes : raw) {
    ExtRun run;
    run.LoadBeforeFrame(bytes);
    EXPECT_EQ(run.At(0)->ClassName(), "TGIFUnknownExtension");
    EXPECT_EQ(Written(run.At(0)), bytes);
  }
  // Loaded directly, an application block of that size is refused.
  TGIFImage image;
  TGIFSubImage frame(&image);
  TGIFUnknownAppExtension app(&frame);
  TMemoryStream s = StreamOf({0x21, 0xFF, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
  EXPECT_THROW(app.LoadFromStream(s), GIFException);
}

TEST(Extensions, GraphicControlMaintainsFrameTransparency) {
  Bytes b = GraphicControl(0x00, 0, 0);
  Append(b, GraphicControl(0x01, 0, 3));
  ExtRun run;
  run.LoadBeforeFrame(b);
  auto* first = dynamic_cast<TGIFGraphicControlExtension*>(run.At(0));
  auto* second = dynamic_cast<TGIFGraphicControlExtension*>(run.At(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(run.frame->ControlExt(), first);
  EXPECT_TRUE(run.frame->HasTransparency());  // set by the second
  first->SetTransparentFlag(true);
  delete first;  // unlinks; ControlExt is not taken over by the second
  EXPECT_EQ(run.frame->ControlExt(), nullptr);
  EXPECT_FALSE(run.frame->HasTransparency());
  EXPECT_EQ(run.frame->ExtensionBlocks().Count(), 1);
}

TEST(Extensions, GraphicControlFields) {
  TGIFImage image;
  std::vector<std::string> problems;
  image.OnProblem = ProblemsInto(problems);
  TGIFSubImage frame(&image);
  auto* gce = new TGIFGraphicControlExtension(&frame);
  frame.ExtensionBlocks().Add(gce);
  EXPECT_EQ(frame.ControlExt(), gce);
  EXPECT_EQ(Written(gce), GraphicControl(0, 0, 0));
  gce->SetTransparentIndex(5);  // no table anywhere: any index
  EXPECT_EQ(gce->GetTransparentIndex(), 5);
  for (int i = 0; i < 4; ++i) frame.LocalTable().AppendColor(i);
  gce->SetTransparentIndex(5);
  EXPECT_EQ(gce->GetTransparentIndex(), 0);
  EXPECT_EQ(problems, std::vector<std::string>{"Invalid color index"});

  struct Case {
    uint8_t packed;
    TFrameDisposal set;
    uint8_t after;
  } cases[] = {{0xE3, 3, 0xEF}, {0x1C, 0, 0x00}, {0x02, 7, 0x1E}, {0x01, 2, 0x09}};
  for (const auto& c : cases) {
    gce->Block.PackedFields = c.packed;
    gce->SetDisposalMethod(c.set);
    EXPECT_EQ(gce->Block.PackedFields, c.after);
    EXPECT_EQ(gce->GetDisposalMethod(), c.set);
  }
  gce->Block.PackedFields = 0x1C;
  EXPECT_EQ(gce->GetDisposalMethod(), 7);
  gce->SetDelayTime(0x1234);
  EXPECT_EQ(gce->Block.DelayLo, 0x34);
  EXPECT_EQ(gce->GetDelayTime(), 0x1234);
  gce->Block.PackedFields = 2;
  EXPECT_TRUE(gce->GetUserInputFlag());
  EXPECT_EQ(gce->RequiredVersion(), fv89a);
}

TEST(Extensions, CommentLinesAsSubBlocks) {
  TGIFImage image;
  TGIFSubImage frame(&image);
  TGIFCommentExtension comment(&frame);
  // Without a byte of text there is no data sub-block to write: the comment is left out.
  EXPECT_EQ(Written(&comment), Bytes{});
  comment.Lines.Add("");
  EXPECT_EQ(Written(&comment), Bytes{});
  comment.Lines.Add(std::string(300, 'c'));
  comment.Lines.Add("");
  Bytes b = Written(&comment);
  EXPECT_EQ(b.size(), 2u + 1 + 255 + 1 + 45 + 1);
  TMemoryStream s = StreamOf(b);
  TGIFCommentExtension back(&frame);
  back.LoadFromStream(s);
  EXPECT_EQ(back.Lines.Items(), (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
  TMemoryStream wrong = StreamOf(GraphicControl(0, 0, 0));
  EXPECT_EQ(ErrorOf<GIFException>([&] { back.LoadFromStream(wrong); }),
            "Internal error: Extension Instance does not match Extension Label");
}

TEST(Extensions, RegistryLookupsPreferTheLastEntry) {
  TExtensionList list;
  list.Enlist(0xF9, TGIFCommentExtension::Class());
  list.Enlist(0xF9, TGIFGraphicControlExtension::Class());
  EXPECT_EQ(list.ClassForLabel(0xF9), TGIFGraphicControlExtension::Class());
  EXPECT_EQ(list.ClassForLabel(0x02), nullptr);
  EXPECT_EQ(ExtensionRegistry().ClassForLabel(0xFE), TGIFCommentExtension::Class());
  TMemoryStream s = StreamOf(NetscapeLoop(1));
  s.SetPosition(1);
  EXPECT_EQ(DetectExtensionClass(s), TGIFAppExtNSLoop::Class());
  EXPECT_EQ(s.Position(), 1);
}

// Every extension class copies itself whole: the copy belongs to the frame it was made for and
// writes the same bytes as the original.
TEST(Extensions, CloneCopiesEveryClassWhole) {
  Bytes run = GraphicControl(0x09, 7, 3);
  Append(run, Comment("two\nlines"));
  Append(run, Bytes{0x21, 0x01, 0x0C, 1, 0, 2, 0, 3, 0, 4, 0, 8, 16, 1, 2, 0x02, 'h', 'i', 0x00});  // plain text
  Append(run, NetscapeLoop(5));
  Append(run, AppExt("XMP DataXMP", Bytes{0x03, 'x', 'm', 'p', 0x00}));
  Append(run, Bytes{0x21, 0x99, 0x02, 'a', 'b', 0x00});  // a label no class is enlisted for
  ExtRun source;
  source.LoadBeforeFrame(run);
  ASSERT_EQ(source.frame->ExtensionBlocks().Count(), 6);
  ExtRun target;
  for (int i = 0; i < 6; ++i) {
    TGIFExtension* original = source.At(i);
    std::unique_ptr<TGIFExtension> copy(original->Clone(target.frame));
    ASSERT_NE(copy, nullptr) << i;
    EXPECT_EQ(copy->ClassName(), original->ClassName()) << i;
    EXPECT_EQ(copy->Frame(), target.frame) << i;
    EXPECT_EQ(Written(copy.get()), Written(original)) << original->ClassName();
  }
}
