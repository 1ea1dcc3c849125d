// Filling a frame from other pictures: another frame, bitmaps of any depth, icons, metafiles
// and any graphic the picture registry loads, with their transparency.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/BitmapFormat.h"
#include "colour/ColorReduction.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "gif/PixelBudget.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "codecs/DIBImage.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

namespace {
const TRect NoRect{0, 0, 0, 0};
}  // namespace

struct TFrameImporter {
  TGIFSubImage& Frame;

  void Report(TProgressStage stage, uint8_t percent, bool redraw = false) {
    if (TGIFImage* image = Frame.OwnerImage()) image->Progress(&Frame, stage, percent, redraw, NoRect, SConverting);
  }
  void RowProgress(int y) {
    if (y % 32 == 0) Report(TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(y, 100, Frame.Height())));
  }

  // Indexes a bitmap's table does not hold show its entry 0, as they would have to be
  // written anyway: a GIF pixel must name a colour of its table.
  static void BuildRemap(int count, uint8_t remap[256]) {
    for (int i = 0; i < 256; ++i) remap[i] = i < count ? static_cast<uint8_t>(i) : 0;
  }

  void LoadTableFromBitmap(TBitmap& bitmap) { Frame.LocalTable().LoadFromPalette(bitmap.GetPalette()); }

  // 1- and 4-bit rows: indexes packed most significant first.
  template <int Bits>
  void ImportPacked(TBitmap& bitmap) {
    LoadTableFromBitmap(bitmap);
    uint8_t remap[256];
    BuildRemap(Frame.LocalTable().EntryCount(), remap);
    constexpr int perByte = 8 / Bits, mask = (1 << Bits) - 1;
    const int w = Frame.Width(), h = Frame.Height();
    uint8_t* dst = Frame.Pixels();
    for (int y = 0; y < h; ++y, dst += w) {
      RowProgress(y);
      const uint8_t* src = static_cast<const TBitmap&>(bitmap).ScanLine(y);
      for (int x = 0; x < w; ++x)
        dst[x] = remap[(src[x / perByte] >> ((perByte - 1 - x % perByte) * Bits)) & mask];
    }
  }

  void ImportBytes(TBitmap& bitmap) {
    // A device-independent bitmap brings its own colour table; a device-dependent one its palette.
    if (bitmap.HandleType() == bmDIB)
      Frame.LocalTable().LoadFromDIBColorTable(bitmap.Canvas()->Handle());
    else
      LoadTableFromBitmap(bitmap);
    const int count = Frame.LocalTable().EntryCount();
    uint8_t remap[256];
    BuildRemap(count, remap);
    const int w = Frame.Width(), h = Frame.Height();
    uint8_t* dst = Frame.Pixels();
    for (int y = 0; y < h; ++y, dst += w) {
      RowProgress(y);
      const uint8_t* src = static_cast<const TBitmap&>(bitmap).ScanLine(y);
      if (count >= 256)
        std::memcpy(dst, src, static_cast<size_t>(w));
      else
        for (int x = 0; x < w; ++x) dst[x] = remap[src[x]];
    }
  }

  // Distinct colours in order of first appearance; the eight most recent ones are looked up
  // in a ring before the table is searched.
  void ImportTrueColor(TBitmap& bitmap) {
    TGIFColorMap& table = Frame.LocalTable();
    struct Slot {
      uint32_t Key;
      uint8_t Index;
      bool Used;
    } ring[8] = {};
    int cursor = 0;
    const int w = Frame.Width(), h = Frame.Height();
    uint8_t* dst = Frame.Pixels();
    for (int y = 0; y < h; ++y, dst += w) {
      RowProgress(y);
      const uint8_t* src = static_cast<const TBitmap&>(bitmap).ScanLine(y);
      for (int x = 0; x < w; ++x, src += 3) {
        const uint32_t key = src[0] | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16);
        int j = cursor;
        bool hit = false;
        do {
          if (!ring[j].Used) break;
          if (ring[j].Key == key) {
            hit = true;
            break;
          }
          j = (j + 7) & 7;
        } while (j != cursor);
        if (hit) {
          dst[x] = ring[j].Index;
          cursor = j;
          continue;
        }
        // Blue lands in the red byte while the import runs; the table is turned round below.
        const int index = table.FindOrAppendColor(static_cast<TColor>(key));
        dst[x] = static_cast<uint8_t>(index);
        cursor = (cursor + 1) & 7;
        ring[cursor] = {key, static_cast<uint8_t>(index), true};
      }
    }
    TGIFColor* e = table.Entries();
    for (int i = 0; i < table.EntryCount(); ++i) std::swap(e[i].Red, e[i].Blue);
    table.NotifyChanged();
  }

  // Marks, per pixel of row y, whether the mask is not black there.
  static void MaskRow(TBitmap& mask, int y, int w, const bool* nonBlack, uint8_t* out) {
    const uint8_t* m = static_cast<const TBitmap&>(mask).ScanLine(y);
    switch (mask.PixelFormat()) {
      case pf1bit:
        for (int x = 0; x < w; ++x) out[x] = nonBlack[(m[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case pf4bit:
        for (int x = 0; x < w; ++x) out[x] = nonBlack[(x & 1) ? (m[x >> 1] & 0x0F) : (m[x >> 1] >> 4)];
        break;
      case pf8bit:
        for (int x = 0; x < w; ++x) out[x] = nonBlack[m[x]];
        break;
      default:  // 24 bits, as the mask is converted below
        for (int x = 0; x < w; ++x, m += 3) out[x] = (m[0] | m[1] | m[2]) != 0;
        break;
    }
  }

  // Makes the frame's pixels transparent wherever the mask is not black.
  void ApplyMaskBitmap(TBitmap& mask) {
    TGIFColorMap& table = Frame.LocalTable();
    table.Optimize();
    if (table.EntryCount() == 0 || table.EntryCount() >= 256) return;
    const int index = table.AppendColor(0);
    // Palette masks are read through their colours, deeper ones at 24 bits, so that no
    // format conversion can turn a marked pixel black.
    const TPixelFormat format = mask.PixelFormat();
    if (format != pf1bit && format != pf4bit && format != pf8bit && format != pf24bit) SetBitmapPixelFormat(mask, pf24bit);
    bool nonBlack[256];
    const auto& ct = mask.ColorTable();
    for (size_t i = 0; i < 256; ++i)
      nonBlack[i] = i < ct.size() ? (ct[i].peRed | ct[i].peGreen | ct[i].peBlue) != 0 : false;
    const int w = std::min(Frame.Width(), mask.GetWidth()), h = std::min(Frame.Height(), mask.GetHeight());
    std::vector<uint8_t> marks(static_cast<size_t>(std::max(w, 0)));
    bool any = false;
    for (int y = 0; y < h; ++y) {
      MaskRow(mask, y, w, nonBlack, marks.data());
      uint8_t* p = Frame.RowAt(y);
      for (int x = 0; x < w; ++x)
        if (marks[static_cast<size_t>(x)]) {
          p[x] = static_cast<uint8_t>(index);
          any = true;
        }
    }
    if (!any) {
      table.RemoveColor(index);
      return;
    }
    auto ext = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    ext->SetTransparentFlag(true);
    ext->SetTransparentIndex(static_cast<uint8_t>(index));
    Frame.ExtensionBlocks().Add(ext.release());
  }

  // The most the import holds at once, in bytes: the source picture (when it is the
  // import's own drawing, it goes as soon as it is reduced), its reduction to 8 bits (twice
  // while the reduction hands its rows over) or the copy of a palette bitmap, the frame's
  // pixels, and extra.
  static uint64_t BytesHeld(uint64_t pixels, uint64_t sourceBytes, bool paletteSource, bool disposable, uint64_t extra) {
    const uint64_t reduced = paletteSource ? sourceBytes : 2 * pixels;
    const uint64_t peak = disposable ? std::max(sourceBytes + reduced, reduced + pixels) : sourceBytes + reduced + pixels;
    return peak + extra;
  }
  static uint64_t BitmapBytes(TBitmap& bitmap) { return uint64_t{bitmap.RowBytes()} * uint64_t(bitmap.Height()); }

  // disposable: source is the import's own drawing, freed once it is reduced. extra: bytes
  // that the caller holds beside the import (a mask).
  void ImportBitmap(TBitmap& source, bool disposable = false, uint64_t extra = 0) {
    Frame.Reset();
    if (source.Empty()) return;
    // A GIF frame is at most 65535 pixels each way: a larger picture is refused, not cut.
    if (source.GetWidth() > 0xFFFF || source.GetHeight() > 0xFFFF) RaiseGIFError("Image is too large for a GIF frame");
    TPixelFormat format = GetBitmapPixelFormat(source);
    const bool palette = format == pf1bit || format == pf4bit || format == pf8bit;
    const uint64_t pixels = uint64_t(source.GetWidth()) * uint64_t(source.GetHeight());
    const uint64_t sourceBytes = BitmapBytes(source);
    TPixelBudgetScope op;
    // The frame's pixels are charged by the image; the rest while the import runs.
    const uint64_t held = BytesHeld(pixels, sourceBytes, palette, disposable, extra);
    if (!op.Budget().Fits(held)) RaisePictureTooLarge(source.GetWidth(), source.GetHeight());
    TPixelCharge charge(held - pixels);
    Frame.SetDescriptorValue(3, static_cast<uint16_t>(source.GetWidth()));
    Frame.SetDescriptorValue(4, static_cast<uint16_t>(source.GetHeight()));
    // The pixels are made once the picture is reduced, not held through the reduction.
    Frame.ReleasePixels();
    if (palette) {
      Frame.MakeBitmap();
      Frame.bitmapCache_->Assign(&source);
    } else {
      const TGIFImage* image = Frame.OwnerImage();
      const TConversionSettings s = image != nullptr ? image->ConversionSettings() : DefaultConversionSettings();
      Frame.DropBitmap();
      Frame.bitmapCache_ = ReduceBitmapColors(&source, s.PaletteKind, s.DitherKind, s.PaletteBits, nullptr);
      if (!Frame.bitmapCache_ || Frame.bitmapCache_->Empty()) RaiseGIFError("Color reduction failed");
      format = GetBitmapPixelFormat(*Frame.bitmapCache_);
    }
    const bool transparent = source.GetTransparent();
    TBitmap mask;
    if (transparent)
      if (TBitmap* m = source.MaskHandle()) mask.Assign(m);
    if (disposable) source.Assign(nullptr);
    Frame.AllocPixels();
    Report(TProgressStage::psStarting, 0);
    bool ok = false;
    try {
      if (format != pf1bit && format != pf4bit && format != pf8bit && format != pf24bit) format = pf24bit;
      TBitmap& bitmap = *Frame.bitmapCache_;
      SetBitmapPixelFormat(bitmap, format);
      switch (format) {
        case pf1bit: ImportPacked<1>(bitmap); break;
        case pf4bit: ImportPacked<4>(bitmap); break;
        case pf8bit: ImportBytes(bitmap); break;
        default: ImportTrueColor(bitmap); break;
      }
      if (!mask.Empty()) ApplyMaskBitmap(mask);
      ok = true;
    } catch (...) {
      EndReport(false);
      throw;
    }
    EndReport(ok);
  }

  void EndReport(bool ok) {
    TGIFImage* image = Frame.OwnerImage();
    Report(TProgressStage::psEnding, ok ? 100 : 0, image != nullptr && image->PaletteModified());
  }

  // A new bitmap is white, so this is the graphic drawn on white.
  static void DrawIntoBitmap(TBitmap& bitmap, TGraphic& graphic) {
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(graphic.GetWidth(), graphic.GetHeight());
    bitmap.Canvas()->Draw(0, 0, &graphic);
  }

  void ApplyIconMask(TIcon& icon) {
    TIconInfo info;
    if (!GetIconInfo(icon.Handle(), &info)) return;
    // Both bitmaps are ours to free, whatever the mask does.
    struct Release {
      TIconInfo& info;
      ~Release() {
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
      }
    } release{info};
    if (info.hbmMask != nullptr) ApplyMaskBitmap(*info.hbmMask);
  }

  void ImportGraphic(TGraphic& graphic) {
    Frame.Reset();
    if (graphic.Empty()) return;
    const int64_t w = graphic.GetWidth(), h = graphic.GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) RaiseGIFError("Image is too large for a GIF frame");
    // A decoded picture is imported as it stands: copying it first would hold it twice.
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic); jpeg != nullptr && jpeg->Bitmap() != nullptr)
      return ImportBitmap(*jpeg->Bitmap());
    auto* icon = dynamic_cast<TIcon*>(&graphic);
    auto* metafile = dynamic_cast<TMetafile*>(&graphic);
    // Anything else is drawn at 24 bits and then reduced: refused before the drawing when the
    // operation could not hold what the import needs (a metafile's mask besides).
    const uint64_t pixels = uint64_t(w) * uint64_t(h), mask = metafile != nullptr ? pixels / 8 : 0;
    TPixelBudgetScope op;
    if (pixels > kMaxImagePixels || !op.Budget().Fits(BytesHeld(pixels, 3 * pixels, false, true, mask)))
      RaisePictureTooLarge(w, h);
    TBitmap bitmap, metafileMask;
    {
      TPixelCharge drawing(3 * pixels + mask);
      if (metafile != nullptr) {
        // Drawn once on white, with the mask of what the drawing leaves showing made from the
        // same playback, band by band, instead of a second 24-bit drawing on black.
        metafile->DrawWithMask(bitmap, metafileMask);
      } else if (icon != nullptr) {
        try {
          DrawIntoBitmap(bitmap, graphic);
        } catch (const Exception&) {
          bitmap.Assign(&graphic);
        }
      } else {
        try {
          bitmap.Assign(&graphic);
        } catch (const Exception&) {
          DrawIntoBitmap(bitmap, graphic);
        }
      }
    }
    ImportBitmap(bitmap, true, BitmapBytes(metafileMask));
    if (icon != nullptr) ApplyIconMask(*icon);
    if (metafile != nullptr) ApplyMaskBitmap(metafileMask);
  }

  void CopyFrame(TGIFSubImage& source) {
    Frame.Reset();
    if (source.IsBlank()) return;
    Frame.hasTransparency_ = source.HasTransparency();
    // The copy shares the source's compact pixels (bounds with them) until either changes.
    Frame.SharePixelsOf(source);
    Frame.LocalTable().Assign(&source.LocalTable());
    if (source.ExtensionBlocks().Count() > 0) {
      TMemoryStream stream;
      source.ExtensionBlocks().SaveToStream(stream);
      stream.SetPosition(0);
      Frame.ExtensionBlocks().LoadFromStream(stream, &Frame);
    }
    if (source.BitmapReady()) {
      Frame.MakeBitmap();
      Frame.bitmapCache_->Assign(source.BitmapCache());
    }
  }
};

