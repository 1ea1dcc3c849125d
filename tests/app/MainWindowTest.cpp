// The main window driven through its actions, headless: adding files by the open dialog and by a
// drop, the columns and totals, Esc, duplicates, sorting, Clear and Clear On Add, the preview tabs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <map>
#include <set>

#include "app/CommandImages.h"
#include "appcore/FileList.h"
#include "app/ImageControl.h"
#include "MainTestUtil.h"
#include "ModalDriver.h"

namespace {

using maintest::MakeBmp;
using maintest::MakeGif;
using maintest::ModalScript;

class MainWindow : public maintest::MainWindowTest {
 protected:
  // The size of the file's optimized GIF, as the window's road makes it.
  static int64_t OptimizedSize(const std::string& path) {
    TMemoryStream gif;
    OptimizeFile(path, gif, DefaultConversionSettings());
    return gif.Size();
  }
  // A GIF file of exactly size bytes whose optimized GIF has exactly optimized bytes: small
  // pictures are tried until one encodes to that size, then bytes after the trailer fill it up.
  std::string GifSized(const std::string& name, int64_t size, int64_t optimized) {
    for (int w = 1; w <= 40; ++w)
      for (int h = 1; h <= 40; ++h)
        for (int seed = 0; seed < 8; ++seed) {
          std::string gif = MakeGif(w, h, 1, static_cast<uint8_t>(seed), true);
          const size_t cut = gif.find(std::string(200, 'c'));
          gif.erase(cut - 3, 200 + 4);  // without its comment: the picture alone
          const int64_t natural = static_cast<int64_t>(gif.size());
          if (natural > size || natural < optimized - 16 || natural > optimized + 16) continue;
          const std::string path = Write(name, gif + std::string(static_cast<size_t>(size - natural), '\0'));
          if (OptimizedSize(path) == optimized) return path;
        }
    ADD_FAILURE() << "no picture encodes to " << optimized << " bytes";
    return "";
  }
  void Drop(const std::vector<std::string>& files, QWidget* onto = nullptr) {
    QWidget* target = onto ? onto : LV()->viewport();
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << (f.find("://") != std::string::npos ? QUrl(QString::fromStdString(f))
                                                                                   : QUrl::fromLocalFile(QString::fromStdString(f)));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    QTest::qWait(20);  // the drop's batch starts from the event loop
    Idle();
  }
};

TEST_F(MainWindow, StartsEmptyWithTheDesignStates) {
  EXPECT_EQ(w->windowTitle(), "Ombrin");
  EXPECT_EQ(w->ItemCount(), 0);
  EXPECT_FALSE(Act("actSave")->isEnabled());
  EXPECT_FALSE(Act("actClear")->isEnabled());
  EXPECT_FALSE(Get<QToolButton>("btnColorReduction")->isEnabled());
  EXPECT_FALSE(Act("actCut")->isEnabled());
  EXPECT_FALSE(Act("actCopy")->isEnabled());
  EXPECT_EQ(Label("lblBytesBefore")->text(), "Total Bytes Before");
  EXPECT_EQ(Label("lblBytesAfter")->text(), "Total Bytes After");
  EXPECT_EQ(Label("lblSaved")->text(), "Bytes Saved");
  EXPECT_TRUE(Get<QCheckBox>("chkOutSame")->isChecked());
  EXPECT_FALSE(Get<QLineEdit>("txtOutDir")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text(), "Same as Input Folder");
  EXPECT_TRUE(Act("actClearOnAdd")->isChecked());
  EXPECT_TRUE(Get<QToolButton>("btnClearOnAdd")->isChecked());
  EXPECT_TRUE(Get<QCheckBox>("chkRecurse")->isChecked());
  EXPECT_FALSE(Get<QCheckBox>("chkRecurse")->isVisible());
  EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());
  EXPECT_FALSE(Label("Label2")->isVisible());
  EXPECT_EQ(w->OutputDir, ProgramDir());
  EXPECT_EQ(w->opd.FilterIndex, 1);
  EXPECT_EQ(w->CurrentItem, nullptr);
  EXPECT_EQ(CommandImageList(w->style()).size(), 10);
  struct Action {
    QAction* action;
    const char *caption, *hint, *key;
  } actions[] = {
      {Act("actOpen"), "&Open", "Select graphics files to optimize", ""},
      {Act("actOpenFolder"), "Select &Folder", "Select Folder", ""},
      {Act("actSave"), "&Save", "Optimize and Save As...", ""},
      {Act("actExit"), "E&xit", "Exit", ""},
      {Act("actCut"), "Cu&t", "Cut", "Ctrl+X"},
      {Act("actCopy"), "&Copy", "Copy", "Ctrl+C"},
      {Act("actPaste"), "&Paste", "Paste", "Ctrl+V"},
      {Act("actBkgColor"), "&Background Color", "Select a color for the background", ""},
      {Act("actClear"), "&Clear", "Clear the list", ""},
      {Act("actClearOnAdd"), "&Clear On Add", "Clear the list of files before adding new files", ""},
      {Act("actInfo"), "&About", "Version and Contact Information", ""},
  };
  for (const Action& a : actions) {
    EXPECT_EQ(a.action->text().toStdString(), a.caption);
    EXPECT_EQ(GetLongHint(a.action->statusTip().isEmpty() ? a.action->toolTip().toStdString()
                                                           : a.action->statusTip().toStdString()),
              a.hint)
        << a.caption;
    EXPECT_EQ(a.action->shortcut().toString().toStdString(), a.key) << a.caption;
  }
  const char* columns[] = {"File", "Size", "Optimized", "Saved", "% Saving"};
  const int widths[] = {100, 65, 65, 65, 60};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(LV()->headerItem()->text(c).toStdString(), columns[c]);
    EXPECT_EQ(LV()->columnWidth(c), widths[c]);
  }
}

