// The save batch: every answer of the overwrite question beside the sources and into the output
// folder, rows whose outputs collide, failed writes, rows that failed, and changes during a batch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>

#include "appcore/FileList.h"
#include "MainTestUtil.h"
#include "ModalDriver.h"

namespace {

using maintest::MakeBmp;
using maintest::MakeGif;
using maintest::ModalScript;

class MainSave : public maintest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    w->actClearOnAddExecute();  // off: each test adds its rows in steps
  }
  // The optimized GIF a file's row would save.
  static std::string OptimizedBytes(const std::string& path) {
    TMemoryStream gif;
    OptimizeFile(path, gif, DefaultConversionSettings());
    return std::string(reinterpret_cast<const char*>(gif.Memory()), static_cast<size_t>(gif.Size()));
  }
  static void ConfirmFolder(QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), "FolderDialog");
    auto* ok = dialog->findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    ok->click();
  }
  static void CancelFolder(QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), "FolderDialog");
    static_cast<QDialog*>(dialog)->reject();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

const char* const kOwnFolder = "Output GIFs to each file's own folder?";

std::string Question(const std::string& target) {
  return "There is already a file called\n\n " + target + "\n\nOverwrite it?";
}

TEST_F(MainSave, BesideTheSourcesWithEveryAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // to the question about a.gif, then c.gif
    bool newName;                      // No: the save dialog gets a new name (else it is cancelled)
    bool aWritten, cWritten, bWritten, newWritten;
    int questions;
  } cases[] = {
      {"yes", {"mbYes", "mbYes"}, false, true, true, true, false, 2},
      {"no then a new name", {"mbNo", "mbYes"}, true, false, true, true, true, 2},
      {"no then cancel", {"mbNo", "mbNo"}, false, false, false, true, false, 2},
      {"all", {"mbAll"}, false, true, true, true, false, 1},
      {"cancel", {"mbCancel"}, false, false, false, false, false, 1},
      {"closed", {"close"}, false, false, false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->actClearExecute();
    const std::string a = Write("s/a.gif", MakeGif(20, 10));
    const std::string b = Write("s/b.bmp", MakeBmp(10, 10));
    const std::string cc = Write("s/c.gif", MakeGif(12, 12));
    std::filesystem::remove(Path("s/b.gif"));
    std::filesystem::remove(Path("s/new.gif"));
    const std::string aBefore = Read(a), cBefore = Read(cc);
    const std::string aGif = OptimizedBytes(a), bGif = OptimizedBytes(b), cGif = OptimizedBytes(cc);
    Add({a, b, cc});
    ModalScript script;
    script.Answer("mbYes");  // own folders
    for (size_t i = 0; i < c.answers.size(); ++i) {
      script.Answer(c.answers[i]);
      if (c.answers[i] == "mbNo") script.Files(c.newName && i == 0 ? std::vector<std::string>{Path("s/new.gif")}
                                                                  : std::vector<std::string>{});
    }
    Run(script, [&] { Act("actSave")->trigger(); });
    ASSERT_GE(script.Texts.size(), 2u);
    EXPECT_EQ(script.Texts[0], kOwnFolder);
    EXPECT_EQ(script.Texts[1], Question(a));
    EXPECT_EQ(static_cast<int>(script.Texts.size()) - 1, c.questions);
    EXPECT_EQ(Read(a), c.aWritten ? aGif : aBefore);
    EXPECT_EQ(Read(cc), c.cWritten ? cGif : cBefore);
    EXPECT_EQ(Exists(Path("s/b.gif")), c.bWritten);
    if (c.bWritten) {
      EXPECT_EQ(Read(Path("s/b.gif")), bGif);
    }
    EXPECT_EQ(Exists(Path("s/new.gif")), c.newWritten);
    if (c.newWritten) {
      EXPECT_EQ(Read(Path("s/new.gif")), aGif);
    }
    EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());
    EXPECT_FALSE(Label("Label2")->isVisible());
  }
}

TEST_F(MainSave, NoToOwnFoldersSavesNothing) {
  const std::string b = Write("n/b.bmp", MakeBmp(10, 10));
  Add({b});
  ModalScript script;
  script.Answer("mbNo");
  Run(script, [&] { Act("actSave")->trigger(); });
  EXPECT_FALSE(Exists(Path("n/b.gif")));
}

