// Optimization of a whole image in place: colour tables sorted by use, needless transparency,
// disposal and extensions removed, pixels that repeat the previous frame made transparent,
// transparent borders cropped and empty frames dropped.
//
// Every step keeps what a viewer shows: the composited canvas of each frame, its delay and the
// loop count. Where a plain rule would change playback the code says so beside the guard.
#include "gif/GIFOptimize.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFEncoder.h"
#include "gif/LZWEncoder.h"
#include "gif/PixelBudget.h"
#include "runtime/WorkBudget.h"

bool ContainsByte(const uint8_t* buffer, uint8_t value, size_t count) {
  return buffer && count > 0 && std::memchr(buffer, value, count) != nullptr;
}

namespace {

// The first graphic control extension is what readers apply, so its flag is the truth about
// transparency (a later extension can leave HasTransparency out of step with it).
bool IsTransparent(const TGIFSubImage& frame) {
  return frame.HasTransparency() && frame.ControlExt() && frame.ControlExt()->GetTransparentFlag();
}

TFrameDisposal DisposalOf(const TGIFSubImage& frame) {
  return frame.ControlExt() ? frame.ControlExt()->GetDisposalMethod() : fdUnspecified;
}

uint16_t DelayOf(const TGIFSubImage& frame) { return frame.ControlExt() ? frame.ControlExt()->GetDelayTime() : 0; }

bool WaitsForInput(const TGIFSubImage& frame) { return frame.ControlExt() && frame.ControlExt()->GetUserInputFlag(); }

// Disposal 2 clears the frame's rectangle and 3 returns to the canvas before the frame: after
// either, the screen no longer shows what the frame drew.
bool DisposalClears(TFrameDisposal d) { return d == fdRestoreBackground || d == fdRestorePrevious; }

// The smallest rectangle that holds both (neither empty).
TRect Bounding(const TRect& a, const TRect& b) {
  return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom));
}

TRect Intersect(const TRect& a, const TRect& b) {
  return Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom));
}

TGIFGraphicControlExtension& EnsureControlExt(TGIFSubImage& frame) {
  if (frame.ControlExt()) return *frame.ControlExt();
  auto* ext = new TGIFGraphicControlExtension(&frame);
  frame.ExtensionBlocks().Add(ext);
  return *frame.ControlExt();
}

int RealFrameCount(const TGIFImage& image) {
  int n = 0;
  for (int i = 0; i < image.Frames().Count(); ++i) n += image.Frames().FrameAt(i)->IsBlank() ? 0 : 1;
  return n;
}

// The box of the pixels that differ from t, one row-major pass; empty when there is none. The
// same box as shrinking columns from the left and right and then rows from the top and bottom.
TRect OpaqueBox(const TGIFSubImage& frame, uint8_t t) {
  const int w = frame.Width(), h = frame.Height();
  int left = w, right = -1, top = -1, bottom = -1;
  const uint8_t* row = frame.Pixels();
  for (int y = 0; y < h; ++y, row += w) {
    const int x = static_cast<int>(RunFrom(row, row + w, t));
    if (x == w) continue;
    const int r = w - 1 - static_cast<int>(RunBefore(row + x, row + w, t));
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, x);
    right = std::max(right, r);
  }
  if (top < 0) return Rect(0, 0, 0, 0);
  return Rect(left, top, right + 1, bottom + 1);
}

// Keeps the box (in frame coordinates) of the frame's pixels and moves the frame with it. The
// cropped pixels come with their bounds: cropping never grows the screen and must not reallocate.
void CropTo(TGIFSubImage& frame, const TRect& box) {
  const int w = box.Width(), h = box.Height();
  if (box.Left == 0 && box.Top == 0 && w == frame.Width() && h == frame.Height()) {
    frame.DropBitmap();
    frame.DropMask();
    return;
  }
  const size_t size = size_t(w) * size_t(h);
  std::unique_ptr<uint8_t[]> pixels = TakePixelBuffer(size);
  const uint8_t* src = frame.ConstPixels() + size_t(box.Top) * frame.Width() + box.Left;
  for (int y = 0; y < h; ++y, src += frame.Width()) std::memcpy(&pixels[size_t(y) * w], src, size_t(w));
  TFrameDescriptor cropped = frame.FrameDescriptor();
  cropped.Left = static_cast<uint16_t>(cropped.Left + box.Left);
  cropped.Top = static_cast<uint16_t>(cropped.Top + box.Top);
  cropped.Width = static_cast<uint16_t>(w);
  cropped.Height = static_cast<uint16_t>(h);
  frame.AdoptPixels(std::move(pixels), size, cropped);
  frame.DropBitmap();
  frame.DropMask();
}

// A blank frame writes only its extensions, so readers apply them to the next frame that has
// pixels: its loop extensions stand first there, and its control extension becomes that frame's
// when the frame has none. A frame's own control extension comes later in the file and is the one
// browsers apply, so it is never replaced: the blank frame's goes. Of a run of blank frames the
// first one's control extension is the one that applies. Moving them makes the steps that
// rewrite frames by their control extension see what the file says.
void FoldBlankFrames(TGIFImage& image) {
  TGIFImageList& frames = image.Frames();
  int folded = -1;  // the frame whose control extension came from a later blank frame
  for (int i = frames.Count() - 2; i >= 0; --i) {
    TGIFSubImage& blank = *frames.FrameAt(i);
    if (!blank.IsBlank()) continue;
    int j = i + 1;
    while (j < frames.Count() && frames.FrameAt(j)->IsBlank()) ++j;
    if (j == frames.Count()) continue;
    TGIFSubImage& next = *frames.FrameAt(j);
    TGIFExtensionList& list = blank.ExtensionBlocks();
    if (TGIFGraphicControlExtension* g = blank.ControlExt(); g && (!next.ControlExt() || folded == j)) {
      TGIFGraphicControlExtension* target = next.ControlExt();
      if (!target) {
        target = new TGIFGraphicControlExtension(&next);
        next.ExtensionBlocks().Insert(0, target);
      }
      target->Block = g->Block;
      target->SetTransparentFlag((g->Block.PackedFields & 1) != 0);
      folded = j;
    }
    int at = 0;
    for (int e = 0; e < list.Count();) {
      TGIFExtension* ext = list.ExtensionAt(e);
      if (dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
        next.ExtensionBlocks().Insert(at++, ext->Clone(&next));
        list.Delete(e);
      } else if (dynamic_cast<TGIFGraphicControlExtension*>(ext)) {
        list.Delete(e);
      } else {
        ++e;
      }
    }
  }
}

// Readers take the loop count from the first loop extension of any image frame. Deleting frames
// and dropping loop extensions off later frames must keep it, so it moves to frame 0 first.
void HoistLoopExtension(TGIFImage& image) {
  TGIFImageList& frames = image.Frames();
  if (frames.Count() < 2) return;
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage& f = *frames.FrameAt(i);
    if (f.IsBlank()) continue;
    TGIFExtensionList& list = f.ExtensionBlocks();
    for (int e = 0; e < list.Count(); ++e) {
      auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list.ExtensionAt(e));
      if (!loop) continue;
      if (i == 0) return;
      TGIFSubImage& first = *frames.FrameAt(0);
      first.ExtensionBlocks().Insert(0, loop->Clone(&first));
      list.Delete(e);
      return;
    }
  }
}

