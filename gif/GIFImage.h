// A whole GIF held in memory as a graphic: header, frames, and the settings with which frames are
// imported, encoded and painted; reading and writing of the complete stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "gif/GIFHeader.h"
#include "gif/GIFItem.h"
#include "gif/GIFSubImage.h"
#include "gif/GIFTypes.h"
#include "gif/PixelBudget.h"
#include "runtime/Classes.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics.h"
#include "runtime/Threads.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SLoading = "Loading...";
inline constexpr const char* SSaving = "Saving...";
inline constexpr const char* SCopying = "Copying...";

class TBitmap;
class TGIFImage;
class TGIFPainter;

// How an image reaches its painters, which live above the model (render/): the painting side
// hands the image this interface when it starts a painter, so the model stops and lets go of
// its painters without knowing how they paint. An image never painted has none.
class TGIFPainterControl {
 public:
  // Stops every painter of the image and waits for the painter threads, as StopAllPainters says.
  virtual void StopAll(TGIFImage& image) = 0;
  // Asks one painter to stop; it ends by itself.
  virtual void Stop(TGIFPainter* painter) = 0;
  // The image is going: painters still listed (running further up the stack) must not reach
  // back into it when they end.
  virtual void Orphan(TGIFImage& image) = 0;

 protected:
  ~TGIFPainterControl() = default;
};

// Unit defaults, copied into every new image.
extern TPaintOptions DefaultPaintOptions;
extern TPaletteKind DefaultPaletteKind;
extern int32_t DefaultPaletteBits;
extern TDitherKind DefaultDitherKind;
// The three conversion defaults above as one value.
TConversionSettings DefaultConversionSettings();
extern TCompressionKind DefaultCompressionKind;
extern uint8_t DefaultPainterPriority;
extern int32_t DefaultPlaybackSpeed;

// Other unit state.
extern bool RenderFramesOnLoad;
extern bool PaletteDisplay;
extern uint16_t GIFClipboardFormat;
// Optimize before writing form-resource data; nothing in the system sets it.
extern bool OptimizeOnWriteData;

// The idle thread the unit makes at start and frees at its end; never started.
class TDummyThread : public TThread {
 protected:
  void Execute() override {}
};
extern TDummyThread* DummyThread;

// A new 216-colour web palette (entry 36r+6g+b holds 51r, 51g, 51b), owned by the caller.
HPALETTE NewWebPalette();

void InitializeGIFImage();
void FinalizeGIFImage();