TEST_F(MainSave, IntoTheOutputFolder) {
  const std::string a = Write("in/a.gif", MakeGif(20, 10));
  const std::string b = Write("in/photo.GIF", MakeGif(14, 10));
  const std::string c = Write("in/pic.tar.bmp", MakeBmp(9, 9));
  std::filesystem::create_directories(Path("out"));
  Write("out/a.gif", "old");
  Add({a, b, c});
  Get<QCheckBox>("chkOutSame")->click();
  EXPECT_FALSE(Get<QCheckBox>("chkOutSame")->isChecked());
  EXPECT_TRUE(Get<QLineEdit>("txtOutDir")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text().toStdString(), ProgramDir());
  w->OutputDir = Path("out/");
  // Cancel in the folder browser saves nothing.
  ModalScript cancel;
  cancel.Then(CancelFolder);
  Run(cancel, [&] { Act("actSave")->trigger(); });
  EXPECT_FALSE(Exists(Path("out/photo.GIF")));
  // OK: the GIFs go there, the existing one after the question; the sources stay.
  ModalScript script;
  script.Then(ConfirmFolder).Answer("mbYes");
  const std::string aSource = Read(a);
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(script.Texts.size(), 1u);
  EXPECT_EQ(script.Texts[0], Question(Path("out/a.gif")));
  EXPECT_EQ(Read(Path("out/a.gif")), OptimizedBytes(a));
  EXPECT_EQ(Read(Path("out/photo.GIF")), OptimizedBytes(b));  // a GIF keeps its own name
  EXPECT_EQ(Read(Path("out/pic.tar.gif")), OptimizedBytes(c));
  EXPECT_EQ(Read(a), aSource);
  EXPECT_EQ(w->OutputDir, Path("out/"));
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text().toStdString(), Path("out/"));
}