// Whether frame c, which shows nothing, can leave the list without changing playback: it must
// not be the first frame (the empty canvas it shows would vanish), must not wait for input,
// must follow a frame that stays on the screen (else the cleared canvas it shows would vanish),
// must leave at least two frames (one frame plays as a still) and its delay must fit into the
// previous frame's.
bool CanDropEmptyFrame(TGIFImage& image, int c, int realFrames) {
  if (c <= 0 || realFrames <= 2) return false;
  const TGIFSubImage& frame = *image.Frames().FrameAt(c);
  const TGIFSubImage& prev = *image.Frames().FrameAt(c - 1);
  if (WaitsForInput(frame) || prev.IsBlank() || DisposalClears(DisposalOf(prev))) return false;
  return uint32_t{DelayOf(prev)} + DelayOf(frame) <= 0xFFFF;
}

// Readers show a pixel whose index has no colour as black, or as nothing when it is the
// transparent index, but the encoder refuses such a pixel. Point those pixels at black entries
// (and the transparent ones at a new transparent entry) so the frame can be written and shows
// the same. Added entries are black, so pixels of other frames sharing a table keep showing black.
void FitPixelsToTable(TGIFImage& image, TGIFSubImage& frame) {
  if (frame.IsBlank()) return;
  TGIFColorMap* map = frame.EffectiveColorMap();
  if (map->EntryCount() == 0) map = &image.ScreenColorMap();  // no table at all: a global one of blacks
  const int count = map->EntryCount();
  if (frame.HighestValue() < count) return;
  const int t = IsTransparent(frame) ? frame.ControlExt()->GetTransparentIndex() : -1;
  const TPixelHistogram used = frame.Histogram();
  bool needTransparent = false, needBlack = false;
  for (int v = count; v < 256; ++v) {
    if (used[size_t(v)] == 0) continue;
    if (v == t) needTransparent = true;
    else needBlack = true;
  }
  // An uncoloured transparent index that no pixel uses may be the very entry an append makes:
  // it is kept for transparency, or the black pixels would vanish.
  const bool keepT = !needTransparent && needBlack && t == count;
  if (count + int(needTransparent) + int(needBlack) + int(keepT) > 256) return;
  const int newT = needTransparent ? map->AppendColor(clBlack) : t;
  int black = -1;
  if (needBlack) {
    for (int i = 0; i < count && black < 0; ++i)
      if (map->Entry(i) == TGIFColor{} && i != t) black = i;
    if (black < 0) {
      if (keepT) map->AppendColor(clBlack);
      black = map->AppendColor(clBlack);
    }
  }
  uint8_t remap[256];
  for (int v = 0; v < 256; ++v) remap[v] = static_cast<uint8_t>(v < count ? v : v == t ? newT : black);
  frame.RemapPixelValues(remap);
  if (needTransparent) frame.ControlExt()->SetTransparentIndex(static_cast<uint8_t>(newT));
  frame.DropBitmap();
  frame.DropMask();
}

// The frames a walk works on, kept expanded while it needs them: the newest few holds stay, so
// a frame read as the one before is still expanded when the walk comes to it.
class TRecentHolds {
 public:
  explicit TRecentHolds(size_t keep) : keep_(keep) {}
  void Hold(const TGIFSubImage& frame) {
    if (frame.IsBlank()) return;
    for (const auto& h : holds_)
      if (h.first == &frame) return;
    holds_.emplace_back(&frame, TPixelHold(frame));
    if (holds_.size() > keep_) holds_.pop_front();
  }

 private:
  size_t keep_;
  std::deque<std::pair<const TGIFSubImage*, TPixelHold>> holds_;
};


}  // namespace

bool TGIFSubImage::HasRoomForTransparent() const {
  if (LocalTable().EntryCount() > 0) return LocalTable().EntryCount() < 256;
  const TGIFColorMap& global = OwnerImage()->ScreenColorMap();
  return global.EntryCount() > 0 && global.EntryCount() < 256;
}

namespace {

// An index that no pixel of the frame uses, so that making it transparent hides nothing that is
// shown; -1 when there is none to take or to add. donor() answers the first other frame of the
// image that is transparent and uses the global table (nullptr for none); it is asked only when
// the frame has no local table.
template <typename Donor>
int ChooseIndex(TGIFSubImage& self, Donor donor) {
  TGIFColorMap& local = self.LocalTable();
  if (local.EntryCount() > 0) {
    const int next = local.EntryCount();
    if (next >= 256 || self.ContainsValue(static_cast<uint8_t>(next))) return -1;
    return local.AppendColor(clBlack);
  }
  TGIFColorMap& global = self.OwnerImage()->ScreenColorMap();
  if (const TGIFSubImage* other = donor()) {
    const int t = other->ControlExt()->GetTransparentIndex();
    if (t < global.EntryCount() && !self.ContainsValue(static_cast<uint8_t>(t))) return t;
  }
  const int next = global.EntryCount();
  if (next == 0 || next >= 256 || self.ContainsValue(static_cast<uint8_t>(next))) return -1;
  // Black: a pixel of another frame at this index showed black before (no colour) and still does.
  return global.AppendColor(clBlack);
}

bool IsDonor(const TGIFSubImage& frame) { return IsTransparent(frame) && frame.LocalTable().EntryCount() == 0; }

// The two first frames that are transparent and use the global table, kept up to date while
// merging makes frames transparent, so that choosing an index for each of many thousand frames
// does not scan the whole list each time. Merging only adds transparency and neither moves
// frames nor gives or takes local tables, so the two first stay the two first.
class DonorTracker {
 public:
  explicit DonorTracker(const TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count() && second_ < 0; ++i)
      if (IsDonor(*image.Frames().FrameAt(i))) Note(image, i);
  }
  // The first donor that is not frame index.
  const TGIFSubImage* For(const TGIFImage& image, int index) const {
    const int d = first_ != index ? first_ : second_;
    return d < 0 ? nullptr : image.Frames().FrameAt(d);
  }
  // Frame index has just become a donor.
  void Note(const TGIFImage& image, int index) {
    if (!IsDonor(*image.Frames().FrameAt(index)) || index == first_ || index == second_) return;
    if (first_ < 0 || index < first_) {
      second_ = first_;
      first_ = index;
    } else if (second_ < 0 || index < second_) {
      second_ = index;
    }
  }

 private:
  int first_ = -1, second_ = -1;
};

}  // namespace

int TGIFSubImage::ChooseTransparentIndex() {
  return ChooseIndex(*this, [this]() -> const TGIFSubImage* {
    const TGIFImage& image = *OwnerImage();
    for (int i = 0; i < image.Frames().Count(); ++i) {
      const TGIFSubImage* other = image.Frames().FrameAt(i);
      if (other != this && IsDonor(*other)) return other;
    }
    return nullptr;
  });
}

