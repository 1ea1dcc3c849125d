// The palette viewer: one colour table as a grid of cells beside the picture it belongs to,
// with read-outs of the entry or picture pixel under the mouse. Modal; the colour-reduction
// window opens it on the table of its reduced GIF's first frame.
#pragma once

#include <QDialog>
#include <string>

#include "appcore/PaletteGrid.h"

class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QSplitter;
class QFrame;
class TColorSwatch;
class TGIFColorMap;
class TGraphic;
class TImage;

// The table to show; set by the colour-reduction window before the viewer loads.
extern TGIFColorMap* PaletteColorMap;
// The table's owner is about to free it (the preview it belongs to is replaced): the viewer
// lets go of it.
void ForgetPaletteTable();
// The viewer's layout and what it shows, kept between showings.
extern TPaletteGrid PaletteGridLayout;
extern int PaletteTransparentIndex;
extern bool PaletteShowsTransparent;
extern int GridColorCount;

class TPaletteBox;

class TfrmPalette : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPalette(QWidget* parent = nullptr);
  ~TfrmPalette() override;

  QFrame* PanelPaletteInfo = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* LabelPaletteIndex = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LabelPaletteRed = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* LabelPaletteGreen = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* LabelPaletteBlue = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LabelPaletteHex = nullptr;
  TColorSwatch* shpColor = nullptr;
  QWidget* pnlBottom = nullptr;
  QLabel* lblTransparentColorIndex = nullptr;
  QPushButton* btnOK = nullptr;
  QSplitter* Splitter1 = nullptr;
  TPaletteBox* PaintBoxPalette = nullptr;
  QScrollArea* scrBox = nullptr;
  TImage* img = nullptr;

  // Takes a copy of the colour-reduction window's preview and its transparency.
  void LoadPreview();
  // The same with a copy of picture (the preview as saved) in place of the preview.
  void LoadPreview(TGraphic* picture);
  void FormShow();
  void LayoutPalette(TGIFColorMap* Table);
  int PaletteIndexAt(int X, int Y, TGIFColorMap* Table) const;
  void ClearReadouts();
  void PaintBoxPalettePaint(QPainter& painter, const QRect& clip);
  void PaintBoxPaletteMouseMove(int X, int Y);
  void imgMouseMove(int X, int Y);
  void Splitter1Moved();
  void scrBoxResize();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowColor(TColor color);
  bool reportedNoTable_ = false;
  bool centred_ = false;
};

// The grid's paint box: its Tag is the table it shows.
class TPaletteBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPaletteBox(TfrmPalette* form, QWidget* parent);
  TGIFColorMap* Tag = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TfrmPalette* form_;
};

extern TfrmPalette* frmPalette;
