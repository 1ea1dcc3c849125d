// The folder browser: a modal dialog that lets the user pick a folder from a tree, with the folder
// preselected by its path, the selected path shown in a status line, a caption of the program's
// choosing, a placement rule, and a copy of one of the program's own buttons shown inside it.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/Classes.h"
#include "runtime/SysUtils.h"

class QLabel;
class QModelIndex;
class QPushButton;
class QTreeView;
class QWidget;
class FolderTreeModel;

enum TFolderDialogOption : uint8_t {
  bfFileSysDirsOnly,       // OK is enabled exactly when the selection has a file-system path
  bfDontGoBelowDomain,
  bfStatusText,            // the dialog has a status line
  bfFileSysAncestors,
  bfBrowseForComputer,     // no computers to pick here: OK stays disabled
  bfBrowseForPrinter,      // no printers to pick here: OK stays disabled
  bfBrowseIncludeFiles,    // the tree shows files too
  bfShowPathInStatusArea,  // the status line shows the selected path, shortened in its middle
  bfSyncCustomButton,      // the custom button's copy is enabled exactly when OK is
  bfAlignCustomButton,     // the copy stands at the status line's left edge, level with Cancel
  bfScreenCenter,
  bfParentCenter,          // centred over the owner (wins over bfScreenCenter)
  bfResizeCustomButton,    // the copy takes the size of Cancel
};

// A set of options in 16 bits, bit n for the option of ordinal n.
class TFolderDialogOptions {
 public:
  constexpr TFolderDialogOptions() = default;
  constexpr TFolderDialogOptions(std::initializer_list<TFolderDialogOption> options) {
    for (TFolderDialogOption o : options) bits_ = static_cast<uint16_t>(bits_ | Bit(o));
  }
  static constexpr TFolderDialogOptions FromBits(uint16_t bits) {
    TFolderDialogOptions s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint16_t Bits() const { return bits_; }
  constexpr bool Contains(TFolderDialogOption o) const { return (bits_ & Bit(o)) != 0; }
  constexpr TFolderDialogOptions operator+(TFolderDialogOptions o) const { return FromBits(bits_ | o.bits_); }
  constexpr TFolderDialogOptions operator-(TFolderDialogOptions o) const {
    return FromBits(static_cast<uint16_t>(bits_ & ~o.bits_));
  }
  constexpr bool operator==(const TFolderDialogOptions&) const = default;

 private:
  static constexpr uint16_t Bit(TFolderDialogOption o) { return static_cast<uint16_t>(1u << o); }
  uint16_t bits_ = 0;
};

// $0B85: what a new dialog starts with.
inline constexpr TFolderDialogOptions kDefaultFolderDialogOptions{
    bfFileSysDirsOnly, bfStatusText, bfShowPathInStatusArea, bfSyncCustomButton, bfAlignCustomButton, bfParentCenter};

// The folder at the root of the tree.
enum TShellFolder : uint8_t {
  sfoDesktopExpanded, sfoDesktop, sfoPrograms, sfoControlPanel, sfoPrinters, sfoPersonal,
  sfoFavorites, sfoStartup, sfoRecent, sfoSendto, sfoRecycleBin, sfoStartMenu,
  sfoDesktopDirectory, sfoMyComputer, sfoNetwork, sfoNetworkNeighborhood, sfoFonts, sfoTemplates,
  sfoCommonStartMenu, sfoCommonPrograms, sfoCommonStartup, sfoCommonDesktopDirectory, sfoAppData,
  sfoPrintHood,
};

// ---- The arithmetic and rules, free of windows ----

// The reference layout in pixels for the given dialog base units, and the dialog's own rectangles.
struct TBrowseLayout {
  int BaseX = 0, BaseY = 0;
  TRect Dialog, Text, Status, Tree, OK, Cancel;
  int ClientWidth = 0, ClientHeight = 0;
};
// Each edge converted by itself, truncating: left = x*bx/4, top = y*by/8, right = (x+w)*bx/4, ...
TRect DlgUnitsToPixels(int baseX, int baseY, int x, int y, int width, int height);
TBrowseLayout ComputeBrowseLayout(int baseX, int baseY);
// A reference pixel value in a window whose client size is actual instead of reference.
int ScaleToBrowse(int value, int actual, int reference);
// Dialog base units of a font, by the usual rule: the mean width of the 52 letters rounded, and
// the font's height.
void DialogBaseUnits(const std::function<int(std::string_view)>& measure, int height, int& baseX, int& baseY);

// The Options setter's consistency rules: the set that next becomes, given current; rootToNetwork
// tells whether the root folder is to become sfoNetwork.
TFolderDialogOptions ApplyOptionRules(TFolderDialogOptions next, TFolderDialogOptions current, bool& rootToNetwork);

enum class TCustomButtonKind { CheckBox, RadioButton, PushButton };
// Bounds of the custom button's copy in a browse window of the given client size; source is the
// custom button's own rectangle.
TRect CustomButtonBounds(TCustomButtonKind kind, TFolderDialogOptions options, const TRect& source,
                         const TBrowseLayout& layout, int clientWidth, int clientHeight);

struct TBrowsePlacement {
  TFolderDialogOptions Options;
  TPoint ScreenOrigin;
  int ScreenWidth = 0, ScreenHeight = 0;  // the primary screen
  int ClientWidth = 0, ClientHeight = 0;  // the browse window's client area
  TRect Browse;                           // the browse window's outer rectangle
  bool HasOwner = false;
  TRect Owner;                            // the owner window's outer rectangle
  TPoint OwnerClientOrigin;               // the owner's client origin on the screen
  int Left = 0, Top = 0;                  // the stored position
};
// Where the browse window's corner goes: over the owner's centre (a quarter down), the screen's
// centre (a third down, by the client size), or the stored position in the owner's client area.
// Without an owner, parent centring falls back to the screen's centre.
TPoint BrowsePosition(const TBrowsePlacement& p);

// text shortened to fit width (with the width of one "W" kept free at its end): with
// pathEllipsis the middle gives way to "..." and the last path component is kept; otherwise the
// end does.
std::string CompactStatusText(const std::string& text, int width, bool pathEllipsis,
                              const std::function<int(std::string_view)>& measure);

// The folder an absolute path names, as the dialog selects it: a final "/." and surplus slashes
// dropped; "" for a relative path, a file or nothing.
std::string FolderItemPath(const std::string& path);
bool IsFolderPath(const std::string& path);
// The folder a root stands for here; "" where there is none (the tree then starts at "/").
std::string ShellFolderPath(TShellFolder folder);

// ---- The dialog ----

class TFolderDialog : public QObject, public TObject {
  Q_OBJECT