namespace {

// HideUnchanged with choose() giving the transparent index at the first hidden pixel.
template <typename Choose>
void HideUnchangedWith(TGIFSubImage& self, TGIFSubImage* previous, Choose choose) {
  if (self.IsBlank() || !previous || previous->IsBlank() || DisposalClears(DisposalOf(*previous))) return;
  const TRect r = Intersect(self.FrameBounds(), previous->FrameBounds());
  if (r.IsEmpty()) return;
  const bool wasTransparent = IsTransparent(self);
  int t = wasTransparent ? self.ControlExt()->GetTransparentIndex() : -1;
  bool needIndex = !wasTransparent;
  if (needIndex && !self.HasRoomForTransparent()) return;
  const int pt = IsTransparent(*previous) ? previous->ControlExt()->GetTransparentIndex() : -1;

  // Colours as 24-bit keys; an index without a colour gets -1 and matches nothing, since what it
  // shows is up to the reader.
  int32_t ks[256], kp[256];
  auto keys = [](const TGIFColorMap& map, int32_t* k) {
    for (int i = 0; i < 256; ++i) {
      if (i < map.EntryCount()) {
        const TGIFColor& c = map.Entry(i);
        k[i] = c.Red | (c.Green << 8) | (c.Blue << 16);
      } else {
        k[i] = -1;
      }
    }
  };
  const TGIFColorMap* sm = self.EffectiveColorMap();
  const TGIFColorMap* pm = previous->EffectiveColorMap();
  keys(*sm, ks);
  keys(*pm, kp);
  const bool sameTable = sm == pm;

  const int sw = self.Width(), pw = previous->Width();
  bool chosen = false;
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint8_t* s = self.Pixels() + size_t(y - self.Top()) * sw + (r.Left - self.Left());
    const uint8_t* p = previous->ConstPixels() + size_t(y - previous->Top()) * pw + (r.Left - previous->Left());
    for (int x = 0, w = r.Width(); x < w; ++x) {
      const uint8_t sv = s[x], pv = p[x];
      if (!needIndex && sv == t) continue;
      if (pv == pt) continue;
      if (!(sameTable && sv == pv) && (ks[sv] < 0 || ks[sv] != kp[pv])) continue;
      if (needIndex) {
        t = choose();
        if (t < 0) goto done;
        needIndex = false;
        chosen = true;
        // Choosing may have appended a colour to either table.
        sm = self.EffectiveColorMap();
        pm = previous->EffectiveColorMap();
        keys(*sm, ks);
        keys(*pm, kp);
      }
      s[x] = static_cast<uint8_t>(t);
    }
  }
done:
  if (chosen) {
    TGIFGraphicControlExtension& g = EnsureControlExt(self);
    g.SetTransparentFlag(true);
    g.SetTransparentIndex(static_cast<uint8_t>(t));
  }
  self.DropBitmap();
  self.DropMask();
}

}  // namespace

void TGIFSubImage::HideUnchanged(TGIFSubImage* previous) {
  if (IsBlank() || !previous || previous->IsBlank()) return;
  TPixelHold self(*this), other(*previous);
  HideUnchangedWith(*this, previous, [this] { return ChooseTransparentIndex(); });
}

void TGIFSubImage::TrimToOpaque() {
  if (IsBlank() || !IsTransparent(*this)) return;
  TPixelHold trimming(*this);
  const TRect box = OpaqueBox(*this, ControlExt()->GetTransparentIndex());
  if (box.IsEmpty()) Reset();
  else if (Left() + box.Left <= 0xFFFF && Top() + box.Top <= 0xFFFF) CropTo(*this, box);
}

namespace {

// The colours of a table as the composited screens hold them (an opaque top byte; readers'
// black for an index without a colour).
void LoadScreenColors(const TGIFColorMap& map, uint32_t* colors) {
  for (int i = 0; i < 256; ++i) {
    const TGIFColor e = i < map.EntryCount() ? map.Entry(i) : TGIFColor{};
    colors[i] = 0xFF000000u | uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue;
  }
}

// The last index of each colour of a table (colours as the screens hold them), leaving one
// index out (the transparent one) or none: a small open-addressed table, as screens are looked
// up pixel by pixel.
class ColorIndex {
 public:
  void Load(const uint32_t* colors, int count, int leaveOut = -1) {
    index_.fill(-1);
    for (int i = 0; i < count; ++i) {
      if (i == leaveOut) continue;
      const size_t s = Slot(colors[i]);
      key_[s] = colors[i];
      index_[s] = static_cast<int16_t>(i);
    }
    lastColor_ = 0;  // no table colour: every one carries an opaque top byte
    lastIndex_ = -1;
  }
  // The index of color, or -1 when the table lacks it. Screens come in runs of one colour: the
  // last answer is kept.
  int Find(uint32_t color) {
    if (color == lastColor_) return lastIndex_;
    lastColor_ = color;
    lastIndex_ = index_[Slot(color)];
    return lastIndex_;
  }

 private:
  static constexpr size_t kSlots = 1024;  // at most 256 colours: probes stay short
  // The slot that holds color, or the empty one where it would go.
  size_t Slot(uint32_t color) const {
    size_t s = (color * 0x9E3779B1u) >> 22;
    while (index_[s] >= 0 && key_[s] != color) s = (s + 1) & (kSlots - 1);
    return s;
  }
  std::array<uint32_t, kSlots> key_{};
  std::array<int16_t, kSlots> index_{};
  uint32_t lastColor_ = 0;
  int lastIndex_ = -1;
};

constexpr uint32_t kClear = 0;  // a screen pixel that shows nothing; every colour is opaque

// The frame a walk over the composited screens has in hand: its colours as the screen holds
// them, its place, and the screen as it stands before the frame is drawn.
struct TScreenFrame {
  TGIFSubImage& Frame;
  int Index;
  const TGIFColorMap& Map;
  uint32_t Colors[256];
  TFrameDisposal Disposal;
  std::vector<uint32_t>& Screen;
  int ScreenWidth, ScreenHeight;

