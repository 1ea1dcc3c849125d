#include "app/MainU.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTabBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <optional>

#include "app/AppVersion.h"
#include "app/CommandImages.h"
#include "app/Application.h"
#include "app/FileDrop.h"
#include "app/ImageControl.h"
#include "app/PathLabels.h"
#include "appcore/IniFile.h"
#include "app/AboutU.h"
#include "appcore/FileFindU.h"
#include "app/ColorRedtnU.h"
#include "app/FoldrDlg.h"
#include "app/UtilsU.h"
#include "app/QtPlatform.h"
#include "gif/GIFImage.h"
#include "graphics/Clipboard.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const kOpenFilter =
    "All Supported Graphics|*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|GIF Image (*.gif)|*.gif|JPEG Image File "
    "(*.jpg;*.jpeg)|*.jpg;*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Metafiles (*.wmf)|*.wmf|Enhanced Metafiles "
    "(*.emf)|*.emf";
const char* const kSaveFilter = "GIF Image (*.gif)|*.gif|All Files (*.*)|*.*";
const char* const kFolderTypes = "gif;jpg;jpeg;bmp;ico;emf;wmf";
const char* const kWorking = "Working . . . Press Esc to stop after this file";
// How long a notice in the status line holds against hints.
constexpr qint64 kNoticeMs = 8000;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A tool button that plainly looks pressed while it is down, as a toggle on the system the
// window was made for does: the style alone draws a checked tool button a mere shade darker
// than one that is up.
class TToggleButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (isChecked() || isDown()) {
      option.state |= QStyle::State_Sunken | QStyle::State_On;
      option.palette.setColor(QPalette::Button, option.palette.color(QPalette::Button).darker(135));
    }
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
  }
};

// Memory freed on one thread stays with that thread's heap: the preview freed here would not be
// reused by the worker, and a file's memory freed by the worker would stay resident while the
// window idles. Hands the freed pages back to the system.
void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
TColor FromQColor(const QColor& c) { return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16); }

}  // namespace

// ---- rows -------------------------------------------------------------------------------------

TListItem::TListItem(const std::string& path, const std::string& key, uint64_t id)
    : path_(path), key_(key), id_(id) {
  Values.Caption = ExtractFileName(path);
  setText(0, Q(Values.Caption));
  for (int c = 1; c <= 4; ++c) setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
}

void TListItem::SetChecked(bool value) {
  Values.Checked = value;
  setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
}

void TListItem::ShowValues() {
  const TRowTexts t = RowTexts(Values);
  setText(1, Q(t.Size));
  setText(2, Q(t.Optimized));
  setText(3, Q(t.Saved));
  setText(4, Q(t.Percent));
  // A row without a GIF has nothing to save: its tick stays off.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Values.HasResult) f |= Qt::ItemIsUserCheckable;
  setFlags(f);
  setToolTip(2, Values.HasResult ? QString() : Q(Values.Error));
  SetChecked(Values.Checked);
}

// ---- creation ---------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  CreateActions();
  CreateMenus();
  CreateLayout();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // The application outlives the window: its hint event must not call into a dead one.
  if (Application()) Application()->OnHint = nullptr;
  if (frmColorRedtn && frmColorRedtn->Host() == this) frmColorRedtn->SetHost(nullptr);
  // The file in hand can't be stopped: the window goes once it is done, and nothing else starts.
  destroyed_ = true;
  jobs_.clear();
  if (worker_) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    QApplication::restoreOverrideCursor();
  }
  qApp->removeEventFilter(this);
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::CreateActions() {
  imgList = CommandImageList(style());

  auto make = [this](const char* name, const char* caption, int image, const char* hint, QKeySequence key,
                     bool enabled, void (TfrmMain::*handler)()) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (image >= 0) a->setIcon(imgList[image]);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setEnabled(enabled);
    SetHint(a, hint);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  actOpen = make("actOpen", "&Open", 4, "Select graphics files to optimize", {}, true, &TfrmMain::actOpenExecute);
  actOpenFolder = make("actOpenFolder", "Select &Folder", 9, "Select Folder", {}, true, &TfrmMain::actOpenFolderExecute);
  actSave = make("actSave", "&Save", 3, "Optimize and Save As...", {}, false, &TfrmMain::actSaveExecute);
  actExit = make("actExit", "E&xit", 5, "Exit", {}, true, &TfrmMain::actExitExecute);
  actCut = make("actCut", "Cu&t", 0, "Cut", QKeySequence("Ctrl+X"), false, &TfrmMain::actCutExecute);
  actCopy = make("actCopy", "&Copy", 1, "Copy", QKeySequence("Ctrl+C"), false, &TfrmMain::actCopyExecute);
  actPaste = make("actPaste", "&Paste", 2, "Paste", QKeySequence("Ctrl+V"), false, &TfrmMain::actPasteExecute);
  actBkgColor = make("actBkgColor", "&Background Color", 7, "Select a color for the background", {}, true,
                     &TfrmMain::actBkgColorExecute);
  actClear = make("actClear", "&Clear", -1, "Clear the list", {}, false, &TfrmMain::actClearExecute);
  actSelectOutDir = make("actSelectOutDir", "", 8, "Choose a folder to store all the Optimized GIFs in", {}, true,
                         &TfrmMain::actSelectOutDirExecute);
  actInfo = make("actInfo", "&About", 6, "Version and Contact Information", {}, true, &TfrmMain::actInfoExecute);

  // The handler toggles the tick itself, as its command does from code.
  actClearOnAdd = new QAction("&Clear On Add", this);
  actClearOnAdd->setObjectName("actClearOnAdd");
  actClearOnAdd->setCheckable(true);
  actClearOnAdd->setChecked(true);
  SetHint(actClearOnAdd, "Clear the list of files before adding new files");
  connect(actClearOnAdd, &QAction::triggered, this, [this] {
    actClearOnAdd->setChecked(!actClearOnAdd->isChecked());
    actClearOnAddExecute();
  });
  for (QAction* a : {actOpen, actOpenFolder, actSave, actExit, actCut, actCopy, actPaste, actBkgColor, actClear,
                     actClearOnAdd, actSelectOutDir, actInfo})
    addAction(a);  // shortcuts work wherever the focus is in the window
}

void TfrmMain::CreateMenus() {
  menuBar()->setObjectName("MainMenu1");
  mnuFile = menuBar()->addMenu("&File");
  mnuFile->setObjectName("mnuFile");
  mnuFile->addAction(actOpen);
  mnuFile->addAction(actOpenFolder);
  mnuFile->addAction(actSave);
  mnuFile->addSeparator();
  mnuFile->addAction(actExit);
  mnuEdit = menuBar()->addMenu("&Edit");
  mnuEdit->setObjectName("mnuEdit");
  mnuEdit->addAction(actCut);
  mnuEdit->addAction(actCopy);
  mnuEdit->addAction(actPaste);
  mnuEdit->addSeparator();
  mnuEdit->addAction(actClear);
  mnuEdit->addSeparator();
  mnuEdit->addAction(actBkgColor);
  mnuOptions = menuBar()->addMenu("&Options");
  mnuOptions->setObjectName("mnuOptions");
  SelectOutputFolder1 = mnuOptions->addAction(imgList[8], "&Select Output Folder...");
  SelectOutputFolder1->setObjectName("SelectOutputFolder1");
  SetHint(SelectOutputFolder1, "Choose a folder to store all the Optimized GIFs in");
  connect(SelectOutputFolder1, &QAction::triggered, this, [this] { actSelectOutDir->trigger(); });
  mnuOptions->addSeparator();
  mnuOptions->addAction(actClearOnAdd);
  mnuHelp = menuBar()->addMenu("Help");
  mnuHelp->setObjectName("mnuHelp");
  ProgramHelp1 = mnuHelp->addAction("Program Help");
  ProgramHelp1->setObjectName("ProgramHelp1");
  connect(ProgramHelp1, &QAction::triggered, this, &TfrmMain::ProgramHelp1Click);
  mnuHelp->addAction(actInfo);

  popOptions = new QMenu(this);
  popOptions->setObjectName("popOptions");
  popOptions->addAction(actCut);
  popOptions->addAction(actCopy);
  popOptions->addAction(actPaste);
  popOptions->addSeparator();
  popOptions->addAction(actBkgColor);
  popLV = new QMenu(this);
  popLV->setObjectName("popLV");
  QAction* clear1 = popLV->addAction("&Clear");  // this menu shows no images
  clear1->setObjectName("Clear1");
  connect(clear1, &QAction::triggered, this, [this] { actClear->trigger(); });
  connect(actClear, &QAction::changed, clear1, [this, clear1] { clear1->setEnabled(actClear->isEnabled()); });
  clear1->setEnabled(false);
}

