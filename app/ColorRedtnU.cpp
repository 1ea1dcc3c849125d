/*
 * Runs a modeless window that previews a picture as a GIF with reduced colours and compares its
 * encoded size with the source's. The hidden Image1 keeps the unreduced source and img shows the
 * result. Each change of palette, colour count or dithering makes BuildPreview start again from
 * Image1, so reductions never add up. LoadPicture and the paste command fill both pictures, and
 * EncodeReduced supplies the size figures and the saved file. The palette viewer works on a table
 * inside the preview or inside savedView_, so ForgetPaletteTable is called before code here
 * replaces either one.
 */
#include "app/ColorRedtnU.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ColorSwatch.h"
#include "app/CommandImages.h"
#include "appcore/FileList.h"
#include "app/ImageControl.h"
#include "app/UtilsU.h"
#include "app/PaletteU.h"
#include "app/QtPlatform.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "graphics/Clipboard.h"

TfrmColorRedtn* frmColorRedtn = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->move(x, y);
  l->adjustSize();
  return l;
}

// The list sits one pixel above the y it is given: 14 puts it at 13, and its 22 pixels end at 35.
QComboBox* MakeList(QWidget* parent, const char* name, int x, int y, int width) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  c->setGeometry(x, y - 1, width, 22);
  return c;
}

// The design width of the panel that holds the right-anchored list controls, and of the
// panel with OK: positions in the form are measured against them.
constexpr int kClientWidth = 442, kClientHeight = 291;
// Panel2 keeps this width. The reduction panel is designed for the remaining 442 - 218 = 224
// pixels, and Panel3 for 216, because Panel2's layout has a margin of one pixel on each side.
constexpr int kRightStrip = 218;
constexpr int kReductionDesignWidth = kClientWidth - kRightStrip;
constexpr int kPanel3DesignWidth = kRightStrip - 2;

}  // namespace

TfrmColorRedtn::TfrmColorRedtn(QWidget* parent) : QDialog(parent) {
  setObjectName("frmColorRedtn");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The main window stays usable meanwhile, so its current row can change or vanish while this
  // window is open.
  setModal(false);
  QFont f("Arial");
  f.setPixelSize(11);
  setFont(f);
  CreateComponents();
  resize(kClientWidth, kClientHeight);
  setMinimumHeight(175);
  // FormCreate: every list has an item selected from the start.
  cboPalette->setCurrentIndex(OptimisedPaletteItem);
  // The lists are already connected, so a change of index here reaches BuildPreview, which returns
  // at once while Image1 holds no graphic.
  cboPaletteColors->setCurrentIndex(5);
  cboDitherMode->setCurrentIndex(6);
  lblColors->setVisible(false);
}

TfrmColorRedtn::~TfrmColorRedtn() {
  // The viewer may still point at a table of the saved GIF it was shown.
  if (savedView_) ForgetPaletteTable();
  // The global is cleared only if it names this object, so destroying a second instance leaves it
  // intact.
  if (frmColorRedtn == this) frmColorRedtn = nullptr;
}

