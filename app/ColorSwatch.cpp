/*
 * Paints a widget in one colour, held as a number with red in the lowest byte, and hands mouse
 * presses to a callback.
 */
#include "app/ColorSwatch.h"

#include <QMouseEvent>
#include <QPainter>

QColor QColorOf(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Red 255, green 128, blue 0 gives 0x0080FF.
TColor TColorOf(const QColor& c) {
  return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

TColorSwatch::TColorSwatch(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void TColorSwatch::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  if (color_ == clNone)
    p.setBrush(Qt::NoBrush);
  else
    p.setBrush(QColorOf(color_));
  // The outline extends one pixel past its rectangle, so without the -1 its right and bottom edges
  // would be clipped.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorSwatch::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event->button());
  event->accept();
}
