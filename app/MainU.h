// The main window: the file list with the per-file optimization, the preview of the current row,
// the clipboard commands, the output folder, the settings file and the status line.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QTreeWidgetItem>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ColorRedtnU.h"
#include "app/Dialogs.h"
#include "appcore/FileList.h"
#include "app/FoldrDlg.h"
#include "runtime/Classes.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QThread;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TDropFileTarget;
class TImage;

// A row of the list: its path lives here, with its numbers; the texts are made from them.
class TListItem : public QTreeWidgetItem {
 public:
  TListItem(const std::string& path, const std::string& key, uint64_t id);
  const std::string& Path() const { return path_; }
  const std::string& Key() const { return key_; }  // the canonical path, for duplicates
  uint64_t Id() const { return id_; }
  TRowValues Values;
  bool Pasted = false;  // a pasted picture, whose file is a temporary one
  bool Checked() const { return checkState(0) == Qt::Checked; }
  void SetChecked(bool value);
  // Columns 1 to 4 and the tick from Values; a row without a GIF cannot be ticked.
  void ShowValues();

 private:
  std::string path_, key_;
  uint64_t id_;
};

// The widgets, actions and menus are the window's own: other windows get values from it
// (TReductionHost), and tests find them by their object names, the names of the form.
class TfrmMain : public QMainWindow, public TReductionHost {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The dialogs (no widgets until they run).
  TOpenDialog opd{this};
  TSaveDialog spd{this};
  TColorDialog CD{this};
  TFolderDialog fd{this};

  // The row last made current by the preview, or null; cleared whenever rows are removed.
  TListItem* CurrentItem = nullptr;
  // The canonical path of every listed row, in the order added.
  TStringList PathList;
  int32_t EscPressed = 0;
  int LVTag = 0;  // the sort key: 0, or k / -k with k the column index plus 1

  // How one row's road ended, for the batch that asked for it.
  struct TRowOutcome {
    enum TKind {
      Done,          // worked (and written, when saving)
      Gone,          // the row was removed meanwhile
      Unreadable,    // the file could not be read: Error says why
      NotEncoded,    // no GIF came of it (the row shows why); nothing written
      Declined,      // the user chose not to write it
      WriteFailed,   // the write failed; its box was shown
      FailsForAll,   // the write failed as every other write into that folder would: Error
    } Kind = Done;
    std::exception_ptr Error;
  };

  // The file list. Each file's road runs on a worker thread, one file at a time, while the
  // event loop goes on; a batch takes the next file when the last one is done. AddFileList and
  // SaveCheckedFiles return once their batch has started.
  void AddFileList(const std::vector<std::string>& paths);
  // settings: how a picture that is not a GIF becomes one; the unit defaults unless the caller
  // (a paste) hands its own.
  void OptimizeItem(TListItem* item, bool SaveIt, bool ShowIt,
                    const TConversionSettings& settings = DefaultConversionSettings(),
                    std::function<void(const TRowOutcome&)> then = {});
  void UpdateTotals();
  void SaveCheckedFiles();
  TListItem* Item(int index) const;
  int ItemCount() const;
  bool BatchRunning() const { return batch_ != nullptr; }
  // A batch runs or a file is worked on.
  bool Busy() const { return batch_ || worker_ || !jobs_.empty(); }
  // Runs on the worker thread before each file's road, with the file's path (tests hold the
  // worker here to act while a file is in hand).
  std::function<void(const std::string& path)> OnFileWork;
  // The folders the dialogs start in: the open folder and the output folder.
  std::string OpenDir;
  std::string OutputDir;
  std::string IniFileName;
  std::string ProgramDir;
  // The temporary files of the pastes, deleted when the window goes.
  std::vector<std::string> PasteFiles;
  // How many times a batch let the application handle its messages.
  int PumpCount = 0;

  // Handlers.
  void actOpenExecute();
  void actOpenFolderExecute();
  void actSaveExecute();
  void actExitExecute();
  void actCutExecute();
  void actCopyExecute();
  void actPasteExecute();
  void actBkgColorExecute();
  void actClearExecute();
  void actClearOnAddExecute();
  void actSelectOutDirExecute();
  void actInfoExecute();
  void dftDrop(const std::vector<std::string>& paths);
  void LVClick();
  void LVColumnClick(int column);
  void LVSelectItem(TListItem* item);
  void LVDblClick();
  void tabShowOptimizedChange();
  void btnColorReductionClick();
  void chkOutSameClick();
  void ProgramHelp1Click();
  void scrBoxResize();
  void LoadSettings();
  void SaveSettings();
  void ShowItemPicture(TListItem* item);
  void UpdateEditActions();
  void ShowAppHint(const std::string& hint);
  // A message in the status line that hints do not replace for some seconds.
  void ShowStatusNotice(const std::string& text);
  void ClearStatusNotice();
  TColor BackColor() const;
  void SetBackColor(TColor color);

