// Load, save, load: descriptors, tables, extensions and pixels survive; and giflib, an independent
// decoder, reads our fixtures and our output to the same index bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/CorpusUtil.h"
#include "gif/GIFImage.h"
#include "gif/OptimizeForSaving.h"
#include "tests/GIFCompositor.h"
#include "tests/GIFTestUtil.h"

#ifdef OMBRIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

using namespace giftest;

namespace {

struct Snapshot {
  std::vector<std::string> tokens;
};

std::string ExtBytes(TGIFExtension* ext) {
  TMemoryStream s;
  ext->SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Everything a reload must reproduce, frame by frame.
std::vector<std::string> Describe(TGIFImage& image) {
  std::vector<std::string> out;
  const TScreenDescriptor& d = image.ScreenHeader().Descriptor;
  out.push_back(Format("screen %d %d bg %d aspect %d colors %d", d.ScreenWidth, d.ScreenHeight, d.BackgroundIndex,
                       d.AspectRatio, image.ScreenColorMap().EntryCount()));
  const TGIFColorMap& g = image.ScreenColorMap();
  out.emplace_back(reinterpret_cast<const char*>(g.Entries()), size_t(3) * g.EntryCount());
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage* f = image.Frames().FrameAt(i);
    out.push_back(Format("frame %d %d %d %d %d local %d", i, f->Left(), f->Top(), f->Width(), f->Height(),
                         f->LocalTable().EntryCount()));
    out.emplace_back(reinterpret_cast<const char*>(f->LocalTable().Entries()), size_t(3) * f->LocalTable().EntryCount());
    for (int e = 0; e < f->ExtensionBlocks().Count(); ++e) out.push_back(ExtBytes(f->ExtensionBlocks().ExtensionAt(e)));
    if (f->Pixels()) out.emplace_back(reinterpret_cast<const char*>(f->Pixels()), f->PixelBufferSize());
  }
  return out;
}

Bytes SaveBytes(TGIFImage& image) {
  TMemoryStream out;
  image.SaveToStream(out);
  return BytesOf(out);
}

void LoadBytes(TGIFImage& image, const Bytes& bytes) {
  TMemoryStream s = StreamOf(bytes);
  image.LoadFromStream(s);
}

#ifdef OMBRIN_HAVE_GIFLIB
struct MemReader {
  const Bytes* bytes;
  size_t pos = 0;
};

int ReadMem(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(n), r->bytes->size() - r->pos);
  std::memcpy(buf, r->bytes->data() + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

// giflib's frames: index bytes in display order; false when giflib cannot read the stream.
bool GiflibFrames(const Bytes& bytes, std::vector<Bytes>& frames) {
  MemReader reader{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, ReadMem, &err);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok)
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      const size_t n = size_t(s.ImageDesc.Width) * s.ImageDesc.Height;
      frames.emplace_back(s.RasterBits, s.RasterBits + n);
    }
  DGifCloseFile(gif, &err);
  return ok;
}

std::vector<Bytes> OurFrames(TGIFImage& image) {
  std::vector<Bytes> frames;
  for (int i = 0; i < image.Frames().Count(); ++i) {
    TGIFSubImage* f = image.Frames().FrameAt(i);
    if (f->Width() == 0 || f->Height() == 0) continue;
    frames.emplace_back(f->Pixels(), f->Pixels() + f->PixelBufferSize());
  }
  return frames;
}
#endif

// A plain-text extension of its 12-byte grid block only, without a line of text.
Bytes PlainTextGrid() { return {0x21, 0x01, 12, 1, 0, 2, 0, 16, 0, 8, 0, 8, 8, 1, 0, 0}; }

struct RoundTripCase {
  const char* name;
  Gif gif;
};

Frame MakeFrame(int w, int h, int colors, bool interlaced, bool local, uint32_t seed) {
  Frame f;
  f.Width = static_cast<uint16_t>(w);
  f.Height = static_cast<uint16_t>(h);
  f.Interlaced = interlaced;
  f.Pixels = Noise(size_t(w) * h, colors, seed);
  if (local) f.LocalTable = Table(colors);
  return f;
}

Gif OneFrame(int w, int h, int colors, bool interlaced, bool local) {
  Gif g;
  g.Width = static_cast<uint16_t>(w);
  g.Height = static_cast<uint16_t>(h);
  if (!local) g.GlobalTable = Table(colors);
  g.Frames = {MakeFrame(w, h, colors, interlaced, local, static_cast<uint32_t>(w * 31 + colors))};
  return g;
}