  int W() const { return Frame.Width(); }
  int H() const { return Frame.Height(); }
  int L() const { return Frame.Left(); }
  int T() const { return Frame.Top(); }
  // The frame's rectangle on the screen.
  TRect On() const { return Intersect(Frame.FrameBounds(), Rect(0, 0, ScreenWidth, ScreenHeight)); }
  // The screen row of frame row y, or nil when that row lies wholly off the screen; the columns
  // on the screen are those below OnWidth().
  const uint32_t* ScreenRow(int y) const {
    const int sy = T() + y;
    if (sy >= ScreenHeight || L() >= ScreenWidth) return nullptr;
    return Screen.data() + size_t(sy) * size_t(ScreenWidth) + size_t(L());
  }
  int OnWidth() const { return std::clamp(ScreenWidth - L(), 0, W()); }
};

// Walks the frames over the screen composited through them as a viewer shows them: visit sees
// each frame that holds pixels with the screen as it stands before it, and may change the frame
// as long as it shows the same; the walk then draws the frame and applies its disposal. The
// screen and what a frame that restores to previous saves count on the image's memory. False,
// visiting nothing, when the screen is too large to hold.
template <typename Visit>
bool WalkScreens(TGIFImage& image, Visit&& visit) {
  const int sw = image.GetWidth(), sh = image.GetHeight();
  if (sw <= 0 || sh <= 0 || uint64_t(sw) * uint64_t(sh) > kMaxCanvasPixels) return false;
  TPixelCharge charge(image.PixelBudget(), uint64_t(sw) * uint64_t(sh) * 2 * sizeof(uint32_t));
  std::vector<uint32_t> screen(size_t(sw) * size_t(sh), kClear), saved;
  TGIFImageList& frames = image.Frames();
  for (int c = 0; c < frames.Count(); ++c) {
    TGIFSubImage& f = *frames.FrameAt(c);
    if (f.IsBlank()) continue;
    TPixelHold working(f);
    TScreenFrame in{f, c, *f.EffectiveColorMap(), {}, DisposalOf(f), screen, sw, sh};
    LoadScreenColors(in.Map, in.Colors);
    const TRect before = in.On();
    if (in.Disposal == fdRestorePrevious && !before.IsEmpty()) {
      saved.resize(size_t(before.Width()) * before.Height());
      for (int y = before.Top; y < before.Bottom; ++y)
        std::memcpy(&saved[size_t(y - before.Top) * before.Width()], &screen[size_t(y) * sw + before.Left],
                    sizeof(uint32_t) * before.Width());
    }
    visit(in);
    const TRect on = in.On();
    const int fw = f.Width(), fl = f.Left(), ft = f.Top();
    const int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
    const uint8_t* pixels = f.ConstPixels();
    for (int y = on.Top; y < on.Bottom; ++y) {
      const uint8_t* row = pixels + size_t(y - ft) * fw + (on.Left - fl);
      const uint8_t* const end = row + on.Width();
      uint32_t* dst = &screen[size_t(y) * sw + on.Left];
      for (const uint8_t* p = row; p < end;) {
        if (*p == t) {
          p += RunFrom(p, end, static_cast<uint8_t>(t));  // transparent runs leave the screen
          continue;
        }
        dst[p - row] = in.Colors[*p];
        ++p;
      }
    }
    if (in.Disposal == fdRestoreBackground) {
      for (int y = on.Top; y < on.Bottom; ++y) std::fill_n(&screen[size_t(y) * sw + on.Left], on.Width(), kClear);
    } else if (in.Disposal == fdRestorePrevious && !before.IsEmpty()) {
      for (int y = before.Top; y < before.Bottom; ++y)
        std::memcpy(&screen[size_t(y) * sw + before.Left], &saved[size_t(y - before.Top) * before.Width()],
                    sizeof(uint32_t) * before.Width());
    }
  }
  return true;
}

// Merging against what the screen really shows before each frame, composited through every
// earlier frame with its disposal, rather than against one previous frame: a pixel that repeats
// the screen, or lies off the screen, becomes transparent.
void MergeAgainstScreen(TGIFImage& image, TScreenFrame& in, DonorTracker& donors) {
  TGIFSubImage& f = in.Frame;
  const int c = in.Index;
  const int fw = in.W(), fh = in.H(), onW = in.OnWidth();
  int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
  // Whether pixel x of a frame row with screen row s (nil below the screen) shows what the
  // screen shows, or lies off it.
  auto unchanged = [&](const uint32_t* s, int x, int v) { return s == nullptr || x >= onW || s[x] == in.Colors[v]; };
  if (t < 0) {
    // An index that no pixel left visible uses can be the transparent one: no colour is added
    // (which may take the table to the next power of two), and a frame whose table is full gets
    // transparency too. Another frame's index on the same table comes first.
    bool used[256] = {}, any = false;
    int left = fw, right = -1, top = -1, bottom = -1;  // the pixels that change the screen
    const uint8_t* pixels = f.ConstPixels();
    for (int y = 0; y < fh; ++y) {
      const uint8_t* row = pixels + size_t(y) * fw;
      const uint32_t* s = in.ScreenRow(y);
      for (int x = 0; x < fw; ++x) {
        if (unchanged(s, x, row[x])) {
          any = true;
        } else {
          used[row[x]] = true;
          left = std::min(left, x);
          right = std::max(right, x);
          if (top < 0) top = y;
          bottom = y;
        }
      }
    }
    if (!any) return;
    const int count = in.Map.EntryCount();
    const TGIFSubImage* donor = f.LocalTable().EntryCount() > 0 ? nullptr : donors.For(image, c);
    const int lent = donor ? donor->ControlExt()->GetTransparentIndex() : -1;
    if (lent >= 0 && lent < count && !used[lent]) t = lent;
    for (int i = 0; i < count && t < 0; ++i)
      if (!used[i]) t = i;
    if (t < 0 && !f.HasRoomForTransparent()) {
      // Without a transparent index the frame can still shrink to the box of what it changes
      // (the rest of the screen stays as it is), unless its disposal clears its rectangle.
      if (DisposalClears(in.Disposal)) return;
      const TRect box = top < 0 ? Rect(0, 0, 1, 1) : Rect(left, top, right + 1, bottom + 1);
      if (in.L() + box.Left <= 0xFFFF && in.T() + box.Top <= 0xFFFF) CropTo(f, box);
      return;
    }
  }
  const bool wasTransparent = IsTransparent(f);
  bool chosen = !wasTransparent && t >= 0;
  uint8_t* pixels = nullptr;  // taken for writing at the first pixel hidden
  for (int y = 0; y < fh; ++y) {
    const uint8_t* row = (pixels ? pixels : f.ConstPixels()) + size_t(y) * fw;
    const uint32_t* s = in.ScreenRow(y);
    for (int x = 0; x < fw; ++x) {
      const int v = row[x];
      if (v == t || !unchanged(s, x, v)) continue;
      if (t < 0) {
        t = ChooseIndex(f, [&] { return donors.For(image, c); });
        if (t < 0) goto done;
        chosen = true;
      }
      if (!pixels) {
        pixels = f.Pixels();
        row = pixels + size_t(y) * fw;
      }
      pixels[size_t(y) * fw + x] = static_cast<uint8_t>(t);
    }
  }
done:
  if (chosen) {
    TGIFGraphicControlExtension& g = EnsureControlExt(f);
    g.SetTransparentFlag(true);
    g.SetTransparentIndex(static_cast<uint8_t>(t));
    donors.Note(image, c);
  }
  f.DropBitmap();
  f.DropMask();
}

// A frame that clears its rectangle after showing may shrink to its visible pixels where the
// screen around them showed nothing before it: clearing there changes nothing.
void ShrinkClearingFrame(TScreenFrame& in) {
  TGIFSubImage& f = in.Frame;
  if (in.Disposal != fdRestoreBackground || !IsTransparent(f)) return;
  const int fw = in.W(), fh = in.H(), fl = in.L(), ft = in.T();
  const TRect box = OpaqueBox(f, f.ControlExt()->GetTransparentIndex());
  const TRect keep = box.IsEmpty() ? Rect(0, 0, 1, 1) : box;
  if ((keep.Width() >= fw && keep.Height() >= fh) || fl + keep.Left > 0xFFFF || ft + keep.Top > 0xFFFF) return;
  const TRect on = in.On();
  for (int y = on.Top; y < on.Bottom; ++y) {
    const bool inside = y - ft >= keep.Top && y - ft < keep.Bottom;
    const uint32_t* s = &in.Screen[size_t(y) * in.ScreenWidth];
    for (int x = on.Left; x < on.Right; ++x) {
      if (inside && x - fl >= keep.Left && x - fl < keep.Right) continue;
      if (s[x] != kClear) return;
    }
  }
  CropTo(f, keep);
}

// A pixel that shows what the screen already shows may hold the transparent index or any index
// of that colour, and one off the screen any index. A short gap of transparent pixels between
// two equal pixels, over a screen of their colour, takes their value: the run goes on through it
// and the encoder finds longer strings.
void FillGaps(TScreenFrame& in) {
  TGIFSubImage& f = in.Frame;
  const int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
  if (t >= 0) {
    const int fw = in.W(), fh = in.H(), onW = in.OnWidth(), count = in.Map.EntryCount();
    uint8_t* pixels = nullptr;  // taken for writing at the first gap filled
    for (int y = 0; y < fh; ++y) {
      const uint8_t* row = (pixels ? pixels : f.ConstPixels()) + size_t(y) * fw;
      const uint32_t* s = in.ScreenRow(y);
      for (int x = 1; x < fw; ++x) {
        const int a = row[x - 1];
        if (row[x] != t || a == t || a >= count) continue;
        int j = x;
        while (j < fw && row[j] == t && (s == nullptr || j >= onW || s[j] == in.Colors[a])) ++j;
        if (j < fw && row[j] == a) {
          if (!pixels) {
            pixels = f.Pixels();
            row = pixels + size_t(y) * fw;
          }
          std::fill(pixels + size_t(y) * fw + x, pixels + size_t(y) * fw + j, static_cast<uint8_t>(a));
        }
        x = j;
      }
    }
  }
  f.DropBitmap();
  f.DropMask();
}

// A pixel that shows what the screen already shows may also hold the transparent index, a
// transparent one over a shown colour may hold an index of that colour, and one off the screen
// may hold anything: of three ways to write the frame that show the same, the smallest is kept
// (as it stands, with the values chosen for longer strings, and opaque: hidden pixels back to the
// colour they show, where the table holds it and something is shown).
void ChooseValuesForStrings(TScreenFrame& in) {
  TGIFSubImage& f = in.Frame;
  const int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
  const int count = in.Map.EntryCount();
  if (t >= 0 && t < count) {
    const int fw = in.W(), fh = in.H(), onW = in.OnWidth();
    ColorIndex byColor;
    byColor.Load(in.Colors, count, t);
    auto indexOf = [&](uint32_t color) {
      const int i = byColor.Find(color);
      return i < 0 ? t : i;
    };
    const size_t n = size_t(fw) * size_t(fh);
    const uint8_t* px = f.ConstPixels();
    TPooledBuffer otherBuffer(n);
    uint8_t* const other = otherBuffer.Data();
    for (int y = 0; y < fh; ++y) {
      const uint8_t* row = px + size_t(y) * fw;
      uint8_t* alt = other + size_t(y) * fw;
      const uint32_t* s = in.ScreenRow(y);
      for (int x = 0; x < fw; ++x) {
        const int v = row[x];
        if (s == nullptr || x >= onW) {
          alt[x] = static_cast<uint8_t>(v != t ? t : (x > 0 ? row[x - 1] : v));
        } else if (v == t) {
          alt[x] = static_cast<uint8_t>(s[x] == kClear ? t : indexOf(s[x]));
        } else {
          alt[x] = static_cast<uint8_t>(v < count && in.Colors[v] == s[x] ? t : v);
        }
      }
    }
    const int bits = std::max(BitsForColorCount(count), 1);
    // The ways compare alike with one kind of codes, plain ones, counted, not kept; a pixel without
    // a colour cannot be written some way, which then drops out.
    auto encodedSize = [&](const uint8_t* pixels) -> int64_t {
      try {
        TByteCounter size;
        EncodeImageData(size, pixels, fw, fh, f.IsInterlaced(), count, bits, ckLZW, nullptr, TEncoderOptions{});
        return size.Size();
      } catch (const GIFException&) {
        return INT64_MAX;
      }
    };
    const int64_t merged = encodedSize(px);
    // Where no pixel may hold another value there is nothing to choose, and ways that leave the
    // frame as it stands need no encoding to lose.
    TPooledBuffer chosenBuffer(n);
    uint8_t* const chosen = chosenBuffer.Data();
    std::memcpy(chosen, px, n);
    int64_t strings = merged;
    if (!std::equal(other, other + n, px)) {
      ChooseForLongerStrings(chosen, other, fw, fh, f.IsInterlaced(), bits);
      if (!std::equal(chosen, chosen + n, px)) strings = encodedSize(chosen);
    }
    // Opaque: every hidden pixel back to the colour it shows.
    bool canBeOpaque = true;
    for (size_t i = 0; i < n && canBeOpaque; ++i) canBeOpaque = px[i] != t || other[i] != t;
    int64_t drawn = INT64_MAX;
    if (canBeOpaque) {
      for (size_t i = 0; i < n; ++i)
        if (px[i] != t) other[i] = px[i];
      drawn = encodedSize(other);
    }
    if (drawn < std::min(merged, strings)) {
      std::memcpy(f.Pixels(), other, n);
      if (!f.ContainsValue(static_cast<uint8_t>(t))) f.ControlExt()->SetTransparentFlag(false);
    } else if (strings < merged) {
      std::memcpy(f.Pixels(), chosen, n);
    }
  }
  f.DropBitmap();
  f.DropMask();
}

// Frames marked for deletion during a pass, freed together when it ends (or when an exception
// leaves it). Left() counts the frames that stay.
class PendingDeletes {
 public:
  explicit PendingDeletes(TGIFImageList& frames) : frames_(frames), marked_(size_t(frames.Count()), false) {}
  ~PendingDeletes() { Apply(); }
  PendingDeletes(const PendingDeletes&) = delete;
  PendingDeletes& operator=(const PendingDeletes&) = delete;
  void Mark(int index) {
    if (!marked_[size_t(index)]) ++count_;
    marked_[size_t(index)] = true;
  }
  int Left() const { return frames_.Count() - count_; }
  void Apply() {
    if (count_ == 0) return;
    count_ = 0;
    frames_.DeleteMarked(marked_);
    marked_.assign(size_t(frames_.Count()), false);
  }

