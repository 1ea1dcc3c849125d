// A frame as a picture: its rendered 8-bit bitmap and 1-bit transparency mask (plain, or
// dithered to the web palette), and drawing it stretched, tiled and see-through.
#include "render/FrameRender.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "colour/ColorLookup.h"
#include "colour/Ditherer.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "runtime/Threads.h"

namespace {
const TRect NoRect{0, 0, 0, 0};

struct TRGB {
  uint8_t R, G, B;
};

// Colours of all 256 indexes for a table of count entries: an index at or past the count
// takes entry 0's colour, an empty table gives black, so a stray pixel byte never reads past
// the table.
void ExpandColors(const TGIFColor* entries, int count, TRGB out[256]) {
  count = std::clamp(count, 0, 256);
  const TRGB fallback = count > 0 ? TRGB{entries[0].Red, entries[0].Green, entries[0].Blue} : TRGB{0, 0, 0};
  for (int i = 0; i < 256; ++i)
    out[i] = i < count ? TRGB{entries[i].Red, entries[i].Green, entries[i].Blue} : fallback;
}

// The mask under construction: a 1-bit bitmap of the frame's size, white (1) where the
// pixel holds the transparent index.
class TMaskBuilder {
 public:
  TMaskBuilder(bool make, int width, int height, uint8_t transparentIndex)
      : make_(make), width_(width), index_(transparentIndex) {
    if (!make_) return;
    const TPaletteEntry bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    mask_ = std::make_unique<TBitmap>();
    mask_->NewImage(pf1bit, width, height, bw, 2);
  }
  bool Making() const { return make_; }
  void Row(int y, const uint8_t* src) {
    if (!make_) return;
    uint8_t* dst = mask_->ScanLine(y);
    std::memset(dst, 0, mask_->RowBytes());
    for (int x = 0; x < width_; ++x)
      if (src[x] == index_) {
        dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        any_ = true;
      }
  }
  // The finished mask, or null when no pixel is transparent.
  std::unique_ptr<TBitmap> Take() { return any_ ? std::move(mask_) : nullptr; }

 private:
  bool make_;
  int width_;
  uint8_t index_;
  bool any_ = false;
  std::unique_ptr<TBitmap> mask_;
};
}  // namespace

// The renderers; a friend of the frame so the caches stay private to it.
struct TFrameRenderer {
  TGIFSubImage& Frame;

  void Report(TProgressStage stage, uint8_t percent) {
    TGIFImage* image = Frame.OwnerImage();
    if (image != nullptr && IsMainThread()) image->Progress(&Frame, stage, percent, false, NoRect, SRendering);
  }

  // The palette the plain bitmap takes. A frame with no colours anywhere renders black instead
  // of failing on the image's missing palette.
  HPALETTE PlainPalette() {
    if (Frame.EffectiveColorMap()->EntryCount() > 0 || Frame.PaletteCache() != nullptr) return Frame.FramePalette();
    try {
      return Frame.FramePalette();
    } catch (const GIFException&) {
      return nullptr;
    }
  }

  TMaskBuilder StartMask() {
    const bool make = Frame.MaskPending() && Frame.HasTransparency() && Frame.ControlExt() != nullptr;
    Frame.SetMaskPending(false);
    return TMaskBuilder(make, Frame.Width(), Frame.Height(), make ? Frame.ControlExt()->GetTransparentIndex() : 0);
  }

