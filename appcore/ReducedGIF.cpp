#include "appcore/ReducedGIF.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "colour/ColorReduction.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "gif/OptimizeForSaving.h"
#include "gif/PixelBudget.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"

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

// Makes the new frame's pixels transparent where mask (one byte per pixel, the frame's size) is
// set, giving its transparent entry the colour.
void MakeTransparent(TGIFSubImage& frame, const std::vector<uint8_t>& mask, TColor colour,
                     TGIFGraphicControlExtension& gce) {
  const size_t n = frame.PixelBufferSize();
  if (n == 0 || mask.size() < n || std::find(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(n), 1) ==
                                        mask.begin() + static_cast<std::ptrdiff_t>(n))
    return;
  TPixelHold frameHeld(frame);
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

// The pixels of a transparent source frame that are at its transparent index.
std::vector<uint8_t> TransparentMaskOf(const TGIFSubImage& source, size_t n) {
  std::vector<uint8_t> mask;
  if (n == 0 || source.PixelBufferSize() < n) return mask;
  TPixelHold sourceHeld(source);
  const uint8_t key = source.ControlExt()->GetTransparentIndex();
  mask.resize(n);
  const uint8_t* src = source.ConstPixels();
  for (size_t i = 0; i < n; ++i) mask[i] = src[i] == key;
  return mask;
}

// Draws a picture that is not a GIF into a 24-bit bitmap on white, as the GIF import does, and
// answers which of its pixels the picture leaves transparent (none: empty): an icon's mask, what a
// metafile leaves showing, a transparent bitmap's mask. Drawn on white alone, the transparent
// parts of an icon or metafile would come out as opaque white.
std::vector<uint8_t> DrawPicture(TGraphic& source, TBitmap& bitmap) {
  TBitmap mask;
  if (auto* metafile = dynamic_cast<TMetafile*>(&source)) {
    metafile->DrawWithMask(bitmap, mask);
  } else {
    bitmap.Assign(&source);
    if (auto* icon = dynamic_cast<TIcon*>(&source)) {
      if (icon->MaskBitmap() != nullptr) mask.Assign(icon->MaskBitmap());
    } else if (auto* b = dynamic_cast<TBitmap*>(&source); b != nullptr && b->GetTransparent()) {
      if (TBitmap* m = b->MaskHandle()) mask.Assign(m);
    }
  }
  std::vector<uint8_t> transparent;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (mask.Empty() || w <= 0 || h <= 0) return transparent;
  // Set (not black) in the mask is transparent, as the import reads it.
  transparent.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  bool any = false;
  for (int y = 0; y < std::min(h, mask.GetHeight()); ++y) {
    uint8_t* row = transparent.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < std::min(w, mask.GetWidth()); ++x)
      if ((mask.PixelColor(x, y) & 0xFFFFFF) != 0) {
        row[x] = 1;
        any = true;
      }
  }
  if (!any) transparent.clear();
  return transparent;
}

std::optional<uint16_t> LoopCountOf(const TGIFSubImage& frame) {
  std::optional<uint16_t> loops;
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
  if (carry.TransparentSource != nullptr)
    MakeTransparent(frame, TransparentMaskOf(*carry.TransparentSource, frame.PixelBufferSize()), carry.TransparentColor, *gce);
  else if (!carry.Transparent.empty())
    MakeTransparent(frame, carry.Transparent, carry.TransparentColor, *gce);
  // A source that plays once has no loop extension, and its reduced GIF must not loop.
  if (index == 0 && carry.Loops) {
    auto* loop = new TGIFAppExtNSLoop(&frame);
    loop->LoopCount = *carry.Loops;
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
    // The source's logical screen, before any frame grows it: the picture keeps its size and
    // the room its frames leave free.
    reduced->ScreenHeader().Descriptor.ScreenWidth = gif->ScreenHeader().Descriptor.ScreenWidth;
    reduced->ScreenHeader().Descriptor.ScreenHeight = gif->ScreenHeader().Descriptor.ScreenHeight;
    TGIFImageList& frames = gif->Frames();
    for (int i = 0; i < frames.Count(); ++i) {
      TGIFSubImage& f = *frames.FrameAt(i);
      TFrameCarry carry;
      if (i == 0) carry.Loops = LoopCountOf(f);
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
  // Drawn at 24 bits with its mask, then reduced to 8: refused before the drawing when the
  // operation could not hold that, as the main window's import refuses it.
  const int64_t w = source.GetWidth(), h = source.GetHeight();
  const uint64_t pixels = uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0));
  TPixelBudgetScope op;
  if (!op.Budget().Fits(5 * pixels + pixels / 8))
    throw EInvalidGraphic(Format("Picture too large to convert (%lld x %lld pixels)", static_cast<long long>(w),
                                 static_cast<long long>(h)));
  TPixelCharge held(5 * pixels + pixels / 8);
  TBitmap bitmap;
  TFrameCarry carry;
  carry.Transparent = DrawPicture(source, bitmap);
  std::unique_ptr<TBitmap> r =
      ReduceBitmapColors(&bitmap, settings.PaletteKind, settings.DitherKind, settings.PaletteBits, nullptr);
  CheckReduced(r);
  reduced->Assign(r.get());
  // Transparent where the picture is, as its GIF in the main window is.
  if (!carry.Transparent.empty() && reduced->Frames().Count() == 1) {
    TGIFSubImage& frame = *reduced->Frames().FrameAt(0);
    TGIFGraphicControlExtension* gce = frame.ControlExt();
    if (gce == nullptr) {
      gce = new TGIFGraphicControlExtension(&frame);
      frame.ExtensionBlocks().Add(gce);
    }
    MakeTransparent(frame, carry.Transparent, carry.TransparentColor, *gce);
  }
  return reduced;
}

int64_t EncodeReducedGIF(TGraphic& preview, TMemoryStream& out, const TEncoderOptions& options) {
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
  OptimizeForSaving(copy, out, options);
  return out.Size();
}

std::string ImageSizeText(int width, int height) {
  return "Image: " + std::to_string(width) + " x " + std::to_string(height);
}