 private:
  TGIFImageList& frames_;
  std::vector<bool> marked_;
  int count_ = 0;
};

}  // namespace

// --- the steps

TOptimizeRun::TOptimizeRun(TGIFImage& image) : image_(image), lock_(image.Painters()) {
  image_.Progress(&image_, TProgressStage::psStarting, 0, false, Rect(0, 0, 0, 0), SOptimizing);
  total_ = 6 * image_.Frames().Count();
}

TOptimizeRun::~TOptimizeRun() {
  image_.Progress(&image_, TProgressStage::psEnding, finished_ ? 100 : 0, false, Rect(0, 0, 0, 0), SOptimizing);
}

TOptimizeRun::TLock::TLock(TThreadList& list) : List(list) { List.LockList(); }
TOptimizeRun::TLock::~TLock() { List.UnlockList(); }

void TOptimizeRun::Report() {
  const int pct = std::clamp(MulDiv(position_, 100, total_), 0, 100);
  image_.Progress(&image_, TProgressStage::psRunning, static_cast<uint8_t>(pct), false, Rect(0, 0, 0, 0), SOptimizing);
}

void FoldExtensions(TGIFImage& image, TOptimizeSteps steps) {
  // Only the steps that change frames by their control extension need the fold; the colour step
  // alone, or no step, leaves the extensions as they are.
  if (steps & (osTrimToOpaque | osHideUnchanged | osRemoveRedundant)) FoldBlankFrames(image);
  if (steps & (osTrimToOpaque | osRemoveRedundant)) HoistLoopExtension(image);
}

