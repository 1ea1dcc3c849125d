/*
 * Shows a colour table as a grid of cells beside a preview picture, and reads out the index, the
 * components and the hex value of the colour under the mouse. The table, the grid layout and the
 * transparency state are globals: PaletteColorMap and a LoadPreview call have to come before the
 * window is shown, because FormShow lays out the grid and writes the transparency caption from
 * them. FormShow ties the table to the paint box through its Tag, and painting and mouse moves
 * over the grid then work from that Tag and the shared layout. Moves over the preview arrive
 * through the event filter and go from a pixel's colour back to a table index.
 */
#include "app/PaletteU.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Application.h"
#include "app/ColorRedtnU.h"
#include "app/ColorSwatch.h"
#include "app/ImageControl.h"
#include "app/UtilsU.h"
#include "gif/GIFColorMap.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"

// A bare pointer that nothing here deletes; null means there is no table to show.
TGIFColorMap* PaletteColorMap = nullptr;
TPaletteGrid PaletteGridLayout;
// -1 stands for no transparent index. LoadPreview sets this and the flag below together.
int PaletteTransparentIndex = -1;
bool PaletteShowsTransparent = false;
int GridColorCount = 0;
TfrmPalette* frmPalette = nullptr;

// Has to run before the table is freed, as painting and mouse moves dereference the Tag. The Tag
// is cleared only when it is this same table, so a box tied to another one keeps it.
void ForgetPaletteTable() {
  if (frmPalette != nullptr && frmPalette->PaintBoxPalette->Tag == PaletteColorMap) frmPalette->PaintBoxPalette->Tag = nullptr;
  PaletteColorMap = nullptr;
}

namespace {

constexpr const char* kNoTable = "Internal error: TPaintBox.Tag = 0";

// A width of 0 leaves the label at its natural size; the value labels pass 35 so that the captions
// after them stay put as the digits change.
QLabel* Readout(QWidget* parent, QHBoxLayout* row, const char* name, const char* text, int width = 0) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  if (width > 0) l->setFixedWidth(width);
  row->addWidget(l);
  return l;
}

}  // namespace

TPaletteBox::TPaletteBox(TfrmPalette* form, QWidget* parent) : QWidget(parent), form_(form) {
  // Without tracking, Qt sends moves only while a button is held, and the readouts would not
  // follow a plain hover.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

void TPaletteBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  form_->PaintBoxPalettePaint(painter, event->rect());
}

void TPaletteBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  form_->PaintBoxPaletteMouseMove(p.x(), p.y());
}

