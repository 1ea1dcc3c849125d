/*
 * Builds a fixed-size modal dialog in code: a shadowed title, an icon, a version label and a
 * sunken panel with two link rows. The constructor makes the widgets and then calls FormCreate,
 * which fills in what comes from the application, its icon and title, and the link hints. The link
 * rows are plain labels, so the dialog filters their events and turns a left-button release into
 * lblEmailClick or lblWWWClick. Both of these open the page that ResolveHelpPage returns.
 */
#include "app/AboutU.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <functional>

#include "app/AppVersion.h"
#include "app/UtilsU.h"

TAboutBox* AboutBox = nullptr;

namespace {

// The size is in pixels, not points, because the dialog places its controls at fixed pixel
// positions.
QFont Arial(int pixelHeight) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixelHeight);
  return f;
}

// The label is sized for the font it has at this moment. A caller that sets another font must call
// adjustSize again, as linkLabel does.
QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->move(left, top);
  l->adjustSize();
  return l;
}

// A small picture drawn with one pen and one fill.
QPixmap Drawn(int width, int height, QColor pen, QColor fill, const std::function<void(QPainter&)>& draw) {
  QPixmap pm(width, height);
  // A new QPixmap has undefined content, so it must be cleared before anything is drawn on it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pen, 1));
  p.setBrush(fill);
  draw(p);
  return pm;
}

QPixmap Envelope() {
  return Drawn(16, 12, QColor(0x40, 0x40, 0x40), QColor(0xff, 0xf8, 0xdc), [](QPainter& p) {
    // Half-pixel coordinates put the one-pixel pen exactly on whole pixels: the right edge, 0.5 +
    // 15 = 15.5, covers pixel column 15, the last of the 16.
    p.drawRect(QRectF(0.5, 0.5, 15, 11));
    p.drawPolyline(QPolygonF({QPointF(0.5, 0.5), QPointF(8, 7), QPointF(15.5, 0.5)}));
  });
}

QPixmap Globe() {
  return Drawn(16, 16, QColor(0x10, 0x40, 0x90), QColor(0x80, 0xb8, 0xf0), [](QPainter& p) {
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // From here on only outlines are drawn. The inner ellipse runs from 4.5 to 11.5 and so is
    // centred on the line at x = 8.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.5, 0.5, 7, 15));
    p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
    p.drawLine(QPointF(0.5, 8), QPointF(15.5, 8));
  });
}

// Stands in while the application has no icon of its own: a small framed landscape.
QPixmap PictureIcon() {
  return Drawn(32, 32, QColor(0x30, 0x30, 0x30), QColor(0xd8, 0xec, 0xff), [](QPainter& p) {
    p.drawRoundedRect(QRectF(1.5, 4.5, 29, 23), 2, 2);
    p.setBrush(QColor(0xff, 0xc8, 0x20));
    p.drawEllipse(QRectF(20.5, 8.5, 6, 6));
    p.setBrush(QColor(0x40, 0xa0, 0x40));
    p.drawPolygon(QPolygonF({QPointF(2, 27), QPointF(11, 14), QPointF(17, 21), QPointF(21, 17), QPointF(30, 27)}));
  });
}