void OptimizeColorTables(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  if (image.ScreenColorMap().EntryCount() > 0) image.ScreenColorMap().Optimize();
  for (int i = 0; i < frames.Count(); ++i) {
    run.Advance();
    if (frames.FrameAt(i)->LocalTable().EntryCount() > 0) {
      frames.FrameAt(i)->LocalTable().Optimize();
      run.Report();
    }
  }
  for (int i = 0; i < frames.Count(); ++i) FitPixelsToTable(image, *frames.FrameAt(i));
  // A transparent colour that no pixel holds leaves the table with the other unused colours (as
  // on the pass after cropping); its index would name no colour, and it hides nothing.
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage& f = *frames.FrameAt(i);
    if (!f.IsBlank() && IsTransparent(f) && f.ControlExt()->GetTransparentIndex() >= f.EffectiveColorMap()->EntryCount() &&
        !f.ContainsValue(f.ControlExt()->GetTransparentIndex()))
      f.ControlExt()->SetTransparentFlag(false);
  }
}

void RemoveUnusedTransparency(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  for (int i = 0; i < frames.Count(); ++i) {
    run.Advance();
    TGIFSubImage& f = *frames.FrameAt(i);
    if (IsTransparent(f) && !f.ContainsValue(f.ControlExt()->GetTransparentIndex())) {
      f.ControlExt()->SetTransparentFlag(false);
      run.Report();
    }
  }
}

void SimplifyHiddenDisposals(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  for (int i = 0; i + 1 < frames.Count(); ++i) {
    run.Advance();
    TGIFSubImage& f = *frames.FrameAt(i);
    TGIFSubImage& next = *frames.FrameAt(i + 1);
    if (!DisposalClears(DisposalOf(f)) || IsTransparent(next) || next.IsBlank()) continue;
    const TRect overlap = Intersect(f.FrameBounds(), next.FrameBounds());
    if (overlap.IsEmpty()) continue;
    // When the next frame restores to previous, the screen returns to what frame i's disposal
    // left, so that disposal still shows.
    if (overlap == f.FrameBounds() && DisposalOf(next) != fdRestorePrevious)
      f.ControlExt()->SetDisposalMethod(fdUnspecified);
    run.Report();
  }
}

void HideUnchangedPixels(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  DonorTracker donors(image);
  TRecentHolds holds(2);
  // Each frame is compared with the last one before it that does not restore to previous (or
  // the first), found for all in one pass: a long run of such frames would make it quadratic.
  std::vector<int> base(size_t(frames.Count()), 0);
  for (int c = 1, last = 0; c < frames.Count(); ++c) {
    base[size_t(c)] = last;
    if (DisposalOf(*frames.FrameAt(c)) != fdRestorePrevious) last = c;
  }
  for (int c = frames.Count() - 1; c >= 1; --c) {
    run.Advance();
    const int b = base[size_t(c)];
    TGIFSubImage& f = *frames.FrameAt(c);
    TGIFSubImage& previous = *frames.FrameAt(b);
    holds.Hold(f);
    holds.Hold(previous);
    HideUnchangedWith(f, &previous, [&] { return ChooseIndex(f, [&] { return donors.For(image, c); }); });
    donors.Note(image, c);
    run.Report();
  }
}

bool HideUnchangedAgainstScreen(TGIFImage& image) {
  DonorTracker donors(image);
  return WalkScreens(image, [&](TScreenFrame& in) {
    if (in.Index > 0) MergeAgainstScreen(image, in, donors);
    ShrinkClearingFrame(in);
  });
}

void TrimFrames(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  int realFrames = RealFrameCount(image);
  // Frames leave the list together after the pass: one at a time, an animation of many thousand
  // frames would move the rest of the list for each. The pass only looks at the frame in hand and
  // the ones before it, which stay where they are.
  PendingDeletes gone(frames);
  for (int c = frames.Count() - 1; c >= 0; --c) {
    run.Advance();
    TGIFSubImage& f = *frames.FrameAt(c);
    // A frame that restores to background clears its whole rectangle: cropping it would leave
    // the rest of that rectangle on the screen.
    if (f.IsBlank() || !IsTransparent(f) || DisposalOf(f) == fdRestoreBackground) continue;
    TPixelHold trimming(f);
    const TRect box = OpaqueBox(f, f.ControlExt()->GetTransparentIndex());
    if (!box.IsEmpty()) {
      // A frame beyond 65535 columns or rows cannot move there; it shows nothing anyway.
      if (f.Left() + box.Left <= 0xFFFF && f.Top() + box.Top <= 0xFFFF) CropTo(f, box);
    } else if (CanDropEmptyFrame(image, c, realFrames)) {
      const uint16_t d = DelayOf(f);
      if (d > 0) {
        TGIFGraphicControlExtension& g = EnsureControlExt(*frames.FrameAt(c - 1));
        g.SetDelayTime(static_cast<uint16_t>(g.GetDelayTime() + d));
      }
      f.Reset();
      gone.Mark(c);
      --realFrames;
    } else {
      // Shows nothing but must stay: one transparent pixel keeps its place in the timeline.
      CropTo(f, Rect(0, 0, 1, 1));
    }
    run.Report();
  }
}

