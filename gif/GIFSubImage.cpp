#include "gif/GIFSubImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "gif/GIFEncoder.h"
#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"

HPALETTE NewWebPalette() {
  TPaletteEntry entries[216];
  for (int i = 0; i < 216; ++i)
    entries[i] = {static_cast<uint8_t>(51 * (i / 36)), static_cast<uint8_t>(51 * (i / 6 % 6)),
                  static_cast<uint8_t>(51 * (i % 6)), 0};
  return CreatePalette(entries, 216);
}

void TFrameDescriptor::ToBytes(uint8_t out[10]) const {
  out[0] = Separator;
  out[1] = static_cast<uint8_t>(Left);
  out[2] = static_cast<uint8_t>(Left >> 8);
  out[3] = static_cast<uint8_t>(Top);
  out[4] = static_cast<uint8_t>(Top >> 8);
  out[5] = static_cast<uint8_t>(Width);
  out[6] = static_cast<uint8_t>(Width >> 8);
  out[7] = static_cast<uint8_t>(Height);
  out[8] = static_cast<uint8_t>(Height >> 8);
  out[9] = PackedFields;
}

void TFrameDescriptor::FromBytes(const uint8_t in[10]) {
  Separator = in[0];
  Left = static_cast<uint16_t>(in[1] | (in[2] << 8));
  Top = static_cast<uint16_t>(in[3] | (in[4] << 8));
  Width = static_cast<uint16_t>(in[5] | (in[6] << 8));
  Height = static_cast<uint16_t>(in[7] | (in[8] << 8));
  PackedFields = in[9];
}

TGIFSubImage::TGIFSubImage(TGIFImage* image)
    : TGIFItem(image),
      extensionBlocks_(std::make_unique<TGIFExtensionList>(image)),
      localTable_(std::make_unique<TGIFLocalColorMap>(this)) {}

TGIFSubImage::~TGIFSubImage() {
  if (OwnerImage() != nullptr) OwnerImage()->UnlinkFrame(this);
  Reset();
  extensionBlocks_.reset();
  localTable_.reset();
  if (paletteCache_ != nullptr) DeletePalette(paletteCache_);
}

void TGIFSubImage::Reset() {
  extensionBlocks_->Clear();
  localTable_->Reset();
  ReleasePixels();
  // The size goes to 0 directly: emptying a frame must never grow, check or resize the screen
  // (a reset runs from destructors, which may not throw).
  Descriptor.Height = 0;
  Descriptor.Width = 0;
  hasTransparency_ = false;
  controlExt_ = nullptr;
  DropBitmap();
  DropMask();
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
  if (localTable_->EntryCount() > 0) return localTable_.get();
  if (OwnerImage() != nullptr && OwnerImage()->ScreenColorMap().EntryCount() > 0) return &OwnerImage()->ScreenColorMap();
  return localTable_.get();
}

TFormatVersion TGIFSubImage::RequiredVersion() const {
  if (localTable_->Sorted()) return fv89a;
  TFormatVersion version = fv87a;
  for (int i = 0; i < extensionBlocks_->Count() && version < fv89a; ++i)
    version = std::max(version, extensionBlocks_->ExtensionAt(i)->RequiredVersion());
  return version;
}

uint16_t TGIFSubImage::DescriptorValue(int index) const {
  switch (index) {
    case 1: return Descriptor.Left;
    case 2: return Descriptor.Top;
    case 3: return Descriptor.Width;
    case 4: return Descriptor.Height;
    default: return 0;
  }
}

void TGIFSubImage::SetDescriptorValue(int index, uint16_t value) {
  switch (index) {
    case 1: Reposition(value, Descriptor.Top, Descriptor.Width, Descriptor.Height); break;
    case 2: Reposition(Descriptor.Left, value, Descriptor.Width, Descriptor.Height); break;
    case 3: Reposition(Descriptor.Left, Descriptor.Top, value, Descriptor.Height); break;
    case 4: Reposition(Descriptor.Left, Descriptor.Top, Descriptor.Width, value); break;
    default: break;
  }
}