TEST_F(MainWindow, AddsByTheOpenDialog) {
  const std::string a = Write("pics/a.gif", MakeGif(20, 10));
  const std::string b = Write("pics/b.bmp", MakeBmp(30, 20));
  ModalScript script;
  script.Files({a, b});
  Run(script, [&] { Act("actOpen")->trigger(); });
  ASSERT_EQ(script.Dirs.size(), 1u);
  EXPECT_EQ(script.Dirs[0] + "/", ProgramDir());  // the first open starts in the program folder
  ASSERT_EQ(w->ItemCount(), 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.gif", "b.bmp"}));
  int64_t before = 0, after = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string path = i == 0 ? a : b;
    const int64_t size = static_cast<int64_t>(Read(path).size());
    const int64_t optimized = OptimizedSize(path);
    ASSERT_LT(optimized, size);
    EXPECT_EQ(Column(1)[i], std::to_string(size));
    EXPECT_EQ(Column(2)[i], std::to_string(optimized));
    EXPECT_EQ(Column(3)[i], std::to_string(size - optimized));
    EXPECT_EQ(Column(4)[i], PercentText(size, optimized));
    before += size;
    after += optimized;
  }
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, true}));
  EXPECT_EQ(Label("lblBytesBefore")->text().toStdString(), "Total Bytes Before: " + std::to_string(before));
  EXPECT_EQ(Label("lblBytesAfter")->text().toStdString(), "Total Bytes After: " + std::to_string(after));
  EXPECT_EQ(Label("lblSaved")->text().toStdString(), TotalsTexts({before, after, before - after, true}).Saved);
  EXPECT_TRUE(Act("actSave")->isEnabled());
  EXPECT_TRUE(Act("actClear")->isEnabled());
  EXPECT_TRUE(Get<QToolButton>("btnColorReduction")->isEnabled());
  // The top row is previewed; the batch is over.
  ASSERT_NE(w->CurrentItem, nullptr);
  EXPECT_EQ(w->CurrentItem->Path(), a);
  EXPECT_EQ(Label("lblDir")->text().toStdString(), a);
  EXPECT_EQ(Label("lblGraphicName")->text(), "a.gif");
  EXPECT_EQ(Label("lblSize")->text(), "Image: 20 x 10");
  EXPECT_TRUE(Act("actCopy")->isEnabled());
  EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());
  EXPECT_FALSE(Label("Label2")->isVisible());
  EXPECT_TRUE(LV()->isVisible());
  EXPECT_EQ(w->OpenDir, Path("pics/"));
  // The next open starts where the last files came from; Cancel adds nothing.
  ModalScript again;
  again.Files({});
  Run(again, [&] { Act("actOpen")->trigger(); });
  EXPECT_EQ(again.Dirs[0], Path("pics"));
  EXPECT_EQ(w->ItemCount(), 2);
}

