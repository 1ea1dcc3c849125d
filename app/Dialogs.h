// Message boxes and the open, save and colour dialogs. All are Qt's own (non-native) widgets,
// so tests find them as QApplication::activeModalWidget() and drive them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/SysUtils.h"

class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
// A set of buttons: or-ed bits, e.g. MsgButtons({mbYes, mbNo}).
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons MsgButton(TMsgDlgBtn b) { return 1u << b; }
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> list) {
  TMsgDlgButtons s = 0;
  for (TMsgDlgBtn b : list) s |= MsgButton(b);
  return s;
}
inline constexpr TMsgDlgButtons mbYesNoCancel = MsgButtons({mbYes, mbNo, mbCancel});
inline constexpr TMsgDlgButtons mbOKCancel = MsgButtons({mbOK, mbCancel});

using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// A modal message box with the type's caption and icon and the buttons in the order above.
// "\r\n" in the message breaks lines. Closing the box (or Esc) gives mrCancel, whichever
// buttons it has. The buttons' object names are "mbYes", "mbNo", ... for tests.
TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
// The same under another caption (the error box uses the application title).
TModalResult MessageDlgCaption(const std::string& caption, const std::string& msg, TMsgDlgType type,
                               TMsgDlgButtons buttons);

// Dialog options (bits).
enum TOpenOption : uint32_t {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofAllowMultiSelect = 1u << 9,
  ofPathMustExist = 1u << 11,
  ofFileMustExist = 1u << 12,
  ofEnableSizing = 1u << 23,
};
using TOpenOptions = uint32_t;

// The open dialog. Filter is "Description|*.a;*.b|Description|*.c"; FilterIndex counts from 1
// and gives back the filter chosen. Paths are UTF-8 with "/".
class TOpenDialog {
 public:
  explicit TOpenDialog(QWidget* owner = nullptr) : owner_(owner) {}
  virtual ~TOpenDialog() = default;

  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExt;   // without the dot; added to a name typed without an extension
  std::string InitialDir;   // the folder shown first (kept as set: browsing does not change it)
  std::string FileName;     // in: the name proposed (with a folder: shown in that folder, not
                            // InitialDir); out: the (first) file chosen
  std::vector<std::string> Files;  // out: every file chosen, in the dialog's order
  std::string Title;        // empty: "Open" / "Save As"
  TOpenOptions Options = ofHideReadOnly | ofEnableSizing;

  // Runs the dialog modally; true when the user chose a file.
  bool Execute();

 protected:
  virtual bool IsSave() const { return false; }

 private:
  QWidget* owner_;
};

// The save dialog: asks before replacing a file only with ofOverwritePrompt.
class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  bool IsSave() const override { return true; }
};

// The colour dialog; any colour may be chosen.
class TColorDialog {
 public:
  explicit TColorDialog(QWidget* owner = nullptr) : owner_(owner) {}
  TColor Color = clBlack;
  std::string Title;
  bool Execute();

 private:
  QWidget* owner_;
};

// Qt's "Desc (*.a *.b);;..." form of a "Desc|*.a;*.b|..." filter (exposed for tests).
std::vector<std::string> QtFilterList(const std::string& filter);
