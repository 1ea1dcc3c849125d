// The main window's settings file, clipboard, output-folder controls, background colour, folder
// selection, status line and help page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <set>

#include "ModalDriver.h"
#include "app/AboutU.h"
#include "app/UtilsU.h"
#include "appcore/FileList.h"
#include "appcore/IniFile.h"
#include "app/ImageControl.h"
#include "app/QtClipboard.h"
#include "gif/GIFColorMap.h"
#include "MainTestUtil.h"

namespace {

using maintest::MakeBmp;
using maintest::MakeGif;
using maintest::ModalScript;

// Builds the exact text a save is expected to leave: State, Dir and Options in that order, a blank
// line between them, flags as 1 or 0 and the colour in decimal, so 0x00FF8040 becomes 16744512.
// Tests compare whole files with it, so a change in key order or spacing shows up as a failure.
std::string IniText(int left, int top, int width, int height, const std::string& open, const std::string& save,
                    int back, int types, bool same, bool recurse, bool clear) {
  return "[State]\nLeft=" + std::to_string(left) + "\nTop=" + std::to_string(top) + "\nWidth=" +
         std::to_string(width) + "\nHeight=" + std::to_string(height) + "\n\n[Dir]\nOpen=" + open + "\nSave=" + save +
         "\n\n[Options]\nBackColor=" + std::to_string(back) + "\nFileTypes=" + std::to_string(types) +
         "\nSameDir=" + (same ? "1" : "0") + "\nRecurse=" + (recurse ? "1" : "0") + "\nClearOnAdd=" +
         (clear ? "1" : "0") + "\n";
}

// The test program puts the core's clipboard on QClipboard.

// A window that finds a settings file when it starts.
class MainSettings : public maintest::MainWindowTest {
 protected:
  // The base fixture calls this once the empty program folder exists and before it constructs the
  // window, the one moment at which a file can still be found at start. An empty ini_ writes
  // nothing and so stands for a first start.
  void BeforeWindow() override {
    if (!ini_.empty()) Write("prog/ombrin_app_tests.ini", ini_);
  }
  std::string IniPath() const { return Path("prog/ombrin_app_tests.ini"); }
  std::string ini_;
};

class MainSettingsRead : public MainSettings {
 protected:
  // ini_ must be filled before the base SetUp, which calls BeforeWindow and then constructs the
  // window.
  void SetUp() override {
    // The filter index and the three flags differ from the defaults checked in
    // DefaultsWithoutAFile (1 and all true), so a key that was not read cannot pass unnoticed.
    ini_ = IniText(120, 80, 640, 480, "/tmp/", "/var/tmp/", 0x00FF8040, 3, false, false, false);
    MainSettings::SetUp();
  }
};

TEST_F(MainSettingsRead, ReadsEveryKeyAndWritesTheFileBackByteForByte) {
  EXPECT_EQ(w->pos(), QPoint(120, 80));
  EXPECT_EQ(w->size(), QSize(640, 480));
  EXPECT_EQ(w->OpenDir, "/tmp/");
  EXPECT_EQ(w->OutputDir, "/var/tmp/");
  EXPECT_EQ(w->BackColor(), 0x00FF8040);
  EXPECT_EQ(w->opd.FilterIndex, 3);
  EXPECT_FALSE(Get<QCheckBox>("chkOutSame")->isChecked());
  EXPECT_TRUE(Get<QLineEdit>("txtOutDir")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text(), "/var/tmp/");  // the field followed the check box
  EXPECT_FALSE(Get<QCheckBox>("chkRecurse")->isChecked());
  EXPECT_FALSE(Act("actClearOnAdd")->isChecked());
  EXPECT_FALSE(Get<QToolButton>("btnClearOnAdd")->isChecked());
  const std::string before = Read(IniPath());
  // Closing saves the settings. Nothing was changed since the start, so the bytes must come out
  // the same, the decimal colour and the blank lines included.
  w->close();
  EXPECT_EQ(Read(IniPath()), before);
  // Changed values are written in the same places.
  w->show();
  w->move(200, 100);
  w->resize(700, 500);
  // A TColor has red in its low byte, so this is pure red and is saved as 255.
  w->SetBackColor(0x000000FF);
  Get<QCheckBox>("chkOutSame")->setChecked(true);
  // Execute flips the option: the file had it off, so the last flag expected below is 1. Recurse
  // is left alone and stays 0.
  w->actClearOnAddExecute();
  w->SaveSettings();
  EXPECT_EQ(Read(IniPath()), IniText(200, 100, 700, 500, "/tmp/", "/var/tmp/", 0xFF, 3, true, false, true));
}

class MainSettingsFirstStart : public MainSettings {};

TEST_F(MainSettingsFirstStart, DefaultsWithoutAFile) {
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
  EXPECT_EQ(w->OutputDir, ProgramDir());
  EXPECT_TRUE(w->OpenDir.empty());
  EXPECT_TRUE(Get<QCheckBox>("chkOutSame")->isChecked());
  EXPECT_TRUE(Get<QCheckBox>("chkRecurse")->isChecked());
  EXPECT_TRUE(Act("actClearOnAdd")->isChecked());
  EXPECT_EQ(w->opd.FilterIndex, 1);
  // Without saved geometry the position and size come from the platform, so they are noted before
  // closing and then expected in the file, not compared with fixed numbers.
  const QPoint at = w->pos();
  const QSize size = w->size();
  const TColor back = w->BackColor();
  w->close();
  // Closing creates the file with every key, even those still at their defaults; Open is written
  // with nothing after the equals sign.
  EXPECT_EQ(Read(IniPath()), IniText(at.x(), at.y(), size.width(), size.height(), "", ProgramDir(), back, 1, true,
                                     true, true));
}

class MainSettingsOddValues : public MainSettings {
 protected:
  void SetUp() override {
    // Left 0 keeps the window where it is; hexadecimal and bad numbers; keys in any case.
    ini_ =
        "; kept\n[state]\nleft=0\nTop=50\nWidth=700\nHeight=500\n[Options]\nBackColor=$FF\nFileTypes=0x2\n"
        "SameDir=yes\nRecurse=0\nCLEARONADD=0\n[Other]\nx=1\n";
    MainSettings::SetUp();
  }
};

TEST_F(MainSettingsOddValues, LeftOfZeroAndOtherForms) {
  // A Left of 0 sets aside the whole saved geometry, not just the position: the 700 x 500 in the
  // file is not applied either.
  EXPECT_NE(w->size(), QSize(700, 500));
  // Both hexadecimal forms are read: $FF gives 255 and, below, 0x2 gives 2.
  EXPECT_EQ(w->BackColor(), 0xFF);
  EXPECT_EQ(w->opd.FilterIndex, 2);
  EXPECT_TRUE(Get<QCheckBox>("chkOutSame")->isChecked());  // "yes" is no number: the default
  // Off is not the default for either option, so these two show that a lower-case section name and
  // an upper-case key are matched.
  EXPECT_FALSE(Get<QCheckBox>("chkRecurse")->isChecked());
  EXPECT_FALSE(Act("actClearOnAdd")->isChecked());
  w->close();
  const std::string text = Read(IniPath());
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test: the comment on the first line outlives a save.
  EXPECT_EQ(text.rfind("; kept\n", 0), 0u);
  // A section the window does not use is kept, so a save must update the file's lines and not
  // write the text afresh.
  EXPECT_NE(text.find("[Other]\nx=1\n"), std::string::npos);
}

TEST_F(MainSettings, AnUnwritableFileIsReportedAndThePastesStillGo) {
  // ini_ is empty here, so the window started without a file and the path is free for a folder.
  // Made after the start, it affects only the save on closing.
  std::filesystem::create_directories(IniPath());  // a folder where the file would be
  QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
  w->actClearOnAddExecute();
  w->actPasteExecute();
  Idle();
  ASSERT_EQ(w->PasteFiles.size(), 1u);
  // Copied now, because the path is needed after close() has done its cleaning up.
  const std::string paste = w->PasteFiles[0];
  EXPECT_TRUE(std::filesystem::exists(paste));
  ModalScript script;
  script.Answer("mbOK");
  // Run also fails on a dialog the script has no answer for, so the failed save may raise this one
  // box and no more.
  Run(script, [&] { w->close(); });
  ASSERT_EQ(script.Texts.size(), 1u);
  EXPECT_NE(script.Texts[0].find("Unable to write to " + IniPath()), std::string::npos);
  // The failed save must not cut the closing short: the paste file is deleted all the same.
  EXPECT_FALSE(std::filesystem::exists(paste));
}

// Where a saved window goes back: onto the screen it overlaps most (else the primary one, listed
// first), no larger than that screen, wholly on it.
TEST(PlaceOnScreens, OntoAScreenAndNoLargerThanIt) {
  // Rect takes left, top, right and bottom, so the second screen is 1920 x 1080 and starts where
  // the first ends, at x = 1280.
  const std::vector<TRect> two = {Rect(0, 0, 1280, 1024), Rect(1280, 0, 3200, 1080)};
  const struct {
    const char* what;
    // These are 64 bits wide because a right edge can pass the range of int: 2147483647 +
    // 2147483647 is 4294967294.
    int64_t left, top, width, height;
    TRect placed;
  } cases[] = {
      {"inside the primary", 100, 50, 600, 400, Rect(100, 50, 700, 450)},
      {"inside the second", 2000, 100, 800, 600, Rect(2000, 100, 2800, 700)},
      {"mostly on the second", 1200, 100, 800, 600, Rect(1280, 100, 2080, 700)},
      {"mostly on the primary", 1000, 900, 200, 300, Rect(1000, 724, 1200, 1024)},
      {"far away", 2000000000, 2000000000, 500, 400, Rect(780, 624, 1280, 1024)},
      {"at the very end of int", 2147483647, 2147483647, 2147483647, 2147483647, Rect(0, 0, 1280, 1024)},
      {"too large, over both: the larger share", 10, 10, 32767, 32767, Rect(1280, 0, 3200, 1080)},
      {"too large, from the primary's corner", -32000, -32000, 32767, 32767, Rect(0, 0, 1280, 1024)},
  };
  // Overlap picks the screen, then the window is shrunk and pushed inside it. Left 1200 and width
  // 800 put 80 columns on the first screen and 720 on the second, so left becomes 1280. Top 900
  // and height 300 would end at 1200, so top becomes 1024 - 300 = 724. With no overlap the
  // primary's far corner is used: 1280 - 500 = 780 and 1024 - 400 = 624.
  for (const auto& c : cases)
    EXPECT_EQ(PlaceOnScreens(c.left, c.top, c.width, c.height, two), c.placed) << c.what;
  // With no screens to choose from, the rectangle comes back as asked: 5 + 70 = 75 and 6 + 80 =
  // 86.
  EXPECT_EQ(PlaceOnScreens(5, 6, 70, 80, {}), Rect(5, 6, 75, 86));
}

// Settings files no program of ours wrote: the window comes up on the screen at a size no
// larger than it, no error box shows at the start or at the exit, and what is no settings file
// is named in the status line and left as it is.
struct HostileSettings {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores, without spaces.
  const char* what;
  std::string text;
  // True where the window must refuse the file, say so in the status line and leave it untouched
  // on closing.
  bool ignored;
};

// The first two are small, well-formed files with impossible geometry, which are read and
// corrected. The last two hold 16,000,000 line ends, far above the limit of 1 MiB (1,048,576
// bytes), and are refused.
const HostileSettings kHostileSettings[] = {
    {"huge", "[State]\nLeft=10\nTop=10\nWidth=32767\nHeight=32767\n", false},
    {"far", "[State]\nLeft=2000000000\nTop=2000000000\nWidth=500\nHeight=400\n", false},
    {"emptylines", std::string(16000000, '\n'), true},
    {"longsection", "[" + std::string(4000, 'S') + "]\n" + std::string(16000000, '\n'), true},
};

// The parameter is an index into kHostileSettings, which keeps the 16 MB texts out of the
// parameter values that GoogleTest prints.
class MainHostileSettings : public MainSettings, public ::testing::WithParamInterface<size_t> {
 protected:
  // Replaces the version that writes ini_. The script has no answers, so any modal box is rejected
  // and counted in Unexpected. Both watchers are made before the window, so they cover its
  // construction too.
  void BeforeWindow() override {
    boxes = std::make_unique<ModalScript>();
    errors = std::make_unique<apptest::ExceptionCatcher>();
    Write("prog/ombrin_app_tests.ini", kHostileSettings[GetParam()].text);
  }
  void TearDown() override {
    // Both watchers go before the base class destroys the window, in the reverse of the order they
    // were made.
    errors.reset();
    boxes.reset();
    MainSettings::TearDown();
  }
  std::unique_ptr<ModalScript> boxes;
  std::unique_ptr<apptest::ExceptionCatcher> errors;
};

TEST_P(MainHostileSettings, TheWindowStaysOnTheScreenAndNoBoxShows) {
  const HostileSettings& c = kHostileSettings[GetParam()];
  // Runs the event loop for a few of the script's 5 ms polls, so that a box opened late is still
  // counted.
  QTest::qWait(20);
  // The available geometry leaves out panels and docks, and frameGeometry includes the title bar,
  // so the whole frame has to fit in the usable area.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w->frameGeometry())) << c.what << ": " << w->frameGeometry().x() << ","
                                                   << w->frameGeometry().y() << " " << w->frameGeometry().width()
                                                   << "x" << w->frameGeometry().height();
  const std::string status = Label("pnlStatus")->text().toStdString();
  if (c.ignored)
    EXPECT_EQ(status, "Settings not read: \"" + IniPath() + "\" is no settings file (larger than 1 MiB); it is left as it is.");
  else
    EXPECT_EQ(status.find("Settings"), std::string::npos) << status;
  w->close();
  QTest::qWait(20);
  EXPECT_EQ(boxes->Unexpected, 0) << c.what << ": " << (boxes->Texts.empty() ? "" : boxes->Texts[0]);
  EXPECT_TRUE(errors->messages.empty()) << c.what << ": " << errors->messages.front();
  const std::string after = Read(IniPath());
  if (c.ignored) {
    // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both texts of 16 MB when
    // they differ.
    EXPECT_TRUE(after == c.text) << c.what << ": the file was replaced";
  } else {
    // The save on closing must store the corrected geometry, not the values that were read, or the
    // next start would meet them again.
    const TIniFile ini(IniPath());
    const QRect saved(ini.ReadInteger("State", "Left", -1), ini.ReadInteger("State", "Top", -1),
                      ini.ReadInteger("State", "Width", -1), ini.ReadInteger("State", "Height", -1));
    EXPECT_TRUE(screen.contains(saved)) << c.what;
  }
}

// Range covers 0 up to but not including the array's size, so a row added to kHostileSettings is
// tested without a change here.
INSTANTIATE_TEST_SUITE_P(Files, MainHostileSettings, ::testing::Range<size_t>(0, std::size(kHostileSettings)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kHostileSettings[info.param].what; });

class MainClipboard : public maintest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The tests below fill and read QClipboard directly, which says something about the window
    // only if the core's clipboard is the Qt one.
    ASSERT_NE(dynamic_cast<TQtClipboard*>(Clipboard()), nullptr);
    // Clearing on add is on by default; this turns it off, so a pasted picture joins the list and
    // the counts below can reach 2.
    w->actClearOnAddExecute();
  }
};