TEST_F(MainWindow, AddsDroppedFilesInTheOrderGiven) {
  const std::string a = Write("d/a.gif", MakeGif(8, 8));
  const std::string b = Write("d/b.gif", MakeGif(9, 9));
  Drop({b, "https://example.org/c.gif", a});
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b.gif", "a.gif"}));
  EXPECT_EQ(Label("lblGraphicName")->text(), "b.gif");
  // A drop of nothing local is refused and changes nothing.
  QMimeData data;
  data.setUrls({QUrl("https://example.org/x.gif")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &enter);
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &drop);
  QTest::qWait(20);
  EXPECT_EQ(w->ItemCount(), 2);
}

// A dropped folder stands for the pictures in it (with its subfolders, as Include subfolders
// says); a folder without any is skipped with a word in the status line; the files beside them
// are added.
TEST_F(MainWindow, ADroppedFolderAddsItsPicturesAndTheFilesBesideIt) {
  const std::string a = Write("f/a.gif", MakeGif(8, 8));
  Write("f/pics/x.gif", MakeGif(9, 9));
  Write("f/pics/y.bmp", MakeBmp(10, 10));
  Write("f/pics/notes.txt", "no picture");
  Write("f/pics/sub/z.gif", MakeGif(11, 11));
  std::filesystem::create_directories(Path("f/empty"));
  Drop({a, Path("f/pics"), Path("f/empty")});
  const std::vector<std::string> names = Column(0);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"a.gif", "x.gif", "y.bmp", "z.gif"}));
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "a.gif");
  for (const bool tick : Ticks()) EXPECT_TRUE(tick);
  EXPECT_EQ(Label("pnlStatus")->text().toStdString(), "No pictures found in " + Path("f/empty"));
}

