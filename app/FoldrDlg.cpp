/*
 * Runs a modal folder browser and does the arithmetic that sizes and places it. The functions at
 * the top work on plain numbers, strings and option sets; the class feeds them with live widgets,
 * fonts and screens. Execute builds the window, applies the stored position, folder and button,
 * runs it, reads the tree's current row and then takes the window down again. A row change in the
 * tree goes through SelectionChanged, which updates selection_, OK, the status line and OnChange.
 * browse_ doubles as the open flag, and the getters switch between stored and live values on it.
 */
#include "app/FoldrDlg.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTreeView>
#include <optional>
#include <vector>

#include "app/Application.h"
#include "app/UtilsU.h"

// ---- Layout arithmetic ----

TRect DlgUnitsToPixels(int baseX, int baseY, int x, int y, int width, int height) {
  // With base units 7 by 15, the OK button's 100..150 becomes 175..262, 87 pixels wide, while
  // Cancel's 154..204 becomes 269..357, 88 wide. Equal widths in dialog units may therefore differ
  // by a pixel.
  return {x * baseX / 4, y * baseY / 8, (x + width) * baseX / 4, (y + height) * baseY / 8};
}

TBrowseLayout ComputeBrowseLayout(int baseX, int baseY) {
  TBrowseLayout l;
  l.BaseX = baseX;
  l.BaseY = baseY;
  l.Dialog = DlgUnitsToPixels(baseX, baseY, 46, 21, 212, 188);
  l.Text = DlgUnitsToPixels(baseX, baseY, 7, 4, 198, 22);
  l.Status = DlgUnitsToPixels(baseX, baseY, 7, 27, 160, 12);
  l.Tree = DlgUnitsToPixels(baseX, baseY, 7, 41, 198, 119);
  l.OK = DlgUnitsToPixels(baseX, baseY, 100, 166, 50, 14);
  l.Cancel = DlgUnitsToPixels(baseX, baseY, 154, 166, 50, 14);
  // The client area is the size of the dialog rectangle; its left and top edges only take part in
  // the rounding. Base units 7 by 15 give 371 by 352.
  l.ClientWidth = l.Dialog.Width();
  l.ClientHeight = l.Dialog.Height();
  return l;
}

int ScaleToBrowse(int value, int actual, int reference) {
  // Guards the division below when there is no reference size to scale from.
  if (reference <= 0) return value;
  // The 1 is added even when both sizes are equal: 12 in a window of reference size gives 13.
  // CustomButtonBounds counts on this in its own offsets.
  return value * actual / reference + 1;
}