void TfrmColorRedtn::CreateComponents() {
  auto* formLayout = new QHBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setMinimumWidth(195);
  auto* left = new QVBoxLayout(Panel1);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  Label5 = new QLabel("Preview", Panel1);
  Label5->setObjectName("Label5");
  left->addWidget(Label5);

  scrBox = new QScrollArea(Panel1);
  scrBox->setObjectName("scrBox");
  // The picture keeps its own size instead of being stretched to the box, and scroll bars appear
  // when it is larger.
  scrBox->setWidgetResizable(false);
  scrBox->setAlignment(Qt::AlignCenter);
  SetHint(scrBox, "Right Click for more options");
  img = new TImage();
  img->setObjectName("img");
  img->SetAutoSize(true);
  // The scroll area takes ownership of img, which is why img was created without a parent.
  scrBox->setWidget(img);
  Image1 = new TImage(scrBox);
  Image1->setObjectName("Image1");
  Image1->hide();
  // The dialog is not told when a child is resized, so it watches the box to keep the picture
  // centred.
  scrBox->installEventFilter(this);
  left->addWidget(scrBox, 1);

  pnlColorReduction = new QWidget(Panel1);
  pnlColorReduction->setObjectName("pnlColorReduction");
  pnlColorReduction->setFixedHeight(86);
  pnlColorReduction->installEventFilter(this);
  Label4 = MakeLabel(pnlColorReduction, "Label4", "Color Reduction", 0, 0);
  Label2 = MakeLabel(pnlColorReduction, "Label2", "Palette", 37, 18);
  cboPalette = MakeList(pnlColorReduction, "cboPalette", 80, 14, 139);
  // The items must stay in table order, because cboPaletteChange uses the list's index directly in
  // PaletteItems.
  for (const TPaletteItem& item : PaletteItems) cboPalette->addItem(item.Text);
  cboPalette->setMaxVisibleItems(9);
  SetHint(cboPalette, "Palette");
  Label1 = MakeLabel(pnlColorReduction, "Label1", "Max Palette Colors", 84, 42);
  cboPaletteColors = MakeList(pnlColorReduction, "cboPaletteColors", 176, 38, 43);
  for (const char* item : ColorCountItems) cboPaletteColors->addItem(item);
  SetHint(cboPaletteColors, "Number of Colors");
  // Here the drop-down arrow is wider than at design, and 43 pixels would show "256" as "25": the
  // list grows to the left, keeping its right edge under the palette list's.
  if (const int fit = cboPaletteColors->sizeHint().width(); fit > cboPaletteColors->width())
    cboPaletteColors->setGeometry(cboPaletteColors->geometry().adjusted(cboPaletteColors->width() - fit, 0, 0, 0));
  lblColors = MakeLabel(pnlColorReduction, "lblColors", "", 179, 42);
  // The text is still empty, so the width is set by hand to leave room for the count that
  // cboPaletteChange writes. The label shares its place with cboPaletteColors, and only one of the
  // two is visible at a time.
  lblColors->resize(40, lblColors->height());
  Label3 = MakeLabel(pnlColorReduction, "Label3", "Dithering", 37, 66);
  cboDitherMode = MakeList(pnlColorReduction, "cboDitherMode", 80, 62, 139);
  for (const TDitherItem& item : DitherItems) cboDitherMode->addItem(item.Text);
  SetHint(cboDitherMode, "Dithering");
  // The captions end just left of their lists whatever the font's widths (the design font is
  // narrower than the fonts found here).
  for (auto [label, list] : {std::pair{Label2, cboPalette}, std::pair{Label1, cboPaletteColors}, std::pair{Label3, cboDitherMode}})
    label->move(list->x() - 4 - label->width(), label->y());
  // Records each control's distance from the right edge at design width: the palette list ends at
  // 80 + 139 = 219, which gives a gap of 224 - 219 = 5. This must follow the moves above, or the
  // old positions would be recorded.
  for (QWidget* w : std::initializer_list<QWidget*>{Label2, cboPalette, Label1, cboPaletteColors, lblColors, Label3,
                                                    cboDitherMode})
    anchors_.push_back({w, kReductionDesignWidth - w->x() - w->width()});
  left->addWidget(pnlColorReduction);
  formLayout->addWidget(Panel1, 1);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setFixedWidth(kRightStrip);
  Label6 = MakeLabel(Panel2, "Label6", "Original Size:", 8, 16);
  lblOriginalSize = MakeLabel(Panel2, "lblOriginalSize", "", 88, 16);
  Label7 = MakeLabel(Panel2, "Label7", "New Size: ", 8, 40);
  lblOptCRSize = MakeLabel(Panel2, "lblOptCRSize", "", 88, 40);
  Label8 = MakeLabel(Panel2, "Label8", "% Saving:", 8, 64);
  lblOptSaved = MakeLabel(Panel2, "lblOptSaved", "", 89, 64);
  // These labels start empty, so they get a fixed width and the height of one text line.
  for (QLabel* l : {lblOriginalSize, lblOptCRSize, lblOptSaved}) l->resize(120, l->sizeHint().height());
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(1, 1, 1, 1);
  // The stretch takes up the spare height and keeps Panel3 at the bottom.
  right->addStretch(1);
  Panel3 = new QWidget(Panel2);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedHeight(86);
  Panel3->installEventFilter(this);
  chkTransparent = new QCheckBox("Transparent", Panel3);
  chkTransparent->setObjectName("chkTransparent");
  chkTransparent->setGeometry(16, 8, 89, 17);
  chkTransparent->setChecked(true);
  // The box only reports what ShowTransparency finds; the user cannot change it.
  chkTransparent->setEnabled(false);
  shpTransparentColor = new TColorSwatch(Panel3);
  shpTransparentColor->setObjectName("shpTransparentColor");
  shpTransparentColor->setGeometry(120, 8, 17, 17);
  SetHint(shpTransparentColor, "Click for Palette");
  shpTransparentColor->OnMouseDown = [this](Qt::MouseButton) { shpTransparentColorMouseDown(); };
  lblSize = new QLabel("Image:", Panel3);
  lblSize->setObjectName("lblSize");
  lblSize->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblSize->setGeometry(36, 35, 145, 16);
  btnOK = new QPushButton("OK", Panel3);
  btnOK->setObjectName("btnOK");
  btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  btnOK->setGeometry(138, 58, 75, 25);
  btnOK->setDefault(true);
  // The gap is 216 - 138 - 75 = 3 pixels, measured inside Panel3 and not inside the whole strip.
  anchors_.push_back({btnOK, kPanel3DesignWidth - btnOK->x() - btnOK->width()});
  right->addWidget(Panel3);
  formLayout->addWidget(Panel2);

  // These signals also fire when code changes the index, which is why SelectColorCount blocks
  // them.
  connect(cboPalette, &QComboBox::currentIndexChanged, this, [this] { cboPaletteChange(); });
  connect(cboPaletteColors, &QComboBox::currentIndexChanged, this, [this] { cboPaletteChange(); });
  connect(cboDitherMode, &QComboBox::currentIndexChanged, this, [this] { cboDitherModeChange(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

  pop = new QMenu(this);
  pop->setObjectName("pop");
  const QList<QIcon> images = CommandImageList(style());  // the main window's command images
  // The third argument is an index into the image list. The inner lambda copies the handler
  // pointer, since the parameters of this helper are gone by the time the action is triggered.
  auto item = [this, &images](const char* name, const QString& text, int image, void (TfrmColorRedtn::*handler)()) {
    QAction* a = pop->addAction(text);
    a->setObjectName(name);
    a->setIcon(images[image]);
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  mnuCut = item("mnuCut", "Cut", 0, &TfrmColorRedtn::mnuCutClick);
  mnuCopy = item("mnuCopy", "Copy", 1, &TfrmColorRedtn::mnuCopyClick);
  mnuPaste = item("mnuPaste", "Paste", 2, &TfrmColorRedtn::mnuPasteClick);
  pop->addSeparator()->setObjectName("N1");
  SavewithColorReduction1 =
      item("SavewithColorReduction1", "Save with Color Reduction", 3, &TfrmColorRedtn::SavewithColorReduction1Click);
  pop->addSeparator()->setObjectName("N2");
  BackgroundColor1 = item("BackgroundColor1", "&Background Color", 7, &TfrmColorRedtn::BackgroundColor1Click);
  connect(pop, &QMenu::aboutToShow, this, [this] { popPopup(); });

  SD.DefaultExt = "gif";
  SD.Filter = "GIF Image (*.gif)|*.gif|All Files (*.*)|*.*";
  SD.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
}

// Keeps each control at its recorded distance from its parent's right edge and leaves its height
// in the window alone. If the reduction panel grows from 224 to 300 pixels, the palette list moves
// from 80 to 300 - 5 - 139 = 156.
void TfrmColorRedtn::PlaceAnchored() {
  for (const Anchor& a : anchors_) {
    QWidget* parent = a.Widget->parentWidget();
    a.Widget->move(parent->width() - a.RightGap - a.Widget->width(), a.Widget->y());
  }
}

bool TfrmColorRedtn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == scrBox) scrBoxResize();
    // A resize of either panel places the controls of both. The positions depend only on the
    // present widths, so repeating this changes nothing.
    if (watched == pnlColorReduction || watched == Panel3) PlaceAnchored();
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmColorRedtn::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show that comes from the window system, such as a restore after minimising, must neither
  // move the window nor rebuild the preview.
  if (event->spontaneous()) return;
  CenterOnDesktopOnce(this, centred_);
  // LoadPicture leaves the rebuild undone while the window is hidden, so it has to happen here.
  FormShow();
}

void TfrmColorRedtn::contextMenuEvent(QContextMenuEvent* event) {
  pop->exec(event->globalPos());
  event->accept();
}

// --- loading and showing

bool TfrmColorRedtn::LoadFromMain() {
  // Without a current row (the list was cleared while this window stayed open) there is
  // nothing to load: the window keeps what it shows.
  const std::optional<TReductionSource> row = host_ ? host_->CurrentSource() : std::nullopt;
  // False tells the caller that nothing was loaded.
  if (!row) return false;
  // Nor without a picture (a preview still on its way, a file from which none came): the
  // window would show nothing and measure nothing.
  if (row->Picture == nullptr || row->Picture->Empty()) return false;
  LoadPicture(row->Picture, row->Name, row->Size);
  return true;
}

// Puts the new source into both pictures, img first and then Image1 from img, and clears the
// figures of the previous one. Without a size the original size stays blank, and EncodeReduced
// later shows no saving.
void TfrmColorRedtn::LoadPicture(TGraphic* picture, const std::string& name, std::optional<int64_t> size) {
  setWindowTitle(Q("Color Reduction - " + name));
  sourceName_ = name;
  sourceSize_ = size;
  lblOriginalSize->setText(size ? QString::number(*size) : QString());
  lblOriginalSize->adjustSize();
  lblOptCRSize->clear();
  lblOptSaved->clear();
  // Has to come before the new graphic is set, so that the viewer lets go of a table in the old
  // preview.
  EmptyPreview();
  img->Picture()->SetGraphic(picture);
  Image1->Picture()->SetGraphic(img->Picture()->Graphic());
  // A GIF proposes a colour count from its own colour depth; another kind of picture leaves the
  // last choice in place.
  if (auto* gif = dynamic_cast<TGIFImage*>(Image1->Picture()->Graphic())) SelectColorCount(gif->MaxColorDepthBits());
  ShowTransparency();
  // A hidden window gets the same call from showEvent, so the preview is built once either way.
  if (isVisible()) FormShow();
}

// Takes over the host's background colour and then builds the preview through cboPaletteChange.
// Centring is repeated here because BuildPreview returns before its own centring when there is no
// source.
void TfrmColorRedtn::FormShow() {
  if (host_) SetBoxColor(QColorOf(host_->PreviewBackColor()));
  cboPaletteChange();
  scrBoxResize();
}

void TfrmColorRedtn::cboPaletteChange() {
  const int item = cboPalette->currentIndex();
  // Only the optimised palette lets the user choose the number of colours; the others show their
  // fixed count as text in the same place.
  const bool optimised = item == OptimisedPaletteItem;
  cboPaletteColors->setVisible(optimised);
  lblColors->setVisible(!optimised);
  // An empty selection has index -1, which must not be used on the table.
  if (!optimised && item >= 0) lblColors->setText(PaletteItems[item].Colors);
  BuildPreview();
}

void TfrmColorRedtn::cboDitherModeChange() { BuildPreview(); }

void TfrmColorRedtn::scrBoxResize() { CenterImageInBox(img, scrBox); }

TPaletteKind TfrmColorRedtn::PaletteKindOf() const {
  // findText gives -1 for a text it cannot find; the clamp turns that into 0, so the first entry
  // is used and the index stays inside the table.
  return PaletteItems[std::clamp(cboPalette->findText(cboPalette->currentText()), 0, PaletteItemCount - 1)].Kind;
}

TDitherKind TfrmColorRedtn::DitherModeOf() const {
  return DitherItems[std::clamp(cboDitherMode->findText(cboDitherMode->currentText()), 0, DitherItemCount - 1)].Kind;
}

int TfrmColorRedtn::ColorBitsOf() const {
  return ColorBitsOfItem(
      std::clamp(cboPaletteColors->findText(cboPaletteColors->currentText()), 0, ColorCountItemCount - 1));
}

// The three values must stand in the order that TConversionSettings expects.
TConversionSettings TfrmColorRedtn::Settings() const { return {PaletteKindOf(), DitherModeOf(), ColorBitsOf()}; }

void TfrmColorRedtn::SelectColorCount(int Bits) {
  // Without the blocker the new index would start a rebuild in the middle of LoadPicture, and
  // FormShow would then do it a second time.
  const QSignalBlocker quiet(cboPaletteColors);
  cboPaletteColors->setCurrentIndex(ColorCountItemOfBits(Bits));
}

// Null both when there is no preview and when the graphic is not a GIF.
TGIFImage* TfrmColorRedtn::PreviewGIF() const { return dynamic_cast<TGIFImage*>(img->Picture()->Graphic()); }

QColor TfrmColorRedtn::BoxColor() const { return scrBox->viewport()->palette().color(QPalette::Window); }

void TfrmColorRedtn::SetBoxColor(const QColor& color) {
  // The box and the picture get the same colour, so the picture's own background does not stand
  // out from the area around it.
  for (QWidget* w : {static_cast<QWidget*>(scrBox->viewport()), static_cast<QWidget*>(img)}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    // Qt fills a widget with its Window colour only when this is switched on.
    w->setAutoFillBackground(true);
  }
  img->update();
}

// --- the rebuild and the encoding

void TfrmColorRedtn::BuildPreview() {
  TGraphic* source = Image1->Picture()->Graphic();
  if (source == nullptr) return;
  // The old preview can go first because the source belongs to Image1. If the reduction throws,
  // the preview stays empty, and the commands treat that as nothing to work on.
  EmptyPreview();
  img->Picture()->AdoptGraphic(BuildReducedGIF(*source, Settings()));
  ShowTransparency();
  // Encodes without saving, only to fill in the new size and the saving.
  EncodeReduced(false);
  lblSize->setText(Q(ImageSizeText(img->Picture()->Width(), img->Picture()->Height())));
  scrBoxResize();
}

// Encodes the preview into memory, shows its size and, when SaveIt is set, writes it to the file
// named in SD. It returns false if there was nothing to encode or the encoding gave no bytes.
// Messages appear only when saving; an automatic rebuild just clears the figures.
bool TfrmColorRedtn::EncodeReduced(bool SaveIt) {
  TGraphic* preview = img->Picture()->Graphic();
  if (preview == nullptr || preview->Empty()) {
    if (SaveIt) MessageDlg("There is no reduced picture to save.", mtWarning, MsgButton(mbOK));
    return false;
  }
  const std::string target = SD.FileName;
  TMemoryStream chosen;
  int64_t size = 0;
  {
    // The block ends the hourglass before a message box can open.
    THourglass wait;
    size = EncodeReducedGIF(*preview, chosen);
  }
  if (size <= 0) {
    lblOptCRSize->clear();
    lblOptSaved->clear();
    if (SaveIt) MessageDlg("The reduced picture could not be encoded; nothing was saved.", mtError, MsgButton(mbOK));
    return false;
  }
  lblOptCRSize->setText(QString::number(size));
  lblOptCRSize->adjustSize();
  // No source size (a file that could not be read): no saving to show.
  if (sourceSize_)
    lblOptSaved->setText(Q(PercentText(*sourceSize_, size)));
  else
    lblOptSaved->clear();
  lblOptSaved->adjustSize();
  // Writes the very bytes that were measured, so the file is as large as the size shown. Failed
  // encodings have returned by now and leave an existing file alone.
  if (SaveIt) WriteFileAtomic(target, chosen.Memory(), static_cast<size_t>(size));
  return true;
}

void TfrmColorRedtn::ShowTransparency() {
  TGIFImage* gif = PreviewGIF();
  // The check box stands for the whole GIF but the swatch for frame 0 alone, so the box can be
  // ticked while the swatch shows clNone, as when only a later frame is transparent.
  const bool t = gif != nullptr && gif->AnyTransparent();
  chkTransparent->setChecked(t);
  TColor colour = clNone;
  // The flag of frame 0's own control extension decides, not its mere presence: every rebuilt
  // frame carries one for its timing.
  if (t && gif->Frames().Count() > 0) {
    TGIFSubImage* f0 = gif->Frames().FrameAt(0);
    if (TGIFGraphicControlExtension* gce = f0->ControlExt(); gce != nullptr && gce->GetTransparentFlag()) {
      try {
        colour = gce->TransparentColor();
      } catch (const Exception&) {
        colour = clNone;  // a frame without any colour table
      }
    }
  }
  shpTransparentColor->SetColor(colour);
}

// --- the swatch and the palette viewer

void TfrmColorRedtn::shpTransparentColorMouseDown() {
  TGIFImage* gif = PreviewGIF();
  if (gif == nullptr) return;
  TGIFSubImage* f0 = gif->Frames().FrameAt(0);  // raises the list error for a GIF without frames
  if (frmPalette == nullptr) return;
  // The viewer shows the table the saved GIF holds: the preview encoded as Save writes it and
  // read back. The encoding sorts and trims the tables, may give the transparent entry another
  // colour and place, and may move frame 0's colours to the global table.
  auto saved = std::make_unique<TGIFImage>();
  {
    THourglass wait;
    TMemoryStream encoded;
    if (EncodeReducedGIF(*gif, encoded) > 0) {
      // Back to the start, so that the load reads from the first encoded byte.
      encoded.SetPosition(0);
      saved->LoadFromStream(encoded);
    }
  }
  // Must come before savedView_ is replaced or reset below, as the viewer may still point into the
  // GIF it holds.
  ForgetPaletteTable();
  if (saved->Frames().Count() == 0) {
    // Nothing could be encoded: the preview's own first table, sorted by use. The sort rewrites
    // frame 0's pixels: no painter may be reading them meanwhile.
    gif->StopAllPainters();
    f0->LocalTable().Optimize();
    PaletteColorMap = &f0->LocalTable();
    savedView_.reset();
    frmPalette->LoadPreview(gif);
    // The sort has changed the frame's pixels, so the picture has to be painted again.
    img->update();
  } else {
    // The GIF is kept as a member because the viewer may go on pointing at its table after this
    // method has returned.
    savedView_ = std::move(saved);
    TGIFSubImage* s0 = savedView_->Frames().FrameAt(0);
    // A frame without a local table takes its colours from the global one.
    PaletteColorMap = s0->LocalTable().EntryCount() > 0 ? &s0->LocalTable() : &savedView_->ScreenColorMap();
    frmPalette->LoadPreview(savedView_.get());
  }
  frmPalette->exec();
}

// --- the clipboard

void TfrmColorRedtn::popPopup() {
  // Runs just before the menu opens, so the entries match the preview and the clipboard at that
  // moment.
  TGraphic* preview = img->Picture()->Graphic();
  const bool has = preview != nullptr && !preview->Empty();
  mnuCut->setEnabled(has);
  mnuCopy->setEnabled(has);
  mnuPaste->setEnabled(Clipboard()->HasFormat(CF_PICTURE));
}

// Copies the reduced preview, not the source in Image1.
void TfrmColorRedtn::mnuCopyClick() {
  if (TGraphic* preview = img->Picture()->Graphic(); preview != nullptr && !preview->Empty())
    Clipboard()->Assign(preview);
}

void TfrmColorRedtn::mnuCutClick() {
  TGraphic* preview = img->Picture()->Graphic();
  if (preview == nullptr || preview->Empty()) return;
  // The copy has to come first, since EmptyPreview drops the graphic. Image1 is untouched, so the
  // next change in a list brings the preview back.
  Clipboard()->Assign(preview);
  EmptyPreview();
}

void TfrmColorRedtn::mnuPasteClick() {
  std::unique_ptr<TGraphic> pasted = Clipboard()->GetPicture();
  // Leaves before anything is emptied, so a clipboard without a usable picture changes nothing
  // here.
  if (!pasted) return;
  EmptyPreview();
  Image1->Picture()->AdoptGraphic(std::move(pasted));
  img->Picture()->SetGraphic(Image1->Picture()->Graphic());
  setWindowTitle("Color Reduction - Clipboard Graphic");
  sourceName_ = "Clipboard";
  TMemoryStream own;
  // A pasted picture has no file to measure. Its size when written to a stream counts as the
  // original size, and the saving is worked out from that.
  Image1->Picture()->Graphic()->SaveToStream(own);
  sourceSize_ = own.Size();
  lblOriginalSize->setText(QString::number(own.Size()));
  lblOriginalSize->adjustSize();
  ShowTransparency();
  // The pasted picture is reduced with the choices now in the lists; the colour count is not
  // adapted to it as in LoadPicture.
  BuildPreview();
  scrBoxResize();
}

// --- saving and the background

std::string TfrmColorRedtn::SaveFolder() const {
  // The row current when Save is chosen, whatever this window's picture came from.
  if (host_)
    if (const std::optional<TReductionSource> row = host_->CurrentSource()) return ExtractFilePath(row->Path);
  // No row to read: the folder this window last saved to, else the one the user last opened.
  if (!lastFolder_.empty() || host_ == nullptr) return lastFolder_;
  return host_->OpenFolder();
}

std::string TfrmColorRedtn::SaveName() const {
  const std::optional<TReductionSource> row = host_ ? host_->CurrentSource() : std::nullopt;
  // The current row's file name comes first, even after a paste; then the name of the loaded
  // source, and last a fixed word.
  const std::string name = row                 ? ExtractFileName(row->Path)
                           : sourceName_.empty() ? std::string("Clipboard")
                                                 : sourceName_;
  // Only the bare name is returned, because the folder is given to the dialog separately.
  return ExtractFileName(OutputFileName(name, ""));
}

void TfrmColorRedtn::SavewithColorReduction1Click() {
  TGraphic* preview = img->Picture()->Graphic();
  // Checked before the dialog opens, so the user is not asked for a file name in vain.
  if (preview == nullptr || preview->Empty()) {
    MessageDlg("There is no reduced picture to save.", mtWarning, MsgButton(mbOK));
    return;
  }
  SD.InitialDir = SaveFolder();
  SD.FileName = SaveName();
  if (!SD.Execute()) return;
  // Reads the chosen name from SD.FileName, so it must run after the dialog has been confirmed.
  EncodeReduced(true);
  // Remembered for a later save made when the host has no current row.
  lastFolder_ = ExtractFilePath(SD.FileName);
}

void TfrmColorRedtn::BackgroundColor1Click() {
  if (host_ == nullptr) return;
  host_->ChooseBackColor();
  // The host keeps the colour, so it is read back after the choice instead of being stored here.
  SetBoxColor(QColorOf(host_->PreviewBackColor()));
}

// Hides the window; the lists keep their choices for the next time it is shown.
void TfrmColorRedtn::btnOKClick() { accept(); }

// Drops only the reduced picture. Image1 keeps the source, so a rebuild can follow at once.
void TfrmColorRedtn::EmptyPreview() {
  // The viewer may still point at the first frame's table of the preview that goes.
  if (PreviewGIF() != nullptr) ForgetPaletteTable();
  img->Picture()->AdoptGraphic(nullptr);
}