std::vector<RoundTripCase> Cases() {
  std::vector<RoundTripCase> cases;
  for (int bits = 1; bits <= 8; ++bits) {
    cases.push_back({"global table", OneFrame(37, 23, 1 << bits, false, false)});
    cases.push_back({"local table", OneFrame(19, 41, 1 << bits, false, true)});
  }
  cases.push_back({"interlaced global", OneFrame(13, 29, 16, true, false)});
  cases.push_back({"interlaced local", OneFrame(13, 29, 16, true, true)});
  // Random 8-bit pixels fill the code table many times over: clear codes after code 4095.
  cases.push_back({"code table overflow", OneFrame(300, 300, 256, false, false)});
  cases.push_back({"code table overflow, small codes", OneFrame(400, 300, 4, false, true)});
  // A plain-text block without any text: its grid block alone is data, and stays.
  Gif grid = OneFrame(4, 3, 4, false, false);
  grid.Frames[0].Extensions = PlainTextGrid();
  grid.Tail = PlainTextGrid();
  cases.push_back({"plain text without text", grid});
  Gif anim;
  anim.Width = 8;
  anim.Height = 8;
  anim.GlobalTable = Table(8);
  anim.Background = 3;
  anim.Aspect = 49;
  Frame a = MakeFrame(8, 8, 8, false, false, 7);
  a.Extensions = NetscapeLoop(0);
  Append(a.Extensions, GraphicControl(0x09, 25, 2));
  Append(a.Extensions, Comment("first"));
  Frame b = MakeFrame(3, 5, 4, true, true, 9);
  b.Left = 2;
  b.Top = 1;
  b.Extensions = GraphicControl(0x0C, 100, 0);
  Append(b.Extensions, Bytes{0x21, 0xFF, 0x0B, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 3, 1, 2, 3, 0});
  anim.Frames = {a, b};
  anim.Tail = Comment("trailing comment");
  cases.push_back({"animation with extensions", anim});
  return cases;
}

}  // namespace

TEST(RoundTrip, LoadSaveLoadKeepsEverything) {
  for (const auto& c : Cases()) {
    const Bytes source = Build(c.gif);
    TGIFImage first;
    LoadBytes(first, source);
    const Bytes saved = SaveBytes(first);
    TGIFImage second;
    LoadBytes(second, saved);
    EXPECT_EQ(Describe(first), Describe(second)) << c.name;
    // The fixture's pixels are what came out.
    int img = 0;
    for (int i = 0; i < first.Frames().Count(); ++i) {
      TGIFSubImage* f = first.Frames().FrameAt(i);
      if (f->IsBlank()) continue;
      const Bytes& want = c.gif.Frames[static_cast<size_t>(img++)].Pixels;
      EXPECT_EQ(Bytes(f->Pixels(), f->Pixels() + f->PixelBufferSize()), want) << c.name;
    }
    // A second save is byte for byte the first.
    EXPECT_EQ(SaveBytes(second), saved) << c.name;
  }
}

TEST(RoundTrip, ExtensionsAndLoopAreWrittenBackByteForByte) {
  // Every extension the writer knows is written as it was read; the sole change on this file is
  // the recomputed colour resolution of the screen descriptor, which the fixture already matches.
  Gif g = Cases().back().gif;
  Bytes source = Build(g);
  TGIFImage image;
  LoadBytes(image, source);
  const Bytes saved = SaveBytes(image);
  // Compare everything but the image data, which our encoder compresses in its own way.
  auto skeleton = [](const Bytes& b) {
    TGIFImage im;
    LoadBytes(im, b);
    std::vector<std::string> ext;
    for (int i = 0; i < im.Frames().Count(); ++i)
      for (int e = 0; e < im.Frames().FrameAt(i)->ExtensionBlocks().Count(); ++e)
        ext.push_back(ExtBytes(im.Frames().FrameAt(i)->ExtensionBlocks().ExtensionAt(e)));
    return ext;
  };
  const auto ext = skeleton(saved);
  ASSERT_EQ(ext.size(), 6u);
  const Bytes loop = NetscapeLoop(0);
  EXPECT_EQ(ext[0], std::string(loop.begin(), loop.end()));
  EXPECT_EQ(ext[5], std::string("\x21\xFE\x10trailing comment\x00", 20));
  EXPECT_EQ(Bytes(saved.end() - 21, saved.end()), [] {
    Bytes tail = Comment("trailing comment");
    tail.push_back(0x3B);
    return tail;
  }());
}

