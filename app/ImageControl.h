// The image control: shows a picture at its own size (or stretched, or centred). An animated
// TGIFImage plays through the core's painter, which composes the frames in the image's own
// bitmap; every frame changes the picture and the control repaints from it. Emptying or
// replacing the picture frees the graphic, which stops its painters.
#pragma once

#include <QWidget>
#include <memory>

#include "graphics/Graphics.h"

class TBitmap;

class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  TPicture* Picture() const { return picture_.get(); }
  // Sizes the control to its picture whenever the picture changes size.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  // Given on to every graphic the picture takes (icons and metafiles keep their own).
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

  // Where the picture is drawn inside the control.
  QRect DestRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PictureChanged();

  std::unique_ptr<TPicture> picture_;
  std::unique_ptr<TBitmap> buffer_;
  bool autoSize_ = false, center_ = false, stretch_ = false, transparent_ = false;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  const TGraphic* shown_ = nullptr;   // the graphic the last change was about
  const TGraphic* failed_ = nullptr;  // the graphic whose drawing already reported a failure
};
