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

}  // namespace

TEST(Truncation, EveryCutFailsOrReportsAProblem) {
  const Bytes whole = EveryBlockGif();
  {
    TMemoryStream s = StreamOf(whole);
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = [&](TObject*, TProblemSeverity, const std::string& m) { problems.push_back(m); };
    image.LoadFromStream(s);
    ASSERT_EQ(image.Frames().Count(), 2);
    ASSERT_TRUE(problems.empty());
  }
  std::string silent;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream s = StreamOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = [&](TObject*, TProblemSeverity, const std::string& m) { problems.push_back(m); };
    try {
      image.LoadFromStream(s);
    } catch (const GIFException&) {
      continue;
    }
    if (problems.empty()) silent += " " + std::to_string(cut);
    // Where the file runs out, the problem says so.
    else if (std::find(problems.begin(), problems.end(), "Premature end of data") == problems.end())
      ADD_FAILURE() << "cut at " << cut << " reports " << problems[0];
  }
  EXPECT_EQ(silent, "") << "of " << whole.size() << " bytes";
}
