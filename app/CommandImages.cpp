/*
 * Builds the list of command icons, taking each from the desktop's icon theme where it has one.
 * Otherwise a row falls back to a picture painted here or to the style's standard one. The painted
 * pictures go through one function that prepares a transparent 16 x 16 pixmap and passes its
 * painter to the drawing helper for that command.
 */
#include "app/CommandImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <optional>

namespace {

void DrawCut(QPainter& p) {
  p.setPen(QPen(QColor(70, 70, 80), 1.4));
  p.drawLine(QPointF(5.5, 10.0), QPointF(11.0, 1.5));  // the blades cross above the handles
  p.drawLine(QPointF(10.5, 10.0), QPointF(5.0, 1.5));
  p.setPen(QPen(QColor(180, 30, 30), 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(4.5, 12.5), 2.4, 2.4);
  p.drawEllipse(QPointF(11.5, 12.5), 2.4, 2.4);
}

void Page(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(90, 90, 100), 1.0));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QPen(QColor(150, 150, 170), 1.0));
  // For a page from 1.5 to 11.5 the lines fall at y = 4, 6, 8 and 10.
  for (qreal y = r.top() + 2.5; y < r.bottom() - 1; y += 2)
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void DrawCopy(QPainter& p) {
  Page(p, QRectF(1.5, 1.5, 8, 10));
  // Drawn second, so its white fill hides the overlapped corner of the first page.
  Page(p, QRectF(6.5, 4.5, 8, 10));
}

void DrawPaste(QPainter& p) {
  p.setPen(QPen(QColor(100, 70, 30), 1.0));
  p.setBrush(QColor(190, 140, 70));
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
  Page(p, QRectF(4.5, 5.5, 7, 8));
  p.setPen(QPen(QColor(60, 60, 70), 1.0));
  p.setBrush(QColor(170, 170, 180));
  p.drawRect(QRectF(5.5, 1.5, 5, 3));  // the clip
}

void DrawColor(QPainter& p) {
  const QColor colors[] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 80, 220), QColor(240, 200, 30)};
  // i % 2 is the column and i / 2 the row: i = 2 fills the square at (2, 8).
  for (int i = 0; i < 4; ++i) p.fillRect(QRectF(2 + (i % 2) * 6, 2 + (i / 2) * 6, 6, 6), colors[i]);
  p.setPen(QPen(QColor(60, 60, 70), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1.5, 1.5, 12, 12));
}

}  // namespace

QIcon DrawnCommandImage(TCommandImage image) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  {
    // The inner block destroys the painter, ending its work on the pixmap before the icon takes
    // it.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
      case TCommandImage::Cut:
        DrawCut(p);
        break;
      case TCommandImage::Copy:
        DrawCopy(p);
        break;
      case TCommandImage::Paste:
        DrawPaste(p);
        break;
      case TCommandImage::Color:
        DrawColor(p);
        break;
    }
  }
  return QIcon(pixmap);
}

QList<QIcon> CommandImageList(const QStyle* style) {
  struct IconSpec {
    const char* theme;
    // Read only when drawn is empty, so the {} in the drawn rows never reaches the style.
    QStyle::StandardPixmap fallback;
    std::optional<TCommandImage> drawn;  // the style has no fitting picture
  };
  static const IconSpec icons[] = {
      {"edit-cut", {}, TCommandImage::Cut},
      {"edit-copy", {}, TCommandImage::Copy},
      {"edit-paste", {}, TCommandImage::Paste},
      {"document-save", QStyle::SP_DialogSaveButton, {}},
      {"document-open", QStyle::SP_DialogOpenButton, {}},
      {"application-exit", QStyle::SP_DialogCloseButton, {}},
      {"help-about", QStyle::SP_MessageBoxInformation, {}},
      {"format-fill-color", {}, TCommandImage::Color},
      {"folder", QStyle::SP_DirIcon, {}},
      {"folder-open", QStyle::SP_DirOpenIcon, {}},
  };
  QList<QIcon> list;
  // The fallback is built even when the theme has the icon, so style must not be null.
  for (const IconSpec& s : icons)
    list.append(QIcon::fromTheme(s.theme, s.drawn ? DrawnCommandImage(*s.drawn) : style->standardIcon(s.fallback)));
  return list;
}
