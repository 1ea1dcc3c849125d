#include "appcore/ReducedGIF.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "colour/ColorReduction.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "gif/OptimizeForSaving.h"
#include "graphics/Bitmap.h"

const TPaletteItem PaletteItems[PaletteItemCount] = {
    {"None", pkNone, ""},
    {"Monochrome", pkMonochrome, "2"},
    {"Windows Grayscale", pkWindowsGray4, "4"},
    {"Grayscale", pkGrayscale256, "256"},
    {"Windows System", pkSystem20, "20"},
    {"Windows Halftone", pkHalftone, "256"},
    {"Web Palette", pkWeb216, "216"},
    {"Optimised Windows", pkOptimizedWithSystem, "256"},
    {"Optimised", pkOptimized, nullptr},
};

const char* const ColorCountItems[ColorCountItemCount] = {"8", "16", "32", "64", "128", "256"};

const TDitherItem DitherItems[DitherItemCount] = {
    {"Floyd Steinberg", dkFloydSteinberg},
    {"Stucki", dkStucki},
    {"Sierra", dkSierra},
    {"Jarvis, Judice, Ninke", dkJarvisJudiceNinke},
    {"Stevenson and Arche", dkStevensonArce},
    {"Burkes", dkBurkes},
    {"Nearest", dkNearest},
};

int ColorCountItemOfBits(int bits) { return std::clamp(bits - 3, 0, ColorCountItemCount - 1); }

namespace {

// The pixels of a transparent source frame that are at its transparent index.
bool IsTransparentFrame(const TGIFSubImage& frame) {
  const TGIFGraphicControlExtension* gce = frame.ControlExt();
  return frame.HasTransparency() && gce != nullptr && gce->GetTransparentFlag();
}

// An index of the frame's table that no pixel outside the transparent ones uses, made free
// when the table is full and every entry is in use: the least used entry's pixels move to the
// nearest other colour. A reduced frame rarely has all 256 colours in use, so the merge is the
// exception; it costs one colour rather than turning opaque pixels into holes.
int FreeIndexForTransparency(TGIFSubImage& frame, const uint8_t* transparentMask) {
  TGIFColorMap& table = frame.LocalTable();
  const size_t n = frame.PixelBufferSize();
  uint8_t* pixels = frame.Pixels();
  std::array<int64_t, 256> use{};
  for (size_t i = 0; i < n; ++i)
    if (!transparentMask[i]) ++use[pixels[i]];
  const int count = table.EntryCount();
  // The last unused entry: padding entries sit at the end of a fixed palette.
  for (int i = count - 1; i >= 0; --i)
    if (use[static_cast<size_t>(i)] == 0) return i;
  if (count < 256) return table.AppendColor(clBlack);
  int least = 0;
  for (int i = 1; i < count; ++i)
    if (use[static_cast<size_t>(i)] < use[static_cast<size_t>(least)]) least = i;
  const TGIFColor c = table.Entry(least);
  int nearest = least == 0 ? 1 : 0;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < count; ++i) {
    if (i == least) continue;
    const TGIFColor& e = table.Entry(i);
    const int64_t dr = e.Red - c.Red, dg = e.Green - c.Green, db = e.Blue - c.Blue;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < best) best = d, nearest = i;
  }
  for (size_t i = 0; i < n; ++i)
    if (!transparentMask[i] && pixels[i] == least) pixels[i] = static_cast<uint8_t>(nearest);
  return least;
}

// Makes exactly the source frame's transparent pixels transparent in the new frame (same size).
void CarryTransparency(TGIFSubImage& frame, const TGIFSubImage& source, TColor colour,
                       TGIFGraphicControlExtension& gce) {
  const size_t n = frame.PixelBufferSize();
  if (n == 0 || source.PixelBufferSize() < n) return;
  TPixelHold sourceHeld(source), frameHeld(frame);
  const uint8_t key = source.ControlExt()->GetTransparentIndex();
  std::vector<uint8_t> mask(n);
  const uint8_t* src = source.ConstPixels();
  bool any = false;
  for (size_t i = 0; i < n; ++i) any |= (mask[i] = src[i] == key) != 0;
  if (!any) return;
  const int index = FreeIndexForTransparency(frame, mask.data());
  frame.LocalTable().Entries()[index] = TGIFColorMap::ColorToTriple(colour);
  uint8_t* pixels = frame.Pixels();
  for (size_t i = 0; i < n; ++i)
    if (mask[i]) pixels[i] = static_cast<uint8_t>(index);
  frame.LocalTable().NotifyChanged();
  gce.SetTransparentFlag(true);
  gce.SetTransparentIndex(static_cast<uint8_t>(index));
  // The import's rendered bitmap no longer shows these pixels.
  frame.DropBitmap();
  frame.DropMask();
}