void DialogBaseUnits(const std::function<int(std::string_view)>& measure, int height, int& baseX, int& baseY) {
  // The total is divided by 26 and then halved with rounding, in integers: letters 350 pixels wide
  // in all give 13, then 14 / 2 = 7.
  baseX = (measure("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  baseY = height;
}

TFolderDialogOptions ApplyOptionRules(TFolderDialogOptions next, TFolderDialogOptions current, bool& rootToNetwork) {
  rootToNetwork = false;
  // When both centrings are asked for, the one already set gives way, so the newly added one wins.
  // If neither was set before, both stay, and BrowsePosition tests parent centring first.
  if (next.Contains(bfScreenCenter) && next.Contains(bfParentCenter)) {
    if (current.Contains(bfScreenCenter))
      next = next - TFolderDialogOptions{bfScreenCenter};
    else if (current.Contains(bfParentCenter))
      next = next - TFolderDialogOptions{bfParentCenter};
  }
  // Only an option being switched on triggers these exclusions; one that was already set does not
  // strip the others again. If both are switched on at once, the computer branch runs and drops
  // the printer option.
  if (next.Contains(bfBrowseForComputer) && !current.Contains(bfBrowseForComputer)) {
    rootToNetwork = true;
    next = next - TFolderDialogOptions{bfFileSysDirsOnly, bfFileSysAncestors, bfBrowseForPrinter};
  } else if (next.Contains(bfBrowseForPrinter) && !current.Contains(bfBrowseForPrinter)) {
    next = next - TFolderDialogOptions{bfFileSysDirsOnly, bfDontGoBelowDomain, bfFileSysAncestors, bfBrowseForComputer};
  }
  // Showing the path needs the status line, so switching the path on brings the line with it. This
  // has to come before the next test: from {bfStatusText} to {bfShowPathInStatusArea}, the line is
  // restored here and the path option then survives.
  if (next.Contains(bfShowPathInStatusArea) && !current.Contains(bfShowPathInStatusArea) && !next.Contains(bfStatusText))
    next = next + TFolderDialogOptions{bfStatusText};
  // The reverse case: taking the status line away from a set that had it also takes the path
  // display away.
  if (!next.Contains(bfStatusText) && current.Contains(bfStatusText) && next.Contains(bfShowPathInStatusArea))
    next = next - TFolderDialogOptions{bfShowPathInStatusArea};
  return next;
}

TRect CustomButtonBounds(TCustomButtonKind kind, TFolderDialogOptions options, const TRect& source,
                         const TBrowseLayout& layout, int clientWidth, int clientHeight) {
  auto sx = [&](int v) { return ScaleToBrowse(v, clientWidth, layout.ClientWidth); };
  auto sy = [&](int v) { return ScaleToBrowse(v, clientHeight, layout.ClientHeight); };
  int left = source.Left, top = source.Top;
  if (options.Contains(bfAlignCustomButton)) {
    // In a window of reference size, a status edge at 12 becomes 13 by scaling and 14 here. For
    // the top, the 1 added by scaling is taken off again, which leaves the copy exactly level with
    // Cancel.
    left = sx(layout.Status.Left) + 1;
    top = sy(layout.Cancel.Top) - 1;
  }
  int width = source.Width(), height = source.Height();
  // Without bfResizeCustomButton, a push button still takes Cancel's height but keeps its own
  // width, while check boxes and radio buttons keep both.
  if (options.Contains(bfResizeCustomButton)) {
    width = sx(layout.Cancel.Width());
    height = sy(layout.Cancel.Height());
  } else if (kind == TCustomButtonKind::PushButton) {
    height = sy(layout.Cancel.Height());
  }
  return {left, top, left + width, top + height};
}

TPoint BrowsePosition(const TBrowsePlacement& p) {
  // An owner at left 100, 800 wide, with a browse window 380 wide gives 100 + 400 - 190 = 310.
  // Vertically the window's height plays no part: top 50 and height 600 give 200.
  if (p.Options.Contains(bfParentCenter) && p.HasOwner)
    return {p.Owner.Left + p.Owner.Width() / 2 - p.Browse.Width() / 2, p.Owner.Top + p.Owner.Height() / 4};
  // Reached for parent centring only when there is no owner. A 371 by 352 client area on a 1920 by
  // 1080 screen at origin 0,0 lands at 774,242.
  if (p.Options.Contains(bfParentCenter) || p.Options.Contains(bfScreenCenter))
    return {p.ScreenOrigin.X + (p.ScreenWidth - p.ClientWidth) / 2, p.ScreenOrigin.Y + (p.ScreenHeight - p.ClientHeight) / 3};
  if (p.HasOwner) return {p.OwnerClientOrigin.X + p.Left, p.OwnerClientOrigin.Y + p.Top};
  return {p.Left, p.Top};
}

std::string CompactStatusText(const std::string& text, int width, bool pathEllipsis,
                              const std::function<int(std::string_view)>& measure) {
  // The room of one "W" stays free at the end, as the line always kept it.
  const int room = width - measure("W");
  if (measure(text) <= room) return text;

  std::string head = text, tail;
  if (pathEllipsis) {
    // The tail keeps its leading slash, so "/home/user/docs" splits into "/home/user" and "/docs".
    // With every character 1 wide and a room of 13, the result is "/home.../docs". Text without a
    // slash stays whole in head and is cut at its end.
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos) {
      head = text.substr(0, slash);
      tail = text.substr(slash);
    }
  }
  // Cuts fall between characters, never inside one (UTF-8).
  auto boundaries = [](const std::string& s) {
    std::vector<size_t> cuts;
    // Bytes of the form 10xxxxxx continue a character, so they are no cut points. The end of the
    // string is included, which means the list has at least one entry.
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) cuts.push_back(i);
    return cuts;
  };
  // The longest candidate that fits, widths growing with the cut index.
  auto longest = [&](const std::vector<size_t>& cuts, const std::function<std::string(size_t)>& make) {
    std::optional<std::string> best;
    size_t lo = 0, hi = cuts.size();
    // Binary search for the last cut that fits; it is right only if candidates get wider along the
    // list, so callers must order the cuts that way.
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      std::string candidate = make(cuts[mid]);
      if (measure(candidate) <= room) {
        best = std::move(candidate);
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return best;
  };

  // If "..." and the tail fit together, cut 0 of head is a candidate that fits, so the path form
  // finds a result here. Without pathEllipsis, a room too small even for "..." gives an empty
  // string.
  if (!pathEllipsis || measure("..." + tail) <= room) {
    if (auto fit = longest(boundaries(head), [&](size_t n) { return head.substr(0, n) + "..." + tail; })) return *fit;
    return {};
  }
  // Even the last component does not fit: its end is kept.
  std::vector<size_t> cuts = boundaries(tail);
  // A cut near the end of tail leaves the least text, so the list is reversed to make widths grow
  // as longest needs.
  std::vector<size_t> fromEnd(cuts.rbegin(), cuts.rend());  // shortest tail first
  if (auto fit = longest(fromEnd, [&](size_t n) { return "..." + tail.substr(n); })) return *fit;
  return {};
}

bool IsFolderPath(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one. Failure of any kind, such as
  // a missing path, gives false.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderItemPath(const std::string& path) {
  // The path must name an existing folder as given; the clean-up below only changes its spelling.
  // Components named ".." are kept as they are.
  if (path.empty() || path[0] != '/' || !IsFolderPath(path)) return {};
  std::string p = path;
  // Only the dot is removed; the slash it leaves falls to the loops below. "/usr//lib/." becomes
  // "/usr//lib/", then "/usr/lib/", then "/usr/lib", while "/." ends as "/".
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.pop_back();
  std::string out;
  for (char c : p)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string ShellFolderPath(TShellFolder folder) {
  auto location = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l).toStdString(); };
  std::string path;
  switch (folder) {
    case sfoDesktopExpanded:
    case sfoDesktop:
    case sfoMyComputer: path = "/"; break;
    case sfoPersonal:
      path = location(QStandardPaths::DocumentsLocation);
      // A documents folder that does not exist is replaced by the home folder.
      if (!IsFolderPath(path)) path = location(QStandardPaths::HomeLocation);
      break;
    case sfoDesktopDirectory: path = location(QStandardPaths::DesktopLocation); break;
    case sfoPrograms:
    case sfoStartMenu: path = location(QStandardPaths::ApplicationsLocation); break;
    case sfoCommonPrograms:
    case sfoCommonStartMenu: path = "/usr/share/applications"; break;
    case sfoStartup: path = location(QStandardPaths::GenericConfigLocation) + "/autostart"; break;
    case sfoCommonStartup: path = "/etc/xdg/autostart"; break;
    case sfoFonts: path = location(QStandardPaths::FontsLocation); break;
    case sfoAppData: path = location(QStandardPaths::GenericDataLocation); break;
    default: break;  // control panel, printers, network, recycle bin and the like: none here
  }
  // A standard location can be configured without existing on disk, so it counts only if it is a
  // folder now. RootPath turns the empty result into "/".
  return IsFolderPath(path) ? FolderItemPath(path) : std::string();
}