// With Clear On Add, the preview of a row that goes is freed before the next file is worked: a
// large animation re-added does not need its memory twice.
TEST_F(MainWindow, ClearOnAddFreesThePreviewBeforeTheNextFile) {
  const std::string a = Write("m/a.gif", MakeGif(40, 30, 3));
  const std::string b = Write("m/b.gif", MakeGif(30, 30));
  Add({a});
  ASSERT_NE(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  maintest::WorkGate gate(*w);
  w->AddFileList({b});
  ASSERT_TRUE(gate.WaitStarted(1));
  EXPECT_EQ(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  EXPECT_EQ(w->CurrentItem, nullptr);
  EXPECT_EQ(w->ItemCount(), 1);
  gate.Open();
  Idle();
  EXPECT_EQ(Label("lblGraphicName")->text(), "b.gif");
}

TEST_F(MainWindow, ShowsTheWorkingStateDuringABatch) {
  const std::string a = Write("w/anim.gif", MakeGif(40, 30, 3));
  const std::string b = Write("w/photo.bmp", MakeBmp(60, 40));
  const char* shots = std::getenv("OMBRIN_SCREENSHOT_DIR");  // for looking at the window
  bool working = false, label = false, bar = false, listHidden = false;
  std::string file;
  QTimer::singleShot(0, w.get(), [&] {
    working = Label("lblWorking")->isVisible() && Label("lblWorking")->text() == "Working . . . Press Esc to stop after this file";
    listHidden = !LV()->isVisible();
    label = Label("Label2")->isVisible();
    file = Label("Label2")->text().toStdString();
    bar = Get<QProgressBar>("pBar")->isVisible() && Get<QProgressBar>("pBar")->maximum() == 1;
    if (shots) w->grab().save(QString(shots) + "/batch.png");
  });
  Add({a, b});
  EXPECT_TRUE(working);
  EXPECT_TRUE(listHidden);
  EXPECT_TRUE(label);
  EXPECT_EQ(file, "anim.gif");
  EXPECT_TRUE(bar);
  EXPECT_TRUE(LV()->isVisible());
  EXPECT_FALSE(Label("lblWorking")->isVisible());
  if (shots) {
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
    Idle();
    QTest::qWait(50);
    w->grab().save(QString(shots) + "/list.png");
  }
}

TEST_F(MainWindow, RoundingOfRowsAndTotals) {
  // Size 200 and Saved 1 give 1%; totals of Before 200 with Saved 5 and 7 give 2% and 4%.
  const std::string one = GifSized("r/one.gif", 200, 199);
  const std::string five = GifSized("r/five.gif", 200, 195);
  const std::string seven = GifSized("r/seven.gif", 200, 193);
  Add({one, five, seven});
  EXPECT_EQ(Column(3), (std::vector<std::string>{"1", "5", "7"}));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"1%", "3%", "4%"}));
  struct Case {
    std::vector<bool> ticks;
    const char *before, *after, *saved;
  } cases[] = {
      {{false, true, false}, "Total Bytes Before: 200", "Total Bytes After: 195", "2% less, Bytes Saved: 5"},
      {{false, false, true}, "Total Bytes Before: 200", "Total Bytes After: 193", "4% less, Bytes Saved: 7"},
      {{true, true, true}, "Total Bytes Before: 600", "Total Bytes After: 587", "2% less, Bytes Saved: 13"},
      {{false, false, false}, "Total Bytes Before: 0", "Total Bytes After: 0", "0% less, Bytes Saved: 0"},
  };
  for (const Case& c : cases) {
    // The user's clicks on the check boxes.
    for (int i = 0; i < 3; ++i) {
      if (w->Item(i)->Checked() == c.ticks[static_cast<size_t>(i)]) continue;
      LV()->scrollToItem(w->Item(i));
      QStyleOptionViewItem option;
      option.initFrom(LV());
      option.rect = LV()->visualItemRect(w->Item(i));
      option.rect.setWidth(LV()->columnWidth(0));
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      const QRect box = LV()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, LV());
      QTest::mouseClick(LV()->viewport(), Qt::LeftButton, {}, box.center());
    }
    EXPECT_EQ(Ticks(), c.ticks);
    EXPECT_EQ(Label("lblBytesBefore")->text().toStdString(), c.before);
    EXPECT_EQ(Label("lblBytesAfter")->text().toStdString(), c.after);
    EXPECT_EQ(Label("lblSaved")->text().toStdString(), c.saved);
    EXPECT_EQ(Act("actSave")->isEnabled(), c.ticks != std::vector<bool>(3, false));
  }
}

TEST_F(MainWindow, RowsThatFailShowWhyAndStayOutOfTotalsAndSort) {
  const std::string good = Write("f/good.gif", MakeGif(10, 10));
  const std::string bad = Write("f/bad.gif", "GIF89a and then nothing useful");
  const std::string empty = Write("f/empty.bmp", "");
  Add({good, bad, empty});
  ASSERT_EQ(w->ItemCount(), 3);
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Column(1)[2], "0");
  for (int i = 1; i < 3; ++i) {
    EXPECT_FALSE(Column(2)[static_cast<size_t>(i)].empty());  // the error
    EXPECT_EQ(Column(3)[static_cast<size_t>(i)], "");
    EXPECT_FALSE(w->Item(i)->flags() & Qt::ItemIsUserCheckable);
  }
  const int64_t size = static_cast<int64_t>(Read(good).size());
  EXPECT_EQ(Label("lblBytesBefore")->text().toStdString(), "Total Bytes Before: " + std::to_string(size));
  for (int column : {2, 3, 4}) {
    w->LVColumnClick(column);
    EXPECT_EQ(Column(0)[0], "good.gif") << column;  // rows without numbers go last
  }
}

