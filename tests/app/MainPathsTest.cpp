// Paths as the file system gives them: names that are no UTF-8 go from every source (drop,
// folder search, settings file) to the saved file unchanged, the dialogs start where Qt can show
// them, and labels and boxes that show long names never widen the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "MainTestUtil.h"
#include "app/PathLabels.h"
#include "appcore/FileList.h"
#include "appcore/IniFile.h"

namespace {

using maintest::MakeBmp;
using maintest::MakeGif;
using maintest::ModalScript;

class MainPaths : public maintest::MainWindowTest {
 protected:
  void BeforeWindow() override {
    std::filesystem::create_directories(Path("out"));
    Write("prog/ombrin_app_tests.ini",
          "[Dir]\nOpen=" + Path("in\xE9/") + "\nSave=" + Path("out/") + "\n[Options]\nSameDir=0\nClearOnAdd=1\n");
  }
  std::vector<std::string> ListColumn(int c) const {
    std::vector<std::string> out;
    for (int i = 0; i < LV()->topLevelItemCount(); ++i) out.push_back(LV()->topLevelItem(i)->text(c).toStdString());
    return out;
  }
  // A file manager's drop: each path's bytes percent-encoded as they are.
  void Drop(const std::vector<std::string>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files)
      urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(f).toPercentEncoding("/"));
    data.setUrls(urls);
    QWidget* target = LV()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_TRUE(drop.isAccepted());
    QTest::qWait(20);  // the drop's batch runs from the event loop
  }
  // Waits until a batch has filled every row's Size column.
  bool RowsDone(size_t count) {
    return WaitFor([&] {
      const auto sizes = ListColumn(1);
      return sizes.size() == count && std::none_of(sizes.begin(), sizes.end(), [](auto& s) { return s.empty(); }) &&
             !Label("Label2")->isVisible();
    });
  }
  static std::string Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)).toStdString(); }
};

// Old archives hold Latin-1 names ("caf\xE9"): a folder and files so named are added, measured
// and saved under their own bytes, and the settings file keeps the folder's bytes.
TEST_F(MainPaths, NamesThatAreNoUtf8GoFromEverySourceToTheSavedFile) {
  const std::string in = Path("in\xE9/");
  const std::vector<std::string> files = {Write("in\xE9/caf\xE9.gif", MakeGif(20, 10, 1, 1)),
                                          Write("in\xE9/b.gif", MakeGif(16, 8, 1, 2)),
                                          Write("in\xE9/d\xE9j\xE0.bmp", MakeBmp(30, 20))};
  const std::string root = dir_.string();
  ModalScript script;
  // The open dialog cannot show the folder from the settings file: it starts above it.
  script.Files({});
  // So does the folder browser, which must never start on "/" (OK would walk the whole disk).
  script.Then([&](QWidget* d) {
    auto* tree = d->findChild<QTreeView*>("tree");
    ASSERT_NE(tree, nullptr);
    const QString current = tree->currentIndex().data(QFileSystemModel::FilePathRole).toString();
    EXPECT_EQ(current.toStdString(), root);
    d->findChild<QPushButton*>(current.toStdString() == root ? "ok" : "cancel")->click();
  });
  Run(script, [&] {
    Act("actOpen")->trigger();
    Act("actOpenFolder")->trigger();
  });
  ASSERT_EQ(script.Dirs.size(), 1u);
  EXPECT_EQ(script.Dirs[0], root);
  // The folder search found the three under their own names (every .gif, then every .bmp).
  ASSERT_TRUE(RowsDone(3));
  EXPECT_EQ(ListColumn(0), (std::vector<std::string>{"b.gif", Shown("caf\xE9.gif"), Shown("d\xE9j\xE0.bmp")}));

  // Dropped: each is read and measured, none stops the batch, and the folder label shows it.
  ModalScript none;
  Drop(files);
  ASSERT_TRUE(RowsDone(3));
  none.Stop();
  EXPECT_EQ(none.Unexpected, 0) << (none.Texts.empty() ? "" : none.Texts[0]);
  EXPECT_EQ(ListColumn(0), (std::vector<std::string>{Shown("caf\xE9.gif"), "b.gif", Shown("d\xE9j\xE0.bmp")}));
  std::vector<std::string> sizes;
  for (const std::string& f : files) sizes.push_back(std::to_string(std::filesystem::file_size(f)));
  EXPECT_EQ(ListColumn(1), sizes);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LV()->topLevelItem(i)->checkState(0), Qt::Checked) << i;

  // Saved into the output folder under the same bytes, each the GIF of its own source.
  ModalScript save;
  save.Then([](QWidget* d) { d->findChild<QPushButton*>("ok")->click(); });
  Run(save, [&] { Act("actSave")->trigger(); });
  const std::vector<std::string> outputs = {Path("out/caf\xE9.gif"), Path("out/b.gif"), Path("out/d\xE9j\xE0.gif")};
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(std::filesystem::exists(outputs[i])) << Shown(outputs[i]);
    TMemoryStream expected;
    OptimizeFile(files[i], expected, TConversionSettings{});
    const std::string written = Read(outputs[i]);
    EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(expected.Memory()), static_cast<size_t>(expected.Size())))
        << Shown(outputs[i]);
    TGIFImage gif;
    TMemoryStream s;
    s.WriteBuffer(written.data(), static_cast<int64_t>(written.size()));
    s.SetPosition(0);
    gif.LoadFromStream(s);
    EXPECT_EQ(gif.Width(), i == 0 ? 20 : i == 1 ? 16 : 30) << Shown(outputs[i]);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")), {}), 3);

  // The folder of the drop goes to the settings file as its bytes.
  w->close();
  const TIniFile ini(Path("prog/ombrin_app_tests.ini"));
  EXPECT_EQ(ini.ReadString("Dir", "Open", ""), in);
  EXPECT_EQ(ini.ReadString("Dir", "Save", ""), Path("out/"));
}

