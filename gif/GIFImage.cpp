#include "gif/GIFImage.h"

#include <algorithm>

#include "codecs/DIBImage.h"

TPaintOptions DefaultPaintOptions = 0x060F;
TPaletteKind DefaultPaletteKind = pkWeb216;
int32_t DefaultPaletteBits = 8;
TDitherKind DefaultDitherKind = dkNearest;
TCompressionKind DefaultCompressionKind = ckLZW;
uint8_t DefaultPainterPriority = 3;
int32_t DefaultPlaybackSpeed = 100;

TConversionSettings DefaultConversionSettings() { return {DefaultPaletteKind, DefaultDitherKind, DefaultPaletteBits}; }

bool RenderFramesOnLoad = false;
bool PaletteDisplay = false;
uint16_t GIFClipboardFormat = 0;
TDummyThread* DummyThread = nullptr;

namespace {
const TRect kNoRect{};

// Integer percentage of part in whole, rounded to the nearest, in 64 bits.
uint8_t Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return 0;
  const int64_t p = (part * 100 + whole / 2) / whole;
  return static_cast<uint8_t>(std::clamp<int64_t>(p, 0, 100));
}

// Reads single bytes until one is not 0; false at the end of the stream.
bool SkipZeroBytes(TStream& stream, uint8_t& b) {
  do {
    if (!TryReadByte(stream, b)) return false;
  } while (b == 0);
  return true;
}
}  // namespace

// --- frame list

void TGIFImageList::LoadFromStream(TStream& stream, TObject* parent) {
  auto* image = dynamic_cast<TGIFImage*>(parent);
  if (image == nullptr) throw EConvertError(SInvalidTypecast);
  uint8_t b = 0;
  if (!SkipZeroBytes(stream, b)) return;
  if (b == 0x3B) {
    stream.Seek(-1, TSeekOrigin::soCurrent);
    return;
  }
  for (;;) {
    stream.Seek(-1, TSeekOrigin::soCurrent);
    if (b != 0x21 && b != 0x2C) {
      ReportProblem(svWarning, "Unknown GIF block type");
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(image);
    frame->LoadFromStream(stream);
    Add(frame.release());
    image->Progress(this, TProgressStage::psRunning, Percent(stream.Position(), stream.Size()), RenderFramesOnLoad,
                    kNoRect, SLoading);
    if (!SkipZeroBytes(stream, b)) return;
    if (b == 0x3B) {
      stream.Seek(-1, TSeekOrigin::soCurrent);
      return;
    }
  }
}

void TGIFImageList::SaveToStream(TStream& stream) { SaveFrames(stream, TEncoderOptions{}); }

void TGIFImageList::SaveFrames(TStream& stream, const TEncoderOptions& options) {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    FrameAt(i)->SaveToStream(stream, options);
    if (OwnerImage() != nullptr)
      OwnerImage()->Progress(this, TProgressStage::psRunning, Percent(i + 1, count), false, kNoRect, SSaving);
  }
}

// --- trailer

void TGIFTrailer::SaveToStream(TStream& stream) { WriteByteTo(stream, 0x3B); }

void TGIFTrailer::LoadFromStream(TStream& stream) {
  uint8_t b = 0;
  // A file that ends where its trailer belongs was cut (or never finished): it loads, and says so.
  if (!TryReadByte(stream, b)) ReportProblem(svWarning, SPrematureEnd, prNoTrailer);
  else if (b != 0x3B) ReportProblem(svWarning, "Invalid Image trailer");
}

// --- image

TGIFImage::TGIFImage()
    : PaintOptions(DefaultPaintOptions),
      PaletteKind(DefaultPaletteKind),
      PaletteBits(DefaultPaletteBits),
      DitherKind(DefaultDitherKind),
      CompressionKind(DefaultCompressionKind),
      PainterPriority(DefaultPainterPriority),
      PlaybackSpeed(DefaultPlaybackSpeed),
      frames_(std::make_unique<TGIFImageList>(this)),
      header_(std::make_unique<TGIFHeader>(this)) {
  Reset();
}

TGIFImage::~TGIFImage() {
  StopAllPainters();
  // A painter still listed runs further up the stack (inline, or inside its own call on the
  // main thread): it must not reach back into this image when it ends.
  if (painterControl_) painterControl_->Orphan(*this);
  Reset();
  frames_.reset();
  header_.reset();
  if (globalPalette_ != nullptr) DeletePalette(globalPalette_);
}

void TGIFImage::StopAllPainters() {
  Finally drop{[this] { DropOwnBitmap(); }};
  if (painterControl_) painterControl_->StopAll(*this);
}

void TGIFImage::DropOwnBitmap() {
  // The main painter clears its link itself when it ends; a paint it has queued sees it
  // stopped and leaves the freed bitmap alone.
  if (MainPainter && painterControl_) painterControl_->Stop(MainPainter);
  ownBitmap_.reset();
}