void TfrmMain::CreateLayout() {
  QFont f = font();
  f.setFamilies({"Tahoma", "DejaVu Sans"});
  f.setPixelSize(11);
  setFont(f);

  // The cool bar's two bands: the tool bar and the output folder.
  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  for (QAction* a : {actOpen, actOpenFolder, actSave, actExit}) ToolBar1->addAction(a);
  ToolBar1->addSeparator();
  for (QAction* a : {actCut, actCopy, actPaste, actBkgColor}) ToolBar1->addAction(a);
  ToolBar1->addSeparator();
  ToolBar1->addAction(actInfo);
  const std::pair<QAction*, const char*> toolButtons[] = {
      {actOpen, "btnOpen"},      {actOpenFolder, "btnOpenFolder"}, {actSave, "ToolButton2"},  {actExit, "ToolButton3"},
      {actCut, "ToolButton5"},   {actCopy, "ToolButton6"},         {actPaste, "ToolButton7"}, {actBkgColor, "ToolButton10"},
      {actInfo, "ToolButton9"}};
  for (const auto& [action, name] : toolButtons)
    if (QWidget* b = ToolBar1->widgetForAction(action)) b->setObjectName(name);

  addToolBarBreak();  // the output-folder band gets a row of its own, as wide as the window
  pnlOutDir = addToolBar("pnlOutDir");
  pnlOutDir->setObjectName("pnlOutDir");
  pnlOutDir->setMovable(false);
  Label1 = new QLabel("Output Folder", pnlOutDir);
  Label1->setObjectName("Label1");
  txtOutDir = new QLineEdit("Same as Input Folder", pnlOutDir);
  txtOutDir->setObjectName("txtOutDir");
  txtOutDir->setReadOnly(true);  // it only displays the folder
  txtOutDir->setMinimumWidth(150);
  txtOutDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnOutDir = new QToolButton(pnlOutDir);
  btnOutDir->setObjectName("btnOutDir");
  btnOutDir->setAutoRaise(true);
  connect(btnOutDir, &QToolButton::clicked, this, [this] { actSelectOutDir->trigger(); });
  chkOutSame = new QCheckBox("Same as Input", pnlOutDir);
  chkOutSame->setObjectName("chkOutSame");
  chkOutSame->setChecked(true);
  connect(chkOutSame, &QCheckBox::toggled, this, &TfrmMain::chkOutSameClick);
  auto* spacer = new QWidget(pnlOutDir);
  spacer->setObjectName("pnlOutDirSpacer");
  spacer->setFixedWidth(6);
  pnlOutDir->addWidget(spacer);
  pnlOutDir->addWidget(Label1);
  pnlOutDir->addWidget(txtOutDir);
  pnlOutDir->addWidget(btnOutDir);
  pnlOutDir->addWidget(chkOutSame);

  auto* central = new QWidget(this);
  central->setObjectName("pnlClient");
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(2, 2, 2, 0);
  outer->setSpacing(2);
  // Labels that show paths or messages elide them: no text may widen the window.
  lblDir = new TElidedLabel(central);
  lblDir->setObjectName("lblDir");
  lblDir->setTextFormat(Qt::PlainText);
  lblDir->setFrameShape(QFrame::StyledPanel);
  lblDir->setFrameShadow(QFrame::Sunken);
  outer->addWidget(lblDir);

  Splitter1 = new QSplitter(Qt::Horizontal, central);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  outer->addWidget(Splitter1, 1);

  pnlLeft = new QWidget(Splitter1);
  pnlLeft->setObjectName("pnlLeft");
  auto* left = new QVBoxLayout(pnlLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(2);
  pnlLeftStack = new QStackedWidget(pnlLeft);
  pnlLeftStack->setObjectName("pnlLeftStack");
  LV = new QTreeWidget(pnlLeftStack);
  LV->setObjectName("LV");
  LV->setColumnCount(5);
  LV->setHeaderLabels({"File", "Size", "Optimized", "Saved", "% Saving"});
  const int widths[] = {100, 65, 65, 65, 60};
  for (int c = 0; c < 5; ++c) LV->setColumnWidth(c, widths[c]);
  for (int c = 1; c < 5; ++c) LV->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  LV->setRootIsDecorated(false);
  LV->setItemsExpandable(false);
  LV->setUniformRowHeights(true);
  LV->setAllColumnsShowFocus(true);
  LV->setSelectionMode(QAbstractItemView::SingleSelection);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV->header()->setSectionsClickable(true);
  LV->header()->setSectionsMovable(false);
  LV->header()->setStretchLastSection(false);
  LV->setContextMenuPolicy(Qt::CustomContextMenu);
  SetHint(LV, "Click a title to sort the column");
  connect(LV, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popLV->popup(LV->viewport()->mapToGlobal(p)); });
  connect(LV->header(), &QHeaderView::sectionClicked, this, &TfrmMain::LVColumnClick);
  connect(LV, &QTreeWidget::itemClicked, this, [this] { LVClick(); });
  connect(LV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    auto* row = static_cast<TListItem*>(item);
    if (column == 0 && row->Values.Checked != row->Checked()) {
      row->Values.Checked = row->Checked();
      LVClick();
    }
  });
  connect(LV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (!current) return;
    // The list moves its selection after this signal: a preview that fails must not cut that
    // short (the old row would stay selected), so its error box comes once the list is done.
    try {
      LVSelectItem(static_cast<TListItem*>(current));
    } catch (const std::exception& e) {
      QMetaObject::invokeMethod(
          this, [message = std::string(e.what())] { TryOrReport([&] { throw Exception(message); }); },
          Qt::QueuedConnection);
    }
  });
  connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] { LVDblClick(); });
  lblWorking = new QLabel(kWorking, pnlLeftStack);
  lblWorking->setObjectName("lblWorking");
  lblWorking->setAlignment(Qt::AlignCenter);
  lblWorking->setWordWrap(true);
  pnlLeftStack->addWidget(LV);
  pnlLeftStack->addWidget(lblWorking);
  left->addWidget(pnlLeftStack, 1);

  Label2 = new TElidedLabel(pnlLeft);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setTextFormat(Qt::PlainText);
  Label2->hide();
  left->addWidget(Label2);

  Panel4 = new QWidget(pnlLeft);
  Panel4->setObjectName("Panel4");
  auto* p4 = new QHBoxLayout(Panel4);
  p4->setContentsMargins(2, 2, 2, 2);
  auto* buttons = new QVBoxLayout;
  btnClearOnAdd = new TToggleButton(Panel4);
  btnClearOnAdd->setObjectName("btnClearOnAdd");
  btnClearOnAdd->setDefaultAction(actClearOnAdd);
  btnClearOnAdd->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btnClearOnAdd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnColorReduction = new QToolButton(Panel4);
  btnColorReduction->setObjectName("btnColorReduction");
  btnColorReduction->setText("Color Reduction...");
  btnColorReduction->setEnabled(false);
  btnColorReduction->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  SetHint(btnColorReduction, "Try Color Reductions for the selected graphic");
  connect(btnColorReduction, &QToolButton::clicked, this, &TfrmMain::btnColorReductionClick);
  buttons->addWidget(btnClearOnAdd);
  buttons->addWidget(btnColorReduction);
  p4->addLayout(buttons);
  p4->addStretch(1);
  auto* totals = new QVBoxLayout;
  totals->setSpacing(1);
  lblBytesBefore = new QLabel("Total Bytes Before", Panel4);
  lblBytesAfter = new QLabel("Total Bytes After", Panel4);
  lblSaved = new QLabel("Bytes Saved", Panel4);
  lblBytesBefore->setObjectName("lblBytesBefore");
  lblBytesAfter->setObjectName("lblBytesAfter");
  lblSaved->setObjectName("lblSaved");
  for (QLabel* l : {lblBytesBefore, lblBytesAfter, lblSaved}) {
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(l);
  }
  p4->addLayout(totals);
  chkRecurse = new QCheckBox("Include subfolders", Panel4);
  chkRecurse->setObjectName("chkRecurse");
  chkRecurse->setChecked(true);
  chkRecurse->hide();  // the folder browser shows a copy of it
  left->addWidget(Panel4);

  pnlRight = new QWidget(Splitter1);
  pnlRight->setObjectName("pnlRight");
  pnlRight->setMinimumWidth(170);
  auto* right = new QVBoxLayout(pnlRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(2);
  tabShowOptimized = new QTabBar(pnlRight);
  tabShowOptimized->setObjectName("tabShowOptimized");
  tabShowOptimized->addTab("Original Graphic");
  tabShowOptimized->addTab("Optimized GIF");
  tabShowOptimized->setExpanding(false);
  SetHint(tabShowOptimized, "Select the graphic to display");
  connect(tabShowOptimized, &QTabBar::currentChanged, this, [this] { tabShowOptimizedChange(); });
  right->addWidget(tabShowOptimized);
  lblGraphicName = new TElidedLabel(pnlRight);
  lblGraphicName->setObjectName("lblGraphicName");
  lblGraphicName->setAlignment(Qt::AlignCenter);
  lblGraphicName->setTextFormat(Qt::PlainText);
  SetHint(lblGraphicName, "Graphic Filename");
  right->addWidget(lblGraphicName);
  scrBox = new QScrollArea(pnlRight);
  scrBox->setObjectName("scrBox");
  scrBox->setWidgetResizable(false);
  scrBox->setAlignment(Qt::AlignCenter);
  scrBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(scrBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popOptions->popup(scrBox->mapToGlobal(p)); });
  img = new TImage(nullptr);
  img->setObjectName("img");
  img->SetAutoSize(true);
  img->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(img, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popOptions->popup(img->mapToGlobal(p)); });
  // A picture that cannot be drawn (a metafile past its work budget) shows empty, and the
  // status line says why, once.
  img->OnDrawFailed = [this](const std::string& message) {
    ShowStatusNotice((CurrentItem ? CurrentItem->Values.Caption + ": " : std::string()) + message);
  };
  // A Color Reduction that waited for the picture to be drawn goes on now.
  img->OnDrawn = [this] { ResumeReduction(); };
  scrBox->setWidget(img);
  scrBox->installEventFilter(this);  // its resizes centre the image
  right->addWidget(scrBox, 1);
  lblSize = new QLabel(pnlRight);
  lblSize->setObjectName("lblSize");
  lblSize->setAlignment(Qt::AlignCenter);
  SetHint(lblSize, "Width x Height");
  right->addWidget(lblSize);

  Splitter1->addWidget(pnlLeft);
  Splitter1->addWidget(pnlRight);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The list is as wide as its columns with the scroll bar beside them, so "% Saving" still
  // shows whole once the rows need the bar (the fonts and bars here are wider than at design).
  int columns = 0;
  for (int c = 0; c < LV->columnCount(); ++c) columns += LV->columnWidth(c);
  const int listWidth = columns + LV->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, LV) + 2 * LV->frameWidth() + 2;
  const int leftWidth = std::max(362, listWidth);
  Splitter1->setSizes({leftWidth, 220});
  setCentralWidget(central);

  pnlStatusStack = new QStackedWidget(this);
  pnlStatusStack->setObjectName("pnlStatusStack");
  pnlStatus = new TElidedLabel(pnlStatusStack, Qt::ElideRight);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setTextFormat(Qt::PlainText);
  pBar = new QProgressBar(pnlStatusStack);
  pBar->setObjectName("pBar");
  pBar->setTextVisible(false);
  SetHint(pBar, "Progress");
  pnlStatusStack->addWidget(pnlStatus);
  pnlStatusStack->addWidget(pBar);
  pnlStatusStack->setFixedHeight(pnlStatus->sizeHint().height() + 4);
  statusBar()->setObjectName("StatusBar1");
  statusBar()->addWidget(pnlStatusStack, 1);
  statusBar()->setSizeGripEnabled(true);
  pBar->hide();

  SetHint(this, "Drag and Drop a Graphics File to add it to the list");
  setMinimumHeight(323);
  // The design's 590, grown by what the list needs beyond its design width.
  resize(590 + leftWidth - 362, 420);
}