// Names of 244 characters and of 80 CJK characters (240 bytes): the window keeps its width while
// they are added and shown, the labels cut them in the middle, and the duplicate question wraps
// the path within the screen.
TEST_F(MainPaths, LongNamesNeverWidenTheWindow) {
  QString cjk;
  for (int i = 0; i < 80; ++i) cjk += QChar(0x6587 + i);
  const std::vector<std::string> files = {Write("long/" + std::string(240, 'n') + ".gif", MakeGif(20, 10, 1, 1)),
                                          Write("long/" + cjk.toStdString() + ".gif", MakeGif(20, 10, 1, 2))};
  w->resize(700, 450);
  QTest::qWait(20);
  const int width = w->frameGeometry().width();
  int widest = width;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { widest = std::max(widest, w->frameGeometry().width()); });
  watch.start(1);
  Drop(files);
  ASSERT_TRUE(RowsDone(2));
  QTest::qWait(20);
  EXPECT_EQ(widest, width);
  EXPECT_EQ(w->frameGeometry().width(), width);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* name : {"lblDir", "lblGraphicName", "Label2", "pnlStatus"}) {
    auto* label = dynamic_cast<TElidedLabel*>(Label(name));
    ASSERT_NE(label, nullptr) << name << " shows paths and must elide them";
    EXPECT_LE(label->minimumSizeHint().width(), 10) << name;
    EXPECT_LE(label->sizeHint().width(), 200) << name;
  }
  // The current row is the top one: the labels hold the whole text and show it cut in the middle.
  auto* dir = dynamic_cast<TElidedLabel*>(Label("lblDir"));
  EXPECT_EQ(dir->text().toStdString(), files[0]);
  EXPECT_LT(dir->ShownText().size(), dir->text().size());
  EXPECT_TRUE(dir->ShownText().contains(QChar(0x2026)));
  EXPECT_TRUE(dir->ShownText().endsWith("nnn.gif"));
  EXPECT_TRUE(dir->ShownText().startsWith(QString::fromStdString(dir_.string()).left(4)));

  // The same file again (Clear On Add off): the question names the whole path, wrapped.
  Act("actClearOnAdd")->trigger();
  ASSERT_FALSE(Act("actClearOnAdd")->isChecked());
  ModalScript script;
  QSize box;
  script.Then([&](QWidget* b) {
    box = b->frameGeometry().size();
    script.Texts.push_back(b->findChild<QLabel*>("message")->text().toStdString());
    b->findChild<QPushButton*>("mbOK")->click();
  });
  Drop({files[0]});
  EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
  script.Stop();
  ASSERT_EQ(script.Texts.size(), 1u);
  EXPECT_EQ(script.Texts[0], "The file\n\n" + files[0] + "\n\nis already in the list!");
  EXPECT_GT(box.width(), 0);
  EXPECT_LE(box.width(), screen.width());
  EXPECT_LE(box.width(), 700);
  EXPECT_EQ(w->frameGeometry().width(), width);
}

}  // namespace