// ---- The tree of folders ----

// The file system below the root folder, hidden entries left out, folders first, sorted by
// name without regard to case. Only the root itself and the folders above it (on the way to
// it) are shown of what lies outside it.
class FolderTreeModel : public QSortFilterProxyModel {
 public:
  // The file system model is a child of the proxy, which is itself a child of the browse window,
  // so deleting the window frees both.
  FolderTreeModel(QObject* parent, const QString& root, bool files) : QSortFilterProxyModel(parent), root_(root) {
    fs_ = new QFileSystemModel(this);
    fs_->setReadOnly(true);
    fs_->setFilter(files ? QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot : QDir::AllDirs | QDir::NoDotAndDotDot);
    fs_->setRootPath(root);
    setSourceModel(fs_);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
    // The proxy keeps source order until a sort column is given; from then on the dynamic setting
    // places rows as they load.
    sort(0);
  }
  QString PathOf(const QModelIndex& index) const { return index.isValid() ? fs_->filePath(mapToSource(index)) : QString(); }
  // Gives an invalid index for a path the filter rejects, so callers have to test the result.
  QModelIndex IndexOf(const QString& path) const { return mapFromSource(fs_->index(path)); }
  QFileSystemModel* Files() const { return fs_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (root_ == "/") return true;
    const QString p = fs_->filePath(fs_->index(row, 0, parent));
    // The added slash stops a mere name prefix from matching: with root "/home/ann", "/home/ann/x"
    // passes and "/home/annex" does not. "/" and "/home" pass by the last test, needed because the
    // proxy drops everything below a rejected row.
    return p == root_ || p.startsWith(root_ + '/') || root_.startsWith(p.endsWith('/') ? p : p + '/');
  }
  bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
    const bool da = fs_->isDir(a), db = fs_->isDir(b);
    if (da != db) return da;
    return QString::compare(fs_->fileName(a), fs_->fileName(b), Qt::CaseInsensitive) < 0;
  }

 private:
  QFileSystemModel* fs_;
  QString root_;
};