// The help page is built into the library, whose resources a static link registers only when asked.
static void InitHelpResource() { Q_INIT_RESOURCE(MainHelp); }

void TfrmMain::FormCreate() {
  InitHelpResource();
  PathList.Clear();
  SetHint(scrBox, "Right Click to change the Background Color");
  SetHint(img, "Right Click to change the Background Color");
  setWindowTitle(Q(Application() ? Application()->Title() : std::string(kAppTitle)));
  ProgramDir = EnsureTrailingBackslash(::ProgramDir());
  // Beside the program when its folder is writable, else in the user's configuration folder.
  std::string iniName = ExtractFileName(QCoreApplication::applicationFilePath().toStdString());
  if (iniName.empty()) iniName = "ombrin";
  iniName = ExtractFileName(OutputFileName(iniName, ""));
  iniName = LowerAscii(iniName.substr(0, iniName.size() - 4) + ".ini");
  std::string iniDir = ProgramDir;
  if (!IsFolderWritable(iniDir)) iniDir = UserConfigDir();
  IniFileName = iniDir + iniName;
  OutputDir = ProgramDir;
  if (Application()) Application()->OnHint = [this](TObject*) { ShowAppHint(Application()->Hint()); };
  btnOutDir->setIcon(imgList[4]);
  SetHint(btnOutDir, "Choose a folder to store all the Optimized GIFs in");
  chkOutSameClick();

  opd.Filter = kOpenFilter;
  opd.FilterIndex = 1;
  opd.Options = ofAllowMultiSelect | ofHideReadOnly | ofEnableSizing;
  spd.Filter = kSaveFilter;
  spd.DefaultExt = "gif";
  spd.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
  fd.SetOptions({bfFileSysDirsOnly, bfStatusText, bfShowPathInStatusArea, bfSyncCustomButton, bfAlignCustomButton,
                 bfScreenCenter});

  dft = std::make_unique<TDropFileTarget>();
  dft->Register(this);
  dft->OnDrop = [this](const std::vector<std::string>& paths) { dftDrop(paths); };
  // A drop while a batch runs is refused, so the program it came from is not told it was taken.
  dft->Accepting = [this] { return !BatchRunning(); };
  qApp->installEventFilter(this);  // the form previews keys
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateEditActions(); });
  UpdateEditActions();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt also sends a spontaneous show when the window comes back from minimized.
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  LoadSettings();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    // A file can't be stopped half-way: a batch stops after the file in hand, as with Esc, and
    // the window closes then.
    closing_ = true;
    DropPendingPreviews();
    event->ignore();
    return;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isWindow()) w->hide();
  FormDestroy();
  event->accept();
}

void TfrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (Application()) Application()->OnHint = nullptr;
  if (dft) dft->Revoke();
  try {
    SaveSettings();
  } catch (const std::exception& e) {
    if (Application())
      Application()->ShowException(e);
    else
      MessageDlg(e.what(), mtError, MsgButtons({mbOK}));
  }
  // The pastes go even when the settings could not be written: nothing else would remove them.
  for (const std::string& f : PasteFiles) std::remove(f.c_str());
  PasteFiles.clear();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) EscPressed = -1;
  } else if (watched == scrBox && event->type() == QEvent::Resize) {
    scrBoxResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- settings ---------------------------------------------------------------------------------

void TfrmMain::LoadSettings() {
  TIniFile ini(IniFileName);
  const int left = ini.ReadInteger("State", "Left", x());
  const int top = ini.ReadInteger("State", "Top", y());
  const int width = ini.ReadInteger("State", "Width", this->width());
  const int height = ini.ReadInteger("State", "Height", this->height());
  OpenDir = ini.ReadString("Dir", "Open", "");
  OutputDir = ini.ReadString("Dir", "Save", ProgramDir);
  SetBackColor(ini.ReadInteger("Options", "BackColor", BackColor()));
  opd.FilterIndex = ini.ReadInteger("Options", "FileTypes", opd.FilterIndex);
  const bool same = ini.ReadBool("Options", "SameDir", true);
  if (same != chkOutSame->isChecked())
    chkOutSame->setChecked(same);  // its handler makes the field follow
  else
    chkOutSameClick();  // the output folder read may be new
  chkRecurse->setChecked(ini.ReadBool("Options", "Recurse", true));
  // Pos() is the frame and resize() the client area, so the window keeps its place across runs.
  // Only onto a screen, and no larger than it: the file may come from another display, or be
  // no file of ours.
  if (left >= 1 && top >= 1 && width >= 1 && height >= 1) {
    const QSize decoration = frameGeometry().size() - size();
    const TRect frame = PlaceOnScreens(left, top, int64_t{width} + decoration.width(),
                                       int64_t{height} + decoration.height(), ScreenAreas());
    resize(frame.Width() - decoration.width(), frame.Height() - decoration.height());
    move(frame.Left, frame.Top);
  }
  actClearOnAdd->setChecked(ini.ReadBool("Options", "ClearOnAdd", actClearOnAdd->isChecked()));
  if (!ini.NotSettingsReason().empty())
    ShowStatusNotice(Format("Settings not read: \"%s\" is no settings file (%s); it is left as it is.",
                            IniFileName.c_str(), ini.NotSettingsReason().c_str()));
}

void TfrmMain::SaveSettings() {
  TIniFile ini(IniFileName);
  // What is no settings file was ignored at the start and is not replaced.
  if (!ini.NotSettingsReason().empty()) return;
  ini.WriteInteger("State", "Left", x());
  ini.WriteInteger("State", "Top", y());
  ini.WriteInteger("State", "Width", width());
  ini.WriteInteger("State", "Height", height());
  ini.WriteString("Dir", "Open", OpenDir);
  ini.WriteString("Dir", "Save", OutputDir);
  ini.WriteInteger("Options", "BackColor", BackColor());
  ini.WriteInteger("Options", "FileTypes", opd.FilterIndex);
  ini.WriteBool("Options", "SameDir", chkOutSame->isChecked());
  ini.WriteBool("Options", "Recurse", chkRecurse->isChecked());
  ini.WriteBool("Options", "ClearOnAdd", actClearOnAdd->isChecked());
  ini.UpdateFile();
}

TColor TfrmMain::BackColor() const { return FromQColor(scrBox->viewport()->palette().color(QPalette::Window)); }

void TfrmMain::SetBackColor(TColor color) {
  color = static_cast<TColor>(ColorToRGB(color));
  QPalette p = scrBox->viewport()->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  scrBox->viewport()->setPalette(p);
  scrBox->viewport()->setAutoFillBackground(true);
  if (img) img->update();
}

// ---- the list ---------------------------------------------------------------------------------

int TfrmMain::ItemCount() const { return LV->topLevelItemCount(); }

TListItem* TfrmMain::Item(int index) const { return static_cast<TListItem*>(LV->topLevelItem(index)); }

TListItem* TfrmMain::RowWithKey(const std::string& key) const {
  for (int i = 0; i < ItemCount(); ++i)
    if (Item(i)->Key() == key) return Item(i);
  return nullptr;
}

TListItem* TfrmMain::RowWithId(uint64_t id) const {
  for (int i = 0; i < ItemCount(); ++i)
    if (Item(i)->Id() == id) return Item(i);
  return nullptr;
}

bool TfrmMain::RefuseDuringBatch() {
  if (!BatchRunning()) return false;
  QApplication::beep();
  return true;
}

void TfrmMain::RemoveAllRows() {
  CurrentItem = nullptr;
  ClearStatusNotice();  // it may name a row that goes
  {
    const QSignalBlocker block(LV);
    LV->clear();
  }
  PathList.Clear();
}

void TfrmMain::DropPendingPreviews() {
  // A preview on its way shows nothing now, and one not started yet never starts; a Color
  // Reduction that waited for it is forgotten with it.
  ++previewGen_;
  // The status line said the window would open: it won't now.
  if (reductionWaiting_) ClearStatusNotice();
  previewWaiting_ = reductionWaiting_ = false;
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const TJob& j) { return j.Preview; }), jobs_.end());
}

void TfrmMain::ClearForAdd() {
  RemoveAllRows();
  DropPendingPreviews();
  img->Picture()->SetGraphic(nullptr);
  lblGraphicName->clear();
  ShowPreviewSize();
  UpdateEditActions();
  ReleaseFreedMemory();
}

// ---- the worker -------------------------------------------------------------------------------

void TfrmMain::Enqueue(TJob job) {
  if (job.Preview)
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const TJob& j) { return j.Preview; }), jobs_.end());
  jobs_.push_back(std::move(job));
  StartNextJob();
}

void TfrmMain::StartNextJob() {
  if (worker_ || jobs_.empty() || destroyed_) return;
  auto job = std::make_shared<TJob>(std::move(jobs_.front()));
  jobs_.pop_front();
  worker_ = QThread::create([job] { job->Work(); });
  worker_->setObjectName("FileWorker");
  // Queued: the file's end is handled from the event loop, after the thread has let go of it.
  connect(worker_, &QThread::finished, this, [this, job] { JobFinished(job); }, Qt::QueuedConnection);
  QApplication::setOverrideCursor(Qt::BusyCursor);  // working, and the window still answers
  worker_->start();
}

void TfrmMain::JobFinished(const std::shared_ptr<TJob>& job) {
  QThread* done = worker_;
  worker_ = nullptr;
  done->wait();
  done->deleteLater();  // it sent the signal that runs this
  QApplication::restoreOverrideCursor();
  // Done may start the next file of its batch, or open a dialog whose loop runs other jobs.
  TryOrReport([&] { job->Done(); });
  // The file's streams and images go now, not when the thread object does.
  job->Work = nullptr;
  job->Done = nullptr;
  ReleaseFreedMemory();
  StartNextJob();
  CloseWhenIdle();
}