TEST_F(MainWindow, UnreadableFileEndsTheBatchAndSaysWhyInItsRow) {
  const std::string a = Write("u/a.gif", MakeGif(10, 10));
  const std::string c = Write("u/c.gif", MakeGif(11, 11));
  apptest::ExceptionCatcher errors;
  Add({a, Path("u/missing.gif"), c});
  ASSERT_EQ(errors.messages.size(), 1u);  // the error box
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.gif", "missing.gif"}));
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(Column(2)[1].empty());
  EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());  // the clean-up ran
  EXPECT_TRUE(LV()->isVisible());
  EXPECT_FALSE(w->BatchRunning());
}

TEST_F(MainWindow, EscStopsTheAddBatchAfterTheFileInHand) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(Write("e/f" + std::to_string(i) + ".gif", MakeGif(6 + i, 6)));
  // Esc released before a batch does not count.
  QTest::keyRelease(LV(), Qt::Key_Escape);
  EXPECT_NE(w->EscPressed, 0);
  {
    maintest::WorkGate gate(*w);
    w->AddFileList(files);
    ASSERT_TRUE(gate.WaitStarted(1));
    // Released while the first file is in hand: the batch stops once that file is done.
    QTest::keyRelease(Label("lblWorking"), Qt::Key_Escape);
    gate.Open();
    Idle();
    EXPECT_EQ(gate.Started(), 1u);
  }
  EXPECT_EQ(w->ItemCount(), 1);
  EXPECT_EQ(w->EscPressed, 0);
  EXPECT_EQ(Label("lblBytesBefore")->text().toStdString(), "Total Bytes Before: " + std::to_string(Read(files[0]).size()));
  EXPECT_EQ(w->CurrentItem, w->Item(0));
  Add(files);
  EXPECT_EQ(w->ItemCount(), 5);
  EXPECT_EQ(w->PumpCount, 6);  // once per file
}

TEST_F(MainWindow, DuplicatesAskAndCancelEndsTheBatch) {
  const std::string a = Write("dup/a.gif", MakeGif(10, 10));
  const std::string b = Write("dup/b.gif", MakeGif(12, 10));
  const std::string c = Write("dup/c.gif", MakeGif(14, 10));
  Write("dup/A.gif", MakeGif(16, 10));
  w->actClearOnAddExecute();  // off
  EXPECT_FALSE(Get<QToolButton>("btnClearOnAdd")->isChecked());
  Add({a});
  // OK skips the file and goes on; the same file by another spelling is the same file; a.gif
  // and A.gif are two files.
  ModalScript ok;
  ok.Answer("mbOK");
  Run(ok, [&] { w->AddFileList({Path("dup/../dup/a.gif"), b, Path("dup/A.gif")}); });
  ASSERT_EQ(ok.Texts.size(), 1u);
  EXPECT_EQ(ok.Texts[0], "The file\n\n" + Path("dup/a.gif") + "\n\nis already in the list!");
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a.gif", "b.gif", "A.gif"}));
  // Cancel (and closing the box) ends the batch: the bar jumps to its end, totals and preview run.
  for (const char* answer : {"mbCancel", "close"}) {
    ModalScript cancel;
    cancel.Answer(answer);
    Run(cancel, [&] { w->AddFileList({b, c}); });
    EXPECT_EQ(w->ItemCount(), 3) << answer;
    EXPECT_EQ(Get<QProgressBar>("pBar")->value(), Get<QProgressBar>("pBar")->maximum());
    EXPECT_EQ(w->CurrentItem, w->Item(0));
  }
  // Within one dropped list with Clear On Add on: the first is added, the second asks.
  w->actClearOnAddExecute();
  ModalScript twice;
  twice.Answer("mbOK");
  Run(twice, [&] { w->AddFileList({c, c}); });
  EXPECT_EQ(Column(0), (std::vector<std::string>{"c.gif"}));
}