TfrmPalette::TfrmPalette(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPalette");
  setWindowTitle("Palette");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(QFont("MS Sans Serif", 8));
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  PaintBoxPalette = new TPaletteBox(this, Splitter1);
  PaintBoxPalette->setObjectName("PaintBoxPalette");
  scrBox = new QScrollArea(Splitter1);
  scrBox->setObjectName("scrBox");
  scrBox->setWidgetResizable(false);
  scrBox->setAlignment(Qt::AlignCenter);
  // The filter lets the dialog see the scroll box's resizes and the picture's mouse moves without
  // subclassing either; eventFilter tells them apart by the watched object.
  scrBox->installEventFilter(this);
  img = new TImage();
  img->setObjectName("img");
  img->SetAutoSize(true);
  img->setCursor(Qt::CrossCursor);
  img->setMouseTracking(true);
  img->installEventFilter(this);
  // The scroll area takes ownership here, which is why img was created without a parent.
  scrBox->setWidget(img);
  // As a splitter's panes keep at least 30 pixels, neither side can be dragged away.
  PaintBoxPalette->setMinimumWidth(30);
  scrBox->setMinimumWidth(30);
  Splitter1->addWidget(PaintBoxPalette);
  Splitter1->addWidget(scrBox);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The two panes and the 3 pixel handle fill the fixed window width: 263 + 3 + 193 = 459.
  Splitter1->setSizes({263, 193});
  // The signal comes from dragging the handle, not from setSizes, so the first layout of the grid
  // is left to FormShow.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  form->addWidget(Splitter1, 1);

  PanelPaletteInfo = new QFrame(this);
  PanelPaletteInfo->setObjectName("PanelPaletteInfo");
  PanelPaletteInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelPaletteInfo->setFixedHeight(23);
  auto* row = new QHBoxLayout(PanelPaletteInfo);
  row->setContentsMargins(5, 0, 5, 0);
  row->setSpacing(0);
  Label3 = Readout(PanelPaletteInfo, row, "Label3", "  Index: ");
  LabelPaletteIndex = Readout(PanelPaletteInfo, row, "LabelPaletteIndex", "0", 35);
  Label4 = Readout(PanelPaletteInfo, row, "Label4", "Red: ");
  LabelPaletteRed = Readout(PanelPaletteInfo, row, "LabelPaletteRed", "0", 35);
  Label2 = Readout(PanelPaletteInfo, row, "Label2", "Green: ");
  LabelPaletteGreen = Readout(PanelPaletteInfo, row, "LabelPaletteGreen", "0", 35);
  Label5 = Readout(PanelPaletteInfo, row, "Label5", "Blue: ");
  LabelPaletteBlue = Readout(PanelPaletteInfo, row, "LabelPaletteBlue", "0", 35);
  Label1 = Readout(PanelPaletteInfo, row, "Label1", "Hex: ");
  LabelPaletteHex = Readout(PanelPaletteInfo, row, "LabelPaletteHex", "000000");
  // The swatch follows the hex value (at 352 in the design font; the fonts here are wider).
  shpColor = new TColorSwatch(PanelPaletteInfo);
  shpColor->setObjectName("shpColor");
  shpColor->setFixedSize(17, 17);
  // Room for six wide digits keeps the swatch from shifting when the hex text is narrow or
  // cleared.
  LabelPaletteHex->setMinimumWidth(LabelPaletteHex->fontMetrics().horizontalAdvance("DDDDDD") + 6);
  row->addWidget(shpColor);
  row->addStretch(1);
  form->addWidget(PanelPaletteInfo);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  pnlBottom->setFixedHeight(29);
  lblTransparentColorIndex = new QLabel(pnlBottom);
  lblTransparentColorIndex->setObjectName("lblTransparentColorIndex");
  lblTransparentColorIndex->setTextFormat(Qt::PlainText);
  lblTransparentColorIndex->setGeometry(11, 9, 300, 14);
  btnOK = new QPushButton("OK", pnlBottom);
  btnOK->setObjectName("btnOK");
  btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btnOK->setGeometry(382, 3, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  form->addWidget(pnlBottom);

  setFixedSize(459, 250);
}

TfrmPalette::~TfrmPalette() {
  // The global is reset only if it still points here, so destroying one window cannot drop another
  // that took its place.
  if (frmPalette == this) frmPalette = nullptr;
}

void TfrmPalette::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore after minimizing; the
  // contents are already set up then.
  if (event->spontaneous()) return;
  CenterOnDesktopOnce(this, centred_);
  FormShow();
}

bool TfrmPalette::eventFilter(QObject* watched, QEvent* event) {
  if (watched == img && event->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
    imgMouseMove(p.x(), p.y());
  } else if (watched == scrBox && event->type() == QEvent::Resize) {
    scrBoxResize();
  }
  // The event is passed on after it was looked at, so the picture and the scroll box still handle
  // it themselves.
  return QDialog::eventFilter(watched, event);
}

void TfrmPalette::LoadPreview() {
  LoadPreview(frmColorRedtn != nullptr ? frmColorRedtn->img->Picture()->Graphic() : nullptr);
}