void TGIFSubImage::SetBounds(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  // The screen is 16 bits each way: a frame that would need a larger one is refused unchanged.
  if (int32_t{left} + width > 0xFFFF || int32_t{top} + height > 0xFFFF) RaiseGIFError(SExceedsScreen);
  const bool sizeChanged = width != Descriptor.Width || height != Descriptor.Height;
  Descriptor.Left = left;
  Descriptor.Top = top;
  Descriptor.Width = width;
  Descriptor.Height = height;
  if (sizeChanged) {
    DropBitmap();
    DropMask();
    ReleasePixels();
    AllocPixels();
  }
}

void TGIFSubImage::Reposition(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  SetBounds(left, top, width, height);
  TGIFImage* image = OwnerImage();
  if (image == nullptr) return;
  bool grew = false;
  if (image->GetWidth() < int32_t{left} + width) {
    if (image->GetWidth() > 0) {
      grew = true;
      ReportProblem(svWarning, SImageWidthTooSmall);
    }
    image->SetWidth(int32_t{left} + width);
  }
  if (image->GetHeight() < int32_t{top} + height) {
    if (image->GetHeight() > 0) {
      grew = true;
      ReportProblem(svWarning, SImageHeightTooSmall);
    }
    image->SetHeight(int32_t{top} + height);
  }
  if (grew) ReportProblem(svWarning, SExceedsScreen);
}