// ---- The dialog ----

namespace {

const TBrowseLayout& ReferenceLayout(const QFont& font) {
  // Computed once per process, from the dialog font of the first browse window.
  static const TBrowseLayout layout = [&] {
    const QFontMetrics fm(font);
    int bx = 0, by = 0;
    // The view need not end in a zero byte, so its length is passed along.
    DialogBaseUnits([&](std::string_view s) { return fm.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<int>(s.size()))); },
                    fm.height(), bx, by);
    return ComputeBrowseLayout(bx, by);
  }();
  return layout;
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
// QRect::right() is left + width - 1, whereas TRect here holds the edge just past the last pixel;
// adding the width avoids losing one.
TRect ToTRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// The owner is also the QObject parent, so destroying it destroys this object too, and owner_ does
// not outlive its target while that parent stays.
TFolderDialog::TFolderDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

TFolderDialog::~TFolderDialog() {
  // Destroyed from a handler while open: the dialog ends, and Execute returns without us.
  if (browse_) {
    // reject makes the running exec return. The window is still in use further up the stack at
    // that point, so its deletion is left to the event loop.
    browse_->reject();
    browse_->deleteLater();
  }
}

void TFolderDialog::SetLeft(int value) {
  // Values wrap modulo 65536: 70000 is stored as 4464 and -10 as 65526.
  left_ = static_cast<uint16_t>(value);
  UpdatePosition();
}

void TFolderDialog::SetTop(int value) {
  top_ = static_cast<uint16_t>(value);
  UpdatePosition();
}

std::string TFolderDialog::Title() const { return browse_ ? browse_->windowTitle().toStdString() : title_; }

void TFolderDialog::SetTitle(const std::string& value) {
  title_ = value;
  if (browse_) browse_->setWindowTitle(QString::fromStdString(value));
}

std::string TFolderDialog::Directory() const { return browse_ ? selection_ : directory_; }

