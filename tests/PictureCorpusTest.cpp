#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/CorpusUtil.h"
#include "graphics/Canvas.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"
#include "graphics/PictureFile.h"

namespace {
struct Entry {
  std::string path, format, kind, category, traits, problems;
};

std::vector<Entry> Manifest(const std::string& root) {
  std::vector<Entry> out;
  std::ifstream in(root + "/manifest.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() < 13) continue;
    out.push_back({f[1], f[2], f[6], f[7], f[8], f[12]});
  }
  return out;
}

// The reader registered for the file's extension, as the application picks it (.cur files
// are listed as icons); null when there is none.
std::unique_ptr<TGraphic> Make(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const TPicture::FileFormat* f = dot == std::string::npos ? nullptr : TPicture::FindFileFormat(path.substr(dot + 1));
  return f != nullptr ? f->Create() : nullptr;
}

// Drawn onto a 24-bit bitmap at most 512 pixels a side.
void DrawScaled(TGraphic& g) {
  const int w = g.Width(), h = g.Height();
  if (w <= 0 || h <= 0) return;
  const double s = std::min(1.0, 512.0 / std::max(w, h));
  const int bw = std::max(1, int(w * s)), bh = std::max(1, int(h * s));
  TBitmap b;
  b.NewImage(pf24bit, bw, bh);
  b.Canvas()->StretchDraw(Rect(0, 0, bw, bh), &g);
}

// Well-formed files we refuse: OS/2's fax-style Huffman bitmaps, colour masks that overlap,
// and lossless JPEG, which the JPEG library does not decode.
bool Unsupported(const Entry& e) {
  if (e.format == "bmp" && e.kind.find("huffman") != std::string::npos) return true;
  return e.traits.find("overlapping-masks") != std::string::npos || e.problems.find("overlapping-masks") != std::string::npos ||
         (e.format == "jpeg" && e.kind.find("lossless") != std::string::npos);
}
}  // namespace

TEST(PictureCorpus, LoadsAndDrawsEveryWellFormedFileAndRefusesBrokenOnesCleanly) {
  const std::string root = corpus::Root() + "/import";
  if (!std::filesystem::exists(root + "/manifest.tsv")) GTEST_SKIP() << "no corpus";
  int loaded = 0;
  for (const Entry& e : Manifest(root)) {
    std::unique_ptr<TGraphic> g = Make(e.path);
    if (g == nullptr) {
      EXPECT_NE(e.category, "well-formed") << e.path << ": no reader for its extension";
      continue;
    }
    TMemoryStream s;
    s.LoadFromFile(root + "/" + e.path);
    s.SetPosition(0);
    if (e.category == "well-formed") {
      try {
        g->LoadFromStream(s);
        DrawScaled(*g);
        ++loaded;
      } catch (const EInvalidGraphic& ex) {
        EXPECT_TRUE(Unsupported(e)) << e.path << ": " << ex.what();
      }
    } else {
      bool threw = false;
      try {
        g->LoadFromStream(s);
        DrawScaled(*g);
      } catch (const Exception&) {
        threw = true;
      }
      // (An icon with one huge entry among good ones loads a good one.)
      if (e.problems.find("huge-dimensions") != std::string::npos && e.format != "ico") {
        EXPECT_TRUE(threw) << e.path;
      }
    }
  }
  EXPECT_GT(loaded, 100);
}