namespace {
// Names each state of a frame's pixels, so that what was written from one state can be written
// again without encoding it anew. Copies that share pixels share the name.
uint64_t NewContentId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void TGIFSubImage::ReserveExpansion(uint64_t size) const {
  TGIFImage* image = OwnerImage();
  if (image == nullptr) {
    if (size > DefaultPixelBudget) throw EOutOfMemory(SOutOfMemory);
    return;
  }
  try {
    image->ReservePixelBytes(size);
  } catch (const EOutOfMemory&) {
    if (image->retainedBytes_ == 0) throw;
    image->ReleaseRetained(0);
    image->ReservePixelBytes(size);
  }
}

void TGIFSubImage::InstallBuffer(bool zeroed) {
  ReleasePixels();
  contentId_ = NewContentId();
  const uint64_t size = uint64_t{Descriptor.Width} * Descriptor.Height;
  if (size == 0) return;
  TGIFImage* image = OwnerImage();
  ReserveExpansion(size);
  try {
    pixels_ = TakePixelBuffer(static_cast<size_t>(size));
  } catch (...) {
    if (image != nullptr) image->ReleasePixelBytes(size);
    throw;
  }
  if (zeroed) std::memset(pixels_.get(), 0, static_cast<size_t>(size));
  pixelBufferSize_ = static_cast<size_t>(size);
  changed_ = true;
  sticky_ = holds_ == 0;
}

void TGIFSubImage::AllocPixels() { InstallBuffer(true); }

void TGIFSubImage::AllocPixelsUninitialized() { InstallBuffer(false); }

void TGIFSubImage::ReleasePixels() noexcept {
  const bool charged = !retained_;
  Reclaim();
  if (pixels_ && charged && OwnerImage() != nullptr) OwnerImage()->ReleasePixelBytes(pixelBufferSize_);
  GivePixelBuffer(std::move(pixels_), pixelBufferSize_);
  compact_.reset();
  lut_.reset();
  histogram_.reset();
  encoded_.reset();
  pixelBufferSize_ = 0;
  contentId_ = 0;
  changed_ = false;
  sticky_ = false;
}

void TGIFSubImage::Expand() const {
  if (pixels_) {
    if (retained_) {
      // Back in use, the pixels count on the budget again.
      try {
        ReserveExpansion(pixelBufferSize_);
      } catch (...) {
        Unexpand();
        throw;
      }
      Reclaim();
      sticky_ = holds_ == 0;
    }
    return;
  }
  if (!compact_) return;
  const size_t size = pixelBufferSize_;
  TGIFImage* image = OwnerImage();
  ReserveExpansion(size);
  std::unique_ptr<uint8_t[]> buffer;
  try {
    buffer = TakePixelBuffer(size);
    compact_->Expand(buffer.get());
    if (lut_) MapBytes(buffer.get(), size, *lut_);
  } catch (...) {
    GivePixelBuffer(std::move(buffer), size);
    if (image != nullptr) image->ReleasePixelBytes(size);
    throw;
  }
  pixels_ = std::move(buffer);
  changed_ = false;
  sticky_ = holds_ == 0;
}

void TGIFSubImage::Reclaim() const noexcept {
  if (!retained_) return;
  if (TGIFImage* image = OwnerImage()) image->ForgetRetained(*this);
  retained_ = false;
}

void TGIFSubImage::LetGo() const noexcept {
  TGIFImage* image = OwnerImage();
  // Only small frames are kept: of large ones each would soon make room for the next.
  if (image == nullptr || !pixels_ || pixelBufferSize_ > TGIFImage::kRetainedFrameBytes) {
    Unexpand();
    return;
  }
  image->RetainFrame(*this);
}

void TGIFSubImage::Unexpand() const noexcept {
  const bool charged = !retained_;
  Reclaim();
  if (!pixels_) return;
  if (changed_ || !compact_) {
    try {
      auto packed = std::make_shared<TCompactPixels>();
      packed->Width = Descriptor.Width;
      packed->Height = Descriptor.Height;
      packed->Bytes = PackPixels(pixels_.get(), pixelBufferSize_, Descriptor.Width);
      compact_ = std::move(packed);
      lut_.reset();
    } catch (...) {
      sticky_ = true;  // no memory to pack them: they stay as they are
      return;
    }
  }
  if (charged && OwnerImage() != nullptr) OwnerImage()->ReleasePixelBytes(pixelBufferSize_);
  GivePixelBuffer(std::move(pixels_), pixelBufferSize_);
  changed_ = false;
  sticky_ = false;
}

void TGIFSubImage::MarkChanged() {
  histogram_.reset();
  encoded_.reset();
  contentId_ = NewContentId();
  if (changed_) return;
  changed_ = true;
  compact_.reset();
  lut_.reset();
}

void TGIFSubImage::Hold() const {
  ++holds_;
  try {
    Expand();
  } catch (...) {
    --holds_;
    throw;
  }
}

void TGIFSubImage::Unhold() const noexcept {
  if (--holds_ == 0 && !sticky_) LetGo();
}

void TGIFSubImage::CompactPixels() noexcept {
  sticky_ = false;
  if (holds_ == 0) Unexpand();
}

void TGIFSubImage::SharePixelsOf(const TGIFSubImage& source) {
  if (&source == this) return;
  if (source.pixels_ && (source.changed_ || !source.compact_)) {
    // Packed once, then shared: the source's expanded pixels now match the packing.
    auto packed = std::make_shared<TCompactPixels>();
    packed->Width = source.Descriptor.Width;
    packed->Height = source.Descriptor.Height;
    packed->Bytes = PackPixels(source.pixels_.get(), source.pixelBufferSize_, source.Descriptor.Width);
    source.compact_ = std::move(packed);
    source.lut_.reset();
    source.changed_ = false;
  }
  ReleasePixels();
  Descriptor = source.Descriptor;
  if (source.pixelBufferSize_ == 0) return;
  compact_ = source.compact_;
  lut_ = source.lut_;
  histogram_ = source.histogram_;
  encoded_ = source.encoded_;
  contentId_ = source.contentId_;
  pixelBufferSize_ = source.pixelBufferSize_;
}

void TGIFSubImage::RemapPixelValues(const uint8_t remap[256]) {
  if (pixelBufferSize_ == 0) return;
  bool identity = true;
  for (int v = 0; v < 256 && identity; ++v) identity = remap[v] == v;
  if (identity) return;
  contentId_ = NewContentId();
  encoded_.reset();
  TPixelRemap map;
  std::copy_n(remap, 256, map.begin());
  if (pixels_) MapBytes(pixels_.get(), pixelBufferSize_, map);
  // The compact form stands for the new values through the map, so the expanded pixels still
  // match it and need no packing when they go.
  if (compact_ && !changed_) {
    TPixelRemap composed;
    for (int v = 0; v < 256; ++v) composed[size_t(v)] = remap[lut_ ? (*lut_)[size_t(v)] : v];
    // A table's remap comes to every frame on it alike: frames share one map, not one each (an
    // animation of many tiny frames would hold more in maps than in pixels).
    thread_local std::shared_ptr<const TPixelRemap> last;
    if (!last || *last != composed) last = std::make_shared<const TPixelRemap>(composed);
    lut_ = last;
  }
  if (histogram_) {
    auto h = std::make_shared<TPixelHistogram>();
    h->fill(0);
    for (int v = 0; v < 256; ++v) (*h)[remap[v]] += (*histogram_)[size_t(v)];
    histogram_ = std::move(h);
  }
}

namespace {
constexpr size_t kKeptHistogramPixels = 1024;
}  // namespace

TPixelHistogram TGIFSubImage::Histogram() const {
  if (histogram_) return *histogram_;
  TPixelHistogram h{};
  if (pixelBufferSize_ == 0) return h;
  TPixelHold counting(*this);
  CountPixelValues(pixels_.get(), pixelBufferSize_, h);
  // Kept where counting again costs more than the count's own kilobyte.
  if (!changed_ && pixelBufferSize_ >= kKeptHistogramPixels) histogram_ = std::make_shared<TPixelHistogram>(h);
  return h;
}

bool TGIFSubImage::ContainsValue(uint8_t value) const {
  if (pixelBufferSize_ == 0) return false;
  if (histogram_) return (*histogram_)[value] > 0;
  if (pixels_) return std::memchr(pixels_.get(), value, pixelBufferSize_) != nullptr;
  return Histogram()[value] > 0;
}

int TGIFSubImage::HighestValue() const {
  if (pixelBufferSize_ == 0) return -1;
  if (pixels_ && !histogram_) return MaxOfBytes(pixels_.get(), pixelBufferSize_);
  const TPixelHistogram h = Histogram();
  for (int v = 255; v >= 0; --v)
    if (h[size_t(v)] > 0) return v;
  return -1;
}

uint8_t* TGIFSubImage::Pixels() {
  Expand();
  if (pixels_) MarkChanged();
  return pixels_.get();
}

const uint8_t* TGIFSubImage::Pixels() const {
  Expand();
  return pixels_.get();
}

void TGIFSubImage::EnsurePixels() {
  if (pixelBufferSize_ == 0) AllocPixels();
  if (pixelBufferSize_ == 0) RaiseGIFError(SImageEmpty);
}

uint8_t* TGIFSubImage::RowAt(int y) {
  if (y < 0 || y > Height() - 1) RaiseGIFError(SInvalidPixelCoordinates);
  EnsurePixels();
  return Pixels() + static_cast<size_t>(y) * Descriptor.Width;
}

uint8_t TGIFSubImage::PixelAt(int x, int y) {
  if (x < 0 || x > Width() - 1) RaiseGIFError(SInvalidPixelCoordinates);
  if (y < 0 || y > Height() - 1) RaiseGIFError(SInvalidPixelCoordinates);
  EnsurePixels();
  return ConstPixels()[static_cast<size_t>(y) * Descriptor.Width + x];
}

void TGIFSubImage::AdoptPixels(std::unique_ptr<uint8_t[]> pixels, size_t size, const TFrameDescriptor& descriptor) {
  ReleasePixels();
  Descriptor = descriptor;
  AdoptPixels(std::move(pixels), size);
}

void TGIFSubImage::AdoptPixels(std::unique_ptr<uint8_t[]> pixels, size_t size) {
  if (pixels && size != size_t{Descriptor.Width} * Descriptor.Height) RaiseGIFError("Pixel buffer does not fit the frame");
  ReleasePixels();
  if (!pixels || size == 0) return;
  if (OwnerImage() != nullptr) OwnerImage()->ReservePixelBytes(size);
  pixels_ = std::move(pixels);
  pixelBufferSize_ = size;
  contentId_ = NewContentId();
  changed_ = true;
  sticky_ = holds_ == 0;
}

void TGIFSubImage::AdoptCompactPixels(std::shared_ptr<const TCompactPixels> pixels, const TFrameDescriptor& descriptor) {
  const size_t size = size_t{descriptor.Width} * descriptor.Height;
  if (pixels && (pixels->Width != descriptor.Width || pixels->Height != descriptor.Height))
    RaiseGIFError("Pixel buffer does not fit the frame");
  ReleasePixels();
  Descriptor = descriptor;
  if (!pixels || size == 0) return;
  compact_ = std::move(pixels);
  pixelBufferSize_ = size;
  contentId_ = NewContentId();
}

void TGIFSubImage::KeepImageData(TStream& stream, int64_t start) {
  const int64_t end = stream.Position();
  if (!pixels_ || end <= start) return;
  auto data = std::make_shared<TCompactPixels>();
  data->Kind = TCompactPixels::TKind::ImageData;
  data->Width = Descriptor.Width;
  data->Height = Descriptor.Height;
  data->Interlaced = IsInterlaced();
  data->Fill = HasTransparency() && ControlExt() ? ControlExt()->GetTransparentIndex() : 0;
  data->Bytes.resize(static_cast<size_t>(end - start));
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    std::memcpy(data->Bytes.data(), memory->Memory() + start, data->Bytes.size());
  } else {
    stream.SetPosition(start);
    stream.ReadBuffer(data->Bytes.data(), static_cast<int64_t>(data->Bytes.size()));
  }
  compact_ = std::move(data);
  changed_ = false;
}