// A null picture is passed on to the preview as it is. With no reduction window there is no
// checkbox to ask, so transparency counts as off and the index stays -1.
void TfrmPalette::LoadPreview(TGraphic* picture) {
  TfrmColorRedtn* source = frmColorRedtn;
  img->Picture()->SetGraphic(picture);
  PaletteShowsTransparent = source != nullptr && source->chkTransparent->isChecked();
  // Frame 0's own transparent index, when its flag says it has one: the colour alone may also
  // be an opaque entry's.
  PaletteTransparentIndex = -1;
  if (auto* gif = dynamic_cast<TGIFImage*>(img->Picture()->Graphic());
      PaletteShowsTransparent && gif != nullptr && gif->Frames().Count() > 0)
    if (const TGIFGraphicControlExtension* gce = gif->Frames().FrameAt(0)->ControlExt();
        gce != nullptr && gce->GetTransparentFlag())
      PaletteTransparentIndex = gce->GetTransparentIndex();
}

void TfrmPalette::FormShow() {
  if (frmColorRedtn != nullptr) {
    const QColor colour = frmColorRedtn->BoxColor();
    // Both the viewport and the picture get the colour, so the area around a small picture matches
    // the one behind it. Auto fill is needed for the Window role to be painted.
    for (QWidget* w : {static_cast<QWidget*>(scrBox->viewport()), static_cast<QWidget*>(img)}) {
      QPalette p = w->palette();
      p.setColor(QPalette::Window, colour);
      w->setPalette(p);
      w->setAutoFillBackground(true);
    }
  }
  // The pending layout is applied first, because the grid is computed from the paint box's width
  // and height, which may not be final yet during a show.
  if (layout() != nullptr) layout()->activate();
  LayoutPalette(PaletteColorMap);
  lblTransparentColorIndex->setText(
      PaletteShowsTransparent ? "Transparent Color Index: " + QString::number(PaletteTransparentIndex) : QString());
  scrBoxResize();
  PaintBoxPalette->update();
}

void TfrmPalette::LayoutPalette(TGIFColorMap* Table) {
  // Null leaves the old Tag and grid as they were; clearing them is the job of ForgetPaletteTable.
  if (Table == nullptr) return;
  PaintBoxPalette->Tag = Table;
  // A new table arms the missing-table report again, so a later loss of it is reported once more.
  reportedNoTable_ = false;
  ::LayoutPalette(PaletteGridLayout, Table->EntryCount(), PaintBoxPalette->width(), PaintBoxPalette->height());
}

int TfrmPalette::PaletteIndexAt(int X, int Y, TGIFColorMap* Table) const {
  // The hit test uses the grid from the last LayoutPalette, so the layout must match the box's
  // current size. A null table counts as zero entries.
  return ::PaletteIndexAt(PaletteGridLayout, X, Y, Table != nullptr ? Table->EntryCount() : 0);
}

void TfrmPalette::ClearReadouts() {
  // Only the texts are emptied; the swatch keeps the last colour shown.
  for (QLabel* l : {LabelPaletteIndex, LabelPaletteRed, LabelPaletteGreen, LabelPaletteBlue, LabelPaletteHex}) l->clear();
}

// Red sits in the low byte: 0x336699 gives red 0x99 = 153, green 0x66 = 102 and blue 0x33 = 51.
// The index label is left to the caller.
void TfrmPalette::ShowColor(TColor color) {
  shpColor->SetColor(color);
  LabelPaletteRed->setText(QString::number(color & 0xFF));
  LabelPaletteGreen->setText(QString::number((color >> 8) & 0xFF));
  LabelPaletteBlue->setText(QString::number((color >> 16) & 0xFF));
  LabelPaletteHex->setText(QString::fromStdString(PaletteHex(color)));
}