void TfrmMain::CloseWhenIdle() {
  if (closing_ && !Busy()) QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

// ---- the add batch ----------------------------------------------------------------------------

struct TfrmMain::TBatch {
  bool Save = false;
  std::vector<std::string> Paths;  // add: the paths, in order
  std::vector<uint64_t> Rows;      // save: the rows, in the order they are saved
  size_t Next = 0;                 // the index of the next path or row
  bool Working = false;            // add: the list is hidden under the "Working" caption
  TConversionSettings Settings;    // add: how a picture that is not a GIF becomes one
  int Ticked = 0;                  // save: ticked rows when it started
  int NotSaved = 0;                // save: ticked rows that could not be saved
};

void TfrmMain::AddFileList(const std::vector<std::string>& paths) {
  if (paths.empty() || RefuseDuringBatch()) return;
  if (btnClearOnAdd->isChecked()) ClearForAdd();
  const std::string first = AbsolutePath(paths.front());
  lblDir->setText(Q(ExtractFilePath(first)));
  OpenDir = ExtractFilePath(first);
  RunAddBatch(paths, true);
}

void TfrmMain::RunAddBatch(const std::vector<std::string>& paths, bool working, const TConversionSettings& settings) {
  batch_ = std::make_unique<TBatch>();
  batch_->Paths = paths;
  batch_->Working = working;
  batch_->Settings = settings;
  EscPressed = 0;
  if (working) {
    pBar->setRange(0, std::max<int>(0, static_cast<int>(paths.size()) - 1));
    pBar->setValue(0);
    pnlStatusStack->setCurrentWidget(pBar);
    pBar->show();
    Label2->show();
    pnlLeftStack->setCurrentWidget(lblWorking);
    pnlLeft->repaint();
  }
  AddNextFile();
}

void TfrmMain::AddNextFile() {
  if (!batch_) return;
  if (batch_->Next >= batch_->Paths.size()) {
    EndAddBatch(nullptr);
    return;
  }
  const size_t i = batch_->Next++;
  TAddStep step = TAddStep::Stop;
  try {
    step = AddOneFile(batch_->Paths[i], batch_->Settings, [this, i](const TRowOutcome& outcome) {
      if (outcome.Kind == TRowOutcome::Unreadable)
        EndAddBatch(outcome.Error);  // the batch ends through the error box
      else
        AfterAddedFile(i);
    });
  } catch (...) {
    EndAddBatch(std::current_exception());
    return;
  }
  switch (step) {
    case TAddStep::Working:  // the row's end goes on
      break;
    case TAddStep::Skipped:  // a duplicate the user let pass
      AfterAddedFile(i);
      break;
    case TAddStep::Stop:
      pBar->setValue(pBar->maximum());
      EndAddBatch(nullptr);
      break;
  }
}

void TfrmMain::AfterAddedFile(size_t index) {
  if (!batch_) return;
  pBar->setValue(static_cast<int>(index));
  NextStep(&TfrmMain::AddNextFile);
}

void TfrmMain::NextStep(void (TfrmMain::*step)()) {
  ++PumpCount;
  // What came meanwhile (Esc, Exit) is handled first: the next step runs from the event loop.
  QMetaObject::invokeMethod(
      this,
      [this, step] {
        if (!batch_) return;
        const bool stop = closing_ || (!batch_->Save && EscPressed != 0) || (batch_->Save && saving_.StopSaving);
        if (!batch_->Save && EscPressed != 0) EscPressed = 0;
        if (!stop)
          (this->*step)();
        else if (batch_->Save)
          EndSaveBatch(false);
        else
          EndAddBatch(nullptr);
      },
      Qt::QueuedConnection);
}

void TfrmMain::EndAddBatch(std::exception_ptr error) {
  if (!batch_) return;
  if (batch_->Working) {
    pnlLeftStack->setCurrentWidget(LV);
    Label2->hide();
    pBar->hide();
    pnlStatusStack->setCurrentWidget(pnlStatus);
  }
  batch_.reset();
  // The totals cover the rows done also when the batch ends early; the top row is previewed
  // only when it ended as the user asked.
  TryOrReport([&] {
    UpdateTotals();
    if (!error && !closing_) PreviewTopRow();
    UpdateEditActions();
  });
  if (error) TryOrReport([&] { std::rethrow_exception(error); });
  CloseWhenIdle();
}

TfrmMain::TAddStep TfrmMain::AddOneFile(const std::string& givenPath, const TConversionSettings& settings,
                                          std::function<void(const TRowOutcome&)> then) {
  // Bytes from the source to the row: a name need not be UTF-8.
  const std::string path = AbsolutePath(givenPath);
  const std::string key = CanonicalPath(path);
  if (PathList.IndexOf(key) >= 0) {
    const int r = MessageDlg(Format("The file\r\n\r\n%s\r\n\r\nis already in the list!", path.c_str()),
                             mtInformation, MsgButtons({mbOK, mbCancel}));
    return r == mrOk ? TAddStep::Skipped : TAddStep::Stop;
  }
  PathList.Add(key);
  auto* item = new TListItem(path, key, nextId_++);
  {
    const QSignalBlocker block(LV);
    LV->addTopLevelItem(item);
    item->SetChecked(true);
  }
  actClear->setEnabled(true);
  OptimizeItem(item, false, false, settings, [this, then](const TRowOutcome& outcome) {
    btnColorReduction->setEnabled(true);
    then(outcome);
  });
  return TAddStep::Working;
}

// ---- one row's road ---------------------------------------------------------------------------

std::string TfrmMain::OutputFileOf(const TListItem* item) const {
  const std::string folder = chkOutSame->isChecked() ? ExtractFilePath(item->Path()) : OutputDir;
  return OutputFileName(item->Path(), folder);
}

struct TfrmMain::TRoad {
  TMemoryStream Gif;                 // the chosen encoding
  TFileMeasure Measure;
  std::exception_ptr Unreadable;     // the file could not be read
  std::unique_ptr<TGIFImage> Shown;  // the chosen encoding loaded, for the preview
};

void TfrmMain::OptimizeItem(TListItem* item, bool SaveIt, bool ShowIt, const TConversionSettings& settings,
                            std::function<void(const TRowOutcome&)> then) {
  if (!item) {
    if (then) then({TRowOutcome::Gone, nullptr});
    return;
  }
  const uint64_t id = item->Id();
  const std::string path = item->Path();
  Label2->setText(Q(ExtractFileName(path)));
  const uint64_t preview = ShowIt ? ++previewGen_ : 0;
  if (ShowIt) previewWaiting_ = true;
  auto road = std::make_shared<TRoad>();
  TJob job;
  job.Preview = ShowIt && !SaveIt;
  job.Work = [road, path, settings, ShowIt, hook = OnFileWork] {
    try {
      if (hook) hook(path);
      road->Measure = OptimizeFile(path, road->Gif, settings);
    } catch (...) {
      road->Unreadable = std::current_exception();
      return;
    }
    if (!ShowIt || !road->Measure.Encoded) return;
    try {
      auto shown = std::make_unique<TGIFImage>();
      road->Gif.SetPosition(0);
      shown->LoadFromStream(road->Gif);
      road->Shown = std::move(shown);
    } catch (...) {
      road->Shown.reset();  // our own encoding that won't load: nothing to show
    }
  };
  job.Done = [this, road, id, SaveIt, ShowIt, preview, then = std::move(then)] {
    RowWorked(id, *road, SaveIt, ShowIt, preview, then);
  };
  Enqueue(std::move(job));
}

void TfrmMain::RowWorked(uint64_t id, TRoad& road, bool SaveIt, bool ShowIt, uint64_t preview,
                         const std::function<void(const TRowOutcome&)>& then) {
  TRowOutcome outcome;
  TListItem* item = RowWithId(id);
  const bool latestPreview = ShowIt && preview == previewGen_;
  if (latestPreview) previewWaiting_ = false;
  if (!item) {
    outcome.Kind = TRowOutcome::Gone;
  } else if (road.Unreadable) {
    // The row says why; the batch decides what follows.
    item->Values.HasSize = item->Values.HasResult = item->Values.Checked = false;
    try {
      std::rethrow_exception(road.Unreadable);
    } catch (const std::exception& e) {
      item->Values.Error = e.what();
    } catch (...) {
      item->Values.Error = "Unknown exception";
    }
    {
      const QSignalBlocker block(LV);
      item->ShowValues();
    }
    outcome = {TRowOutcome::Unreadable, road.Unreadable};
    // Worked for the preview, the file may fail now though it was read when added.
    if (latestPreview && item == CurrentItem) ShowRowNotice(item);
  } else {
    {
      const QSignalBlocker block(LV);
      ApplyMeasure(item->Values, road.Measure, road.Gif.Size());
      item->ShowValues();
    }
    if (latestPreview) {
      if (road.Shown) img->Picture()->AdoptGraphic(std::move(road.Shown));
      if (item == CurrentItem) ShowRowNotice(item);
      ShowPreviewSize();
      CenterImageInBox(img, scrBox);
      UpdateEditActions();
    }
    // No empty, partial or failed encoding is ever written.
    if (SaveIt) outcome = road.Measure.Encoded ? SaveRow(item, road.Gif) : TRowOutcome{TRowOutcome::NotEncoded, nullptr};
  }
  // The preview a Color Reduction waited for has come (or came to nothing): it goes on now.
  if (latestPreview) ResumeReduction();
  if (then) then(outcome);
}

void TfrmMain::ResumeReduction() {
  if (!reductionWaiting_ || previewWaiting_) return;
  reductionWaiting_ = false;
  QMetaObject::invokeMethod(this, [this] { btnColorReductionClick(); }, Qt::QueuedConnection);
}

TfrmMain::TRowOutcome TfrmMain::SaveRow(TListItem* item, TMemoryStream& gif) {
  const std::string path = item->Path();
  const std::string target = OutputFileOf(item);
  gif.SetPosition(0);
  if (item->Pasted) {
    // A pasted picture's file is a temporary one: ask where it goes.
    return SaveWithDialog(gif, EnsureTrailingBackslash(OutputDir) + "Clipboard.gif", path);
  }
  const std::string targetKey = CanonicalPath(target);
  const TListItem* owner = RowWithKey(targetKey);
  const std::string question = saving_.OverwriteQuestion(target, targetKey, path,
                                                         owner && owner != item ? owner->Path() : std::string(),
                                                         PathExists(target));
  if (question.empty()) return WriteOutput(target, gif, path, true);
  switch (MessageDlg(question, mtConfirmation, MsgButtons({mbYes, mbNo, mbCancel, mbAll}))) {
    case mrYes:
      return WriteOutput(target, gif, path, true);
    case mrNo:
      return SaveWithDialog(gif, "", path);
    case mrAll:
      saving_.OverwriteAll = true;
      return WriteOutput(target, gif, path, true);
    default:
      saving_.StopSaving = true;
      return {TRowOutcome::Declined, nullptr};
  }
}

TfrmMain::TRowOutcome TfrmMain::WriteOutput(const std::string& target, TMemoryStream& gif, const std::string& source,
                                           bool ownTarget) {
  try {
    // Through a temporary file and a rename: a failed write leaves the old file as it was.
    WriteFileAtomic(target, gif.Memory(), static_cast<size_t>(gif.Size()));
  } catch (const std::exception& e) {
    // A folder that takes no file (gone, not writable, full) fails every row bound for it: the
    // batch says so once.
    if (ownTarget && !FolderTakes(ExtractFilePath(target), gif.Size()))
      return {TRowOutcome::FailsForAll, std::current_exception()};
    MessageDlg(e.what(), mtError, MsgButtons({mbOK}));
    return {TRowOutcome::WriteFailed, nullptr};
  }
  saving_.NoteWritten(CanonicalPath(target), source);
  return {TRowOutcome::Done, nullptr};
}

TfrmMain::TRowOutcome TfrmMain::SaveWithDialog(TMemoryStream& gif, const std::string& suggested,
                                              const std::string& source) {
  spd.InitialDir = OutputDir;
  if (!suggested.empty()) spd.FileName = suggested;
  if (!spd.Execute()) return {TRowOutcome::Declined, nullptr};
  return WriteOutput(spd.FileName, gif, source, false);
}

void TfrmMain::UpdateTotals() {
  std::vector<const TRowValues*> rows;
  for (int i = 0; i < ItemCount(); ++i) {
    TListItem* item = Item(i);
    item->Values.Checked = item->Checked();
    rows.push_back(&item->Values);
  }
  const TTotals totals = SumTotals(rows);
  const TTotalsTexts t = TotalsTexts(totals);
  lblBytesBefore->setText(Q(t.Before));
  lblBytesAfter->setText(Q(t.After));
  lblSaved->setText(Q(t.Saved));
  actSave->setEnabled(totals.Any);
}

// ---- the save batch ---------------------------------------------------------------------------

void TfrmMain::SaveCheckedFiles() {
  if (RefuseDuringBatch()) return;
  if (chkOutSame->isChecked()) {
    if (MessageDlg("Output GIFs to each file's own folder?", mtConfirmation, MsgButtons({mbYes, mbNo})) != mrYes) return;
  } else {
    std::string folder = OutputDir;
    if (!BrowseOutputFolder(folder)) return;
    OutputDir = EnsureTrailingBackslash(folder);
    chkOutSameClick();
  }
  saving_ = TSaveBatch();
  // The rows as they stand now, walked by identity, so a sort, a tick or a removal during the
  // batch neither skips a row nor saves one twice.
  std::vector<TSaveRow> rows;
  std::vector<uint64_t> ids;
  int ticked = 0;
  for (int i = 0; i < ItemCount(); ++i) {
    const TListItem* item = Item(i);
    rows.push_back({item->Key(), CanonicalPath(OutputFileOf(item)), item->Checked()});
    ids.push_back(item->Id());
    ticked += item->Checked() ? 1 : 0;
  }
  batch_ = std::make_unique<TBatch>();
  batch_->Save = true;
  batch_->Ticked = ticked;
  for (size_t i : SaveOrder(rows)) batch_->Rows.push_back(ids[i]);
  pBar->setRange(0, std::max(0, static_cast<int>(batch_->Rows.size()) - 1));
  pBar->setValue(0);
  pnlStatusStack->setCurrentWidget(pBar);
  pBar->show();
  Label2->show();
  SaveNextRow();
}

void TfrmMain::SaveNextRow() {
  if (!batch_) return;
  while (batch_->Next < batch_->Rows.size()) {
    const size_t i = batch_->Next++;
    TListItem* item = RowWithId(batch_->Rows[i]);
    if (item && item->Checked()) {
      OptimizeItem(item, true, false, DefaultConversionSettings(),
                   [this, i](const TRowOutcome& outcome) { AfterSavedRow(i, outcome); });
      return;
    }
    pBar->setValue(static_cast<int>(i));
  }
  EndSaveBatch(false);
}

void TfrmMain::AfterSavedRow(size_t index, const TRowOutcome& outcome) {
  if (!batch_) return;
  switch (outcome.Kind) {
    case TRowOutcome::Unreadable:
      // One box for the file; the row shows why, and the other rows go on.
      ++batch_->NotSaved;
      TryOrReport([&] { std::rethrow_exception(outcome.Error); });
      break;
    case TRowOutcome::NotEncoded:
    case TRowOutcome::WriteFailed:
      ++batch_->NotSaved;
      break;
    case TRowOutcome::FailsForAll: {
      // Every row left would fail the same way: one box, and the batch ends.
      int left = 1;
      for (size_t j = batch_->Next; j < batch_->Rows.size(); ++j)
        if (const TListItem* item = RowWithId(batch_->Rows[j]); item && item->Checked()) ++left;
      batch_->NotSaved += left;
      std::string message = "Unknown exception";
      try {
        std::rethrow_exception(outcome.Error);
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
      }
      MessageDlg(Format("%s\r\n\r\n%d of the %d ticked rows could not be saved.", message.c_str(), batch_->NotSaved,
                        batch_->Ticked),
                 mtError, MsgButtons({mbOK}));
      EndSaveBatch(true);
      return;
    }
    default:
      break;
  }
  pBar->setValue(static_cast<int>(index));
  NextStep(&TfrmMain::SaveNextRow);
}

void TfrmMain::EndSaveBatch(bool told) {
  if (!batch_) return;
  Label2->hide();
  pBar->hide();
  pnlStatusStack->setCurrentWidget(pnlStatus);
  const int notSaved = batch_->NotSaved, ticked = batch_->Ticked;
  batch_.reset();
  if (notSaved > 0 && !told)
    MessageDlg(Format("%d of the %d ticked rows could not be saved.", notSaved, ticked), mtWarning, MsgButtons({mbOK}));
  CloseWhenIdle();
}

void TfrmMain::PreviewTopRow() {
  if (ItemCount() == 0) return;
  auto* top = static_cast<TListItem*>(LV->itemAt(QPoint(1, 1)));
  if (!top) top = Item(0);
  CurrentItem = top;
  lblDir->setText(Q(top->Path()));
  ShowItemPicture(top);
  CenterImageInBox(img, scrBox);
}

// ---- handlers ---------------------------------------------------------------------------------

void TfrmMain::actOpenExecute() {
  if (RefuseDuringBatch()) return;
  if (OpenDir.empty()) OpenDir = ProgramDir;
  opd.InitialDir = OpenDir;
  opd.FileName.clear();
  if (!opd.Execute()) return;
  std::vector<std::string> files(opd.Files.begin(), opd.Files.end());
  if (!files.empty()) AddFileList(files);
}

void TfrmMain::actOpenFolderExecute() {
  if (RefuseDuringBatch()) return;
  std::string folder = OpenDir.empty() ? ProgramDir : OpenDir;
  if (!BrowseFolder(folder, "Please Select a Folder", "Browse for Folder", chkRecurse)) return;
  TStringList found;
  CollectFiles(EnsureTrailingBackslash(folder), kFolderTypes, chkRecurse->isChecked(), found);
  if (found.Count() > 0) AddFileList(found.Items());
  OpenDir = EnsureTrailingBackslash(folder);
}

void TfrmMain::dftDrop(const std::vector<std::string>& paths) {
  // A dropped folder stands for the pictures in it, as Select Folder finds them.
  std::vector<std::string> files;
  std::string empty;
  for (const std::string& path : paths) {
    if (!IsFolderPath(path)) {
      files.push_back(path);
      continue;
    }
    TStringList found;
    CollectFiles(EnsureTrailingBackslash(path), kFolderTypes, chkRecurse->isChecked(), found);
    files.insert(files.end(), found.Items().begin(), found.Items().end());
    if (found.Count() == 0) empty = path;
  }
  if (!files.empty()) AddFileList(files);
  // After the batch has started: Clear On Add has removed the rows, and their notice with them.
  if (!empty.empty()) ShowStatusNotice("No pictures found in " + empty);
}

void TfrmMain::actSaveExecute() { SaveCheckedFiles(); }

void TfrmMain::actExitExecute() { close(); }

void TfrmMain::actClearOnAddExecute() { actClearOnAdd->setChecked(!actClearOnAdd->isChecked()); }

void TfrmMain::actClearExecute() {
  if (RefuseDuringBatch()) return;
  btnColorReduction->setEnabled(false);
  actClear->setEnabled(false);
  lblDir->clear();
  lblGraphicName->clear();
  lblSize->clear();
  RemoveAllRows();
  DropPendingPreviews();
  img->Picture()->SetGraphic(nullptr);
  img->setGeometry(img->x(), img->y(), 1, 1);
  CurrentItem = nullptr;
  UpdateTotals();
  UpdateEditActions();
}

void TfrmMain::LVClick() { UpdateTotals(); }

void TfrmMain::LVColumnClick(int column) {
  LVTag = NextSortTag(LVTag, column);
  std::vector<TListItem*> rows;
  QTreeWidgetItem* current = LV->currentItem();
  const QSignalBlocker block(LV);
  while (LV->topLevelItemCount() > 0) rows.push_back(static_cast<TListItem*>(LV->takeTopLevelItem(0)));
  std::stable_sort(rows.begin(), rows.end(),
                   [this](const TListItem* a, const TListItem* b) { return LVCompare(a->Values, b->Values, LVTag) < 0; });
  for (TListItem* r : rows) LV->addTopLevelItem(r);
  if (current) {
    LV->setCurrentItem(current);
    LV->scrollToItem(current);
  }
}

void TfrmMain::LVSelectItem(TListItem* item) {
  if (!isVisible() || !item) return;
  CurrentItem = item;
  lblDir->setText(Q(item->Path()));
  ShowRowNotice(item);
  ShowItemPicture(item);
  CenterImageInBox(img, scrBox);
}

void TfrmMain::ShowRowNotice(const TListItem* item) {
  // The column is too narrow for a row's error: the status line says it whole. A picture whose
  // damaged data was filled in says so there too: its GIF keeps what was filled in.
  if (!item->Values.HasResult && !item->Values.Error.empty())
    ShowStatusNotice(item->Values.Caption + ": " + item->Values.Error);
  else if (item->Values.HasResult && !item->Values.Warning.empty())
    ShowStatusNotice(item->Values.Caption + ": " + item->Values.Warning);
  else
    ClearStatusNotice();
}

void TfrmMain::LVDblClick() {
  if (CurrentItem) ShellOpenDocument(CurrentItem->Path());
}

void TfrmMain::ShowItemPicture(TListItem* item) {
  DropPendingPreviews();
  img->Picture()->SetGraphic(nullptr);
  UpdateEditActions();
  if (tabShowOptimized->currentIndex() == 1) {
    lblGraphicName->setText(Q(ExtractFileName(OutputFileName(item->Values.Caption, ""))));
    ShowPreviewSize();  // until this row's GIF comes, no size of the picture before
    // The picture and its size come when the row's road is done.
    OptimizeItem(item, false, true);
    return;
  }
  TPicture loaded;
  loaded.LoadFromFile(item->Path());
  // A GIF whose header reads but whose frames never come is no picture; shown, its screen
  // (often huge, read from garbage) would size the preview.
  if (auto* gif = dynamic_cast<TGIFImage*>(loaded.Graphic()); gif && gif->Frames().Count() == 0)
    throw EInvalidGraphic(SNoPictureRead);
  img->Picture()->AdoptGraphic(loaded.ReleaseGraphic());
  lblGraphicName->setText(Q(item->Values.Caption));
  ShowPreviewSize();
  UpdateEditActions();
}

void TfrmMain::ShowPreviewSize() {
  // A row without a picture (no GIF could be made) shows none, and no size of an earlier one.
  if (TGraphic* shown = img->Picture()->Graphic(); shown == nullptr || shown->Empty()) {
    img->setGeometry(img->x(), img->y(), 1, 1);
    lblSize->clear();
  } else {
    lblSize->setText(QString("Image: %1 x %2").arg(img->width()).arg(img->height()));
  }
}

void TfrmMain::tabShowOptimizedChange() {
  if (!CurrentItem) return;
  ShowItemPicture(CurrentItem);
  CenterImageInBox(img, scrBox);
}

void TfrmMain::scrBoxResize() {
  if (img) CenterImageInBox(img, scrBox);
}

std::optional<TReductionSource> TfrmMain::CurrentSource() const {
  if (!CurrentItem) return std::nullopt;
  TReductionSource row;
  row.Picture = img->Picture()->Graphic();
  // The name shown over the preview: the GIF's on the Optimized GIF tab.
  row.Name = tabShowOptimized->currentIndex() == 1 ? ExtractFileName(OutputFileName(CurrentItem->Values.Caption, ""))
                                                   : CurrentItem->Values.Caption;
  row.Path = CurrentItem->Path();
  if (CurrentItem->Values.HasSize) row.Size = CurrentItem->Values.Size;
  return row;
}

void TfrmMain::btnColorReductionClick() {
  if (!CurrentItem || !frmColorRedtn) return;
  // The window takes the preview's picture: while the Optimized GIF is on its way there is none
  // yet, and a row from which no picture came has none at all.
  if (previewWaiting_) {
    reductionWaiting_ = true;
    ShowStatusNotice("Color Reduction opens once the optimized GIF is ready");
    return;
  }
  // A metafile still being drawn: the colour window would play it again on this thread.
  if (img->Drawing()) {
    reductionWaiting_ = true;
    ShowStatusNotice("Color Reduction opens once the picture is drawn");
    return;
  }
  // A picture that could not be drawn (a metafile past its work budget) cannot be reduced
  // either: trying would only keep the window busy for as long again.
  if (TGraphic* shown = img->Picture()->Graphic(); shown == nullptr || shown->Empty() || img->DrawFailed()) {
    QApplication::beep();
    ShowStatusNotice(CurrentItem->Values.Caption + ": there is no picture to reduce");
    return;
  }
  // A row whose file gave no GIF (a picture too complex to convert, a GIF cut short) fails the
  // same way here, after as long, or would save what the row refused.
  if (!CurrentItem->Values.HasResult && !CurrentItem->Values.Error.empty()) {
    QApplication::beep();
    ShowStatusNotice(CurrentItem->Values.Caption + ": " + CurrentItem->Values.Error);
    return;
  }
  ClearStatusNotice();
  if (!frmColorRedtn->LoadFromMain()) return;
  frmColorRedtn->show();
  frmColorRedtn->raise();
  frmColorRedtn->activateWindow();
}

void TfrmMain::chkOutSameClick() {
  const bool same = chkOutSame->isChecked();
  txtOutDir->setEnabled(!same);
  txtOutDir->setText(same ? QString("Same as Input Folder") : Q(OutputDir));
  QPalette p = txtOutDir->palette();
  p.setColor(QPalette::Base, same ? palette().color(QPalette::Window) : palette().color(QPalette::Base));
  txtOutDir->setPalette(p);
}

void TfrmMain::actSelectOutDirExecute() {
  std::string folder = OutputDir;
  if (!BrowseOutputFolder(folder)) return;
  OutputDir = EnsureTrailingBackslash(folder);
  if (chkOutSame->isChecked())
    txtOutDir->setText(Q(OutputDir));  // shown greyed while Same as Input holds
  else
    chkOutSameClick();
}

void TfrmMain::actBkgColorExecute() {
  CD.Color = BackColor();
  if (CD.Execute()) SetBackColor(CD.Color);
}

void TfrmMain::UpdateEditActions() {
  const bool has = img->Picture()->Graphic() != nullptr && !img->Picture()->Graphic()->Empty();
  actCut->setEnabled(has);
  actCopy->setEnabled(has);
  actPaste->setEnabled(Clipboard()->HasFormat(CF_PICTURE));
}

void TfrmMain::actCutExecute() {
  if (TGraphic* g = img->Picture()->Graphic()) Clipboard()->Assign(g);
  DropPendingPreviews();
  img->Picture()->SetGraphic(nullptr);
  UpdateEditActions();
}

void TfrmMain::actCopyExecute() {
  if (TGraphic* g = img->Picture()->Graphic()) Clipboard()->Assign(g);
  UpdateEditActions();
}

std::string TfrmMain::NewPasteFile() const {
  // Beside the program when its folder is writable, else in the user's cache folder; each paste
  // gets a file of its own, so a later paste never changes an earlier row.
  std::string dir = ProgramDir;
  if (!IsFolderWritable(dir)) dir = UserCacheDir();
  for (int n = 1;; ++n) {
    const std::string name = dir + (n == 1 ? std::string("~Clipboard.gif") : Format("~Clipboard%d.gif", n));
    if (std::find(PasteFiles.begin(), PasteFiles.end(), name) == PasteFiles.end() &&
        (n == 1 || !PathExists(name)))
      return name;
  }
}

void TfrmMain::actPasteExecute() {
  if (RefuseDuringBatch()) return;
  DropPendingPreviews();
  img->Picture()->SetGraphic(nullptr);
  // A pasted picture takes an optimized palette without dithering, whatever the conversion
  // defaults say; the settings travel with this paste alone.
  const TConversionSettings paste{pkOptimized, dkNearest, 8};
  std::string file;
  {
    std::unique_ptr<TGraphic> picture = Clipboard()->GetPicture();
    if (!picture) throw EInvalidGraphic("The clipboard holds no picture");
    TGIFImage gif;
    gif.SetConversionSettings(paste);
    gif.Assign(picture.get());
    file = NewPasteFile();
    gif.SaveToFile(file);
  }
  if (std::find(PasteFiles.begin(), PasteFiles.end(), file) == PasteFiles.end()) PasteFiles.push_back(file);
  if (btnClearOnAdd->isChecked()) ClearForAdd();
  lblDir->setText(Q(ExtractFilePath(file)));
  // A batch of one file, without the "Working" caption, on the paste's own settings; its end
  // computes the totals and previews the top row.
  RunAddBatch({file}, false, paste);
  if (TListItem* row = RowWithKey(CanonicalPath(file))) row->Pasted = true;
}

void TfrmMain::ShowStatusNotice(const std::string& text) {
  pnlStatus->setText(Q(text));
  notice_.start();
}

void TfrmMain::ClearStatusNotice() {
  if (!notice_.isValid()) return;
  notice_.invalidate();
  pnlStatus->clear();
}

void TfrmMain::ShowAppHint(const std::string& hint) {
  if ((AboutBox && AboutBox->isVisible()) || (frmColorRedtn && frmColorRedtn->isVisible())) return;
  // A notice of the program's own stays a while, so it can be read with the mouse over the window.
  if (notice_.isValid() && notice_.elapsed() < kNoticeMs) return;
  const size_t bar = hint.find('|');
  pnlStatus->setText(Q(bar == std::string::npos ? hint : hint.substr(bar + 1)));
}

void TfrmMain::ProgramHelp1Click() {
  // The page installed beside the program, else the copy built into it.
  ShellOpenDocument(ResolveHelpPage());
}

bool TfrmMain::BrowseOutputFolder(std::string& folder) {
  // Every GIF saved into a folder that takes no file would fail: the status line says so.
  fd.OnChange = [this](TObject*) {
    const std::string path = fd.Directory();
    if (!path.empty() && !FolderTakes(path, 0)) fd.SetStatusText("Cannot write to " + path);
  };
  const Finally forget{[this] { fd.OnChange = nullptr; }};
  return BrowseFolder(folder, "Please Select a Folder to save the GIFs to", "Browse for Output Folder", nullptr);
}

bool TfrmMain::BrowseFolder(std::string& folder, const std::string& text, const std::string& title,
                            QCheckBox* custom) {
  fd.SetDirectory(folder);
  fd.SetText(text);
  fd.SetTitle(title);
  fd.SetCustomButton(custom);
  if (!fd.Execute()) return false;
  folder = fd.Directory();
  return !folder.empty();
}

void TfrmMain::actInfoExecute() {
  if (AboutBox) AboutBox->ShowModal();
}