TEST_F(MainWindow, SortsByEveryColumnBothWays) {
  // Sizes and savings chosen so every column orders the rows differently.
  const std::string apple = Write("s/apple.gif", MakeGif(30, 30));
  const std::string banana = Write("s/Banana.gif", MakeGif(10, 10));
  const std::string cherry = Write("s/cherry.bmp", MakeBmp(20, 20));
  Add({cherry, banana, apple});
  std::map<std::string, TRowValues> values;
  for (int i = 0; i < 3; ++i) values[w->Item(i)->Values.Caption] = w->Item(i)->Values;
  for (int column = 0; column < 5; ++column) {
    w->LVColumnClick(column);
    EXPECT_EQ(w->LVTag, column + 1);
    for (int i = 0; i + 1 < 3; ++i)
      EXPECT_LE(LVCompare(w->Item(i)->Values, w->Item(i + 1)->Values, column + 1), 0) << column;
    if (column == 0) {
      EXPECT_EQ(Column(0), (std::vector<std::string>{"apple.gif", "Banana.gif", "cherry.bmp"}));
    }
    if (column == 1) {
      EXPECT_EQ(Column(0)[0], "cherry.bmp");  // the largest file first
    }
    w->LVColumnClick(column);
    EXPECT_EQ(w->LVTag, -(column + 1));
    for (int i = 0; i + 1 < 3; ++i)
      EXPECT_GE(LVCompare(w->Item(i)->Values, w->Item(i + 1)->Values, column + 1), 0) << column;
    if (column == 0) {
      EXPECT_EQ(Column(0), (std::vector<std::string>{"cherry.bmp", "Banana.gif", "apple.gif"}));
    }
  }
  // A click on the header itself sorts.
  QTest::mouseClick(LV()->header()->viewport(), Qt::LeftButton, {},
                    QPoint(LV()->header()->sectionViewportPosition(0) + 5, 5));
  EXPECT_EQ(w->LVTag, 1);
  // Rows added later go to the end, unsorted.
  w->actClearOnAddExecute();
  const std::string aaa = Write("s/aaa.gif", MakeGif(5, 5));
  Add({aaa});
  EXPECT_EQ(Column(0).back(), "aaa.gif");
}