void RemoveNeedlessBlocks(TGIFImage& image, TOptimizeRun& run) {
  TGIFImageList& frames = image.Frames();
  PendingDeletes gone(frames);
  for (int n = frames.Count() - 1; n >= 0; --n) {
    TGIFSubImage& f = *frames.FrameAt(n);
    TGIFExtensionList& list = f.ExtensionBlocks();
    for (int e = list.Count() - 1; e >= 0; --e) {
      TGIFExtension* ext = list.ExtensionAt(e);
      // Blocks kept raw (a label nobody knows, an application block of an odd size) are
      // unrecognised extensions as much as an unknown application identifier is.
      if (dynamic_cast<TGIFCommentExtension*>(ext) || dynamic_cast<TGIFTextExtension*>(ext) ||
          dynamic_cast<TGIFUnknownAppExtension*>(ext) || dynamic_cast<TGIFUnknownExtension*>(ext) ||
          (dynamic_cast<TGIFAppExtNSLoop*>(ext) && (n > 0 || gone.Left() == 1)))
        list.Delete(e);
      // Readers apply a frame's first control extension, its ControlExt, which every step above
      // worked with; a later one applies to nothing, but would take the first's place when that
      // goes as needless below.
      else if (dynamic_cast<TGIFGraphicControlExtension*>(ext) && ext != f.ControlExt())
        list.Delete(e);
    }
    if (TGIFGraphicControlExtension* g = f.ControlExt()) {
      // A later block's transparent flag, gone with it, no longer speaks for the frame.
      g->SetTransparentFlag(g->GetTransparentFlag());
      const bool single = gone.Left() == 1;
      if ((g->GetDelayTime() == 0 || single) && !g->GetTransparentFlag() && !g->GetUserInputFlag() &&
          (g->GetDisposalMethod() < fdRestoreBackground || single))
        list.Delete(list.IndexOf(g));
    }
    // A blank frame writes nothing but its extensions; the last frame stays so the image can
    // still be written.
    if (f.IsBlank() && list.Count() == 0 && gone.Left() > 1) gone.Mark(n);
  }
  gone.Apply();
  run.Report();
}

void OptimizeUpToMerging(TGIFImage& image, TOptimizeSteps steps, TOptimizeRun& run) {
  FoldExtensions(image, steps);
  if (steps & osOptimizeColorMaps) OptimizeColorTables(image, run);
  if (steps & osRemoveRedundant) {
    RemoveUnusedTransparency(image, run);
    SimplifyHiddenDisposals(image, run);
  } else {
    run.Advance(2 * image.Frames().Count());
  }
}

void OptimizeFromMerging(TGIFImage& image, TOptimizeSteps steps, TPaletteKind paletteKind, TMerging merging,
                         TOptimizeRun& run) {
  if ((steps & osHideUnchanged) && merging == TMerging::AgainstScreen && HideUnchangedAgainstScreen(image))
    run.Advance(image.Frames().Count());
  else if (steps & osHideUnchanged)
    HideUnchangedPixels(image, run);
  else
    run.Advance(image.Frames().Count());
  if (steps & osTrimToOpaque)
    TrimFrames(image, run);
  else
    run.Advance(image.Frames().Count());
  run.Advance(image.Frames().Count());
  if (steps & osRemoveRedundant)
    RemoveNeedlessBlocks(image, run);
  else if ((steps & osReduceColorCount) && paletteKind == pkCustom)
    RaiseGIFError("Invalid reduction method");
}

void OptimizeImage(TGIFImage& image, TOptimizeSteps steps, TPaletteKind paletteKind, TMerging merging) {
  if (image.Frames().Count() == 0) return;
  image.StopAllPainters();
  TOptimizeRun run(image);
  OptimizeUpToMerging(image, steps, run);
  OptimizeFromMerging(image, steps, paletteKind, merging, run);
  run.Finish();
}

void TGIFImage::Optimize(TOptimizeSteps steps, TPaletteKind paletteKind, TDitherKind, int) {
  OptimizeImage(*this, steps, paletteKind, TMerging::WithPrevious);
}

bool MoveLocalTablesToGlobal(TGIFImage& image) {
  TGIFImageList& frames = image.Frames();
  TGIFColorMap& global = image.ScreenColorMap();
  int locals = 0;
  for (int i = 0; i < frames.Count(); ++i) locals += frames.FrameAt(i)->LocalTable().EntryCount() > 0 ? 1 : 0;
  if (locals < 2) return false;
  // Plan first, change nothing until the whole table is known to fit.
  std::vector<TGIFColor> table(global.Entries(), global.Entries() + global.EntryCount());
  int sharedTransparent = -1;
  auto find = [&](const TGIFColor& c) -> int {
    for (size_t k = 0; k < table.size(); ++k)
      if (table[k] == c && int(k) != sharedTransparent) return static_cast<int>(k);
    table.push_back(c);
    return static_cast<int>(table.size()) - 1;
  };
  auto shared = [&] {
    // One fresh entry for the transparent pixels of every moved frame: no frame shows it.
    if (sharedTransparent < 0) {
      table.push_back(TGIFColor{});
      sharedTransparent = static_cast<int>(table.size()) - 1;
    }
    return sharedTransparent;
  };
  std::vector<std::array<uint8_t, 256>> remaps(static_cast<size_t>(frames.Count()));
  std::vector<int> newTransparent(static_cast<size_t>(frames.Count()), -1);
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFSubImage& f = *frames.FrameAt(i);
    const TGIFColorMap& local = f.LocalTable();
    if (local.EntryCount() == 0) continue;
    if (!f.IsBlank() && f.HighestValue() >= local.EntryCount()) return false;
    const int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
    if (t >= 0) newTransparent[size_t(i)] = shared();
    for (int k = 0; k < local.EntryCount(); ++k) {
      if (k == t) {
        remaps[size_t(i)][size_t(k)] = static_cast<uint8_t>(sharedTransparent);
      } else {
        remaps[size_t(i)][size_t(k)] = static_cast<uint8_t>(find(local.Entry(k)) & 0xFF);
      }
      if (table.size() > 256) return false;
    }
  }
  if (table.size() > 256) return false;
  for (size_t k = size_t(global.EntryCount()); k < table.size(); ++k)
    global.AppendColor(TGIFColorMap::TripleToColor(table[k]));
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage& f = *frames.FrameAt(i);
    if (f.LocalTable().EntryCount() == 0) continue;
    const bool transparent = IsTransparent(f);
    const std::array<uint8_t, 256>& remap = remaps[size_t(i)];
    if (!f.IsBlank()) f.RemapPixelValues(remap.data());
    f.LocalTable().Reset();
    f.LocalTable().NotifyChanged();
    if (transparent) f.ControlExt()->SetTransparentIndex(static_cast<uint8_t>(newTransparent[size_t(i)]));
    f.DropBitmap();
    f.DropMask();
  }
  return true;
}

bool ClearsOrRestores(const TGIFImage& image) {
  for (int i = 0; i < image.Frames().Count(); ++i)
    if (DisposalClears(DisposalOf(*image.Frames().FrameAt(i)))) return true;
  return false;
}