void TFolderDialog::SetDirectory(const std::string& value) {
  // The text is stored as given, even if it names no folder. It is the starting point of the next
  // Execute, and SelectPath checks it separately.
  directory_ = value;
  SelectPath(value);
}

void TFolderDialog::SetOptions(TFolderDialogOptions value) {
  bool rootToNetwork = false;
  value = ApplyOptionRules(value, options_, rootToNetwork);
  // Goes through the setter so that a selection made under the former root is dropped too.
  if (rootToNetwork) SetRootFolder(sfoNetwork);
  // An open window is not rebuilt: what BuildWindow and CreateButtonCopy read applies from the
  // next Execute, while SelectionChanged and SetStatusText use the new set at once.
  options_ = value;
}

void TFolderDialog::SetRootFolder(TShellFolder value) {
  if (value == rootFolder_) return;
  // The kept selection belonged to the old root. An open tree stays on the root it was built with.
  selection_.clear();
  rootFolder_ = value;
}

std::string TFolderDialog::RootPath() const {
  const std::string path = ShellFolderPath(rootFolder_);
  return path.empty() ? "/" : path;
}

QAbstractButton* TFolderDialog::CustomButton() const { return browse_ ? buttonCopy_.data() : customButton_.data(); }

QWidget* TFolderDialog::OwnerControl() const {
  // The main form stands in for a missing owner. It may be null as well, so callers test the
  // result.
  if (owner_) return owner_;
  if (TApplication* app = Application()) return app->MainForm();
  return nullptr;
}

bool TFolderDialog::Execute() {
  if (browse_) return false;  // already open: one browse run at a time
  QPointer<TFolderDialog> self(this);
  BuildWindow();
  DialogInitialized();
  const bool confirmed = browse_->exec() == QDialog::Accepted;
  if (!self) return false;  // destroyed by a handler while the dialog ran

  // Read while the tree still exists and before OnClose runs, so a handler that changes the
  // selection does not change the result.
  const std::string chosen = confirmed && tree_ ? model_->PathOf(tree_->currentIndex()).toStdString() : std::string();
  TryOrReport([&] {
    if (OnClose) OnClose(this);
  });
  delete buttonCopy_.data();
  QDialog* window = browse_.data();
  // Cleared before the window is deleted, so whatever the deletion sets off finds the dialog
  // closed.
  browse_ = nullptr;
  window->removeEventFilter(this);
  delete window;
  // These are plain pointers to children of the deleted window. Other methods test them for null,
  // so they must not keep their old values.
  tree_ = nullptr;
  model_ = nullptr;
  status_ = nullptr;
  ok_ = nullptr;
  treeFocused_ = false;
  selection_.clear();

  // Only an owner whose window has been created is activated.
  if (QWidget* owner = OwnerControl(); owner && owner->window()->testAttribute(Qt::WA_WState_Created))
    owner->window()->activateWindow();
  // Cancel also discards a folder set beforehand; a caller who wants to start there again must set
  // Directory anew.
  directory_ = confirmed ? chosen : std::string();
  return confirmed;
}

