// Writes a synthetic screen recording as a screen recorder does before any optimizing: every frame
// full-screen, one global table, 25 frames a second. Written with giflib, so the files do not
// depend on our own writer.
//   make_screen_recording desktop|pattern WIDTH HEIGHT FRAMES OUT
// desktop: a still desktop with windows of text, a terminal that scrolls, a clock and a progress
//          bar that change, a caret that types, and a cursor that moves.
// pattern: the whole screen a moving pattern, so that nearly every pixel changes every frame.
// The same arguments always give the same bytes.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The palette: the 216-colour cube (index 36r + 6g + b, r, g, b in 0..5) then 40 greys.
void MakePalette(GifColorType* colors) {
  for (int i = 0; i < 216; ++i)
    colors[i] = {GifByteType(i / 36 * 51), GifByteType(i / 6 % 6 * 51), GifByteType(i % 6 * 51)};
  for (int i = 0; i < 40; ++i) colors[216 + i] = {GifByteType(i * 255 / 39), GifByteType(i * 255 / 39), GifByteType(i * 255 / 39)};
}
constexpr uint8_t Cube(int r, int g, int b) { return uint8_t(36 * r + 6 * g + b); }
constexpr uint8_t Grey(int level) { return uint8_t(216 + level); }  // level 0..39

struct Rng {
  uint64_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  int Below(int n) { return int(Next() % uint32_t(n)); }
};

struct Screen {
  int w, h;
  std::vector<uint8_t> px;
  uint8_t* Row(int y) { return px.data() + size_t(y) * size_t(w); }
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y)
      if (x1 > x0) std::memset(Row(y) + x0, v, size_t(x1 - x0));
  }
};

// A font of 5 x 7 glyphs made up once from the generator, so text looks like text to the coders
// (a few hundred distinct strings of pixels) without any font file.
struct Font {
  static constexpr int kW = 6, kH = 9;  // cell, with spacing
  uint8_t bits[96][7];
  explicit Font(Rng& r) {
    for (auto& g : bits)
      for (auto& row : g) row = uint8_t(r.Next() & 0x1F);
  }
  void Draw(Screen& s, int x, int y, int glyph, uint8_t ink) const {
    for (int gy = 0; gy < 7; ++gy) {
      if (y + gy < 0 || y + gy >= s.h) continue;
      uint8_t* row = s.Row(y + gy);
      for (int gx = 0; gx < 5; ++gx)
        if ((bits[glyph][gy] >> gx & 1) && x + gx >= 0 && x + gx < s.w) row[x + gx] = ink;
    }
  }
};

// A line of words: glyphs 1..95 in words of 2 to 9, spaces between.
void DrawTextLine(Screen& s, const Font& f, Rng& r, int x, int y, int x1, uint8_t ink) {
  while (x + Font::kW <= x1) {
    const int word = 2 + r.Below(8);
    for (int k = 0; k < word && x + Font::kW <= x1; ++k, x += Font::kW) f.Draw(s, x, y, 1 + r.Below(95), ink);
    x += Font::kW;
  }
}

struct Window {
  int x0, y0, x1, y1;
};

void DrawWindow(Screen& s, const Window& w, uint8_t title) {
  s.Fill(w.x0 - 1, w.y0 - 1, w.x1 + 1, w.y1 + 1, Grey(10));
  s.Fill(w.x0, w.y0, w.x1, w.y0 + 18, title);
  s.Fill(w.x0, w.y0 + 18, w.x1, w.y1, Grey(39));
}

// The cursor: an arrow 12 wide and 19 high, black edge and white inside.
const char* const kCursor[19] = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ", "X....X      ", "X.....X     ",
    "X......X    ", "X.......X   ", "X........X  ", "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ",
    "X.X  X..X   ", "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   "};

void DrawCursor(Screen& s, int x, int y) {
  for (int cy = 0; cy < 19; ++cy)
    for (int cx = 0; cx < 12; ++cx) {
      const char c = kCursor[cy][cx];
      if (c == ' ' || x + cx < 0 || x + cx >= s.w || y + cy < 0 || y + cy >= s.h) continue;
      s.Row(y + cy)[x + cx] = c == 'X' ? Grey(0) : Grey(39);
    }
}