void TGIFImage::Reset() noexcept {
  StopAllPainters();
  DropOwnBitmap();
  frames_->Clear();
  header_->GlobalTable().Reset();
  // Straight to 0: with the frames gone there is nothing to check, and a reset must not throw.
  header_->Descriptor.ScreenHeight = 0;
  header_->Descriptor.ScreenWidth = 0;
  header_->PackFlags();
  SetPalette(nullptr);
}

void TGIFImage::LoadFromStream(TStream& stream) {
  Progress(this, TProgressStage::psStarting, 0, false, kNoRect, SLoading);
  try {
    Reset();
    const int64_t start = stream.Position();
    try {
      header_->LoadFromStream(stream);
      frames_->LoadFromStream(stream, this);
      TGIFTrailer(this).LoadFromStream(stream);
    } catch (...) {
      stream.SetPosition(start);
      throw;
    }
  } catch (...) {
    Progress(this, TProgressStage::psEnding, 0, true, kNoRect, SLoading);
    throw;
  }
  Progress(this, TProgressStage::psEnding, 100, true, kNoRect, SLoading);
}

void TGIFImage::SaveToStream(TStream& stream) { SaveToStream(stream, TEncoderOptions{}); }

void TGIFImage::SaveToStream(TStream& stream, const TEncoderOptions& options) {
  Progress(this, TProgressStage::psStarting, 0, false, kNoRect, SSaving);
  struct DepthCache {
    int& slot;
    ~DepthCache() { slot = -1; }
  } cache{savingDepthBits_};
  savingDepthBits_ = -1;
  savingDepthBits_ = MaxColorDepthBits();
  try {
    header_->SaveToStream(stream);
    frames_->SaveFrames(stream, options);
    TGIFTrailer(this).SaveToStream(stream);
  } catch (...) {
    Progress(this, TProgressStage::psEnding, 0, true, kNoRect, SSaving);
    throw;
  }
  Progress(this, TProgressStage::psEnding, 100, true, kNoRect, SSaving);
}

void TGIFImage::SetWidth(int value) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError(SExceedsScreen);
  for (int i = 0; i < frames_->Count(); ++i) {
    const TGIFSubImage* frame = frames_->FrameAt(i);
    if (frame->Left() + frame->Width() > value) RaiseGIFError(SImageWidthTooSmall);
  }
  if (value == header_->Descriptor.ScreenWidth) return;
  header_->Descriptor.ScreenWidth = static_cast<uint16_t>(value);
  DropOwnBitmap();
  Changed(this);
}

void TGIFImage::SetHeight(int value) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError(SExceedsScreen);
  for (int i = 0; i < frames_->Count(); ++i) {
    const TGIFSubImage* frame = frames_->FrameAt(i);
    if (frame->Top() + frame->Height() > value) RaiseGIFError(SImageHeightTooSmall);
  }
  if (value == header_->Descriptor.ScreenHeight) return;
  header_->Descriptor.ScreenHeight = static_cast<uint16_t>(value);
  DropOwnBitmap();
  Changed(this);
}

HPALETTE TGIFImage::GetPalette() {
  if (inGetPalette_) RaiseGIFError("No global or local color table defined");
  inGetPalette_ = true;
  Finally done{[this] { inGetPalette_ = false; }};
  if (ownBitmap_ != nullptr && ownBitmap_->GetPalette() != nullptr) return ownBitmap_->GetPalette();
  if (globalPalette_ != nullptr) return globalPalette_;
  if (ShouldDither()) return globalPalette_ = NewWebPalette();
  if (ScreenColorMap().EntryCount() > 0) return globalPalette_ = ScreenColorMap().MakePalette();
  if (frames_->Count() > 0) return frames_->FrameAt(0)->FramePalette();
  return nullptr;
}

void TGIFImage::SetPalette(HPALETTE value) {
  if (value == globalPalette_) return;
  // The own bitmap's palette is what GetPalette answers, and the bitmap keeps owning it:
  // adopting it too would free it twice.
  if (value != nullptr && ownBitmap_ != nullptr && value == ownBitmap_->GetPalette()) return;
  if (globalPalette_ != nullptr) DeletePalette(globalPalette_);
  const bool bitmapDiffers = ownBitmap_ != nullptr && ownBitmap_->GetPalette() != nullptr && ownBitmap_->GetPalette() != value;
  globalPalette_ = value;
  if (bitmapDiffers) {
    DropOwnBitmap();
    SetPaletteModified(true);
    Changed(this);
  }
}

int TGIFImage::AddFrame(TPersistent* source) {
  TGIFSubImage* frame = nullptr;
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    auto made = std::make_unique<TGIFSubImage>(this);
    made->Assign(graphic);
    frame = made.release();
  } else if (auto* sub = dynamic_cast<TGIFSubImage*>(source)) {
    frame = sub;
  } else {
    RaiseGIFError("Object type not supported for operation");
  }
  const int index = frames_->Add(frame);
  DropOwnBitmap();
  Changed(this);
  return index;
}