void TFolderDialog::BuildWindow() {
  QWidget* owner = OwnerControl();
  browse_ = new QDialog(owner ? owner->window() : nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  browse_->setObjectName("FolderDialog");
  // The filter waits for the window's first Show event, where the tree gets the focus.
  browse_->installEventFilter(this);
  const TBrowseLayout& layout = ReferenceLayout(browse_->font());
  browse_->setFixedSize(layout.ClientWidth, layout.ClientHeight);

  auto* text = new QLabel(browse_);
  text->setObjectName("text");
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setText(QString::fromStdString(text_));
  text->setGeometry(ToQRect(layout.Text));

  status_ = new QLabel(browse_);
  status_->setObjectName("status");
  status_->setTextFormat(Qt::PlainText);
  status_->setGeometry(ToQRect(layout.Status));
  status_->setVisible(options_.Contains(bfStatusText));

  model_ = new FolderTreeModel(browse_, QString::fromStdString(RootPath()), options_.Contains(bfBrowseIncludeFiles));
  tree_ = new QTreeView(browse_);
  tree_->setObjectName("tree");
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  // The file system model also has columns such as size and date; only the name in column 0 stays
  // visible.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->setUniformRowHeights(true);
  tree_->setAnimated(false);
  tree_->setGeometry(ToQRect(layout.Tree));
  const QString root = QString::fromStdString(RootPath());
  const QModelIndex rootIndex = model_->IndexOf(root);
  // The view does not draw its root index, so the root folder's parent is used to make the root
  // itself a row. "/" is a top-level row, whose parent is the invalid index.
  tree_->setRootIndex(root == "/" ? QModelIndex() : rootIndex.parent());
  tree_->expand(rootIndex);

  ok_ = new QPushButton(tr("OK"), browse_);
  ok_->setObjectName("ok");
  ok_->setGeometry(ToQRect(layout.OK));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), browse_);
  cancel->setObjectName("cancel");
  cancel->setGeometry(ToQRect(layout.Cancel));
  // A push button in a dialog is auto-default and would take Enter once focused.
  cancel->setAutoDefault(false);
  // The copy's state goes back before accept, because Execute deletes the copy once exec returns.
  // Cancel has no such step, so the program's button then keeps its state.
  connect(ok_, &QPushButton::clicked, this, [this] {
    TryOrReport([this] { SyncCustomButtonBack(); });
    if (browse_) browse_->accept();
  });
  connect(cancel, &QPushButton::clicked, browse_, &QDialog::reject);
  // Folders load in the background: once the folder holding the selection has loaded, the
  // selection is brought into view.
  connect(model_->Files(), &QFileSystemModel::directoryLoaded, tree_, [this](const QString& loaded) {
    const QModelIndex current = tree_->currentIndex();
    if (current.isValid() && model_->PathOf(current.parent()) == loaded)
      tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
  });
  // Connected before DialogInitialized picks the first row, so that choice already passes through
  // SelectionChanged and OnChange can run before OnShow.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { TryOrReport([&] { SelectionChanged(model_->PathOf(current).toStdString()); }); });

  browseClientWidth_ = browse_->width();
  browseClientHeight_ = browse_->height();
  // The native window exists from here on, so its frame is known when it is placed.
  browse_->winId();
}

void TFolderDialog::DialogInitialized() {
  UpdatePosition();
  // The tree starts on its root; the folder asked for is then selected even when the selection
  // kept from before names it already.
  tree_->setCurrentIndex(model_->IndexOf(QString::fromStdString(RootPath())));
  if (!directory_.empty()) {
    selection_.clear();
    SelectPath(directory_);
  }
  // Made after the first selection, so OK's state is settled when the copy takes it over.
  if (customButton_) buttonCopy_ = CreateButtonCopy(customButton_);
  // Title() reads the caption from the window while it is open, so it has to be there before
  // OnShow runs.
  browse_->setWindowTitle(QString::fromStdString(title_));
  TryOrReport([this] {
    if (OnShow) OnShow(this);
  });
}

bool TFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  // treeFocused_ limits this to the first Show of each run, so a later hide and show leaves the
  // user's focus and scroll position alone.
  if (event->type() == QEvent::Show && !treeFocused_ && tree_ && watched == static_cast<QObject*>(browse_.data())) {
    treeFocused_ = true;
    tree_->setFocus();
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
  }
  return QObject::eventFilter(watched, event);
}

