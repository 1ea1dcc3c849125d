// One frame of a GIF: its image descriptor, local colour table, one colour index per pixel in
// display order, and the extensions that precede it in the file.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

#include "gif/GIFColorMap.h"
#include "gif/GIFExtensions.h"
#include "gif/FramePixels.h"
#include "gif/GIFEncoder.h"
#include "gif/GIFItem.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SInvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* SExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* SConverting = "Converting...";
inline constexpr const char* SImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* SImageHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* SImageEmpty = "Image is empty";

// The image descriptor, 10 bytes in file layout (little-endian).
struct TFrameDescriptor {
  uint8_t Separator = 0x2C;
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t PackedFields = 0;

  void ToBytes(uint8_t out[10]) const;
  void FromBytes(const uint8_t in[10]);
};

struct TEncodedFrame;

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* image);
  ~TGIFSubImage() override;

  TFormatVersion RequiredVersion() const override;
  void SaveToStream(TStream& stream) override;
  void SaveToStream(TStream& stream, const TEncoderOptions& options);
  void LoadFromStream(TStream& stream) override;

  // Empties the frame; Left and Top keep their values.
  void Reset();
  bool IsBlank() const {
    return pixelBufferSize_ == 0 || Descriptor.Width == 0 || Descriptor.Height == 0;
  }
  // The local table when it has colours, else the global one when that has, else the local one.
  TGIFColorMap* EffectiveColorMap() const;
  bool IsInterlaced() const { return (Descriptor.PackedFields & 0x40) != 0; }
  int ColorDepthBits() const { return LocalTable().ColorDepthBits(); }
  int ColorDepthCode() const { return ColorDepthBits() - 1; }

  // 1 Left, 2 Top, 3 Width, 4 Height; any other index gives 0 (and setting it does nothing).
  uint16_t DescriptorValue(int index) const;
  void SetDescriptorValue(int index, uint16_t value);
  TRect FrameBounds() const {
    return Rect(Descriptor.Left, Descriptor.Top, Descriptor.Left + Descriptor.Width, Descriptor.Top + Descriptor.Height);
  }
  // Stores the bounds; a size change reallocates the pixels (zero-filled); grows the screen.
  void Reposition(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
  // The same without touching the screen (for building frames whose screen is set apart).
  void SetBounds(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
  // The descriptor as read or to be written; its bounds change only through the calls above,
  // which keep the pixel buffer Width x Height bytes.
  const TFrameDescriptor& FrameDescriptor() const { return Descriptor; }
  // The packed byte as a file gave it (PackDescriptorFlags recomputes it from the frame).
  void SetPackedFields(uint8_t value) { Descriptor.PackedFields = value; }
  int32_t Left() const { return Descriptor.Left; }
  int32_t Top() const { return Descriptor.Top; }
  int32_t Width() const { return Descriptor.Width; }
  int32_t Height() const { return Descriptor.Height; }

  // Width x Height zero bytes (none for a zero size). A buffer that cannot be allocated raises
  // EOutOfMemory and leaves the frame without one.
  void AllocPixels();
  void ReleasePixels() noexcept;
  void EnsurePixels();
  uint8_t* RowAt(int y);
  uint8_t PixelAt(int x, int y);
  // The pixels, expanded from their compact form on first use (nil when the frame has none).
  // The writable form marks them changed, so the compact form is made again when they go.
  // Outside a TPixelHold an expansion stays until CompactPixels.
  uint8_t* Pixels();
  const uint8_t* Pixels() const;
  const uint8_t* ConstPixels() const { return Pixels(); }
  // Width x Height when the frame has pixels, in either form; 0 when it has none.
  size_t PixelBufferSize() const { return pixelBufferSize_; }
  // Installs a buffer of Width x Height bytes made elsewhere.
  void AdoptPixels(std::unique_ptr<uint8_t[]> pixels, size_t size);
  // Installs a buffer made elsewhere (or none) with the descriptor it goes with, without
  // touching the screen (the optimization's cropping and copies).
  void AdoptPixels(std::unique_ptr<uint8_t[]> pixels, size_t size, const TFrameDescriptor& descriptor);
  // Installs pixels in compact form (Width x Height of descriptor) with their descriptor.
  void AdoptCompactPixels(std::shared_ptr<const TCompactPixels> pixels, const TFrameDescriptor& descriptor);
  // Lets the expanded pixels go (packed first when they changed) unless a hold keeps them.
  void CompactPixels() noexcept;
  bool PixelsExpanded() const { return pixels_ != nullptr; }
  // Lets go of the image data kept from the last write (TEncoderOptions::KeepFrameData).
  void ForgetWrittenData() noexcept { encoded_.reset(); }
  // Takes source's pixels (and its bounds), sharing their compact form.
  void SharePixelsOf(const TGIFSubImage& source);
  // Every pixel value v becomes remap[v], expanded or not (the colour tables' sort by use).
  void RemapPixelValues(const uint8_t remap[256]);
  // How many pixels hold each value, counted once and kept while the pixels stay as they are
  // (not while they are expanded for writing: a writer may still hold them).
  TPixelHistogram Histogram() const;
  // Whether a pixel holds value (false for a frame without pixels).
  bool ContainsValue(uint8_t value) const;
  // The highest pixel value, -1 without pixels.
  int HighestValue() const;

  // The palette to render the frame with; the frame keeps it.
  HPALETTE FramePalette();
  void AdoptPalette(HPALETTE palette);
  HPALETTE PaletteCache() const { return paletteCache_; }

  // The rendered bitmap: made by the renderer or the frame import, dropped whenever what it shows
  // changes. The 1-bit mask goes with it when the frame's size or pixels change.
  bool BitmapReady() const { return bitmapCache_ != nullptr; }
  TBitmap* BitmapCache() const { return bitmapCache_.get(); }
  // Drops the bitmap and makes a new, empty one (the frame import fills it).
  TBitmap* MakeBitmap();
  void DropBitmap() noexcept { bitmapCache_.reset(); }
  void DropMask() {
    maskBitmap_.reset();
    maskPending_ = true;
  }
  bool MaskPending() const { return maskPending_; }
  void SetMaskPending(bool value) { maskPending_ = value; }

  // Recomputes the descriptor's packed byte before writing.
  void PackDescriptorFlags();

  // Optimization (GIFOptimize.cpp): crop to the visible pixels; make pixels that repeat what
  // previous shows transparent; whether the table can take one more colour; an index no pixel
  // uses, found or added, for the transparent colour (-1 when there is none).
  void TrimToOpaque();
  void HideUnchanged(TGIFSubImage* previous);
  bool HasRoomForTransparent() const;
  int ChooseTransparentIndex();

  TGIFLocalColorMap& LocalTable() const { return *localTable_; }
  TGIFExtensionList& ExtensionBlocks() const { return *extensionBlocks_; }
  // Takes an extension out of the list without freeing it (its destructor calls this).
  void UnlinkExtension(TGIFExtension* ext) noexcept {
    if (extensionBlocks_) extensionBlocks_->Remove(ext);
  }
  bool HasTransparency() const { return hasTransparency_; }
  TGIFGraphicControlExtension* ControlExt() const { return controlExt_; }

 private:
  // Private: a width or height written here apart from the pixels would break the rule that the
  // buffer holds Width x Height bytes.
  TFrameDescriptor Descriptor;

  friend class TGIFGraphicControlExtension;
  friend class TPixelHold;
  friend void DecodeFrameData(TGIFSubImage& frame, TStream& stream);
  friend void EncodeFrameData(TGIFSubImage& frame, TStream& stream, const TEncoderOptions& options);

  // As AllocPixels, but leaves the bytes for the decoder to fill.
  void AllocPixelsUninitialized();
  // Loading: whether image data with pixels follows (else the frame is left blank, reported);
  // whether the frame was loaded clipped to the screen (too large to hold whole).
  bool HasImageData(TStream& stream);
  bool LoadClipped(TStream& stream);
  // Keeps the image data read from start to the stream's position as the compact form.
  void KeepImageData(TStream& stream, int64_t start);
  void InstallBuffer(bool zeroed);
  // The expanded buffer: made from the compact form, or given up.
  void Expand() const;
  void Unexpand() const noexcept;
  void MarkChanged();
  void Hold() const;
  void Unhold() const noexcept;
  // The last hold ended: the image may keep the expanded pixels a while (TGIFImage::kRetainedBytes).
  void LetGo() const noexcept;
  // Taken back into use from the image's retained frames, if it was one.
  void Reclaim() const noexcept;
  // Reserves size bytes on the image, letting its retained frames go when there is no room.
  void ReserveExpansion(uint64_t size) const;

  std::unique_ptr<TGIFExtensionList> extensionBlocks_;
  std::unique_ptr<TGIFLocalColorMap> localTable_;
  std::unique_ptr<TBitmap> bitmapCache_;
  // The pixels: a compact form (each value v of it standing for lut_[v] when there is a lut_),
  // an expanded one, or both (then alike unless changed_).
  mutable std::shared_ptr<const TCompactPixels> compact_;
  mutable std::shared_ptr<const TPixelRemap> lut_;
  mutable std::shared_ptr<const TPixelHistogram> histogram_;
  mutable std::unique_ptr<uint8_t[]> pixels_;
  size_t pixelBufferSize_ = 0;
  // The data last written for these pixels, and under what, when the writer asked to keep it.
  mutable std::shared_ptr<const TEncodedFrame> encoded_;
  uint64_t contentId_ = 0;
  mutable bool changed_ = false;  // the expanded pixels differ from compact_ (or it is nil)
  mutable bool sticky_ = false;   // expanded outside any hold: kept until CompactPixels
  mutable int holds_ = 0;
  friend class TGIFImage;
  mutable bool retained_ = false;  // expanded, held by nobody, in the image's retained list
  mutable std::list<const TGIFSubImage*>::iterator retainedAt_;
  HPALETTE paletteCache_ = nullptr;
  bool maskPending_ = true;
  bool hasTransparency_ = false;
  TGIFGraphicControlExtension* controlExt_ = nullptr;

  // Rendering and drawing (render/FrameRender.cpp), import from other pictures (colour/FrameImport.cpp).
 public:
  void Assign(TPersistent* source) override;
  // The rendered 8-bit bitmap, made on first use; nil for a blank frame.
  TBitmap* FrameBitmap();
  // Renders again when a mask is still owed; whether the frame has a mask.
  bool MaskReady();
  // 1 bit per pixel, set where the pixel is transparent; nil when none is.
  TBitmap* MaskBitmap() const { return maskBitmap_.get(); }
  TRect ScaledFrameRect(const TRect& rect) const;
  // Rect stands for the whole logical screen.
  void DrawFrame(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);
  void DrawStretched(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  friend struct TFrameRenderer;
  friend struct TFrameImporter;
  std::unique_ptr<TBitmap> maskBitmap_;
};

// A frame's image data as last written, and what it was written from and with.
struct TEncodedFrame {
  uint64_t Content = 0;
  int32_t MaxColor = 0, Bits = 0;
  bool Interlaced = false;
  TCompressionKind Kind = ckLZW;
  TLZWStrategy Strategy = lzwPlain;
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
};

// Keeps a frame's pixels expanded while it lives; the last hold to end lets them go again
// (packed when they changed), unless they were expanded outside any hold.
class TPixelHold {
 public:
  explicit TPixelHold(const TGIFSubImage& frame) : frame_(&frame) { frame.Hold(); }
  ~TPixelHold() {
    if (frame_) frame_->Unhold();
  }
  TPixelHold(TPixelHold&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}
  TPixelHold(const TPixelHold&) = delete;
  TPixelHold& operator=(const TPixelHold&) = delete;
  TPixelHold& operator=(TPixelHold&&) = delete;

 private:
  const TGIFSubImage* frame_;
};

// Reads a frame's image data at the stream position into its pixels (allocated here), every pixel
// first set to the transparent index of a transparent frame, else 0.
void DecodeFrameData(TGIFSubImage& frame, TStream& stream);
// False when a pixel lies outside the table the frame is written with: the frame's local table,
// else the global table, else (no table anywhere) index 0 only.
bool CheckFrameColors(const TGIFSubImage& frame);
// Writes a non-blank frame's image data: code size, sub-blocks, terminator.
void EncodeFrameData(TGIFSubImage& frame, TStream& stream, const TEncoderOptions& options = {});