 public:
  explicit TFolderDialog(QWidget* owner = nullptr);
  ~TFolderDialog() override;
  std::string ClassName() const override { return "TFolderDialog"; }

  // Runs the dialog modally: true when the user confirmed a folder, which Directory then holds;
  // false and "" after Cancel or closing.
  bool Execute();

  bool Ctl3D() const { return true; }
  void SetCtl3D(bool) {}
  // Kept in 16 bits, read back unsigned; writing either moves an open dialog.
  int Left() const { return left_; }
  void SetLeft(int value);
  int Top() const { return top_; }
  void SetTop(int value);
  // The caption; read and written live while the dialog is open.
  std::string Title() const;
  void SetTitle(const std::string& value);
  // While open, the path of the current selection; writing it selects that folder.
  std::string Directory() const;
  void SetDirectory(const std::string& value);
  // The instruction text above the tree.
  std::string Text() const { return text_; }
  void SetText(const std::string& value) { text_ = value; }
  TFolderDialogOptions Options() const { return options_; }
  void SetOptions(TFolderDialogOptions value);
  TShellFolder RootFolder() const { return rootFolder_; }
  void SetRootFolder(TShellFolder value);
  // A check box, radio button or push button copied into the dialog. While open this gives the
  // copy. Forgotten when the button is destroyed.
  QAbstractButton* CustomButton() const;
  void SetCustomButton(QAbstractButton* button) { customButton_ = button; }

  TNotifyEvent OnShow;    // once the dialog is set up, before it appears
  TNotifyEvent OnClose;   // when the dialog goes away
  TNotifyEvent OnChange;  // when the selection changes to a folder

  // The status line's text, shortened to fit it (an OnChange handler may put a remark on the
  // selection there).
  std::string StatusText() const { return statusText_; }
  void SetStatusText(const std::string& text);

  // The open dialog, or null.
  QDialog* BrowseWindow() const { return browse_; }
  // The folder the tree starts at.
  std::string RootPath() const;

 protected:
  // Places the open dialog by the placement options; nothing while closed.
  virtual void UpdatePosition();
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* OwnerControl() const;
  void DialogInitialized();
  void BuildWindow();
  void SelectionChanged(const std::string& path);
  void SelectPath(const std::string& path);
  void SelectInTree(const std::string& path);
  void EnableOK(bool enabled);
  QAbstractButton* CreateButtonCopy(QAbstractButton* button);
  void SyncCustomButtonBack();

  uint16_t left_ = 0, top_ = 0;
  std::string title_ = "Browse for Folder";
  std::string text_;
  std::string statusText_;
  std::string directory_;
  std::string selection_;  // the current selection's path
  TFolderDialogOptions options_ = kDefaultFolderDialogOptions;
  TShellFolder rootFolder_ = sfoDesktopExpanded;
  QPointer<QAbstractButton> customButton_;
  QWidget* owner_;

  // While open.
  QPointer<QDialog> browse_;
  QPointer<QAbstractButton> buttonCopy_;
  QTreeView* tree_ = nullptr;
  FolderTreeModel* model_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* ok_ = nullptr;
  int browseClientWidth_ = 0, browseClientHeight_ = 0;
  bool treeFocused_ = false;
};