void TGIFSubImage::Assign(TPersistent* source) {
  if (source == this) return;
  // A picture stands for its graphic; one without a graphic empties the frame.
  if (auto* picture = dynamic_cast<TPicture*>(source)) return Assign(picture->Graphic());
  TFrameImporter importer{*this};
  if (source == nullptr) {
    Reset();
    return;
  }
  // The frame's own rendered bitmap or mask would be freed by the reset that starts the import.
  if (source == bitmapCache_.get() || source == maskBitmap_.get()) {
    TBitmap copy;
    copy.Assign(source);
    return Assign(&copy);
  }
  // A palette made for the old content would otherwise be dropped, with the bitmap being
  // read, by the first table change of the import.
  DropBitmap();
  AdoptPalette(nullptr);
  if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) return importer.CopyFrame(*frame);
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    // The whole import is one operation with one budget.
    TPixelBudgetScope op;
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic))
      importer.ImportBitmap(*bitmap);
    else
      importer.ImportGraphic(*graphic);
    // Made, the pixels are kept compact like those of a loaded frame.
    CompactPixels();
    // What the picture's decoder filled in is reported, so a damaged picture does not pass
    // in silence.
    for (const std::string& warning : graphic->LoadWarnings()) ReportProblem(svWarning, warning);
    return;
  }
  TGIFItem::Assign(source);
}