TBitmap* TGIFSubImage::MakeBitmap() {
  DropBitmap();
  bitmapCache_ = std::make_unique<TBitmap>();
  return bitmapCache_.get();
}

HPALETTE TGIFSubImage::FramePalette() {
  if (bitmapCache_ != nullptr) {
    if (HPALETTE p = bitmapCache_->GetPalette()) return p;
  }
  if (paletteCache_ != nullptr) return paletteCache_;
  TGIFImage* image = OwnerImage();
  if (image != nullptr && image->ShouldDither()) return paletteCache_ = NewWebPalette();
  if (localTable_->EntryCount() > 0) return paletteCache_ = localTable_->MakePalette();
  return image != nullptr ? image->GetPalette() : nullptr;
}

void TGIFSubImage::AdoptPalette(HPALETTE palette) {
  if (palette == paletteCache_) return;
  if (paletteCache_ != nullptr) DeletePalette(paletteCache_);
  const bool bitmapDiffers = bitmapCache_ != nullptr && bitmapCache_->GetPalette() != palette;
  paletteCache_ = palette;
  if (bitmapDiffers) {
    DropBitmap();  // the mask stays
    if (TGIFImage* image = OwnerImage()) {
      image->SetPaletteModified(true);
      image->Changed(this);
    }
  }
}