void TFolderDialog::UpdatePosition() {
  if (!browse_) return;
  TBrowsePlacement p;
  p.Options = options_;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    p.ScreenOrigin = {g.left(), g.top()};
    p.ScreenWidth = g.width();
    p.ScreenHeight = g.height();
  }
  p.ClientWidth = browseClientWidth_;
  p.ClientHeight = browseClientHeight_;
  p.Browse = ToTRect(browse_->frameGeometry());
  p.Left = left_;
  p.Top = top_;
  // An owner without a created window has no usable screen position and is treated as absent,
  // which sends parent centring to the screen.
  if (QWidget* owner = OwnerControl(); owner && owner->testAttribute(Qt::WA_WState_Created)) {
    p.HasOwner = true;
    // A child widget's frameGeometry is relative to its parent, so its rectangle is built from
    // global coordinates instead.
    p.Owner = owner->isWindow() ? ToTRect(owner->frameGeometry())
                                : ToTRect(QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()));
    const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
    p.OwnerClientOrigin = {origin.x(), origin.y()};
  }
  const TPoint at = BrowsePosition(p);
  browse_->move(at.X, at.Y);
}

void TFolderDialog::SelectionChanged(const std::string& path) {
  selection_ = path;
  // There are no computers or printers in the tree to pick.
  if (ok_) ok_->setEnabled(!options_.Contains(bfBrowseForComputer) && !options_.Contains(bfBrowseForPrinter));
  // This overrides the line above when both apply. ApplyOptionRules removes bfFileSysDirsOnly when
  // the computer or printer option is switched on.
  if (options_.Contains(bfFileSysDirsOnly)) EnableOK(!path.empty());
  if (!path.empty()) {
    // The path is written before OnChange runs, so a handler's own SetStatusText replaces it
    // rather than being overwritten.
    if (options_.Contains(bfShowPathInStatusArea)) SetStatusText(path);
    if (OnChange) OnChange(this);
  } else if ((options_.Contains(bfFileSysDirsOnly) || options_.Contains(bfShowPathInStatusArea)) && status_) {
    status_->clear();
  }
}

void TFolderDialog::SelectPath(const std::string& path) {
  if (path == selection_) return;
  selection_.clear();
  const std::string item = FolderItemPath(path);
  // A path that names no folder leaves selection_ empty and the tree on its current row.
  if (item.empty()) return;
  // Set here because a closed dialog has no tree to report the choice, and an open one reports
  // nothing if the row is already current. Otherwise SelectionChanged stores the tree's own path
  // over it.
  selection_ = item;
  if (browse_) SelectInTree(item);
}

void TFolderDialog::SelectInTree(const std::string& path) {
  // The tree holds UTF-8 names only: for a folder whose name is none, the nearest one above it,
  // so OK never gives a folder the user was not shown.
  const QModelIndex index = model_->IndexOf(QString::fromStdString(FolderItemPath(ShowablePath(path))));
  if (!index.isValid()) return;
  // Opens each folder above the target so that its row can be seen. The climb ends at the invalid
  // index above the top row.
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

void TFolderDialog::SetStatusText(const std::string& text) {
  // The full text is kept even while closed; only the label gets the shortened form. With
  // bfShowPathInStatusArea set, a handler's remark that contains a slash is shortened in the
  // middle too.
  statusText_ = text;
  if (!status_) return;
  const QFontMetrics fm(status_->font());
  const TBrowseLayout& layout = ReferenceLayout(browse_->font());
  status_->setText(QString::fromStdString(CompactStatusText(
      text, layout.Status.Width(), options_.Contains(bfShowPathInStatusArea),
      [&](std::string_view s) { return fm.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<int>(s.size()))); })));
}

void TFolderDialog::EnableOK(bool enabled) {
  if (ok_) ok_->setEnabled(enabled);
  // The copy does not exist during the first selection; CreateButtonCopy then takes OK's state
  // itself.
  if (options_.Contains(bfSyncCustomButton) && buttonCopy_) buttonCopy_->setEnabled(enabled);
}