  std::unique_ptr<TBitmap> Plain() {
    const int w = Frame.Width(), h = Frame.Height();
    TPaletteEntry colors[256] = {};
    const HPALETTE palette = PlainPalette();
    const int count = palette != nullptr ? GetPaletteEntries(palette, 0, 256, colors) : 0;
    // Indexes the palette lacks show entry 0 (black when there is none).
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = i < count ? static_cast<uint8_t>(i) : 0;
    for (int i = count; i < 256; ++i) colors[i] = {};
    for (auto& c : colors) c.peFlags = 0;

    auto bitmap = std::make_unique<TBitmap>();
    TMaskBuilder mask = StartMask();
    bitmap->NewImage(pf8bit, w, h, colors, 256);
    const uint8_t* src = Frame.ConstPixels();
    for (int y = 0; y < h; ++y, src += w) {
      if (y % 32 == 0) Report(TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(y, 100, h)));
      uint8_t* dst = bitmap->ScanLine(y);
      if (count >= 256)
        std::memcpy(dst, src, static_cast<size_t>(w));
      else
        for (int x = 0; x < w; ++x) dst[x] = remap[src[x]];
      mask.Row(y, src);
    }
    if (mask.Making()) Frame.maskBitmap_ = mask.Take();
    return bitmap;
  }

  std::unique_ptr<TBitmap> Dithered() {
    const int w = Frame.Width(), h = Frame.Height();
    const HPALETTE palette = Frame.FramePalette();
    TPaletteEntry web[256] = {};
    if (palette != nullptr) GetPaletteEntries(palette, 0, 256, web);
    for (auto& c : web) c.peFlags = 0;
    TRGB colors[256];
    const TGIFColorMap* map = Frame.EffectiveColorMap();
    ExpandColors(map->Entries(), map->EntryCount(), colors);

    TNetscapeColorLookup lookup(palette);
    TFloydSteinbergDitherer ditherer(w, &lookup);
    auto bitmap = std::make_unique<TBitmap>();
    TMaskBuilder mask = StartMask();
    const uint8_t transparent = mask.Making() ? Frame.ControlExt()->GetTransparentIndex() : 0;
    uint8_t prefill = 0;
    if (mask.Making()) {
      const TRGB& t = colors[transparent];
      uint8_t r, g, b;
      prefill = lookup.MatchColor(t.R, t.G, t.B, r, g, b);
    }
    bitmap->NewImage(pf8bit, w, h, web, 256);
    const uint8_t* src = Frame.ConstPixels();
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y, src += w) {
      if (y % 32 == 0) Report(TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(y, 100, h)));
      uint8_t* dst = bitmap->ScanLine(y);
      if (!mask.Making() || std::memchr(src, transparent, static_cast<size_t>(w)) == nullptr) {
        // No pixel to pass over: the whole row goes through the ditherer's own row loop.
        for (int x = 0; x < w; ++x) {
          const TRGB& c = colors[src[x]];
          bgr[3 * size_t(x)] = c.B, bgr[3 * size_t(x) + 1] = c.G, bgr[3 * size_t(x) + 2] = c.R;
        }
        ditherer.DitherRow(bgr.data(), dst);
        ditherer.AdvanceRow();
        mask.Row(y, src);
        continue;
      }
      std::memset(dst, prefill, static_cast<size_t>(w));
      uint8_t r, g, b;
      while (ditherer.ScanColumn >= 0 && ditherer.ScanColumn < w) {
        const int x = ditherer.ScanColumn;
        const uint8_t i = src[x];
        if (mask.Making() && i == transparent) {
          ditherer.AdvanceColumn();
          continue;
        }
        dst[x] = ditherer.DitherPixel(colors[i].R, colors[i].G, colors[i].B, r, g, b);
      }
      ditherer.AdvanceRow();
      mask.Row(y, src);
    }
    if (mask.Making()) Frame.maskBitmap_ = mask.Take();
    return bitmap;
  }
};

TBitmap* TGIFSubImage::FrameBitmap() {
  if (bitmapCache_) return bitmapCache_.get();
  if (IsBlank()) return nullptr;
  TGIFImage* image = OwnerImage();
  TFrameRenderer renderer{*this};
  const bool maskWasPending = maskPending_;
  // Expanded for the length of the rendering: the bitmap is what stays.
  TPixelHold rendering(*this);
  try {
    renderer.Report(TProgressStage::psStarting, 0);
    try {
      bitmapCache_ = image != nullptr && image->ShouldDither() ? renderer.Dithered() : renderer.Plain();
    } catch (...) {
      // A render that did not finish must not cost the frame its mask: the next one tries again.
      if (maskWasPending) {
        maskBitmap_.reset();
        maskPending_ = true;
      }
      renderer.Report(TProgressStage::psEnding, 0);
      throw;
    }
    const bool redraw = image != nullptr && image->PaletteModified();
    if (image != nullptr && IsMainThread()) {
      image->Progress(this, TProgressStage::psEnding, 100, redraw, NoRect, SRendering);
      if (redraw) image->Changed(this);
    }
  } catch (const EAbort&) {
    // A progress handler cancelled: the bitmap stands as far as it got (nil when unfinished).
  }
  return bitmapCache_.get();
}

