// The colour-reduction window: what the main window's preview looks like, and how large it
// encodes, with its colours reduced to a chosen palette with a chosen dither. Modeless; every
// change of a list rebuilds the reduced picture from the kept source.
#pragma once

#include <QDialog>
#include <QList>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>

#include "app/Dialogs.h"
#include "appcore/ReducedGIF.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QWidget;
class TColorSwatch;
class TGIFImage;
class TImage;

// The main window's current row as this window takes it: a value, so nothing here reads the
// main window's widgets.
struct TReductionSource {
  TGraphic* Picture = nullptr;  // the main preview's picture (copied when loaded), or null
  std::string Name;             // the previewed file's name (with ".gif" on the Optimized GIF tab)
  std::string Path;             // the row's full path: Save proposes its folder and name
  std::optional<int64_t> Size;  // the file's size in bytes; none when it could not be read
};

// What this window asks of the main window, which implements it.
class TReductionHost {
 public:
  virtual ~TReductionHost() = default;
  // The current row, or none (the list was cleared while this window stayed open).
  virtual std::optional<TReductionSource> CurrentSource() const = 0;
  virtual TColor PreviewBackColor() const = 0;
  // The main window's background-colour command (a colour dialog for its preview).
  virtual void ChooseBackColor() = 0;
  // The folder the open dialog starts in.
  virtual std::string OpenFolder() const = 0;
};

class TfrmColorRedtn : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmColorRedtn(QWidget* parent = nullptr);
  ~TfrmColorRedtn() override;

  // Components, by their names in the form.
  QWidget* Panel1 = nullptr;
  QLabel* Label5 = nullptr;
  QScrollArea* scrBox = nullptr;
  TImage* img = nullptr;     // the preview
  TImage* Image1 = nullptr;  // the source, never shown
  QWidget* pnlColorReduction = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* cboPalette = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cboPaletteColors = nullptr;
  QLabel* lblColors = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* cboDitherMode = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* lblOriginalSize = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* lblOptCRSize = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* lblOptSaved = nullptr;
  QWidget* Panel3 = nullptr;
  QCheckBox* chkTransparent = nullptr;
  TColorSwatch* shpTransparentColor = nullptr;
  QLabel* lblSize = nullptr;
  QPushButton* btnOK = nullptr;
  QMenu* pop = nullptr;
  QAction* mnuCut = nullptr;
  QAction* mnuCopy = nullptr;
  QAction* mnuPaste = nullptr;
  QAction* SavewithColorReduction1 = nullptr;
  QAction* BackgroundColor1 = nullptr;
  TSaveDialog SD{this};

  // The main window this window reads; it must outlive the window or be unset first.
  void SetHost(TReductionHost* host) { host_ = host; }
  TReductionHost* Host() const { return host_; }
  // Takes the host's preview and current row (refused without a current row or without a
  // picture); when the window is visible it rebuilds at once.
  bool LoadFromMain();
  // The same from a picture given directly: its caption name and its file size in bytes.
  void LoadPicture(TGraphic* picture, const std::string& name, std::optional<int64_t> size);

  // Handlers.
  void FormShow();
  void cboPaletteChange();
  void cboDitherModeChange();
  void scrBoxResize();
  void popPopup();
  void mnuCutClick();
  void mnuCopyClick();
  void mnuPasteClick();
  void SavewithColorReduction1Click();
  void BackgroundColor1Click();
  void shpTransparentColorMouseDown();
  void btnOKClick();

  // The rebuild and the encoding (SaveIt: write the chosen encoding to SD's file name).
  void BuildPreview();
  bool EncodeReduced(bool SaveIt);
  void ShowTransparency();
  void SelectColorCount(int Bits);
  TPaletteKind PaletteKindOf() const;
  TDitherKind DitherModeOf() const;
  int ColorBitsOf() const;
  TConversionSettings Settings() const;
  // The preview as a GIF, or null.
  TGIFImage* PreviewGIF() const;
  QColor BoxColor() const;
  void SetBoxColor(const QColor& color);
  // The folder and name Save proposes.
  std::string SaveFolder() const;
  std::string SaveName() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void PlaceAnchored();
  void EmptyPreview();

  TReductionHost* host_ = nullptr;
  std::string sourceName_;   // the name this window's source came with ("Clipboard" after a paste)
  std::optional<int64_t> sourceSize_;  // the source's size in bytes, what the saving is measured against
  std::string lastFolder_;   // the folder of the last save, for a window without a current row
  std::unique_ptr<TGIFImage> savedView_;  // the preview as saved, last shown in the palette viewer
  bool centred_ = false;
  struct Anchor {
    QWidget* Widget;
    int RightGap;
  };
  QList<Anchor> anchors_;
};

extern TfrmColorRedtn* frmColorRedtn;
