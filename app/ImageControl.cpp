#include "app/ImageControl.h"

#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <thread>

#include "app/Application.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Metafile.h"
#include "runtime/WorkBudget.h"

namespace {

// Fills the buffer with the background and draws the graphic over it, opaque.
void DrawOnto(TBitmap& buffer, TGraphic* g, QSize size, QRgb background) {
  if (buffer.Width() != size.width() || buffer.Height() != size.height())
    buffer.NewImage(pf32bit, size.width(), size.height());
  TCanvas* canvas = buffer.Canvas();
  canvas->Brush.Color = static_cast<TColor>(qRed(background) | (qGreen(background) << 8) | (qBlue(background) << 16));
  canvas->Brush.Style = TBrushStyle::bsSolid;
  const TRect all = Rect(0, 0, size.width(), size.height());
  canvas->FillRect(all);
  g->Draw(canvas, all);
  // Rows are top-down with the unused byte 0. Qt copies RGB32 pixels as they are, so that
  // byte would reach a surface with alpha (a grab, a translucent window) as transparent.
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(buffer.ScanLine(y));
    for (int x = 0; x < size.width(); ++x) row[x] |= 0xFF000000u;
  }
}

}  // namespace

// A metafile played on a thread of its own. The thread plays a copy, so the picture may change
// or go meanwhile; it has a budget of its own, which the control spends to stop it early.
struct TImage::TDrawing {
  TDrawKey Key;
  uint64_t Serial = 0;
  std::unique_ptr<TMetafile> Copy;
  std::shared_ptr<TWorkBudget> Budget = std::make_shared<TWorkBudget>();
  std::unique_ptr<TBitmap> Result = std::make_unique<TBitmap>();
  std::string Error;  // the drawing failed, and why
  bool Failed = false;
  std::thread Thread;
};

TImage::TImage(QWidget* parent) : QWidget(parent), picture_(std::make_unique<TPicture>()) {
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage() {
  CancelDrawing();
  for (auto& d : retired_) d->Thread.join();
  // The graphic goes first: its painters may still report frames to this control.
  picture_->OnChange = nullptr;
  picture_.reset();
}

void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  if (value && pictureWidth_ > 0 && pictureHeight_ > 0) resize(pictureWidth_, pictureHeight_);
}

void TImage::SetCenter(bool value) {
  center_ = value;
  update();
}

void TImage::SetStretch(bool value) {
  stretch_ = value;
  update();
}

namespace {
// Icons and metafiles have transparency of their own.
bool takesTransparent(TGraphic* g) {
  const std::string name = g->ClassName();
  return name != "TIcon" && name != "TMetafile";
}
}  // namespace

void TImage::SetTransparent(bool value) {
  transparent_ = value;
  ++version_;
  if (TGraphic* g = picture_->Graphic(); g && takesTransparent(g)) g->SetTransparent(value);
  update();
}

QSize TImage::sizeHint() const {
  if (pictureWidth_ > 0 && pictureHeight_ > 0) return {pictureWidth_, pictureHeight_};
  return QWidget::sizeHint();
}

void TImage::PictureChanged() {
  // Called for every frame an animation composes: only schedule a repaint, and resize only
  // when the size really changed.
  TGraphic* g = picture_->Graphic();
  const int w = g ? g->Width() : 0;
  const int h = g ? g->Height() : 0;
  ++version_;
  if (g == nullptr) failed_ = nullptr;
  // A metafile that is no longer the picture is not played on.
  if (drawing_ && drawing_->Key.Graphic != g) CancelDrawing();
  if (g != shown_) {
    shown_ = g;
    if (g && takesTransparent(g) && g->GetTransparent() != transparent_) g->SetTransparent(transparent_);
  }
  if (w != pictureWidth_ || h != pictureHeight_) {
    pictureWidth_ = w;
    pictureHeight_ = h;
    if (autoSize_ && w > 0 && h > 0) resize(w, h);
    updateGeometry();
  }
  update();
}

QRect TImage::DestRect() const {
  if (stretch_) return rect();
  QRect r(0, 0, pictureWidth_, pictureHeight_);
  if (center_) r.moveTopLeft(QPoint((width() - pictureWidth_) / 2, (height() - pictureHeight_) / 2));
  return r;
}