void TGIFSubImage::PackDescriptorFlags() {
  // A separator taken as it came (after a run of extensions ended at a strange byte) would make the
  // written file unreadable; a written frame always starts with 0x2C.
  Descriptor.Separator = 0x2C;
  if (localTable_->EntryCount() > 0)
    Descriptor.PackedFields = static_cast<uint8_t>((localTable_->Sorted() ? 0xA0 : 0x80) | (ColorDepthCode() & 7));
  else
    Descriptor.PackedFields &= 0x58;
}

void TGIFSubImage::SaveToStream(TStream& stream) { SaveToStream(stream, TEncoderOptions{}); }

void TGIFSubImage::SaveToStream(TStream& stream, const TEncoderOptions& options) {
  extensionBlocks_->SaveToStream(stream);
  if (IsBlank()) return;
  TPixelHold writing(*this);
  PackDescriptorFlags();
  // Pixels outside the table are reported before the descriptor goes out, not found halfway
  // through the data.
  if (!CheckFrameColors(*this)) ReportProblem(svWarning, SColorNotInTable);
  uint8_t bytes[10];
  Descriptor.ToBytes(bytes);
  stream.WriteBuffer(bytes, 10);
  localTable_->WriteTable(stream);
  EncodeFrameData(*this, stream, options);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  Reset();
  extensionBlocks_->LoadFromStream(stream, this);
  uint8_t b = 0;
  if (!TryReadByte(stream, b)) return;
  stream.Seek(-1, TSeekOrigin::soCurrent);
  if (b == 0x3B || b == 0) return;
  uint8_t bytes[10];
  ReadExact(stream, bytes, 10);
  Descriptor.FromBytes(bytes);
  if (Descriptor.Height == 0 || Descriptor.Width == 0) {
    if (OwnerImage() != nullptr) {
      Descriptor.Height = static_cast<uint16_t>(OwnerImage()->GetHeight());
      Descriptor.Width = static_cast<uint16_t>(OwnerImage()->GetWidth());
    }
    ReportProblem(svWarning, SExceedsScreen);
  }
  if (Descriptor.PackedFields & 0x80) localTable_->ReadTable(stream, 2 << (Descriptor.PackedFields & 7));
  if (!HasImageData(stream)) return;
  {
    // Decoded once here, so that damaged data is reported now; the frame then keeps the data as
    // read and lets the expanded pixels go.
    TPixelHold decoding(*this);
    const int64_t start = stream.Position();
    if (!LoadClipped(stream)) {
      DecodeFrameData(*this, stream);
      KeepImageData(stream, start);
    }
  }
  if (RenderFramesOnLoad) FrameBitmap();
}