TEST(RoundTrip, PixelsOutsideTheirTableAreReportedAndKept) {
  struct Case {
    int globalColors, localColors;  // frame 0 uses local when localColors > 0
    int deepestOther;               // a second frame's local table size (0: none)
    uint8_t pixel;
    bool inTable;
  } cases[] = {
      {4, 0, 0, 3, true},
      {4, 0, 0, 4, false},      // beyond the global table
      {4, 0, 256, 200, false},  // a deeper local table elsewhere does not widen the global one
      {2, 0, 0, 255, false},    // a transparent index past the end, as real files carry
      {0, 4, 0, 3, true},
      {0, 4, 0, 4, false},
      {0, 0, 0, 0, true},       // no table anywhere: only index 0
      {0, 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = ProblemsInto(problems);
    for (int i = 0; i < c.globalColors; ++i) image.ScreenColorMap().AppendColor(i);
    auto* f = new TGIFSubImage(&image);
    image.AddFrame(f);
    for (int i = 0; i < c.localColors; ++i) f->LocalTable().AppendColor(i);
    f->Reposition(0, 0, 2, 2);
    f->RowAt(1)[1] = c.pixel;
    if (c.deepestOther > 0) {
      auto* g = new TGIFSubImage(&image);
      image.AddFrame(g);
      for (int i = 0; i < c.deepestOther; ++i) g->LocalTable().AppendColor(i);
      g->Reposition(0, 0, 1, 1);
    }
    EXPECT_EQ(CheckFrameColors(*f), c.inTable) << int(c.pixel);
    problems.clear();
    TMemoryStream out;
    image.SaveToStream(out);
    if (c.inTable)
      EXPECT_TRUE(problems.empty());
    else
      EXPECT_EQ(problems, std::vector<std::string>{"Color not in color table"}) << int(c.pixel);
    TGIFImage back;
    out.SetPosition(0);
    back.LoadFromStream(out);
    EXPECT_EQ(back.Frames().FrameAt(0)->PixelAt(1, 1), c.pixel);
    EXPECT_EQ(back.Frames().FrameAt(0)->LocalTable().EntryCount(), c.localColors);
    EXPECT_EQ(back.ScreenColorMap().EntryCount(), c.globalColors == 0 ? 0 : 1 << BitsForColorCount(c.globalColors));
#ifdef OMBRIN_HAVE_GIFLIB
    std::vector<Bytes> theirs;
    ASSERT_TRUE(GiflibFrames(BytesOf(out), theirs));
    EXPECT_EQ(theirs[0][3], c.pixel);
#endif
  }
}

TEST(RoundTrip, FailedWritesRaise) {
  // A stream that stops taking bytes part-way: every write is checked, so saving raises.
  struct Limited : TMemoryStream {
    int64_t room;
    explicit Limited(int64_t r) : room(r) {}
    int64_t Write(const void* buffer, int64_t count) override {
      const int64_t n = std::min(count, room);
      room -= n;
      return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
    }
  };
  Gif g = Cases().back().gif;
  TGIFImage image;
  LoadBytes(image, Build(g));
  const size_t full = SaveBytes(image).size();
  for (size_t limit = 0; limit < full; limit += std::max<size_t>(1, full / 97)) {
    Limited out(static_cast<int64_t>(limit));
    EXPECT_THROW(image.SaveToStream(out), EWriteError) << limit;
  }
  for (size_t limit = full - 3; limit < full; ++limit) {
    Limited out(static_cast<int64_t>(limit));
    EXPECT_THROW(image.SaveToStream(out), EWriteError) << limit;
  }
}

#ifdef OMBRIN_HAVE_GIFLIB
TEST(Giflib, FixturesAndOurOutputDecodeAlike) {
  for (const auto& c : Cases()) {
    const Bytes source = Build(c.gif);
    std::vector<Bytes> theirs;
    ASSERT_TRUE(GiflibFrames(source, theirs)) << c.name;
    TGIFImage image;
    LoadBytes(image, source);
    EXPECT_EQ(OurFrames(image), theirs) << c.name;
    std::vector<Bytes> fromOurs;
    ASSERT_TRUE(GiflibFrames(SaveBytes(image), fromOurs)) << c.name;
    EXPECT_EQ(fromOurs, theirs) << c.name;
  }
}

// giflib's extension blocks (function and size of the first block) before each image, then
// those before the trailer; empty when giflib cannot read the stream.
std::vector<std::string> GiflibExtensions(const Bytes& bytes) {
  MemReader reader{&bytes};
  int err = 0;
  std::vector<std::string> out;
  GifFileType* gif = DGifOpen(&reader, ReadMem, &err);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) == GIF_OK) {
    auto list = [&](const char* where, int count, const ExtensionBlock* blocks) {
      for (int e = 0; e < count; ++e)
        if (blocks[e].Function != CONTINUE_EXT_FUNC_CODE)
          out.push_back(Format("%s %02x/%d", where, blocks[e].Function, blocks[e].ByteCount));
    };
    for (int i = 0; i < gif->ImageCount; ++i)
      list("image", gif->SavedImages[i].ExtensionBlockCount, gif->SavedImages[i].ExtensionBlocks);
    list("trailer", gif->ExtensionBlockCount, gif->ExtensionBlocks);
  }
  DGifCloseFile(gif, &err);
  return out;
}