bool RebuildFromScreens(TGIFImage& image) {
  const int sw = image.GetWidth(), sh = image.GetHeight();
  if (sw <= 0 || sh <= 0 || uint64_t(sw) * uint64_t(sh) > kMaxCanvasPixels) return false;
  TGIFImageList& frames = image.Frames();
  if (frames.Count() < 2 || !ClearsOrRestores(image)) return false;
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFSubImage& f = *frames.FrameAt(i);
    if (f.IsBlank() || f.EffectiveColorMap()->EntryCount() == 0) return false;
  }
  const size_t screen = size_t(sw) * size_t(sh);
  TPixelCharge charge(image.PixelBudget(), uint64_t(screen) * 3 * sizeof(uint32_t));
  constexpr uint32_t kClear = 0;
  uint32_t colors[256];
  int count = 0;
  ColorIndex byColor;  // each shown colour's first index in the frame's table
  auto loadTable = [&](const TGIFColorMap& map) {
    count = map.EntryCount();
    LoadScreenColors(map, colors);
    byColor.Load(colors, count);
  };
  auto indexOf = [&](uint32_t color) { return byColor.Find(color); };
  struct Rebuilt {
    TRect box;
    std::shared_ptr<TCompactPixels> pixels;  // packed: every frame's stays until all are made
    int transparent;
  };
  std::vector<Rebuilt> rebuilt(size_t(frames.Count()));
  std::vector<uint32_t> canvas(screen, kClear), shown(screen, kClear), saved;
  // The canvas differs from what was shown last only where the frame before disposed of what it
  // drew and where this one draws: each frame costs the pixels it touches, not a screen.
  TRect disposed = Rect(0, 0, 0, 0);
  for (int c = 0; c < frames.Count(); ++c) {
    TGIFSubImage& f = *frames.FrameAt(c);
    TRect on = Intersect(f.FrameBounds(), Rect(0, 0, sw, sh));
    if (on.IsEmpty()) on = Rect(0, 0, 0, 0);
    const TRect dirty = on.IsEmpty() ? disposed : disposed.IsEmpty() ? on : Bounding(on, disposed);
    // Three passes over each: drawn, saved and disposed; compared, copied and rebuilt.
    const uint64_t touched = 3 * (uint64_t(dirty.Width()) * dirty.Height() + uint64_t(on.Width()) * on.Height());
    try {
      ChargeWork(touched);
    } catch (const EWorkLimit&) {
      return false;  // a rebuild past the operation's work stays undone: the other candidates stand
    }
    TPixelHold drawing(f);
    loadTable(*f.EffectiveColorMap());
    const int fw = f.Width(), fl = f.Left(), ft = f.Top();
    const int t = IsTransparent(f) ? f.ControlExt()->GetTransparentIndex() : -1;
    const TFrameDisposal disposal = DisposalOf(f);
    if (disposal == fdRestorePrevious && !on.IsEmpty()) {
      saved.resize(size_t(on.Width()) * on.Height());
      for (int y = on.Top; y < on.Bottom; ++y)
        std::memcpy(&saved[size_t(y - on.Top) * on.Width()], &canvas[size_t(y) * sw + on.Left], sizeof(uint32_t) * on.Width());
    }
    for (int y = on.Top; y < on.Bottom; ++y) {
      const uint8_t* row = f.ConstPixels() + size_t(y - ft) * fw + (on.Left - fl);
      uint32_t* dst = &canvas[size_t(y) * sw + on.Left];
      for (int x = 0, w = on.Width(); x < w; ++x)
        if (row[x] != t) dst[x] = colors[row[x]];
    }
    // The frame as it must be drawn over what the screen showed last, with nothing disposed.
    int left = sw, right = -1, top = -1, bottom = -1;
    bool used[256] = {};
    for (int y = dirty.Top; y < dirty.Bottom; ++y) {
      const uint32_t* now = &canvas[size_t(y) * sw];
      const uint32_t* before = &shown[size_t(y) * sw];
      for (int x = dirty.Left; x < dirty.Right; ++x) {
        if (now[x] == before[x]) continue;
        // A frame drawn over the screen cannot take a pixel back to showing nothing.
        const int index = now[x] == kClear ? -1 : indexOf(now[x]);
        if (index < 0) return false;
        used[index] = true;
        left = std::min(left, x);
        right = std::max(right, x);
        if (top < 0) top = y;
        bottom = y;
      }
    }
    Rebuilt& r = rebuilt[size_t(c)];
    r.box = top < 0 ? Rect(0, 0, 1, 1) : Rect(left, top, right + 1, bottom + 1);
    r.transparent = -1;
    for (int i = 0; i < count && r.transparent < 0; ++i)
      if (!used[i]) r.transparent = i;
    const int bw = r.box.Width(), bh = r.box.Height();
    std::vector<uint8_t> pixels(size_t(bw) * size_t(bh));
    bool hides = false;
    for (int y = 0; y < bh; ++y) {
      const size_t at = size_t(r.box.Top + y) * sw + r.box.Left;
      for (int x = 0; x < bw; ++x) {
        const uint32_t now = canvas[at + x];
        int v = now == shown[at + x] ? r.transparent : -1;
        if (v >= 0) hides = true;
        else v = now == kClear ? -1 : indexOf(now);
        if (v < 0) return false;
        pixels[size_t(y) * bw + x] = static_cast<uint8_t>(v);
      }
    }
    r.pixels = std::make_shared<TCompactPixels>();
    r.pixels->Width = bw;
    r.pixels->Height = bh;
    r.pixels->Bytes = PackPixels(pixels.data(), pixels.size(), bw);
    if (!hides) r.transparent = -1;
    for (int y = dirty.Top; y < dirty.Bottom; ++y)
      std::memcpy(&shown[size_t(y) * sw + dirty.Left], &canvas[size_t(y) * sw + dirty.Left], sizeof(uint32_t) * dirty.Width());
    if (disposal == fdRestoreBackground) {
      for (int y = on.Top; y < on.Bottom; ++y) std::fill_n(&canvas[size_t(y) * sw + on.Left], on.Width(), kClear);
    } else if (disposal == fdRestorePrevious) {
      for (int y = on.Top; y < on.Bottom; ++y)
        std::memcpy(&canvas[size_t(y) * sw + on.Left], &saved[size_t(y - on.Top) * on.Width()], sizeof(uint32_t) * on.Width());
    }
    disposed = DisposalClears(disposal) ? on : Rect(0, 0, 0, 0);
  }
  for (int c = 0; c < frames.Count(); ++c) {
    TGIFSubImage& f = *frames.FrameAt(c);
    Rebuilt& r = rebuilt[size_t(c)];
    TFrameDescriptor bounds = f.FrameDescriptor();
    bounds.Left = static_cast<uint16_t>(r.box.Left);
    bounds.Top = static_cast<uint16_t>(r.box.Top);
    bounds.Width = static_cast<uint16_t>(r.box.Width());
    bounds.Height = static_cast<uint16_t>(r.box.Height());
    f.AdoptCompactPixels(std::move(r.pixels), bounds);
    TGIFGraphicControlExtension& g = EnsureControlExt(f);
    g.SetDisposalMethod(fdUnspecified);
    g.SetTransparentFlag(r.transparent >= 0);
    if (r.transparent >= 0) g.SetTransparentIndex(static_cast<uint8_t>(r.transparent));
    f.DropBitmap();
    f.DropMask();
  }
  return true;
}

bool FavourRuns(TGIFImage& image) { return WalkScreens(image, FillGaps); }

bool ChooseForLongerStrings(TGIFImage& image) { return WalkScreens(image, ChooseValuesForStrings); }