TEST_F(MainClipboard, CopyGivesTheGifBytesAndAnImage) {
  const std::string a = Write("c/anim.gif", MakeGif(20, 10, 2));
  Add({a});
  // The optimized picture is made while the event loop runs, so Idle has to come before the copy.
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();
  ASSERT_TRUE(Act("actCopy")->isEnabled());
  Act("actCopy")->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat(kGifMime));
  TMemoryStream s;
  // The reference is the previewed picture saved again, not the source file, because the copy
  // takes what the preview shows.
  dynamic_cast<TGIFImage*>(Get<TImage>("img")->Picture()->Graphic())->SaveToStream(s);
  // A copy of the bytes: the mime data belongs to the clipboard and may be gone once Cut puts new
  // content there, while these are compared again at the end.
  const QByteArray bytes = data->data(kGifMime);
  EXPECT_EQ(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
            std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())));
  ASSERT_TRUE(data->hasImage());
  EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(20, 10));
  EXPECT_TRUE(Act("actPaste")->isEnabled());
  // Cut empties the preview; the list does not change.
  Act("actCut")->trigger();
  EXPECT_EQ(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  EXPECT_FALSE(Act("actCut")->isEnabled());
  EXPECT_FALSE(Act("actCopy")->isEnabled());
  EXPECT_TRUE(Act("actPaste")->isEnabled());
  EXPECT_EQ(w->ItemCount(), 1);
  EXPECT_NE(w->CurrentItem, nullptr);
  // The bytes paste back as the same GIF.
  w->actPasteExecute();
  Idle();
  ASSERT_EQ(w->ItemCount(), 2);
  // Equal bytes show that a GIF on the clipboard is written out as it is and not encoded again.
  EXPECT_EQ(Read(w->PasteFiles.at(0)), std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

TEST_F(MainClipboard, PasteOfATrueColourImageTakesAnOptimizedPaletteWithoutDithering) {
  // Three colours no fixed palette holds, in blocks a ditherer would mix.
  QImage image(12, 6, QImage::Format_RGB32);
  // x / 4 picks the colour, so columns 0 to 3, 4 to 7 and 8 to 11 each form one block.
  const QRgb colours[] = {qRgb(10, 200, 77), qRgb(123, 45, 210), qRgb(250, 249, 3)};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) image.setPixel(x, y, colours[x / 4]);
  QApplication::clipboard()->setImage(image);
  // Three settings that would each spoil the colours if the paste used them. Exact colours in the
  // file show they were overridden, and the checks after the paste show they were restored.
  DefaultPaletteKind = pkGrayscale256;
  DefaultDitherKind = dkStucki;
  DefaultPaletteBits = 5;
  EXPECT_TRUE(Act("actPaste")->isEnabled());
  Act("actPaste")->trigger();
  Idle();
  EXPECT_EQ(DefaultPaletteKind, pkGrayscale256);  // the three settings come back
  EXPECT_EQ(DefaultDitherKind, dkStucki);
  EXPECT_EQ(DefaultPaletteBits, 5);
  // These are globals shared with other tests. They are reset before the next ASSERT, which would
  // leave the test early on failure.
  DefaultPaletteKind = pkWeb216;
  DefaultDitherKind = dkNearest;
  DefaultPaletteBits = 8;
  ASSERT_EQ(w->ItemCount(), 1);
  EXPECT_EQ(w->Item(0)->text(0), "~Clipboard.gif");
  EXPECT_EQ(w->PasteFiles.at(0), ProgramDir() + "~Clipboard.gif");
  EXPECT_EQ(Label("lblDir")->text().toStdString(), w->PasteFiles[0]);  // the top row is previewed
  TGIFImage gif;
  gif.LoadFromFile(w->PasteFiles[0]);
  ASSERT_EQ(gif.Frames().Count(), 1);
  TGIFSubImage* frame = gif.Frames().FrameAt(0);
  // A frame's own colour table, if it has entries, takes precedence over the one for the whole
  // GIF.
  TGIFColorMap& map = frame->LocalTable().EntryCount() > 0 ? frame->LocalTable() : gif.ScreenColorMap();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) {
      // Pixels are palette indexes stored row by row, 12 to a row: x = 5, y = 2 is number 29.
      const TColor c = map.ColorAt(frame->Pixels()[y * 12 + x]);
      const QRgb want = colours[x / 4];
      // QRgb has red in its high byte and TColor in its low one, so the bytes are swapped: (10,
      // 200, 77) becomes 0x4DC80A. An exact match at each pixel rules out dithering.
      EXPECT_EQ(c, TColor(qRed(want) | (qGreen(want) << 8) | (qBlue(want) << 16))) << x << "," << y;
    }
  // A second paste gets a file of its own; the first row and file stay as they were.
  const std::string first = Read(w->PasteFiles[0]);
  const std::string firstSize = w->Item(0)->text(1).toStdString();
  QImage other(5, 5, QImage::Format_RGB32);
  other.fill(qRgb(1, 2, 3));
  QApplication::clipboard()->setImage(other);
  w->actPasteExecute();
  Idle();
  ASSERT_EQ(w->ItemCount(), 2);
  EXPECT_EQ(w->PasteFiles.at(1), ProgramDir() + "~Clipboard2.gif");
  EXPECT_EQ(Read(w->PasteFiles[0]), first);
  EXPECT_EQ(w->Item(0)->text(1).toStdString(), firstSize);
  // Save asks where a pasted picture goes, offering Clipboard.gif in the output folder.
  for (int i = 0; i < 2; ++i) w->Item(i)->setCheckState(0, Qt::Checked);
  std::vector<std::string> offered;
  ModalScript script;
  // The message box comes before the two file dialogs. Run waits until all three answers are used,
  // so a dialog that never opens fails the test.
  script.Answer("mbYes");
  // The name is captured by value because the action runs later, inside Run, when the loop
  // variable is gone.
  for (const char* name : {"one.gif", "two.gif"})
    script.Then([&, name](QWidget* d) {
      offered.push_back(d->findChild<QLineEdit*>("fileNameEdit")->text().toStdString());
      auto* dialog = qobject_cast<QFileDialog*>(d);
      // The bare name typed below is resolved against this folder, which is where the two files
      // are looked for afterwards.
      dialog->setDirectory(QString::fromStdString(Path("")));
      d->findChild<QLineEdit*>("fileNameEdit")->setText(name);
      // QFileDialog::accept is protected, so it is called by name through the meta-object; the
      // direct connection runs it before the action returns.
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
  Run(script, [&] { Act("actSave")->trigger(); });
  // Both pastes are offered the same name, without the tilde or the number of their temporary
  // files.
  EXPECT_EQ(offered, (std::vector<std::string>{"Clipboard.gif", "Clipboard.gif"}));
  EXPECT_TRUE(std::filesystem::exists(Path("one.gif")));
  EXPECT_TRUE(std::filesystem::exists(Path("two.gif")));
  EXPECT_EQ(Read(w->PasteFiles[0]), first);  // never saved into its temporary file
  // Exit deletes every paste file.
  const std::vector<std::string> pastes = w->PasteFiles;
  w->close();
  for (const std::string& p : pastes) EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST_F(MainClipboard, PasteWithoutAPictureAddsNothing) {
  QApplication::clipboard()->setText("just text");
  EXPECT_FALSE(Act("actPaste")->isEnabled());
  // A value other than the default, to show that the palette setting is restored even when the
  // paste ends in an exception.
  DefaultPaletteKind = pkHalftone;
  // Calling Execute directly passes by the disabled action, so the command itself has to refuse a
  // clipboard without a picture.
  EXPECT_THROW(w->actPasteExecute(), std::exception);
  EXPECT_EQ(DefaultPaletteKind, pkHalftone);
  DefaultPaletteKind = pkWeb216;
  EXPECT_EQ(w->ItemCount(), 0);
  EXPECT_TRUE(w->PasteFiles.empty());
}

class MainControls : public maintest::MainWindowTest {};

TEST_F(MainControls, OutputFolderFieldFollowsTheCheckBox) {
  std::filesystem::create_directories(Path("o"));
  w->OutputDir = Path("o/");
  ModalScript script;
  script.Then([](QWidget* d) { d->findChild<QPushButton*>("ok")->click(); });
  // The click does not return until the dialog closes; the script's timer fires in the dialog's
  // own event loop and presses OK there.
  Run(script, [&] { Get<QToolButton>("btnOutDir")->click(); });
  EXPECT_EQ(w->OutputDir, Path("o/"));
  EXPECT_TRUE(Get<QCheckBox>("chkOutSame")->isChecked());  // not changed
  EXPECT_FALSE(Get<QLineEdit>("txtOutDir")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text().toStdString(), Path("o/"));  // greyed
  Get<QCheckBox>("chkOutSame")->click();
  EXPECT_TRUE(Get<QLineEdit>("txtOutDir")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text().toStdString(), Path("o/"));
  // Ticking the box again replaces the path shown in the field with the fixed text; OutputDir
  // keeps the folder, as the check after Cancel confirms.
  Get<QCheckBox>("chkOutSame")->click();
  EXPECT_EQ(Get<QLineEdit>("txtOutDir")->text(), "Same as Input Folder");
  // The menu item does the same; Cancel changes nothing.
  ModalScript cancel;
  cancel.Then([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  Run(cancel, [&] { Act("SelectOutputFolder1")->trigger(); });
  EXPECT_EQ(w->OutputDir, Path("o/"));
}

// Every GIF saved into a folder that takes no file would fail: the browser says so while that
// folder is selected, for the output folder only.
TEST_F(MainControls, TheOutputFolderBrowserSaysWhenAFolderCannotBeWritten) {
  std::filesystem::create_directories(Path("o"));
  w->OutputDir = Path("o/");
  // Opens the output folder browser, selects a folder, notes the status text and cancels, so
  // OutputDir stays the same from one call to the next.
  auto statusWith = [&](const std::string& folder) {
    std::string status;
    ModalScript script;
    script.Then([&](QWidget* d) {
      w->fd.SetDirectory(folder);
      status = w->fd.StatusText();  // before it is shortened to fit
      // A picture of the dialog is saved only when the environment variable is set, and only for
      // the folder that cannot be written.
      if (const char* shots = std::getenv("OMBRIN_SCREENSHOT_DIR"); shots && folder == "/proc")
        d->grab().save(QString::fromStdString(std::string(shots) + "/output-folder-not-writable.png"));
      static_cast<QDialog*>(d)->reject();
    });
    Run(script, [&] { Act("SelectOutputFolder1")->trigger(); });
    return status;
  };
  // On Linux /proc takes no new files even from root, whom the permission bits of an ordinary
  // folder would not stop.
  EXPECT_EQ(statusWith("/proc"), "Cannot write to /proc");
  // Both folder commands use the same fd object, so a handler left behind would bring the remark
  // into Select Folder as well.
  EXPECT_EQ(w->fd.OnChange, nullptr);  // only while the output folder is chosen
  EXPECT_EQ(statusWith(Path("o")), Path("o"));
  // Select Folder reads a folder: no such remark there.
  std::string status;
  ModalScript script;
  script.Then([&](QWidget* d) {
    w->fd.SetDirectory("/proc");
    status = w->fd.StatusText();
    static_cast<QDialog*>(d)->reject();
  });
  Run(script, [&] { Act("actOpenFolder")->trigger(); });
  EXPECT_EQ(status, "/proc");
}

TEST_F(MainControls, SelectFolderAddsItsPicturesWithTheSubfolderChoice) {
  Write("2004.12/a.gif", MakeGif(10, 10));
  Write("2004.12/b.txt", "not a picture");
  Write("2004.12/sub/c.bmp", MakeBmp(30, 30));
  w->OpenDir = Path("2004.12/");
  struct Case {
    bool recurse;
    std::set<std::string> names;
  } cases[] = {{false, {"a.gif"}}, {true, {"a.gif", "c.bmp"}}};
  // Names are compared as sets, so the order of the rows does not matter. The text file must be
  // absent in both rounds, and c.bmp may appear only with subfolders.
  for (const Case& c : cases) {
    ModalScript script;
    script.Then([&](QWidget* d) {
      auto* copy = d->findChild<QCheckBox*>();
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->text(), "Include subfolders");
      copy->setChecked(c.recurse);
      d->findChild<QPushButton*>("ok")->click();
    });
    Run(script, [&] { Act("actOpenFolder")->trigger(); });
    // The choice made in the dialog is carried back to the window's own check box.
    EXPECT_EQ(Get<QCheckBox>("chkRecurse")->isChecked(), c.recurse);
    const std::vector<std::string> col = Column(0);
    EXPECT_EQ(std::set<std::string>(col.begin(), col.end()), c.names);
    EXPECT_EQ(w->OpenDir, Path("2004.12/"));
  }
}

TEST_F(MainControls, BackgroundColourAndStatusLine) {
  ModalScript script;
  script.Then([](QWidget* d) {
    auto* dialog = qobject_cast<QColorDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(1, 2, 3));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  Run(script, [&] { Act("actBkgColor")->trigger(); });
  // Red 1, green 2 and blue 3 give 0x030201, as red sits in the low byte.
  EXPECT_EQ(w->BackColor(), 0x030201);
  EXPECT_EQ(Get<QScrollArea>("scrBox")->viewport()->palette().color(QPalette::Window), QColor(1, 2, 3));
  // A hint may hold a short and a long part split by a bar; the status line shows the long one, or
  // the whole text if there is no bar.
  w->ShowAppHint("Short|The long part");
  EXPECT_EQ(Label("pnlStatus")->text(), "The long part");
  w->ShowAppHint("Whole");
  EXPECT_EQ(Label("pnlStatus")->text(), "Whole");
  TAboutBox about;
  AboutBox = &about;
  about.show();
  w->ShowAppHint("Not while the About box shows");
  // The global points at a local object, so it must be cleared before the test ends and the box is
  // destroyed.
  AboutBox = nullptr;
  EXPECT_EQ(Label("pnlStatus")->text(), "Whole");
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(MainControls, HelpAndDoubleClickOpenThroughTheDesktop) {
  UrlCatcher catcher;
  // File URLs now go to the catcher instead of starting a desktop program. The handler is removed
  // again while the catcher still exists.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  Act("ProgramHelp1")->trigger();
  const std::string a = Write("h/a.gif", MakeGif(10, 10));
  Add({a});
  w->LVDblClick();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 2u);
  const std::string page = catcher.urls[0].toLocalFile().toStdString();
  // The page is read from the disk, so the help command has to open a file that really exists and
  // not merely a well-formed URL.
  EXPECT_NE(Read(page).find("<title>Ombrin Help</title>"), std::string::npos) << page;
  EXPECT_EQ(catcher.urls[1].toLocalFile().toStdString(), a);
}

}  // namespace

#include "MainSettingsTest.moc"