void TGIFImage::RetainFrame(const TGIFSubImage& frame) noexcept {
  if (frame.retained_) return;
  try {
    retained_.push_back(&frame);
  } catch (...) {
    frame.Unexpand();
    return;
  }
  frame.retainedAt_ = std::prev(retained_.end());
  frame.retained_ = true;
  // Nobody works on them: the budget counts what is in use.
  ReleasePixelBytes(frame.PixelBufferSize());
  retainedBytes_ += frame.PixelBufferSize();
  ReleaseRetained(kRetainedBytes);
}

void TGIFImage::ForgetRetained(const TGIFSubImage& frame) noexcept {
  retainedBytes_ -= std::min<uint64_t>(retainedBytes_, frame.PixelBufferSize());
  retained_.erase(frame.retainedAt_);
}

void TGIFImage::ReleaseRetained(uint64_t keep) noexcept {
  while (retainedBytes_ > keep && !retained_.empty()) retained_.front()->Unexpand();
}

std::shared_ptr<TPixelBudget> TGIFImage::PixelBudget() const {
  return pixelCharge_.Bytes() > 0 || pixelCharge_.Pinned() ? pixelCharge_.Shared() : nullptr;
}

bool TGIFImage::CanHoldPixels(uint64_t bytes) const {
  if (pixelCharge_.Bytes() > 0 || pixelCharge_.Pinned()) return pixelCharge_.Budget()->Fits(bytes);
  if (std::shared_ptr<TPixelBudget> current = TPixelBudget::Current()) return current->Fits(bytes);
  return bytes <= DefaultPixelBudget;
}

void TGIFImage::ReportProblem(TObject* sender, TProblemSeverity severity, const std::string& message,
                              TProblemKind kind) {
  if (OnProblem) OnProblem(sender, severity, kind, message);
}

TFormatVersion TGIFImage::FileVersion() const {
  // Frames without pixels write only their extensions: with no image at all the file would hold
  // none, which readers refuse, so such an image is as unwritable as one without frames.
  bool anyImage = false;
  for (int i = 0; i < frames_->Count() && !anyImage; ++i) anyImage = !frames_->FrameAt(i)->IsBlank();
  if (!anyImage) return fvUnknown;
  TFormatVersion version = header_->RequiredVersion();
  for (int i = 0; i < frames_->Count() && version < fv89a; ++i)
    version = std::max(version, frames_->FrameAt(i)->RequiredVersion());
  return version;
}

// A frame without pixels writes no table, so its table does not count: otherwise the written
// colour resolution would name a table the file does not hold.
int TGIFImage::MaxColorDepthCode() const { return MaxColorDepthBits() - 1; }

int TGIFImage::MaxColorDepthBits() const {
  if (savingDepthBits_ >= 0) return savingDepthBits_;
  int bits = header_->ColorDepthBits();
  for (int i = 0; i < frames_->Count(); ++i) {
    const TGIFSubImage* frame = frames_->FrameAt(i);
    if (!frame->IsBlank()) bits = std::max(bits, frame->ColorDepthBits());
  }
  return bits;
}

bool TGIFImage::ShouldDither() const {
  if ((PaintOptions & poDithered) == 0) return false;
  if (PaintOptions & poDitherOnPaletteDisplay) return PaletteDisplay;
  return true;
}

bool TGIFImage::AnyTransparent() const {
  for (int i = 0; i < frames_->Count(); ++i) {
    const TGIFGraphicControlExtension* ext = frames_->FrameAt(i)->ControlExt();
    if (ext != nullptr && ext->GetTransparentFlag()) return true;
  }
  return false;
}

// --- unit start and end

namespace {
// What a picture decoded now may take: the rest of the running operation's budget, or a new
// operation's whole budget.
uint64_t DecodeBytesLeft() {
  const std::shared_ptr<TPixelBudget> budget = TPixelBudget::Current();
  if (!budget) return DefaultPixelBudget;
  return budget->Limit() > budget->Used() ? budget->Limit() - budget->Used() : 0;
}
}  // namespace

void InitializeGIFImage() {
  SetDecodeLimitSource(&DecodeBytesLeft);
  auto factory = []() -> std::unique_ptr<TGraphic> { return std::make_unique<TGIFImage>(); };
  TPicture::RegisterFileFormat("GIF", "GIF Image", "TGIFImage", factory);
  GIFClipboardFormat = RegisterClipboardFormatA("GIF Image");
  TPicture::RegisterClipboardFormat(GIFClipboardFormat, "TGIFImage", factory);
  PaletteDisplay = ScreenIsPaletteDisplay();
  if (DummyThread == nullptr) DummyThread = new TDummyThread;
}

void FinalizeGIFImage() {
  FreeExtensionRegistries();
  TPicture::UnregisterGraphicClass("TGIFImage");
  delete DummyThread;
  DummyThread = nullptr;
}

namespace {
struct GIFUnit {
  GIFUnit() { InitializeGIFImage(); }
  ~GIFUnit() { FinalizeGIFImage(); }
} gifUnit;
}  // namespace