class Desktop {
 public:
  Desktop(int w, int h) : s_{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))}, rng_{0x9E3779B97F4A7C15ull}, font_(rng_) {
    // Wallpaper: a banded vertical gradient with a fine two-colour dither.
    for (int y = 0; y < h; ++y) {
      uint8_t* row = s_.Row(y);
      const int band = y * 5 / h;
      for (int x = 0; x < w; ++x) row[x] = (x + y) % 2 == 0 ? Cube(0, band / 2, 1 + band / 2) : Cube(0, (band + 1) / 2, 2);
    }
    // A taskbar.
    s_.Fill(0, h - 28, w, h, Grey(28));
    // An editor on the left, a terminal on the right, a small window with a clock and progress.
    editor_ = {w / 40, h / 20, w / 2 - w / 40, h - 60};
    term_ = {w / 2 + w / 80, h / 20, w - w / 40, h * 2 / 3};
    status_ = {w / 2 + w / 80, h * 2 / 3 + 30, w - w / 40, h - 60};
    DrawWindow(s_, editor_, Cube(0, 1, 4));
    DrawWindow(s_, term_, Cube(1, 1, 1));
    s_.Fill(term_.x0, term_.y0 + 18, term_.x1, term_.y1, Grey(3));
    DrawWindow(s_, status_, Cube(0, 1, 4));
    for (int y = editor_.y0 + 24; y + Font::kH < editor_.y1; y += Font::kH)
      DrawTextLine(s_, font_, rng_, editor_.x0 + 6, y, editor_.x0 + 6 + rng_.Below(editor_.x1 - editor_.x0 - 12), Grey(5));
    termLines_ = (term_.y1 - term_.y0 - 28) / Font::kH;
    for (int k = 0, y = term_.y0 + 24; k < termLines_; ++k, y += Font::kH)
      DrawTextLine(s_, font_, rng_, term_.x0 + 4, y, term_.x0 + 4 + rng_.Below(term_.x1 - term_.x0 - 8), Cube(1, 5, 1));
    caretX_ = editor_.x0 + 6;
    caretY_ = editor_.y1 - 3 * Font::kH;
    s_.Fill(editor_.x0 + 1, caretY_, editor_.x1 - 1, caretY_ + Font::kH, Grey(39));
  }

  // The screen at frame t, drawn onto the last one (a recorder's screen changes where the programs draw).
  const Screen& Frame(int t) {
    // Where the cursor was, the screen as it is under it.
    if (t > 0) RestoreUnderCursor();
    // The terminal scrolls by a line every 4 frames and prints a new one.
    if (t % 4 == 0) {
      const int top = term_.y0 + 24, last = top + (termLines_ - 1) * Font::kH;
      for (int y = top; y < last; ++y)
        std::memcpy(s_.Row(y) + term_.x0, s_.Row(y + Font::kH) + term_.x0, size_t(term_.x1 - term_.x0));
      s_.Fill(term_.x0, last, term_.x1, last + Font::kH, Grey(3));
      DrawTextLine(s_, font_, rng_, term_.x0 + 4, last, term_.x0 + 4 + rng_.Below(term_.x1 - term_.x0 - 8), Cube(1, 5, 1));
    }
    // A key typed every other frame; a new line when the line is full.
    if (t % 2 == 0) {
      if (caretX_ + Font::kW >= editor_.x1 - 6) {
        caretX_ = editor_.x0 + 6;
        s_.Fill(editor_.x0 + 1, caretY_, editor_.x1 - 1, caretY_ + Font::kH, Grey(39));
      }
      if (rng_.Below(6) != 0) font_.Draw(s_, caretX_, caretY_ + 1, 1 + rng_.Below(95), Grey(5));
      caretX_ += Font::kW;
    }
    // The clock ticks every second; the progress bar grows with the frames.
    if (t % 25 == 0) {
      s_.Fill(status_.x0 + 8, status_.y0 + 26, status_.x0 + 8 + 8 * Font::kW, status_.y0 + 26 + Font::kH, Grey(39));
      int secs = t / 25;
      for (int k = 7; k >= 0; --k, secs /= 10) font_.Draw(s_, status_.x0 + 8 + k * Font::kW, status_.y0 + 27, 1 + secs % 10, Grey(0));
    }
    const int barX0 = status_.x0 + 8, barX1 = status_.x1 - 8, barY = status_.y0 + 44;
    const int done = barX0 + int(int64_t(barX1 - barX0) * (t % 500) / 499);
    s_.Fill(barX0, barY, done, barY + 10, Cube(0, 4, 1));
    s_.Fill(done, barY, barX1, barY + 10, Grey(30));
    // The cursor glides along a slow curve and rests now and then.
    if ((t / 50) % 3 != 2) {
      const double a = t * 0.021, b = t * 0.013;
      cursorX_ = int((0.5 + 0.45 * std::sin(a)) * (s_.w - 12));
      cursorY_ = int((0.5 + 0.45 * std::sin(b + 1.0)) * (s_.h - 19));
    }
    SaveUnderCursor();
    DrawCursor(s_, cursorX_, cursorY_);
    return s_;
  }

 private:
  void SaveUnderCursor() {
    under_.assign(12 * 19, 0);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 12; ++x)
        if (cursorX_ + x < s_.w && cursorY_ + y < s_.h) under_[size_t(y * 12 + x)] = s_.Row(cursorY_ + y)[cursorX_ + x];
  }
  void RestoreUnderCursor() {
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 12; ++x)
        if (cursorX_ + x < s_.w && cursorY_ + y < s_.h) s_.Row(cursorY_ + y)[cursorX_ + x] = under_[size_t(y * 12 + x)];
  }

  Screen s_;
  Rng rng_;
  Font font_;
  Window editor_{}, term_{}, status_{};
  int caretX_ = 0, caretY_ = 0, cursorX_ = 0, cursorY_ = 0, termLines_ = 0;
  std::vector<uint8_t> under_;
};