namespace {
// The LZW decoder reports by message alone; of its messages only its cut is told apart.
TProblemKind DecoderProblemKind(const std::string& message) { return message == SPrematureEnd ? prDataCut : prOther; }
}  // namespace

bool TGIFSubImage::HasImageData(TStream& stream) {
  // A frame whose data holds no pixel at all is blank: it gets no buffer (a small file can
  // declare many screen-size frames without data), and is reported.
  const int64_t start = stream.Position();
  uint8_t head[2];
  const int64_t got = stream.Read(head, 2);
  if (got == 2 && head[1] != 0) {
    stream.SetPosition(start);
    return true;
  }
  if (got < 2)
    ReportProblem(svWarning, SPrematureEnd, prDataCut);
  else
    ReportProblem(svWarning, "Decoder bit buffer under-run");
  Descriptor.Width = 0;
  Descriptor.Height = 0;
  return false;
}

bool TGIFSubImage::LoadClipped(TStream& stream) {
  // A frame beyond the screen that is too large to hold whole is kept as browsers show it: only
  // its part on the screen. Frames that fit are kept whole, as they came.
  TGIFImage* image = OwnerImage();
  if (image == nullptr) return false;
  const int64_t sw = image->GetWidth(), sh = image->GetHeight();
  const int64_t left = Descriptor.Left, top = Descriptor.Top, w = Descriptor.Width, h = Descriptor.Height;
  if (sw <= 0 || sh <= 0 || (left + w <= sw && top + h <= sh) || image->CanHoldPixels(uint64_t(w) * uint64_t(h)))
    return false;
  const int64_t cw = std::max<int64_t>(0, std::min(left + w, sw) - left);
  const int64_t ch = std::max<int64_t>(0, std::min(top + h, sh) - top);
  ReportProblem(svWarning, SExceedsScreen);
  const bool interlaced = IsInterlaced();
  const uint8_t fill = HasTransparency() && ControlExt() ? ControlExt()->GetTransparentIndex() : 0;
  Descriptor.Width = static_cast<uint16_t>(cw);
  Descriptor.Height = static_cast<uint16_t>(ch);
  AllocPixelsUninitialized();
  if (pixelBufferSize_ == 0) {
    // Wholly off the screen: nothing of it shows.
    Descriptor.Width = 0;
    Descriptor.Height = 0;
    uint8_t codeSize = 0;
    if (!TryReadByte(stream, codeSize) || !SkipSubBlocks(stream)) ReportProblem(svWarning, SPrematureEnd, prDataCut);
    return true;
  }
  DecodeImageDataClipped(stream, pixels_.get(), static_cast<int32_t>(w), static_cast<int32_t>(h), interlaced, fill, 0, 0,
                         static_cast<int32_t>(cw), static_cast<int32_t>(ch),
                         [this](const std::string& message) { ReportProblem(svWarning, message, DecoderProblemKind(message)); });
  return true;
}

// --- image data

void DecodeFrameData(TGIFSubImage& frame, TStream& stream) {
  frame.AllocPixelsUninitialized();
  if (frame.pixelBufferSize_ == 0) {
    // Nothing to fill (a zero-size frame on a zero-size screen): pass over its data whole so the
    // next block is found.
    uint8_t codeSize = 0;
    if (!TryReadByte(stream, codeSize) || !SkipSubBlocks(stream))
      frame.ReportProblem(svWarning, SPrematureEnd, prDataCut);
    return;
  }
  const uint8_t fill = frame.HasTransparency() && frame.ControlExt() ? frame.ControlExt()->GetTransparentIndex() : 0;
  DecodeImageData(stream, frame.Pixels(), frame.Width(), frame.Height(), frame.IsInterlaced(), fill,
                  [&frame](const std::string& message) { frame.ReportProblem(svWarning, message, DecoderProblemKind(message)); });
}