TEST_F(MainSave, OutputsThatMeetAskEvenAfterAll) {
  // photo.jpeg-like pairs: two sources, one output; and a BMP whose GIF would land on a listed
  // GIF source that comes later in the list.
  const std::string bmp = Write("m/x.bmp", MakeBmp(10, 10));
  const std::string gif = Write("m/x.gif", MakeGif(16, 16));
  const std::string other = Write("m/y.gif", MakeGif(17, 17));
  const std::string gifBefore = Read(gif);
  Add({bmp, gif, other});
  ModalScript script;
  // x.gif's own row goes first and asks; All; then x.bmp's GIF would replace the GIF just saved
  // from x.gif: asked again, naming both; No, then the save dialog is cancelled.
  script.Answer("mbYes").Answer("mbAll").Answer("mbNo").Files({});
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(script.Texts.size(), 3u);
  EXPECT_EQ(script.Texts[1], Question(gif));
  EXPECT_NE(script.Texts[2].find(gif), std::string::npos);
  EXPECT_NE(script.Texts[2].find(bmp), std::string::npos);
  EXPECT_EQ(Read(gif), OptimizedBytes(gif));  // its own GIF, not the BMP's
  EXPECT_NE(Read(gif), gifBefore);
  // An output that is a listed source not ticked, so not saved in this batch: asked, naming both.
  w->Item(1)->setCheckState(0, Qt::Unchecked);
  w->Item(2)->setCheckState(0, Qt::Unchecked);
  const std::string gifNow = Read(gif);
  ModalScript again;
  again.Answer("mbYes").Answer("mbCancel");
  Run(again, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(again.Texts.size(), 2u);
  EXPECT_NE(again.Texts[1].find(gif), std::string::npos);
  EXPECT_NE(again.Texts[1].find(bmp), std::string::npos);
  EXPECT_EQ(Read(gif), gifNow);
}

TEST_F(MainSave, TwoSourcesWithOneOutputAskForTheSecond) {
  const std::string first = Write("two/a/x.bmp", MakeBmp(30, 30));
  const std::string second = Write("two/b/x.bmp", MakeBmp(40, 30));
  std::filesystem::create_directories(Path("two/out"));
  Write("two/out/x.gif", "old");
  Add({first, second});
  Get<QCheckBox>("chkOutSame")->click();
  w->OutputDir = Path("two/out/");
  ModalScript script;
  script.Then(ConfirmFolder).Answer("mbAll").Answer("mbYes");
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(script.Texts.size(), 2u);  // asked again after All, naming both sources
  EXPECT_NE(script.Texts[1].find(first), std::string::npos);
  EXPECT_NE(script.Texts[1].find(second), std::string::npos);
  EXPECT_EQ(Read(Path("two/out/x.gif")), OptimizedBytes(second));
}

TEST_F(MainSave, AFailedWriteShowsTheErrorAndGoesOn) {
  const std::string a = Write("w/a.bmp", MakeBmp(10, 10));
  const std::string b = Write("w/b.bmp", MakeBmp(11, 10));
  // A folder where a.gif would go: the write fails and the folder stays as it was.
  std::filesystem::create_directories(Path("w/a.gif"));
  Write("w/a.gif/keep", "kept");
  Add({a, b});
  ModalScript script;
  script.Answer("mbYes").Answer("mbAll").Answer("mbOK").Answer("mbOK");
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(script.Texts.size(), 4u);
  EXPECT_FALSE(script.Texts[2].empty());  // the error box
  EXPECT_EQ(script.Texts[3], "1 of the 2 ticked rows could not be saved.");
  EXPECT_EQ(Read(Path("w/a.gif/keep")), "kept");
  EXPECT_EQ(Read(Path("w/b.gif")), OptimizedBytes(b));
  for (const auto& e : std::filesystem::directory_iterator(Path("w")))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A source gone since it was added: one error box for it, its row says why, the other rows are
// saved, and the end says how many were not.
TEST_F(MainSave, AnUnreadableSourceIsToldOnceAndTheOthersAreSaved) {
  const std::string a = Write("u/a.bmp", MakeBmp(10, 10));
  const std::string b = Write("u/b.bmp", MakeBmp(11, 10));
  const std::string c = Write("u/c.bmp", MakeBmp(12, 10));
  Add({a, b, c});
  ASSERT_EQ(Ticks(), (std::vector<bool>{true, true, true}));
  std::filesystem::remove(b);
  apptest::ExceptionCatcher errors;  // the application's error box
  ModalScript script;
  script.Answer("mbYes").Answer("mbOK");
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find(b), std::string::npos) << errors.messages[0];
  ASSERT_EQ(script.Texts.size(), 2u);
  EXPECT_EQ(script.Texts[1], "1 of the 3 ticked rows could not be saved.");
  EXPECT_EQ(Read(Path("u/a.gif")), OptimizedBytes(a));
  EXPECT_EQ(Read(Path("u/c.gif")), OptimizedBytes(c));
  EXPECT_FALSE(Exists(Path("u/b.gif")));
  EXPECT_EQ(w->Item(1)->text(2).toStdString(), errors.messages[0]);  // the row says why
  EXPECT_FALSE(w->Item(1)->Checked());
  EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());
}

// A folder that takes no file (here it went away after it was chosen) fails every row bound for
// it: one box says so with the number of rows not saved, and no other row is worked.
TEST_F(MainSave, AFolderThatTakesNoFileIsToldOnceAndEndsTheBatch) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) files.push_back(Write("g/f" + std::to_string(i) + ".bmp", MakeBmp(10 + i, 10)));
  Add(files);
  std::filesystem::create_directories(Path("gone"));
  w->OutputDir = Path("gone/");
  Get<QCheckBox>("chkOutSame")->setChecked(false);
  maintest::WorkGate gate(*w);
  ModalScript script;
  script.Then(ConfirmFolder).Answer("mbOK");
  Run(script, [&] {
    Act("actSave")->trigger();
    ASSERT_TRUE(gate.WaitStarted(1));
    std::filesystem::remove_all(Path("gone"));
    gate.Open();
  });
  ASSERT_EQ(script.Texts.size(), 1u);
  EXPECT_NE(script.Texts[0].find(Path("gone/f0.gif")), std::string::npos) << script.Texts[0];
  EXPECT_NE(script.Texts[0].find("3 of the 3 ticked rows could not be saved."), std::string::npos) << script.Texts[0];
  EXPECT_EQ(gate.Started(), 1u);
  EXPECT_FALSE(w->BatchRunning());
  EXPECT_FALSE(Get<QProgressBar>("pBar")->isVisible());
}