  // What the colour-reduction window reads.
  std::optional<TReductionSource> CurrentSource() const override;
  TColor PreviewBackColor() const override { return BackColor(); }
  void ChooseBackColor() override { actBkgColorExecute(); }
  std::string OpenFolder() const override { return OpenDir; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Components, by their names in the form.
  QToolBar* ToolBar1 = nullptr;
  QToolBar* pnlOutDir = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* txtOutDir = nullptr;
  QToolButton* btnOutDir = nullptr;
  QCheckBox* chkOutSame = nullptr;
  QLabel* lblDir = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* pnlLeft = nullptr;
  QStackedWidget* pnlLeftStack = nullptr;  // the list over the "Working" caption
  QLabel* lblWorking = nullptr;
  QTreeWidget* LV = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* Panel4 = nullptr;
  QLabel* lblBytesBefore = nullptr;
  QLabel* lblBytesAfter = nullptr;
  QLabel* lblSaved = nullptr;
  QToolButton* btnClearOnAdd = nullptr;
  QToolButton* btnColorReduction = nullptr;
  QCheckBox* chkRecurse = nullptr;
  QWidget* pnlRight = nullptr;
  QTabBar* tabShowOptimized = nullptr;
  QLabel* lblGraphicName = nullptr;
  QScrollArea* scrBox = nullptr;
  TImage* img = nullptr;
  QLabel* lblSize = nullptr;
  QStackedWidget* pnlStatusStack = nullptr;  // the status line under the progress bar
  QLabel* pnlStatus = nullptr;
  QProgressBar* pBar = nullptr;
  QMenu* popOptions = nullptr;
  QMenu* popLV = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuEdit = nullptr;
  QMenu* mnuOptions = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* ProgramHelp1 = nullptr;
  QAction* SelectOutputFolder1 = nullptr;

  // The command images (CommandImageList).
  QList<QIcon> imgList;

  QAction* actOpen = nullptr;
  QAction* actOpenFolder = nullptr;
  QAction* actSave = nullptr;
  QAction* actExit = nullptr;
  QAction* actCut = nullptr;
  QAction* actCopy = nullptr;
  QAction* actPaste = nullptr;
  QAction* actBkgColor = nullptr;
  QAction* actClear = nullptr;
  QAction* actClearOnAdd = nullptr;
  QAction* actSelectOutDir = nullptr;
  QAction* actInfo = nullptr;

  std::unique_ptr<TDropFileTarget> dft;

  void CreateActions();
  void CreateMenus();
  void CreateLayout();
  void FormCreate();
  void FormDestroy();
  void RemoveAllRows();
  // Clear On Add: the rows and the preview that showed one of them go before the next file is
  // worked, so their memory is free for it.
  void ClearForAdd();
  void DropPendingPreviews();
  void PreviewTopRow();
  // The row's error, whole, in the status line (a row without one clears the notice).
  void ShowRowNotice(const TListItem* item);
  // "Image: W x H" of the preview, or nothing (and a 1 x 1 image) when it holds no picture.
  void ShowPreviewSize();

  // The worker: the file in hand and the files waiting for it, one at a time.
  struct TJob {
    std::function<void()> Work;  // on the worker thread; throws nothing
    std::function<void()> Done;  // back on this thread, from the event loop
    bool Preview = false;        // a later preview replaces it while it waits
  };
  void Enqueue(TJob job);
  void StartNextJob();
  void JobFinished(const std::shared_ptr<TJob>& job);
  // The window closes once nothing is worked on (a file can't be stopped half-way).
  void CloseWhenIdle();

  // The batches, one step per file.
  struct TBatch;
  enum class TAddStep { Skipped, Working, Stop };
  TAddStep AddOneFile(const std::string& path, const TConversionSettings& settings,
                      std::function<void(const TRowOutcome&)> then);
  void RunAddBatch(const std::vector<std::string>& paths, bool working,
                   const TConversionSettings& settings = DefaultConversionSettings());
  void AddNextFile();
  void AfterAddedFile(size_t index);
  void EndAddBatch(std::exception_ptr error);
  void SaveNextRow();
  void AfterSavedRow(size_t index, const TRowOutcome& outcome);
  void EndSaveBatch(bool told);
  // The pump between two files: the next step runs from the event loop.
  void NextStep(void (TfrmMain::*step)());
  // A row's road is done: its columns and tick, then the preview or the write.
  struct TRoad;
  void RowWorked(uint64_t id, TRoad& road, bool SaveIt, bool ShowIt, uint64_t preview,
                 const std::function<void(const TRowOutcome&)>& then);
  TRowOutcome SaveRow(TListItem* item, TMemoryStream& gif);
  // The target folder and name a row's GIF is saved under.
  std::string OutputFileOf(const TListItem* item) const;
  // Writes the GIF of source's row to target and notes it for the rest of the batch.
  TRowOutcome WriteOutput(const std::string& target, TMemoryStream& gif, const std::string& source, bool ownTarget);
  TRowOutcome SaveWithDialog(TMemoryStream& gif, const std::string& suggested, const std::string& source);
  std::string NewPasteFile() const;
  TListItem* RowWithKey(const std::string& key) const;
  TListItem* RowWithId(uint64_t id) const;
  bool RefuseDuringBatch();
  // The folder browser fd on folder; true with folder set when the user confirmed one.
  bool BrowseFolder(std::string& folder, const std::string& text, const std::string& title, QCheckBox* custom);
  // The same for the output folder.
  bool BrowseOutputFolder(std::string& folder);

  std::deque<TJob> jobs_;
  QThread* worker_ = nullptr;
  QElapsedTimer notice_;  // since a notice of the status line was shown
  std::unique_ptr<TBatch> batch_;
  bool closing_ = false;     // a close waits for the file in hand
  uint64_t previewGen_ = 0;  // counts previews: a result for an older one is not shown
  bool previewWaiting_ = false;   // the Optimized GIF preview of the current row is on its way
  bool reductionWaiting_ = false; // Color Reduction opens once that preview is shown, or drawn
  // Opens a Color Reduction that waited, once nothing is on its way any more.
  void ResumeReduction();
  bool shown_ = false;
  bool destroyed_ = false;
  uint64_t nextId_ = 1;
  // The running save batch's answers and the files it wrote.
  TSaveBatch saving_;
};

extern TfrmMain* frmMain;
