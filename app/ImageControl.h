// The image control: shows a picture at its own size (or stretched, or centred). An animated
// TGIFImage plays through the core's painter, which composes the frames in the image's own
// bitmap; every frame changes the picture and the control repaints from it. Emptying or
// replacing the picture frees the graphic, which stops its painters. A metafile is played on a
// thread of its own, once for each size, into a kept drawing: a hostile one takes seconds, and
// the window answers meanwhile.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // How many times the picture was drawn (a repaint without a change copies the last drawing).
  int DrawCount() const { return drawCount_; }
  // Whether the picture failed to draw (it shows empty).
  bool DrawFailed() const { return failed_ != nullptr && failed_ == picture_->Graphic(); }
  // Told once per graphic, after the paint, when the graphic fails to draw (it then shows
  // empty until it changes); unset, the application's error box says it.
  std::function<void(const std::string& message)> OnDrawFailed;
  // Whether the picture is being drawn off the GUI thread (a metafile); it shows empty until then.
  bool Drawing() const { return drawing_ != nullptr; }
  // Told on the GUI thread when such a drawing has ended, drawn or failed.
  std::function<void()> OnDrawn;
  // Runs on the drawing thread before a metafile is played (tests hold the drawing there).
  std::function<void()> OnDrawWork;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PictureChanged();

  // What a drawing was made of: the same again is not drawn again (a metafile would be played
  // anew, and a hostile one takes seconds).
  struct TDrawKey {
    const TGraphic* Graphic = nullptr;
    QSize Size;
    QRgb Background = 0;
    uint64_t Version = 0;
    bool operator==(const TDrawKey&) const = default;
  };
  struct TDrawing;
  // Plays a copy of the metafile on a thread of its own; the end comes back through DrawingDone.
  void StartDrawing(TGraphic* graphic, const TDrawKey& key);
  void DrawingDone(uint64_t serial);
  // Ends a drawing no longer wanted: its budget is spent, so it stops at its next piece of work
  // (its end is waited for when it comes, or when the control goes).
  void CancelDrawing();
  // Told once per graphic, after the paint that failed.
  void ReportFailure(const TGraphic* graphic, const std::string& message);

  std::unique_ptr<TPicture> picture_;
  std::unique_ptr<TBitmap> buffer_;
  bool autoSize_ = false, center_ = false, stretch_ = false, transparent_ = false;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  const TGraphic* shown_ = nullptr;   // the graphic the last change was about
  const TGraphic* failed_ = nullptr;  // the graphic whose drawing already reported a failure
  uint64_t version_ = 0;              // counts the picture's changes
  std::optional<TDrawKey> drawn_;     // what buffer_ holds
  std::optional<TDrawKey> refused_;   // a drawing that failed: shown empty, not tried again
  int drawCount_ = 0;
  std::unique_ptr<TDrawing> drawing_;  // the metafile being played off the GUI thread
  std::vector<std::unique_ptr<TDrawing>> retired_;  // cancelled ones whose threads have not ended
  uint64_t drawSerial_ = 0;
};
