// A small rectangle filled with a colour, or only outlined for clNone: the transparent-colour
// swatch of the colour-reduction window and the colour read-out of the palette viewer.
#pragma once

#include <QWidget>
#include <functional>

#include "runtime/SysUtils.h"

class TColorSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // Any mouse button pressed on the swatch.
  std::function<void(Qt::MouseButton)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TColor color_ = clNone;
};

QColor QColorOf(TColor color);
TColor TColorOf(const QColor& color);
