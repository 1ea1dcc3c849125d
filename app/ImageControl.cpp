#include "app/ImageControl.h"

#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include "app/Application.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"

TImage::TImage(QWidget* parent) : QWidget(parent), picture_(std::make_unique<TPicture>()) {
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage() {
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
  try {
    if (drawn_ != key) {
      drawn_.reset();
      if (!buffer_) {
        buffer_ = std::make_unique<TBitmap>();
        buffer_->SetPixelFormat(pf32bit);
      }
      if (buffer_->Width() != dest.width() || buffer_->Height() != dest.height())
        buffer_->NewImage(pf32bit, dest.width(), dest.height());
      TCanvas* canvas = buffer_->Canvas();
      canvas->Brush.Color = static_cast<TColor>(bg.red() | (bg.green() << 8) | (bg.blue() << 16));
      canvas->Brush.Style = TBrushStyle::bsSolid;
      const TRect all = Rect(0, 0, dest.width(), dest.height());
      canvas->FillRect(all);
      ++drawCount_;
      g->Draw(canvas, all);
      // The painter may have replaced or emptied the picture while Draw served its calls.
      if (picture_->Graphic() != g) return;
      // Rows are top-down with the unused byte 0. Qt copies RGB32 pixels as they are, so that
      // byte would reach a surface with alpha (a grab, a translucent window) as transparent.
      for (int y = 0; y < dest.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer_->ScanLine(y));
        for (int x = 0; x < dest.width(); ++x) row[x] |= 0xFF000000u;
      }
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
    // Reported once per graphic, after this paint: a box inside a paint would paint again.
    if (failed_ == g) return;
    failed_ = g;
    const std::string message = e.what();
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
}