uint16_t LoopCountOf(const TGIFSubImage& frame) {
  uint16_t loops = 0;
  const TGIFExtensionList& list = frame.ExtensionBlocks();
  for (int i = 0; i < list.Count(); ++i)
    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list.ExtensionAt(i))) loops = loop->LoopCount;
  return loops;
}

TColor TransparentColorOf(const TGIFSubImage& frame) {
  try {
    return frame.ControlExt()->TransparentColor();
  } catch (const Exception&) {
    return clBlack;  // a frame without any colour table
  }
}

void CheckReduced(const std::unique_ptr<TBitmap>& reduced) {
  if (!reduced || reduced->Empty()) throw Exception("Color reduction failed");
}

}  // namespace

int AppendFrame(TGIFImage& target, TBitmap& reduced, const TFrameCarry& carry) {
  const int index = target.AddFrame(&reduced);
  TGIFSubImage& frame = *target.Frames().FrameAt(index);
  TGIFGraphicControlExtension* gce = frame.ControlExt();
  if (gce == nullptr) {
    gce = new TGIFGraphicControlExtension(&frame);
    frame.ExtensionBlocks().Add(gce);
  }
  gce->SetDelayTime(carry.Delay);
  gce->SetDisposalMethod(carry.Disposal);
  if (carry.TransparentSource != nullptr) CarryTransparency(frame, *carry.TransparentSource, carry.TransparentColor, *gce);
  if (index == 0) {
    auto* loop = new TGIFAppExtNSLoop(&frame);
    loop->LoopCount = carry.Loops;
    frame.ExtensionBlocks().Add(loop);
  }
  frame.SetDescriptorValue(1, carry.Left);
  frame.SetDescriptorValue(2, carry.Top);
  // The reduced frame is kept compact (and rendered again when shown), so that a long animation
  // is rebuilt in the memory of a few frames.
  frame.DropBitmap();
  frame.CompactPixels();
  return index;
}

std::unique_ptr<TGIFImage> BuildReducedGIF(TGraphic& source, const TConversionSettings& settings) {
  auto reduced = std::make_unique<TGIFImage>();
  if (auto* gif = dynamic_cast<TGIFImage*>(&source)) {
    TGIFImageList& frames = gif->Frames();
    for (int i = 0; i < frames.Count(); ++i) {
      TGIFSubImage& f = *frames.FrameAt(i);
      TFrameCarry carry;
      carry.Loops = LoopCountOf(f);
      if (const TGIFGraphicControlExtension* gce = f.ControlExt()) {
        carry.Delay = gce->GetDelayTime();
        carry.Disposal = gce->GetDisposalMethod();
      }
      carry.Left = f.DescriptorValue(1);
      carry.Top = f.DescriptorValue(2);
      if (IsTransparentFrame(f)) {
        carry.TransparentSource = &f;
        carry.TransparentColor = TransparentColorOf(f);
      }
      // What is rendered here only to be reduced goes again afterwards.
      const bool wasRendered = f.BitmapReady(), hadMask = f.MaskBitmap() != nullptr;
      TBitmap* rendered = f.FrameBitmap();
      if (rendered == nullptr) {
        // A blank frame stays a blank frame, with its timing.
        TBitmap empty;
        carry.TransparentSource = nullptr;
        AppendFrame(*reduced, empty, carry);
        continue;
      }
      std::unique_ptr<TBitmap> r =
          ReduceBitmapColors(rendered, settings.PaletteKind, settings.DitherKind, settings.PaletteBits, nullptr);
      CheckReduced(r);
      AppendFrame(*reduced, *r, carry);
      if (!wasRendered) f.DropBitmap();
      if (!hadMask) f.DropMask();
    }
    return reduced;
  }
  TBitmap bitmap;
  bitmap.Assign(&source);
  std::unique_ptr<TBitmap> r =
      ReduceBitmapColors(&bitmap, settings.PaletteKind, settings.DitherKind, settings.PaletteBits, nullptr);
  CheckReduced(r);
  reduced->Assign(r.get());
  return reduced;
}

int64_t EncodeReducedGIF(TGraphic& preview, const TConversionSettings& settings, TMemoryStream& out) {
  out.SetSize(0);
  if (preview.Empty()) return 0;
  TMemoryStream data;
  preview.SaveToStream(data);
  data.SetPosition(0);
  TGIFImage copy;
  try {
    copy.LoadFromStream(data);
  } catch (const Exception&) {
    // What was read is kept, as for any file the main window encodes.
  }
  if (copy.Frames().Count() == 0) return 0;
  OptimizeForSaving(copy, out, settings.PaletteKind, settings.DitherKind, settings.PaletteBits);
  return out.Size();
}

std::string ImageSizeText(int width, int height) {
  return "Image: " + std::to_string(width) + " x " + std::to_string(height);
}