TEST_F(MainSave, RowsWithoutAGifAreNeverSaved) {
  const std::string bad = Write("x/bad.gif", "GIF89a\x10\x00\x10\x00 truncated");
  const std::string good = Write("x/good.bmp", MakeBmp(30, 30));
  Add({good, bad});
  w->Item(1)->setCheckState(0, Qt::Checked);  // even when ticked from code
  ModalScript script;
  script.Answer("mbYes").Answer("mbOK");
  Run(script, [&] { Act("actSave")->trigger(); });
  ASSERT_EQ(script.Texts.size(), 2u);  // no overwrite question for bad.gif
  EXPECT_EQ(script.Texts[1], "1 of the 2 ticked rows could not be saved.");
  EXPECT_EQ(Read(bad), "GIF89a\x10\x00\x10\x00 truncated");
  EXPECT_TRUE(Exists(Path("x/good.gif")));
  EXPECT_FALSE(w->Item(1)->Checked());
}

TEST_F(MainSave, ALargerGifIsSavedOnlyWhenTheUserTicksIt) {
  const std::string small = Write("l/small.bmp", MakeBmp(6, 6));  // its GIF needs a larger colour table
  Add({small});
  TListItem* row = w->Item(0);
  const int64_t size = static_cast<int64_t>(Read(small).size());
  const int64_t optimized = static_cast<int64_t>(OptimizedBytes(small).size());
  ASSERT_GT(optimized, size);
  EXPECT_FALSE(row->Checked());
  EXPECT_EQ(row->text(3).toStdString(), std::to_string(size - optimized));
  EXPECT_EQ(row->text(4).toStdString(), PercentText(size, optimized));
  EXPECT_EQ(row->text(4).at(0), '-');
  EXPECT_EQ(Label("lblBytesBefore")->text(), "Total Bytes Before: 0");
  EXPECT_FALSE(Act("actSave")->isEnabled());
  row->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Act("actSave")->isEnabled());
  ModalScript script;
  script.Answer("mbYes");
  Run(script, [&] { Act("actSave")->trigger(); });
  EXPECT_EQ(Read(Path("l/small.gif")), OptimizedBytes(small));
  EXPECT_FALSE(row->Checked());  // measured again before the write
}

TEST_F(MainSave, SortingDuringTheBatchNeitherSkipsNorRepeats) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) files.push_back(Write("o/f" + std::to_string(i) + ".bmp", MakeBmp(30 + 3 * i, 30)));
  Add(files);
  ModalScript script;
  bool sortedDuringBatch = false;
  script.Then([&](QWidget* box) {
    box->findChild<QPushButton*>("mbYes")->click();
    // Runs from the save batch's first pump.
    QTimer::singleShot(0, w.get(), [&] {
      sortedDuringBatch = w->BatchRunning();
      w->LVColumnClick(1);
      w->LVColumnClick(1);
    });
  });
  Run(script, [&] { Act("actSave")->trigger(); });
  EXPECT_TRUE(sortedDuringBatch);
  for (const std::string& f : files) EXPECT_EQ(Read(OutputFileName(f, ExtractFilePath(f))), OptimizedBytes(f)) << f;
  EXPECT_EQ(script.Unexpected, 0);  // a second save of a row would have asked
}

TEST_F(MainSave, SaveIsRefusedWhileAnAddBatchRuns) {
  const std::string a = Write("r/a.bmp", MakeBmp(30, 30));
  const std::string b = Write("r/b.bmp", MakeBmp(31, 30));
  Add({a});
  ASSERT_TRUE(Act("actSave")->isEnabled());
  int modals = 0;
  QTimer::singleShot(0, w.get(), [&] {
    Act("actSave")->trigger();
    modals += QApplication::activeModalWidget() != nullptr;
  });
  Add({b});
  EXPECT_EQ(modals, 0);
  EXPECT_FALSE(Exists(Path("r/a.gif")));
}

}  // namespace