// A plain-text block without text still holds its grid, which giflib reads as the extension's
// data: a copy keeps it, before its image and before the trailer.
TEST(Giflib, PlainTextWithoutTextSurvivesACopy) {
  Gif g = OneFrame(4, 3, 4, false, false);
  g.Frames[0].Extensions = PlainTextGrid();
  g.Tail = PlainTextGrid();
  const Bytes source = Build(g);
  const std::vector<std::string> want{"image 01/12", "trailer 01/12"};
  ASSERT_EQ(GiflibExtensions(source), want);
  TGIFImage image;
  LoadBytes(image, source);
  EXPECT_EQ(GiflibExtensions(SaveBytes(image)), want);
}

// Every path of the writer gives a file giflib reads: extensions that hold no data are left out
// (a comment or a raw block written without a data sub-block makes giflib refuse the whole file),
// and comment bytes survive, NUL bytes included.
TEST(Giflib, EveryWriterPathGivesAReadableFile) {
  using namespace std::string_literals;
  Gif base = OneFrame(4, 3, 4, false, false);
  struct Case {
    const char* name;
    Bytes extensions;                          // raw blocks before the frame
    std::function<void(TGIFSubImage&)> build;  // extensions made by hand
    std::vector<std::string> comments;         // every comment's text after a reload
  } cases[] = {
      {"comment of one NUL", {0x21, 0xFE, 1, 0, 0}, nullptr, {"\0"s}},
      {"comment with NUL inside", {0x21, 0xFE, 3, 'a', 0, 'b', 0}, nullptr, {"a\0b"s}},
      {"empty comment in the file", {0x21, 0xFE, 0}, nullptr, {}},
      {"raw label without data", {0x21, 0xFD, 0}, nullptr, {}},
      {"application block of size 0", {0x21, 0xFF, 0, 0}, nullptr, {}},
      {"control block of size 3", {0x21, 0xF9, 3, 0, 5, 0, 0}, nullptr, {}},
      {"control block of size 0", {0x21, 0xF9, 0}, nullptr, {}},
      {"comment without lines", {}, [](TGIFSubImage& f) { f.ExtensionBlocks().Add(new TGIFCommentExtension(&f)); }, {}},
      {"comment of empty lines", {},
       [](TGIFSubImage& f) {
         auto* c = new TGIFCommentExtension(&f);
         c->Lines.Add("");
         c->Lines.Add("");
         f.ExtensionBlocks().Add(c);
       },
       {}},
      {"plain text without text", {}, [](TGIFSubImage& f) { f.ExtensionBlocks().Add(new TGIFTextExtension(&f)); }, {}},
      {"application block without sub-blocks", {},
       [](TGIFSubImage& f) {
         auto* a = new TGIFUnknownAppExtension(&f);
         a->SetIdentifierText("ABCDEFGHXYZ");
         f.ExtensionBlocks().Add(a);
       },
       {}},
      {"raw label without data, by hand", {},
       [](TGIFSubImage& f) {
         auto* u = new TGIFUnknownExtension(&f);
         u->Label = 0xFD;
         f.ExtensionBlocks().Add(u);
       },
       {}},
      {"loop by hand", {}, [](TGIFSubImage& f) { f.ExtensionBlocks().Add(new TGIFAppExtNSLoop(&f)); }, {}},
  };
  for (const auto& c : cases) {
    Gif g = base;
    g.Frames[0].Extensions = c.extensions;
    g.Tail = c.extensions;  // the same blocks before the trailer: a frame without pixels
    TGIFImage image;
    LoadBytes(image, Build(g));
    if (c.build) {
      c.build(*image.Frames().FrameAt(0));
      auto* last = new TGIFSubImage(&image);
      image.Frames().Add(last);
      c.build(*last);
    }
    const Bytes saved = SaveBytes(image);
    std::vector<Bytes> frames;
    EXPECT_TRUE(GiflibFrames(saved, frames)) << c.name;
    EXPECT_EQ(frames.size(), 1u) << c.name;
    TGIFImage back;
    LoadBytes(back, saved);
    std::vector<std::string> comments;
    for (int i = 0; i < back.Frames().Count(); ++i)
      for (int e = 0; e < back.Frames().FrameAt(i)->ExtensionBlocks().Count(); ++e)
        if (auto* m = dynamic_cast<TGIFCommentExtension*>(back.Frames().FrameAt(i)->ExtensionBlocks().ExtensionAt(e)))
          for (const std::string& line : m->Lines.Items()) comments.push_back(line);
    std::vector<std::string> want;
    for (int twice = 0; twice < 2; ++twice) want.insert(want.end(), c.comments.begin(), c.comments.end());
    EXPECT_EQ(comments, want) << c.name;
  }
}