bool TGIFSubImage::MaskReady() {
  if (maskPending_ && hasTransparency_) {
    DropBitmap();
    FrameBitmap();
  }
  return maskBitmap_ != nullptr;
}

void TGIFSubImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(FrameBitmap());
    return;
  }
  TGIFItem::AssignTo(dest);
}

TRect TGIFSubImage::ScaledFrameRect(const TRect& rect) const {
  TGIFImage* image = OwnerImage();
  const int sw = image != nullptr ? image->GetWidth() : 0;
  const int sh = image != nullptr ? image->GetHeight() : 0;
  const int rw = rect.Right - rect.Left, rh = rect.Bottom - rect.Top;
  // An empty screen has nothing to scale by: the frame keeps its own size.
  auto scale = [](int v, int r, int s) { return s > 0 ? MulDiv(v, r, s) : v; };
  return {rect.Left + scale(Left(), rw, sw), rect.Top + scale(Top(), rh, sh), rect.Left + scale(Left() + Width(), rw, sw),
          rect.Top + scale(Top() + Height(), rh, sh)};
}

void TGIFSubImage::DrawFrame(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile) {
  if (doTile)
    DrawStretched(canvas, rect, doTransparent, true);
  else
    DrawStretched(canvas, ScaledFrameRect(rect), doTransparent, false);
}

void TGIFSubImage::DrawStretched(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile) {
  TBitmap* bitmap = FrameBitmap();
  if (bitmap == nullptr || canvas == nullptr) return;
  TGIFImage* image = OwnerImage();
  // A screen of no width or height has no tile step: the frame's own extent stands in.
  const int stepX = std::max(1, image != nullptr && image->GetWidth() > 0 ? image->GetWidth() : Left() + Width());
  const int stepY = std::max(1, image != nullptr && image->GetHeight() > 0 ? image->GetHeight() : Top() + Height());
  auto forEachTile = [&](auto&& draw) {
    for (int64_t x = int64_t{rect.Left} + Left(); x < rect.Right; x += stepX)
      for (int64_t y = int64_t{rect.Top} + Top(); y < rect.Bottom; y += stepY)
        draw(TRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + Width()),
                   static_cast<int32_t>(y + Height())});
  };
  if (doTransparent && hasTransparency_ && MaskReady()) {
    bitmap = FrameBitmap();
    if (bitmap == nullptr) return;
    struct MaskContext {
      HDC dc;
      HBITMAP old;
      ~MaskContext() {
        SelectObject(dc, old);
        DeleteDC(dc);
      }
    } mask{CheckGDIHandle(CreateCompatibleDC(nullptr)), nullptr};
    mask.old = SelectObject(mask.dc, maskBitmap_.get());
    HDC source = bitmap->Canvas()->Handle();
    auto blit = [&](const TRect& r) {
      MaskedStretchBlt(canvas->Handle(), r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, source, 0, 0, Width(),
                       Height(), mask.dc);
    };
    if (doTile)
      forEachTile(blit);
    else
      blit(rect);
    // The blits bypass the canvas, so its owner hears of the change here.
    canvas->Changed();
    return;
  }
  if (doTile)
    forEachTile([&](const TRect& r) { canvas->StretchDraw(r, bitmap); });
  else
    canvas->StretchDraw(rect, bitmap);
}

bool MaskedStretchBlt(HDC destDC, int destX, int destY, int destWidth, int destHeight, HDC srcDC, int srcX, int srcY,
                      int srcWidth, int srcHeight, HDC maskDC) {
  // One masked copy serves scaled and unscaled draws alike: it samples like StretchBlt, so a
  // see-through frame lands on the same pixels as an opaque one.
  MaskedStretchCopy(destDC, TRect{destX, destY, destX + destWidth, destY + destHeight}, srcDC->Bitmap(),
                    TRect{srcX, srcY, srcX + srcWidth, srcY + srcHeight}, maskDC->Bitmap());
  return true;
}