void TImage::paintEvent(QPaintEvent*) {
  TGraphic* g = picture_->Graphic();
  if (g == nullptr || g->Empty()) return;
  const QRect dest = DestRect();
  if (dest.isEmpty()) return;
  // Transparent parts of the picture show the control's background.
  const QColor bg = palette().color(backgroundRole());
  const TDrawKey key{g, dest.size(), bg.rgb(), version_};
  if (refused_ == key) return;
  if (drawn_ != key && dynamic_cast<TMetafile*>(g) != nullptr) {
    // Shown once drawn; a drawing of another size or state gives way to this one.
    if (!drawing_ || drawing_->Key != key) StartDrawing(g, key);
    return;
  }
  try {
    if (drawn_ != key) {
      drawn_.reset();
      if (!buffer_) buffer_ = std::make_unique<TBitmap>();
      ++drawCount_;
      DrawOnto(*buffer_, g, dest.size(), bg.rgb());
      // The painter may have replaced or emptied the picture while Draw served its calls.
      if (picture_->Graphic() != g) return;
      // A change that came while drawing (an animation's next frame) is drawn at the next paint.
      drawn_ = key;
    }
    const QImage image(buffer_->ScanLine(0), dest.width(), dest.height(), static_cast<qsizetype>(buffer_->RowBytes()),
                       QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(dest.topLeft(), image);
  } catch (const std::exception& e) {
    // The picture shows empty; drawn again only once it, its size or the background changes.
    refused_ = key;
    drawn_.reset();
    ReportFailure(g, e.what());
  }
}

void TImage::ReportFailure(const TGraphic* g, const std::string& message) {
  // Reported once per graphic, after this paint: a box inside a paint would paint again.
  if (failed_ == g) return;
  failed_ = g;
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        if (OnDrawFailed)
          OnDrawFailed(message);
        else if (TApplication* app = Application())
          app->HandleException(Exception(message));
      },
      Qt::QueuedConnection);
}

void TImage::StartDrawing(TGraphic* g, const TDrawKey& key) {
  CancelDrawing();
  auto drawing = std::make_unique<TDrawing>();
  drawing->Key = key;
  drawing->Serial = ++drawSerial_;
  drawing->Copy = std::make_unique<TMetafile>();
  drawing->Copy->Assign(g);
  ++drawCount_;
  TDrawing* d = drawing.get();
  drawing->Thread = std::thread([this, d, hook = OnDrawWork] {
    try {
      if (hook) hook();
      const TWorkScope scope(d->Budget);
      DrawOnto(*d->Result, d->Copy.get(), d->Key.Size, d->Key.Background);
    } catch (const std::exception& e) {
      d->Failed = true;
      d->Error = e.what();
    } catch (...) {
      d->Failed = true;
      d->Error = "Unknown exception";
    }
    // The control outlives this thread (it waits for it): a call it has not run yet goes with it.
    QMetaObject::invokeMethod(this, [this, serial = d->Serial] { DrawingDone(serial); }, Qt::QueuedConnection);
  });
  drawing_ = std::move(drawing);
}

void TImage::DrawingDone(uint64_t serial) {
  if (!drawing_ || drawing_->Serial != serial) {
    // One that was cancelled: it has ended now.
    const auto it = std::find_if(retired_.begin(), retired_.end(), [&](const auto& d) { return d->Serial == serial; });
    if (it != retired_.end()) {
      (*it)->Thread.join();
      retired_.erase(it);
    }
    return;
  }
  std::unique_ptr<TDrawing> d = std::move(drawing_);
  d->Thread.join();
  // Still what the picture is (a change of it starts another drawing at the next paint).
  if (d->Key.Graphic == picture_->Graphic()) {
    if (d->Failed) {
      refused_ = d->Key;
      drawn_.reset();
      ReportFailure(d->Key.Graphic, d->Error);
    } else {
      buffer_ = std::move(d->Result);
      drawn_ = d->Key;
    }
  }
  update();
  if (OnDrawn) OnDrawn();
}

void TImage::CancelDrawing() {
  if (!drawing_) return;
  // It ends at its next charge; it is waited for when it says so, not here.
  drawing_->Budget->Spend();
  retired_.push_back(std::move(drawing_));
}