void TfrmPalette::PaintBoxPalettePaint(QPainter& painter, const QRect& clip) {
  if (!isVisible()) return;
  TGIFColorMap* table = PaintBoxPalette->Tag;
  if (table == nullptr) {
    // Reported once, after this paint: an exception must not leave Qt's paint handler, and a
    // box opened inside a paint would paint again.
    if (reportedNoTable_) return;
    reportedNoTable_ = true;
    // The queued call runs from the event loop with this window as its context, so Qt drops it if
    // the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [] { if (TApplication* app = Application()) app->HandleException(Exception(kNoTable)); },
        Qt::QueuedConnection);
    return;
  }
  // The table was sorted when the viewer loaded; painting only reads it.
  GridColorCount = table->EntryCount();
  const TPaletteGrid& grid = PaletteGridLayout;
  const QColor boxColour = PaintBoxPalette->palette().color(QPalette::Window);
  if (!PaletteCellsDrawn(grid)) {
    painter.fillRect(clip, boxColour);
    return;
  }
  // The right and bottom bounds are exclusive, hence left plus width: QRect::right() would be one
  // less, 29 rather than 30 for left 10 and width 20.
  const TPaletteCells cells =
      PaletteCellsIn(grid, Rect(clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()));
  const bool edged = PaletteCellsEdged(grid);
  const QColor dark = palette().color(QPalette::Shadow), light = palette().color(QPalette::Midlight);
  // Only cells touching the clip are visited: the loops start at its first row and column and stop
  // once a cell would begin at or past its far edge.
  for (int row = cells.FirstRow; row < grid.Rows && grid.Top + row * grid.CellHeight < cells.Clip.Bottom; ++row)
    for (int col = cells.FirstCol; col < grid.Cols && grid.Left + col * grid.CellWidth < cells.Clip.Right; ++col) {
      // Entries run row by row: with 16 columns, row 2 and column 3 hold entry 2 * 16 + 3 = 35.
      const int index = row * grid.Cols + col;
      const TRect r = grid.CellRect(index);
      QRect cell(r.Left, r.Top, r.Width(), r.Height());
      // The last row may be partly empty: 10 entries in 3 rows of 4 leave cells 10 and 11, which
      // get the background and must not be read from the table.
      if (index >= GridColorCount) {
        painter.fillRect(cell, boxColour);
        continue;
      }
      if (edged) {
        // A sunken inner edge: dark above and left, light below and right; the fill goes inside.
        painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), dark);
        painter.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), dark);
        // The light lines are drawn after the dark ones, so they own the top right and bottom left
        // corners.
        painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), light);
        painter.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), light);
        // One pixel goes on each side, so a 10 x 10 cell keeps an 8 x 8 fill.
        cell.adjust(1, 1, -1, -1);
      }
      const TGIFColor& c = table->Entry(index);
      painter.fillRect(cell, QColor(c.Red, c.Green, c.Blue));
    }
}

void TfrmPalette::PaintBoxPaletteMouseMove(int X, int Y) {
  TGIFColorMap* table = PaintBoxPalette->Tag;
  const int i = PaletteIndexAt(X, Y, table);
  // A negative index means the mouse is over no entry; returning here keeps it from reaching
  // ColorAt.
  if (i < 0) {
    ClearReadouts();
    return;
  }
  LabelPaletteIndex->setText(QString::number(i));
  ShowColor(table->ColorAt(i));
}

void TfrmPalette::imgMouseMove(int X, int Y) {
  // Clearing first means that each early return below leaves blank readouts instead of those of an
  // earlier pixel.
  ClearReadouts();
  auto* gif = dynamic_cast<TGIFImage*>(img->Picture()->Graphic());
  if (gif == nullptr) return;
  TBitmap* composite = gif->CompositeBitmap();
  // The mouse position is used directly as a pixel position in the composite, so it is checked
  // against that bitmap's size before the read.
  if (composite == nullptr || X < 0 || Y < 0 || X >= composite->Width() || Y >= composite->Height()) return;
  const TColor k = composite->PixelColor(X, Y);
  ShowColor(k);
  // The composite gives a colour, not an index, so the table is searched for it. When there is no
  // match the colour is still shown and the index stays blank.
  const int index = PaletteColorMap != nullptr ? PaletteColorMap->FindColor(k) : -1;
  if (index >= 0) LabelPaletteIndex->setText(QString::number(index));
}

void TfrmPalette::Splitter1Moved() {
  // The pane's new width changes the cell sizes, so the grid is computed again before the repaint;
  // otherwise painting and hit tests would use the old one.
  LayoutPalette(PaintBoxPalette->Tag);
  PaintBoxPalette->update();
}

void TfrmPalette::scrBoxResize() { CenterImageInBox(img, scrBox); }