TEST_F(MainWindow, ClearAndClearOnAdd) {
  const std::string a = Write("c/a.gif", MakeGif(10, 10));
  const std::string b = Write("c/b.gif", MakeGif(11, 10));
  Add({a});
  Add({b});  // Clear On Add is on at start
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b.gif"}));
  EXPECT_EQ(w->PathList.Count(), 1);
  Get<QToolButton>("btnClearOnAdd")->click();  // the speed button toggles the action
  EXPECT_FALSE(Act("actClearOnAdd")->isChecked());
  EXPECT_FALSE(Get<QToolButton>("btnClearOnAdd")->isChecked());
  Add({a});
  EXPECT_EQ(Column(0), (std::vector<std::string>{"b.gif", "a.gif"}));
  ASSERT_NE(w->CurrentItem, nullptr);
  Act("actClear")->trigger();
  EXPECT_EQ(w->ItemCount(), 0);
  EXPECT_EQ(w->PathList.Count(), 0);
  EXPECT_EQ(w->CurrentItem, nullptr);
  EXPECT_FALSE(Act("actClear")->isEnabled());
  EXPECT_FALSE(Get<QToolButton>("btnColorReduction")->isEnabled());
  EXPECT_FALSE(Act("actSave")->isEnabled());
  EXPECT_TRUE(Label("lblDir")->text().isEmpty());
  EXPECT_TRUE(Label("lblGraphicName")->text().isEmpty());
  EXPECT_TRUE(Label("lblSize")->text().isEmpty());
  EXPECT_EQ(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  EXPECT_EQ(Get<TImage>("img")->size(), QSize(1, 1));
  EXPECT_EQ(Label("lblSaved")->text(), "0% less, Bytes Saved: 0");
  EXPECT_FALSE(Act("actCut")->isEnabled());
  // Commands that need a row do nothing without one.
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();
  w->LVDblClick();
  w->btnColorReductionClick();
  // The same file may come back after Clear.
  Add({a});
  EXPECT_EQ(w->ItemCount(), 1);
}

TEST_F(MainWindow, OptimizedTabReoptimizesAndReticks) {
  const std::string a = Write("t/anim.gif", MakeGif(24, 16, 3));
  Add({a});
  TListItem* row = w->Item(0);
  ASSERT_EQ(w->CurrentItem, row);
  EXPECT_EQ(Label("lblGraphicName")->text(), "anim.gif");
  row->setCheckState(0, Qt::Unchecked);  // the user unticks it
  EXPECT_FALSE(row->Values.Checked);
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();
  EXPECT_TRUE(row->Checked());
  EXPECT_EQ(Label("lblGraphicName")->text(), "anim.gif");
  auto* shown = dynamic_cast<TGIFImage*>(Get<TImage>("img")->Picture()->Graphic());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Label("lblSize")->text(), "Image: 24 x 16");
  // The preview is the GIF Save writes: its encoding has the optimized size.
  TMemoryStream s;
  shown->SaveToStream(s);
  EXPECT_EQ(std::to_string(s.Size()), row->text(2).toStdString());
  // A BMP row's optimized preview is named with ".gif".
  w->actClearOnAddExecute();
  const std::string b = Write("t/photo.bmp", MakeBmp(12, 9));
  Add({b});
  LV()->setCurrentItem(w->Item(1));
  Idle();
  EXPECT_EQ(w->CurrentItem, w->Item(1));
  EXPECT_EQ(Label("lblGraphicName")->text(), "photo.gif");
  EXPECT_EQ(Label("lblDir")->text().toStdString(), b);
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(0);
  Idle();
  EXPECT_EQ(Label("lblGraphicName")->text(), "photo.bmp");
  EXPECT_EQ(Label("lblSize")->text(), "Image: 12 x 9");
}

TEST_F(MainWindow, OriginalTabFailureKeepsTheLabels) {
  const std::string good = Write("o/good.gif", MakeGif(10, 10));
  const std::string bad = Write("o/bad.gif", "not a gif at all");
  w->actClearOnAddExecute();
  Add({good});
  Add({bad});
  EXPECT_THROW(w->LVSelectItem(w->Item(1)), std::exception);
  EXPECT_EQ(w->CurrentItem, w->Item(1));
  EXPECT_EQ(Label("lblDir")->text().toStdString(), bad);
  EXPECT_EQ(Label("lblGraphicName")->text(), "good.gif");
  EXPECT_EQ(Get<TImage>("img")->Picture()->Graphic(), nullptr);
}

// Exit, and the window's close box, stop an add batch after the file in hand, as Esc does, and
// the window closes then.
TEST_F(MainWindow, ClosingDuringABatchStopsAfterTheFileInHand) {
  const std::string a = Write("b/a.gif", MakeGif(10, 10));
  const std::string b = Write("b/b.gif", MakeGif(11, 10));
  const std::string c = Write("b/c.gif", MakeGif(12, 10));
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"File > Exit", [&] { Act("actExit")->trigger(); }},
      {"close box", [&] { w->close(); }},
  };
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    if (!w->isVisible()) {  // a fresh window for each way
      w = std::make_unique<TfrmMain>();
      frmMain = w.get();
      w->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    maintest::WorkGate gate(*w);
    w->AddFileList({a, b, c});
    ASSERT_TRUE(gate.WaitStarted(1));
    Act("actClear")->trigger();  // refused: the row in hand stays
    EXPECT_EQ(w->ItemCount(), 1);
    close();
    EXPECT_TRUE(w->isVisible());  // the file in hand can't be stopped half-way
    gate.Open();
    EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }));
    EXPECT_EQ(gate.Started(), 1u);  // no file after it was started
    ASSERT_EQ(w->ItemCount(), 1);
    EXPECT_TRUE(w->Item(0)->Values.HasResult);
    EXPECT_FALSE(w->Busy());
  }
}

}  // namespace
