// A GIF cut anywhere either fails to load or loads with a problem report: no damaged file passes
// in silence, so the application can tell the user.
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

namespace {

// Every kind of block: loop, control, comment, plain text, unknown application, two frames (one
// with a local table, interlaced), image data of several sub-blocks.
Bytes EveryBlockGif() {
  Gif g = Screen(40, 30, Table(4));
  Frame a = FrameOf(0, 0, 40, 30, Noise(40 * 30, 4, 3));
  a.Extensions = NetscapeLoop(2);
  Append(a.Extensions, GraphicControl(0x05, 10, 3));
  Append(a.Extensions, Comment("note"));
  Append(a.Extensions, Bytes{0x21, 0xFF, 0x0B, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 2, 1, 2, 0});
  Frame b = FrameOf(3, 2, 9, 7, Noise(9 * 7, 8, 5));
  b.Interlaced = true;
  b.LocalTable = Table(8);
  b.Extensions = Bytes{0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
  g.Frames = {a, b};
  return Build(g);
}

// What loading bytes gave: whether they loaded, and the problems with their kinds.
struct Loaded {
  bool ok = false;
  std::vector<std::string> problems;
  std::vector<TProblemKind> kinds;
  bool Has(TProblemKind kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};

Loaded Load(const Bytes& bytes) {
  Loaded out;
  TMemoryStream s = StreamOf(bytes);
  TGIFImage image;
  image.OnProblem = [&](TObject*, TProblemSeverity, TProblemKind kind, const std::string& m) {
    out.problems.push_back(m);
    out.kinds.push_back(kind);
  };
  try {
    image.LoadFromStream(s);
    out.ok = true;
  } catch (const GIFException&) {
  }
  return out;
}

}  // namespace

// A cut that loads says so, and its kind tells whether it lost data: a file that only lacks its
// trailer (cut between blocks) loads cleanly once the trailer is put back, a cut block does not.
TEST(Truncation, EveryCutFailsOrReportsAProblemOfItsKind) {
  const Bytes whole = EveryBlockGif();
  const Loaded full = Load(whole);
  ASSERT_TRUE(full.ok);
  ASSERT_TRUE(full.problems.empty());
  std::string silent;
  int cuts = 0, trailersOnly = 0;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    const Loaded got = Load(bytes);
    if (!got.ok) continue;
    if (got.problems.empty()) {
      silent += " " + std::to_string(cut);
      continue;
    }
    // Where the file runs out, the problem says so.
    if (std::find(got.problems.begin(), got.problems.end(), "Premature end of data") == got.problems.end())
      ADD_FAILURE() << "cut at " << cut << " reports " << got.problems[0];
    const bool lost = got.Has(prDataCut);
    EXPECT_TRUE(lost || got.Has(prNoTrailer)) << "cut at " << cut;
    bytes.push_back(0x3B);
    const Loaded again = Load(bytes);
    EXPECT_EQ(again.ok && again.problems.empty(), !lost) << "cut at " << cut;
    ++(lost ? cuts : trailersOnly);
  }
  EXPECT_EQ(silent, "") << "of " << whole.size() << " bytes";
  EXPECT_GT(cuts, 100);
  EXPECT_GE(trailersOnly, 3);  // after the header and table, after the first frame, before the trailer
}