// The frames of an image, in display order.
class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  // The block loop: frames until the trailer, the end of the stream or an unknown block.
  void LoadFromStream(TStream& stream, TObject* parent) override;
  // Every frame, with progress.
  void SaveToStream(TStream& stream) override;
  void SaveFrames(TStream& stream, const TEncoderOptions& options);
  TGIFSubImage* FrameAt(int index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
};

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;

  // Back to an empty image; settings and events kept. Never throws.
  void Reset() noexcept;

  void LoadFromStream(TStream& stream) override;
  // Plain codes; the saving road passes the options it writes with.
  void SaveToStream(TStream& stream) override;
  void SaveToStream(TStream& stream, const TEncoderOptions& options);

  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return frames_->Count() == 0; }
  int GetWidth() override { return header_->Descriptor.ScreenWidth; }
  int GetHeight() override { return header_->Descriptor.ScreenHeight; }
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Equals(TGraphic* graphic) override { return graphic == this; }
  HPALETTE GetPalette() override;
  void SetPalette(HPALETTE value) override;

  // Source must be a TGIFSubImage made for this image (a TGraphic needs frame import, which
  // comes with the colour side); returns the new index.
  int AddFrame(TPersistent* source);

  virtual void ReportProblem(TObject* sender, TProblemSeverity severity, const std::string& message,
                             TProblemKind kind = prOther);

  // Takes a frame out of the frame list without freeing it (its destructor calls this).
  void UnlinkFrame(TGIFSubImage* frame) noexcept {
    if (frames_) frames_->Remove(frame);
  }
  TGIFImageList& Frames() const { return *frames_; }
  TGIFHeader& ScreenHeader() const { return *header_; }
  TGIFColorMap& ScreenColorMap() const { return header_->GlobalTable(); }
  TFormatVersion FileVersion() const;
  int MaxColorDepthCode() const;
  int MaxColorDepthBits() const;
  bool ShouldDither() const;
  TColor BackgroundRGB() { return header_->BackgroundColor(); }
  bool AnyTransparent() const;
  // Painting and its painters: these three through the painter control, the others in
  // render/GIFImagePaint.cpp.
  // Tells the main painter to stop (it leaves by itself) and frees the own bitmap.
  void DropOwnBitmap();
  // Stops every painter and waits until every painter thread has ended (they stop within one
  // frame), then drops the own bitmap. Does not wait for a painter whose own call is running
  // further up the stack, nor for inline painters: they end when control returns to them.
  void StopAllPainters();
  // Set by the painting side when it starts a painter; lives as long as the program.
  void SetPainterControl(TGIFPainterControl* control) { painterControl_ = control; }
  // Stops the main painter and waits until it has ended, then drops the own bitmap.
  void StopMainPainter();
  // A new painter of this image, listed in Painters and, when given, in *link. With poInThread
  // it is returned suspended (the caller starts it); otherwise it has played to its end here,
  // *link is nil again, and nil is returned.
  TGIFPainter* StartPainter(TGIFPainter** link, TCanvas* canvas, const TRect& rect, TPaintOptions options);

  // Rewrites the image in place to encode smaller (GIFOptimize.cpp).
  void Optimize(TOptimizeSteps steps, TPaletteKind paletteKind, TDitherKind ditherKind, int paletteBits);

  TThreadList& Painters() { return painters_; }

  // Frames account their pixel buffers here, on the budget of the operation that holds them (one
  // of the image's own, DefaultPixelBudget, outside any): past it EOutOfMemory.
  void ReservePixelBytes(uint64_t bytes) { pixelCharge_.Resize(pixelCharge_.Bytes() + bytes); }
  void ReleasePixelBytes(uint64_t bytes) noexcept {
    pixelCharge_.Resize(pixelCharge_.Bytes() - std::min(bytes, pixelCharge_.Bytes()));
  }
  uint64_t PixelBytes() const { return pixelCharge_.Bytes(); }
  // Small frames whose expanded pixels nobody holds any more stay expanded up to kRetainedBytes
  // in all, the ones let go longest ago going first: a small image is not decoded again each time
  // a frame is asked for, and a large one holds only the few frames in use. The budget counts
  // them again when they are taken back into use.
  static constexpr uint64_t kRetainedBytes = uint64_t{1} << 20;
  static constexpr uint64_t kRetainedFrameBytes = kRetainedBytes / 16;
  // Lets every retained frame go (packed first where changed).
  void ReleaseRetainedFrames() noexcept { ReleaseRetained(0); }
  // The budget this image's pixels are charged to: the one it was given, else that of the
  // operation running when it expanded what it holds (nil while it holds none).
  std::shared_ptr<TPixelBudget> PixelBudget() const;
  // Charges this image's pixels to budget from now on, whatever operation runs: the saving road
  // gives its images and copies one budget this way.
  void UsePixelBudget(std::shared_ptr<TPixelBudget> budget) { pixelCharge_.Pin(std::move(budget)); }
  // Whether bytes more pixels would fit the budget they would be charged to now.
  bool CanHoldPixels(uint64_t bytes) const;

  // The palette kind, dither kind and palette bits that a picture assigned to this image is
  // reduced with: the import reads them from the image it fills.
  TConversionSettings ConversionSettings() const { return {PaletteKind, DitherKind, PaletteBits}; }
  void SetConversionSettings(const TConversionSettings& settings) {
    PaletteKind = settings.PaletteKind;
    DitherKind = settings.DitherKind;
    PaletteBits = settings.PaletteBits;
  }

  TPaintOptions PaintOptions;
  TPaletteKind PaletteKind;
  int32_t PaletteBits;
  TDitherKind DitherKind;
  TCompressionKind CompressionKind;
  uint8_t PainterPriority;
  int32_t PlaybackSpeed;
  TColor PaintBackgroundColor = clNone;
  TProblemEvent OnProblem;
  TNotifyEvent OnAnimationStart;
  TNotifyEvent OnFrameBegin;
  TNotifyEvent OnFrameDone;
  TNotifyEvent OnPassStart;
  TNotifyEvent OnAnimationEnd;
  TGIFPainter* MainPainter = nullptr;

 private:
  std::unique_ptr<TGIFImageList> frames_;
  std::unique_ptr<TGIFHeader> header_;
  TThreadList painters_;
  TGIFPainterControl* painterControl_ = nullptr;
  // Re-entrancy guards of Draw and GetPalette.
  bool drawing_ = false;
  bool inGetPalette_ = false;
  HPALETTE globalPalette_ = nullptr;
  // MaxColorDepthBits for the length of one save, which changes no table: each frame written on
  // the global table asks for it, and walking every frame each time is quadratic.
  int savingDepthBits_ = -1;
  TPixelCharge pixelCharge_;
  friend class TGIFSubImage;
  std::list<const TGIFSubImage*> retained_;
  uint64_t retainedBytes_ = 0;
  void RetainFrame(const TGIFSubImage& frame) noexcept;
  void ForgetRetained(const TGIFSubImage& frame) noexcept;
  void ReleaseRetained(uint64_t keep) noexcept;

  // Graphic operations: copying, the composite bitmap, clipboard data (gif/GIFImageGraphic.cpp).
 public:
  void Assign(TPersistent* source) override;
  // Frame 0 as a bitmap of the screen's size (or what a painter drew into it); nil when empty.
  TBitmap* CompositeBitmap();
  // The painting target: an empty screen-size bitmap made on first use.
  TBitmap* EnsureOwnBitmap();
  TBitmap* OwnBitmap() const { return ownBitmap_.get(); }
  void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) override;
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) override;
  // Form-resource data: the length, then what SaveToStream writes.
  void WriteData(TStream& stream);

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  TBitmap* NewOwnBitmap();
  std::unique_ptr<TBitmap> ownBitmap_;
};
