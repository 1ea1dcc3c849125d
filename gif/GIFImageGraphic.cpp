// The image as a graphic among others: copying from and to other pictures, the composite
// bitmap that stands for it where a plain bitmap is wanted, and clipboard data.
#include <memory>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Clipboard.h"

bool OptimizeOnWriteData = false;

namespace {
const TRect NoRect{0, 0, 0, 0};
}  // namespace

TBitmap* TGIFImage::NewOwnBitmap() {
  auto bitmap = std::make_unique<TBitmap>();
  // Whatever changes the bitmap (a painter drawing the next frame into it) is a change of the image.
  bitmap->OnChange = [this](TObject*) { Changed(this); };
  ownBitmap_ = std::move(bitmap);
  return ownBitmap_.get();
}

TBitmap* TGIFImage::CompositeBitmap() {
  if (Frames().Count() == 0) return nullptr;
  if (ownBitmap_) return ownBitmap_.get();
  TGIFSubImage* first = Frames().FrameAt(0);
  if (first->Width() == GetWidth() && first->Height() == GetHeight()) {
    TBitmap* frameBitmap = first->FrameBitmap();
    TBitmap* bitmap = NewOwnBitmap();
    bitmap->Assign(frameBitmap);
    return bitmap;
  }
  HPALETTE palette = GetPalette();
  TBitmap* bitmap = NewOwnBitmap();
  bitmap->SetPalette(palette);
  bitmap->SetHeight(GetHeight());
  bitmap->SetWidth(GetWidth());
  first->DrawFrame(bitmap->Canvas(), TRect{0, 0, GetWidth(), GetHeight()}, false, false);
  return bitmap;
}

TBitmap* TGIFImage::EnsureOwnBitmap() {
  if (ownBitmap_) return ownBitmap_.get();
  HPALETTE palette = GetPalette();
  TBitmap* bitmap = NewOwnBitmap();
  bitmap->SetPalette(palette);
  bitmap->SetHeight(GetHeight());
  bitmap->SetWidth(GetWidth());
  return bitmap;
}

void TGIFImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(CompositeBitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TGIFImage::Assign(TPersistent* source) {
  if (source == this) return;
  if (auto* picture = dynamic_cast<TPicture*>(source)) return Assign(picture->Graphic());
  if (source == nullptr) {
    Reset();
    return;
  }
  if (auto* other = dynamic_cast<TGIFImage*>(source)) {
    Reset();
    // The copy reports to the source's handlers while it runs; this image keeps its own.
    const TProgressEvent ownProgress = OnProgress;
    const TProblemEvent ownProblem = OnProblem;
    OnProgress = other->OnProgress;
    OnProblem = other->OnProblem;
    struct Restore {
      TGIFImage& image;
      const TProgressEvent& progress;
      const TProblemEvent& problem;
      ~Restore() {
        image.OnProgress = progress;
        image.OnProblem = problem;
      }
    } restore{*this, ownProgress, ownProblem};
    Progress(this, TProgressStage::psStarting, 0, false, NoRect, SCopying);
    try {
      ScreenHeader().Assign(&other->ScreenHeader());
      PainterPriority = other->PainterPriority;
      PaintBackgroundColor = other->PaintBackgroundColor;
      PaintOptions = other->PaintOptions;
      PaletteKind = other->PaletteKind;
      DitherKind = other->DitherKind;
      const int count = other->Frames().Count();
      for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(other->Frames().FrameAt(i));
        AddFrame(frame.get());
        frame.release();
        Progress(this, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(i + 1, 100, count)), false, NoRect,
                 SCopying);
      }
    } catch (...) {
      Progress(this, TProgressStage::psEnding, 0, false, NoRect, SCopying);
      throw;
    }
    Progress(this, TProgressStage::psEnding, 100, false, NoRect, SCopying);
    return;
  }
  Reset();
  // An empty picture would make a frame without pixels, which saves as a GIF that shows
  // nothing: say so instead.
  if (auto* graphic = dynamic_cast<TGraphic*>(source); graphic != nullptr && graphic->Empty())
    throw EInvalidGraphic("The picture is empty: there is nothing to convert");
  auto frame = std::make_unique<TGIFSubImage>(this);
  try {
    frame->Assign(source);
  } catch (const EConvertError&) {
    frame.reset();
    TGraphic::Assign(source);
    return;
  }
  AddFrame(frame.get());
  frame.release();
}

void TGIFImage::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) {
  std::vector<uint8_t> fetched;
  const std::vector<uint8_t>* bytes = &data;
  if (data.empty()) {
    fetched = Clipboard()->GetData(format);
    bytes = &fetched;
  }
  if (!bytes->empty() && format == GIFClipboardFormat) {
    // Bytes after the trailer are ignored, as a block of global memory may be larger.
    TMemoryStream stream;
    stream.WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
    stream.SetPosition(0);
    LoadFromStream(stream);
    return;
  }
  if (!bytes->empty() && format == CF_BITMAP) {
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, *bytes, palette);
    Assign(&bitmap);
    return;
  }
  RaiseGIFError(SUnsupportedClipboardFormat);
}

void TGIFImage::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  if (Frames().Count() == 0) return;
  CompositeBitmap()->SaveToClipboardFormat(format, data, palette);
  TMemoryStream stream;
  SaveToStream(stream);
  const std::vector<uint8_t> gif(stream.Memory(), stream.Memory() + stream.Size());
  if (!Clipboard()->SetData(GIFClipboardFormat, gif)) RaiseGIFError("Failed to store GIF on clipboard");
}

void TGIFImage::WriteData(TStream& stream) {
  if (OptimizeOnWriteData) Optimize(31, pkNone, dkNearest, 8);
  // What the form resource holds is what SaveToStream writes, behind its length.
  TMemoryStream body;
  SaveToStream(body);
  const int64_t size = body.Size();
  const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  stream.WriteBuffer(length, 4);
  stream.WriteBuffer(body.Memory(), size);
}
