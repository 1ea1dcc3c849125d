/*
 * Two plain-text labels that fit their text to the space they are given instead of demanding space
 * for it. The one-line label cuts its text to the present width on each paint, so a resize needs
 * no stored result. The wrapping label measures and paints through one routine, LayOut, so the
 * height its size hints give a layout comes from the same line breaks that are later drawn.
 */
#include "app/PathLabels.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

TElidedLabel::TElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  // Ignored makes a layout hand out width without regard to the hint, so a long path cannot push
  // the window wider.
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QSize TElidedLabel::sizeHint() const {
  const QSize natural = QLabel::sizeHint();
  // With an average character of 7 pixels the hint stops at 84, while a shorter text keeps its
  // natural width.
  return {std::min(natural.width(), 12 * fontMetrics().averageCharWidth()), natural.height()};
}

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QString TElidedLabel::ShownText() const {
  QString line = text();
  line.replace('\n', ' ');
  return fontMetrics().elidedText(line, mode_, std::max(0, contentsRect().width() - 2 * margin() - 2 * indent()));
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  if (indent() > 0) r.adjust(indent(), 0, -indent(), 0);
  style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(), ShownText(), foregroundRole());
}

TWrapLabel::TWrapLabel(const QString& text, int maxWidth, QWidget* parent)
    : QLabel(text, parent), maxWidth_(std::max(50, maxWidth)) {
  setTextFormat(Qt::PlainText);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts would not ask heightForWidth, and the height would not follow the
  // wrapping.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int TWrapLabel::NaturalWidth() const {
  int widest = 0;
  for (const QString& line : text().split('\n')) widest = std::max(widest, fontMetrics().horizontalAdvance(line));
  // The advance is rounded to whole pixels, while the layout measures in fractions; the spare
  // pixel keeps a just-fitting line from wrapping.
  return widest + 1;
}

int TWrapLabel::LayOut(int width, QPainter* painter) const {
  width = std::max(1, width);
  QTextOption option(alignment());
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  qreal y = 0;
  // y runs on across paragraphs, so all layouts are drawn from the same top left corner. An empty
  // paragraph still yields one line, which keeps blank lines visible.
  for (const QString& paragraph : text().split('\n')) {
    QTextLayout layout(paragraph, font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    if (painter) layout.draw(painter, contentsRect().topLeft());
  }
  return static_cast<int>(std::ceil(y));
}

QSize TWrapLabel::sizeHint() const {
  const int width = std::min(NaturalWidth(), maxWidth_);
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), LayOut(width, nullptr) + m.top() + m.bottom()};
}

QSize TWrapLabel::minimumSizeHint() const { return sizeHint(); }

int TWrapLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return LayOut(width - m.left() - m.right(), nullptr) + m.top() + m.bottom();
}

void TWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  LayOut(contentsRect().width(), &painter);
}
