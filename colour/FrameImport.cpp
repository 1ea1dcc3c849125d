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
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "codecs/DIBImage.h"
#include "graphics/Icon.h"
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

  void ImportBitmap(TBitmap& source) {
    Frame.Reset();
    if (source.Empty()) return;
    // A GIF frame is at most 65535 pixels each way: a larger picture is refused, not cut.
    if (source.GetWidth() > 0xFFFF || source.GetHeight() > 0xFFFF) RaiseGIFError("Image is too large for a GIF frame");
    Frame.SetDescriptorValue(3, static_cast<uint16_t>(source.GetWidth()));
    Frame.SetDescriptorValue(4, static_cast<uint16_t>(source.GetHeight()));
    TPixelFormat format = GetBitmapPixelFormat(source);
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
      Frame.MakeBitmap();
      Frame.bitmapCache_->Assign(&source);
    } else {
      TGIFImage* image = Frame.OwnerImage();
      const TPaletteKind kind = image != nullptr ? image->PaletteKind : DefaultPaletteKind;
      const TDitherKind dither = image != nullptr ? image->DitherKind : DefaultDitherKind;
      const int bits = image != nullptr ? image->PaletteBits : DefaultPaletteBits;
      Frame.DropBitmap();
      Frame.bitmapCache_ = ReduceBitmapColors(&source, kind, dither, bits, nullptr);
      if (!Frame.bitmapCache_ || Frame.bitmapCache_->Empty()) RaiseGIFError("Color reduction failed");
      format = GetBitmapPixelFormat(*Frame.bitmapCache_);
    }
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
      if (source.GetTransparent()) {
        if (TBitmap* mask = source.MaskHandle()) {
          TBitmap copy;
          copy.Assign(mask);
          ApplyMaskBitmap(copy);
        }
      }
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

  // The graphic drawn at its own size on a 24-bit bitmap filled with colour.
  // The format is set first, so that a large picture is not made at 32 bits and converted.
  static void DrawOnBackground(TBitmap& bitmap, TGraphic& graphic, TColor colour) {
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(graphic.GetWidth(), graphic.GetHeight());
    TCanvas* canvas = bitmap.Canvas();
    canvas->Brush.Color = colour;
    canvas->Brush.Style = TBrushStyle::bsSolid;
    canvas->FillRect(canvas->ClipRect());
    canvas->Draw(0, 0, &graphic);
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

  // onWhite, when given, is the metafile already drawn on white at 24 bits: drawing a large
  // metafile is the dearest step of its import, so that drawing is not made twice.
  void ApplyMetafileMask(TMetafile& metafile, TBitmap* onWhite) {
    TBitmap ownWhite, onBlack;
    if (onWhite == nullptr || onWhite->PixelFormat() != pf24bit || onWhite->GetWidth() != metafile.GetWidth() ||
        onWhite->GetHeight() != metafile.GetHeight()) {
      DrawOnBackground(ownWhite, metafile, clWhite);
      onWhite = &ownWhite;
    }
    DrawOnBackground(onBlack, metafile, clBlack);
    // The two drawings XORed: black where they agree, not black where the background shows
    // through. Both are 24-bit rows of the same size, so this is a plain loop over bytes.
    const size_t rowBytes = size_t(onWhite->GetWidth()) * 3;
    for (int y = 0; y < onWhite->GetHeight(); ++y) {
      uint8_t* a = onWhite->ScanLine(y);
      const uint8_t* b = static_cast<const TBitmap&>(onBlack).ScanLine(y);
      for (size_t i = 0; i < rowBytes; ++i) a[i] ^= b[i];
    }
    ApplyMaskBitmap(*onWhite);
  }

  void ImportGraphic(TGraphic& graphic) {
    Frame.Reset();
    if (graphic.Empty()) return;
    // A drawn picture is held at 24 bits (a metafile twice more for its mask) and then reduced:
    // beyond the readers' pixel limit that takes more memory than one conversion may.
    const int64_t w = graphic.GetWidth(), h = graphic.GetHeight();
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxImagePixels)
      throw EInvalidGraphic(Format("Picture too large to convert (%lld x %lld pixels)", static_cast<long long>(w),
                                   static_cast<long long>(h)));
    auto* icon = dynamic_cast<TIcon*>(&graphic);
    auto* metafile = dynamic_cast<TMetafile*>(&graphic);
    TBitmap bitmap;
    bool drawnOnWhite = false;
    if (icon != nullptr || metafile != nullptr) {
      try {
        DrawIntoBitmap(bitmap, graphic);
        drawnOnWhite = true;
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
    ImportBitmap(bitmap);
    if (icon != nullptr) ApplyIconMask(*icon);
    if (metafile != nullptr) ApplyMetafileMask(*metafile, drawnOnWhite ? &bitmap : nullptr);
  }

  void CopyFrame(TGIFSubImage& source) {
    Frame.Reset();
    if (source.IsBlank()) return;
    Frame.Descriptor = source.Descriptor;
    Frame.hasTransparency_ = source.HasTransparency();
    Frame.AllocPixels();
    if (Frame.Pixels() != nullptr && source.Pixels() != nullptr)
      std::memcpy(Frame.Pixels(), source.Pixels(), std::min(Frame.PixelBufferSize(), source.PixelBufferSize()));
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
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) return importer.ImportBitmap(*bitmap);
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) return importer.ImportGraphic(*graphic);
  TGIFItem::Assign(source);
}