QAbstractButton* TFolderDialog::CreateButtonCopy(QAbstractButton* button) {
  QAbstractButton* copy = nullptr;
  try {
    TCustomButtonKind kind;
    if (auto* check = qobject_cast<QCheckBox*>(button)) {
      auto* c = new QCheckBox(browse_);
      c->setTristate(check->isTristate());
      c->setCheckState(check->checkState());
      copy = c;
      kind = TCustomButtonKind::CheckBox;
    } else if (qobject_cast<QRadioButton*>(button)) {
      copy = new QRadioButton(browse_);
      copy->setChecked(button->isChecked());
      kind = TCustomButtonKind::RadioButton;
    } else if (auto* push = qobject_cast<QPushButton*>(button)) {
      auto* c = new QPushButton(browse_);
      c->setAutoDefault(false);  // Enter stays with OK
      c->setFlat(push->isFlat());
      // Must come before setChecked, which has no effect on a button that is not checkable.
      c->setCheckable(push->isCheckable());
      c->setChecked(push->isChecked());
      copy = c;
      kind = TCustomButtonKind::PushButton;
    } else {
      // Other kinds of button get no copy, and the dialog runs without one.
      return nullptr;
    }
    copy->setText(button->text());
    copy->setIcon(button->icon());
    copy->setIconSize(button->iconSize());
    copy->setToolTip(button->toolTip());
    copy->setStatusTip(button->statusTip());
    copy->setWhatsThis(button->whatsThis());
    // Only a font set explicitly is carried over; otherwise the copy uses the browse window's.
    if (button->testAttribute(Qt::WA_SetFont)) copy->setFont(button->font());
    if (button->testAttribute(Qt::WA_SetCursor)) copy->setCursor(button->cursor());
    copy->setAutoRepeat(button->autoRepeat());
    // The copy's clicks run the button's own click handlers.
    QPointer<QAbstractButton> source(button);
    // Emitting the signal runs the handlers but does not toggle the original button. The guarded
    // pointer covers a button destroyed while the dialog is open.
    connect(copy, &QAbstractButton::clicked, this, [this, source](bool checked) {
      TryOrReport([&] {
        if (source) emit source->clicked(checked);
      });
    });

    const TBrowseLayout& layout = ReferenceLayout(browse_->font());
    // The button's rectangle is relative to its own parent, so without bfAlignCustomButton the
    // copy gets the same coordinates inside the browse window.
    const TRect bounds = CustomButtonBounds(kind, options_, ToTRect(button->geometry()), layout,
                                            browseClientWidth_, browseClientHeight_);
    QRect r = ToQRect(bounds);
    // A hidden button was never laid out, and the browse window's font may be wider than its
    // own: a check box or radio button shows its whole caption.
    if (kind != TCustomButtonKind::PushButton && !options_.Contains(bfResizeCustomButton))
      r.setWidth(std::max(r.width(), copy->sizeHint().width()));
    copy->setGeometry(r);
    // Shown even when the button itself is hidden, as the main window's is.
    copy->hide();
    copy->show();
    copy->setEnabled(button->isEnabled());
    // Comes after the button's own enabled state is copied, so that OK's state wins under
    // bfSyncCustomButton.
    if (options_.Contains(bfSyncCustomButton) && ok_) copy->setEnabled(ok_->isEnabled());
    return copy;
  } catch (...) {
    // Drops a half-built copy; the pointer is still null if creating the widget itself failed.
    delete copy;
    return nullptr;
  }
}

void TFolderDialog::SyncCustomButtonBack() {
  if (!buttonCopy_ || !customButton_) return;
  // The button takes the copy's state without its click handlers running for it.
  const QSignalBlocker quiet(customButton_.data());
  // Check boxes go by check state rather than checked or not, which preserves a partially checked
  // third state. A push button's state is not carried back.
  if (auto* check = qobject_cast<QCheckBox*>(customButton_.data())) {
    if (auto* copy = qobject_cast<QCheckBox*>(buttonCopy_.data())) check->setCheckState(copy->checkState());
  } else if (qobject_cast<QRadioButton*>(customButton_.data())) {
    customButton_->setChecked(buttonCopy_->isChecked());
  }
}