// Sets only the look of a link; the clicks arrive through eventFilter.
void MakeLink(QLabel* l, const QString& hint) {
  l->setCursor(Qt::PointingHandCursor);
  l->setToolTip(hint);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle(QStringLiteral("About..."));
  setFont(Arial(11));
  setFixedSize(231, 233);

  ProgramIcon = new QLabel(this);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(6, 6, 32, 32);

  // The shadow first, so the title lies on top of it.
  lblShadow = new QLabel(this);
  lblShadow->setObjectName("lblShadow");
  lblProduct = new QLabel(this);
  lblProduct->setObjectName("lblProduct");
  // Both labels have the same size, font and alignment, so the one-pixel difference in position is
  // all that makes the shadow show at the upper left.
  const struct {
    QLabel* label;
    QPalette::ColorRole colour;
    int left, top;
  } titles[] = {{lblShadow, QPalette::Light, 41, 8}, {lblProduct, QPalette::Highlight, 42, 9}};
  for (const auto& t : titles) {
    t.label->setTextFormat(Qt::PlainText);
    t.label->setFont(Arial(19));
    t.label->setAlignment(Qt::AlignCenter);
    t.label->setGeometry(t.left, t.top, 182, 22);
    QPalette pal = t.label->palette();
    // The colour is copied into the label's own palette, because a QLabel draws its text with
    // WindowText.
    pal.setColor(QPalette::WindowText, pal.color(t.colour));
    t.label->setPalette(pal);
  }

  // The version is a literal here, while the title comes from kAppTitle, so the two are changed in
  // different places.
  lblVer = MakeLabel(this, QStringLiteral("version 2.3"), 167, 30);
  lblVer->setObjectName("lblVer");
  lblVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* panel = new QFrame(this);
  panel->setObjectName("pnlCredits");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  // Centred across the dialog: 22 + 187 = 209, which leaves 22 of the 231 pixels on the right.
  panel->setGeometry(22, 49, 187, 151);
  pnlCredits = panel;

  lblBy = MakeLabel(pnlCredits, QStringLiteral("by the Ombrin team"), 19, 3);
  lblBy->setObjectName("lblBy");

  gpBox = new QGroupBox(QStringLiteral(" Ombrin team "), pnlCredits);
  gpBox->setObjectName("gpBox");
  gpBox->setGeometry(7, 17, 174, 126);
  gpBox->setFont(Arial(13));
  {
    QPalette pal = gpBox->palette();
    // Child labels inherit this colour, so linkLabel has to set its own blue.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Highlight));
    gpBox->setPalette(pal);
  }

  // There is no postal address, e-mail address or web site: the lines say so, and both links
  // open the help page that comes with the program.
  memCredits = new QPlainTextEdit(gpBox);
  memCredits->setObjectName("memCredits");
  memCredits->setReadOnly(true);
  memCredits->setFont(Arial(13));
  memCredits->setGeometry(10, 19, 153, 57);
  // Without scroll bars the text has to fit into 153 by 57 pixels; more lines would be cut off
  // with no sign of it.
  memCredits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memCredits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memCredits->setPlainText(QStringLiteral("No postal address.\nThe help page comes\nwith the program."));

  const QFont linkFont = [] {
    QFont f = Arial(13);
    f.setUnderline(true);
    return f;
  }();
  auto linkLabel = [&](const char* name, const QString& text, int left, int top) {
    QLabel* l = MakeLabel(gpBox, text, left, top);
    l->setObjectName(name);
    l->setFont(linkFont);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(pal);
    // MakeLabel measured the text in the inherited font, so the size is taken again for the
    // underlined one.
    l->adjustSize();
    return l;
  };
  auto picture = [&](const char* name, const QPixmap& pm, int left, int top) {
    auto* l = new QLabel(gpBox);
    l->setObjectName(name);
    l->setPixmap(pm);
    // The label is exactly as large as its picture, and so is the area that takes a click.
    l->setGeometry(left, top, pm.width(), pm.height());
    return l;
  };
  imgEmail = picture("imgEmail", Envelope(), 11, 87);
  lblEmail = linkLabel("lblEmail", QStringLiteral("No e-mail: help page"), 30, 83);
  imgWWW = picture("imgWWW", Globe(), 11, 104);
  lblWWW = linkLabel("lblWWW", QStringLiteral("Ombrin help page"), 31, 104);
  // QLabel has no signal for a click on plain text or a picture. All four labels must exist before
  // this loop runs.
  for (QLabel* l : {imgEmail, lblEmail, imgWWW, lblWWW}) l->installEventFilter(this);

  btnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(127, 205, 75, 25);
  // As the default button it is pressed by Enter through QDialog's own key handling, which is why
  // keyPressEvent passes on the keys it does not use.
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

  // Has to come last, since it writes to labels created above.
  FormCreate();
}

void TAboutBox::FormCreate() {
  const QIcon icon = QApplication::windowIcon();
  ProgramIcon->setPixmap(icon.isNull() ? PictureIcon() : icon.pixmap(32, 32));
  // One string serves both labels; if they differed, the shadow would no longer match the title.
  const QString title = QString::fromUtf8(kAppTitle) + ' ';
  lblProduct->setText(title);
  lblShadow->setText(title);
  MakeLink(lblEmail, QStringLiteral("email"));
  MakeLink(imgEmail, QStringLiteral("email"));
  MakeLink(lblWWW, QStringLiteral("Open the help page of Ombrin"));
  MakeLink(imgWWW, QStringLiteral("Open the help page of Ombrin"));
}

// OK, Enter and Esc all end in accept, so they return Accepted; closing the box from its title bar
// returns Rejected.
int TAboutBox::ShowModal() { return exec(); }

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example after minimising; the box then
  // stays where the user left it.
  if (event->spontaneous()) return;
  CenterOnDesktop(this);
  btnOk->setFocus();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // OK is the cancel button too: Esc closes the box as OK does.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Clicking the button leads to accept, where QDialog's own handling of Esc would reject.
    btnOk->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first, which makes the cast to QMouseEvent valid.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == lblEmail || watched == imgEmail) {
      lblEmailClick();
      // True ends the handling here, so the label does not see the release.
      return true;
    }
    if (watched == lblWWW || watched == imgWWW) {
      lblWWWClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::lblEmailClick() { ShellOpenDocument(ResolveHelpPage()); }

void TAboutBox::lblWWWClick() { ShellOpenDocument(ResolveHelpPage()); }