namespace {
// The code size and the colour bound of a frame's image data.
void FrameColorLimit(const TGIFSubImage& frame, int& bits, int& maxColor) {
  const TGIFImage* image = frame.OwnerImage();
  if (frame.LocalTable().EntryCount() > 0) {
    bits = frame.LocalTable().ColorDepthBits();
    maxColor = frame.LocalTable().EntryCount();
    return;
  }
  bits = image ? image->MaxColorDepthBits() : 0;
  // A frame on the global table is held to that table's colours, as a local-table frame is to
  // its own; only a frame with no table anywhere keeps the power-of-two bound.
  const int globalCount = image ? image->ScreenColorMap().EntryCount() : 0;
  maxColor = globalCount > 0 ? globalCount : 1 << bits;
}
}  // namespace

bool CheckFrameColors(const TGIFSubImage& frame) {
  int bits = 0;
  int maxColor = 0;
  FrameColorLimit(frame, bits, maxColor);
  return maxColor >= 256 || frame.HighestValue() < maxColor;
}

namespace {
// A stream of pieces takes the kept data itself; any other a copy.
void WriteKept(TStream& stream, const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
  if (auto* pieces = dynamic_cast<TPieceStream*>(&stream))
    pieces->Append(bytes);
  else
    stream.WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
}
}  // namespace

void EncodeFrameData(TGIFSubImage& frame, TStream& stream, const TEncoderOptions& options) {
  TGIFImage* image = frame.OwnerImage();
  int bits = 0;
  int maxColor = 0;
  FrameColorLimit(frame, bits, maxColor);
  const size_t size = size_t(frame.Width()) * size_t(frame.Height());
  TPixelHold writing(frame);
  const uint8_t* pixels = frame.ConstPixels();
  if (pixels == nullptr || frame.PixelBufferSize() < size) RaiseGIFError(SImageEmpty);
  // Pixels beyond the table (real files carry them, often as a transparent index past the table's
  // end) were reported before the descriptor went out; they are written as they are, with a code
  // size that holds them, so the copy reads back to the same indexes as its source.
  const int highest = maxColor >= 256 ? -1 : frame.HighestValue();
  if (highest >= maxColor) {
    bits = std::max(bits, BitsForColorCount(highest + 1));
    maxColor = 1 << bits;
  }
  TProblemEvent problem;
  if (image != nullptr)
    problem = [image](TObject* sender, TProblemSeverity severity, const std::string& message) {
      image->ReportProblem(sender, severity, message);
    };
  const TCompressionKind kind = image ? image->CompressionKind : ckLZW;
  if (!options.KeepFrameData) {
    EncodeImageData(stream, pixels, frame.Width(), frame.Height(), frame.IsInterlaced(), maxColor, bits, kind, problem,
                    options);
    return;
  }
  const TEncodedFrame* kept = frame.encoded_.get();
  if (kept && kept->Content == frame.contentId_ && kept->MaxColor == maxColor && kept->Bits == bits &&
      kept->Interlaced == frame.IsInterlaced() && kept->Kind == kind && kept->Strategy == options.LZWStrategy) {
    WriteKept(stream, kept->Bytes);
    return;
  }
  // Made in a buffer of the thread kept between frames, then kept at its size.
  thread_local TMemoryStream data;
  data.SetSize(0);
  EncodeImageData(data, pixels, frame.Width(), frame.Height(), frame.IsInterlaced(), maxColor, bits, kind, problem,
                  options);
  auto made = std::make_shared<TEncodedFrame>();
  made->Content = frame.contentId_;
  made->MaxColor = maxColor;
  made->Bits = bits;
  made->Interlaced = frame.IsInterlaced();
  made->Kind = kind;
  made->Strategy = options.LZWStrategy;
  made->Bytes = std::make_shared<const std::vector<uint8_t>>(data.Memory(), data.Memory() + data.Size());
  WriteKept(stream, made->Bytes);
  // What was written stands for the pixels as well as their packing, often in a fraction of
  // its memory, and is kept anyway: it becomes the compact form.
  const auto& compact = frame.compact_;
  if (kind == ckLZW && !frame.changed_ && compact && compact->Kind == TCompactPixels::TKind::Packed &&
      made->Bytes->size() < compact->Bytes.size()) {
    auto data = std::make_shared<TCompactPixels>();
    data->Kind = TCompactPixels::TKind::ImageData;
    data->Width = frame.Width();
    data->Height = frame.Height();
    data->Interlaced = frame.IsInterlaced();
    data->Shared = made->Bytes;
    frame.compact_ = std::move(data);
    frame.lut_.reset();
  }
  frame.encoded_ = std::move(made);
}