// A graphic control block whose size byte is not 4: read as long as it says, up to its
// terminator, reported, and the frame after it loads as giflib loads it; the optimized file
// still holds the picture.
TEST(Giflib, ControlBlockOfAnySizeKeepsTheFrame) {
  struct Case {
    Bytes block;
    std::vector<std::string> problems;
  } cases[] = {
      {{0x21, 0xF9, 3, 0x01, 5, 0, 0}, {"Premature end of data"}},
      // Size 0 is the block's terminator; giflib reads it when one more 0 follows, which we
      // take as padding after a run of extensions.
      {{0x21, 0xF9, 0, 0}, {"Premature end of data", "Invalid extension introducer"}},
      {{0x21, 0xF9, 1, 0x04, 0}, {"Premature end of data"}},
      {{0x21, 0xF9, 5, 0x00, 5, 0, 0, 9, 0}, {"Invalid GIF data"}},
      {{0x21, 0xF9, 4, 0x00, 5, 0, 0, 2, 7, 7, 0}, {}},  // sub-blocks after the block are skipped
  };
  for (const auto& c : cases) {
    Gif g = OneFrame(5, 4, 4, false, false);
    g.Frames[0].Extensions = c.block;
    const Bytes source = Build(g);
    std::vector<Bytes> theirs;
    ASSERT_TRUE(GiflibFrames(source, theirs));
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = ProblemsInto(problems);
    LoadBytes(image, source);
    EXPECT_EQ(OurFrames(image), theirs);
    EXPECT_EQ(problems, c.problems);
    ASSERT_NE(image.Frames().FrameAt(0)->ControlExt(), nullptr);
    EXPECT_EQ(image.Frames().FrameAt(0)->ControlExt()->Block.BlockSize, 4);  // written back as 4
    compositor::Timeline before, after;
    ASSERT_TRUE(compositor::PlayWithGiflib(std::string(source.begin(), source.end()), before));
    TMemoryStream out;
    OptimizeForSaving(image, out);
    const Bytes optimized = BytesOf(out);
    ASSERT_TRUE(compositor::PlayWithGiflib(std::string(optimized.begin(), optimized.end()), after));
    EXPECT_EQ(after.Describe(), before.Describe());
  }
}

TEST(Giflib, CorpusDecodesAlikeAndCopiesAlike) {
  const std::filesystem::path gifs = std::filesystem::path(corpus::Root()) / "gif";
  if (!std::filesystem::is_directory(gifs)) GTEST_SKIP() << "corpus not available";
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gifs)) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".gif" || path.find("/malformed/") != std::string::npos ||
        path.find("/expected/") != std::string::npos || entry.file_size() > (256u << 10))
      continue;  // the large files are corpus-check's; here they would only slow the sanitizer run
    const std::vector<uint8_t> raw = ReadWholeFile(path);
    const Bytes bytes(raw.begin(), raw.end());
    std::vector<Bytes> theirs;
    if (!GiflibFrames(bytes, theirs)) continue;
    TGIFImage image;
    LoadBytes(image, bytes);
    EXPECT_EQ(OurFrames(image), theirs) << path;
    std::vector<Bytes> copied;
    Bytes saved;
    try {
      saved = SaveBytes(image);
    } catch (const Exception& e) {
      ADD_FAILURE() << path << ": " << e.what();
      continue;
    }
    ASSERT_TRUE(GiflibFrames(saved, copied)) << path;
    EXPECT_EQ(copied, theirs) << path;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}
#endif