// Diagonal bands drifting across a checkerboard that scrolls the other way: every pixel's
// value moves with the frame, and rows still repeat enough for LZW to find strings.
void PatternFrame(Screen& s, int t) {
  for (int y = 0; y < s.h; ++y) {
    uint8_t* row = s.Row(y);
    for (int x = 0; x < s.w; ++x) {
      const int checker = (((x + 3 * t) >> 5) + ((y + t) >> 5)) & 1;
      const int band = ((x + 2 * y - 5 * t) >> 4) & 7;
      row[x] = checker ? Cube(band % 6, 2, 5 - band % 6) : Grey(8 + 3 * band);
    }
  }
}

bool Put(int rc) { return rc == GIF_OK; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s desktop|pattern WIDTH HEIGHT FRAMES OUT\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), frames = std::atoi(argv[4]);
  if ((kind != "desktop" && kind != "pattern") || w < 64 || h < 64 || w > 65535 || h > 65535 || frames < 1) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  // Written under another name and moved into place when complete, so a cut run leaves no half file.
  const std::string out = argv[5], part = out + ".part";
  int err = 0;
  GifFileType* gif = EGifOpenFileName(part.c_str(), false, &err);
  if (!gif) {
    std::fprintf(stderr, "cannot write %s: %s\n", part.c_str(), GifErrorString(err));
    return 1;
  }
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  MakePalette(map->Colors);
  bool ok = Put(EGifPutScreenDesc(gif, w, h, 8, 0, map));
  const GifByteType loop[3] = {1, 0, 0};
  ok = ok && Put(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE)) &&
       Put(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0")) && Put(EGifPutExtensionBlock(gif, 3, loop)) &&
       Put(EGifPutExtensionTrailer(gif));
  Desktop* desktop = kind == "desktop" ? new Desktop(w, h) : nullptr;
  Screen pattern{w, h, std::vector<uint8_t>(kind == "pattern" ? size_t(w) * size_t(h) : 0)};
  for (int t = 0; t < frames && ok; ++t) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    const Screen* s = desktop ? &desktop->Frame(t) : (PatternFrame(pattern, t), &pattern);
    ok = Put(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext)) &&
         Put(EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr)) &&
         Put(EGifPutLine(gif, const_cast<GifPixelType*>(s->px.data()), w * h));
  }
  delete desktop;
  GifFreeMapObject(map);
  if (!ok) err = gif->Error;
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (!ok || std::rename(part.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "writing %s failed: %s\n", out.c_str(), GifErrorString(err));
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
