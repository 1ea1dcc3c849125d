// The About box and the shell helpers: what opens, what shows, how it closes.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AboutU.h"
#include "app/QtPlatform.h"
#include "app/UtilsU.h"
#include "tests/app/ModalDriver.h"

using apptest::ModalDriver;

namespace {

// Stands in for the desktop's opener: records every URL handed to it.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // URL handlers are registered for the whole process, so from here on any openUrl call with one
  // of these schemes ends in Open. Qt finds the slot by its name in the string, so renaming Open
  // without changing the string breaks the catcher at run time, not at compile time.
  UrlCatcher() {
    for (const char* scheme : {"file", "http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlCatcher() override {
    // Gives the schemes back, so that a test without a catcher reaches the real opener again.
    for (const char* scheme : {"file", "http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  // In order of arrival. Tests clear it before each call, so that its size counts the URLs of that
  // call alone.
  std::vector<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

TEST(ShellOpenDocument, WhatTheOpenerGets) {
  // The local names hold characters that mean something in a URL: in "#1 & more?.gif" the # and ?
  // must stay part of the path and not start a fragment or a query. A lone \xE9 is not valid UTF-8
  // and cannot pass through a QString unchanged, so that expected URL is written already encoded,
  // as %E9.
  const struct {
    std::string document;
    QUrl url;
  } cases[] = {
      {"https://example.org/a?b=c", QUrl("https://example.org/a?b=c")},
      {"http://example.org/", QUrl("http://example.org/")},
      {"mailto:someone@example.org", QUrl("mailto:someone@example.org")},
      {"/tmp/a folder/#1 & more?.gif", QUrl::fromLocalFile("/tmp/a folder/#1 & more?.gif")},
      {"/tmp/" + std::string(300, 'n') + ".gif", QUrl::fromLocalFile(QString::fromStdString("/tmp/" + std::string(300, 'n') + ".gif"))},
      // A name's bytes as they are: UTF-8 or not, the URL names that very file.
      {"/tmp/\xC3\xA9t\xC3\xA9/x.gif", QUrl::fromLocalFile(QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9/x.gif"))},
      {"/tmp/caf\xE9.gif", QUrl::fromEncoded("file:///tmp/caf%E9.gif")},
      // Other schemes and option-like names are files, never handed on as addresses or options.
      {"javascript:alert(1)", QUrl::fromLocalFile(QDir::currentPath() + "/javascript:alert(1)")},
      {"-rf", QUrl::fromLocalFile(QDir::currentPath() + "/-rf")},
  };
  UrlCatcher catcher;
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentUrl(c.document), c.url) << c.document;
    catcher.urls.clear();
    // Goes through the whole call as well, so the URL that is computed and the one that is
    // delivered are both held to the table.
    ShellOpenDocument(c.document);
    ASSERT_EQ(catcher.urls.size(), 1u) << c.document;
    EXPECT_EQ(catcher.urls[0], c.url) << c.document;
  }
  catcher.urls.clear();
  // An empty name hands nothing to the opener, not even the current directory.
  ShellOpenDocument("");
  EXPECT_TRUE(catcher.urls.empty());
}

TEST(ShellOpenDocument, NothingShownWhenNothingOpens) {
  // No opener exists headless: the call returns and leaves no window behind.
  const int before = QApplication::topLevelWidgets().size();
  ShellOpenDocument("/tmp/no-such-file.ombrin-unknown");
  // Compared with the count from before, not with zero, as widgets from elsewhere in the program
  // may still exist.
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(CenterImageInBox, Arithmetic) {
  // Each axis gets half of the spare space, rounded down and never below 0: (101 - 50) / 2 = 25,
  // while a width of 150 in 100 gives 0 and not -25.
  const struct {
    int boxW, boxH, imageW, imageH;
    TPoint at;
  } cases[] = {
      {101, 80, 50, 40, {25, 20}},   // an odd spare pixel goes right
      {100, 81, 50, 40, {25, 20}},
      {100, 80, 100, 80, {0, 0}},    // as large as the box
      {100, 80, 150, 20, {0, 30}},   // wider only: each axis by itself
      {100, 80, 20, 150, {40, 0}},
      {0, 0, 10, 10, {0, 0}},
  };
  for (const auto& c : cases) {
    const TPoint at = CenteredOrigin(c.boxW, c.boxH, c.imageW, c.imageH);
    EXPECT_EQ(at.X, c.at.X) << c.boxW << "x" << c.boxH << " " << c.imageW << "x" << c.imageH;
    EXPECT_EQ(at.Y, c.at.Y) << c.boxW << "x" << c.boxH << " " << c.imageW << "x" << c.imageH;
  }
}

TEST(CenterImageInBox, InAScrollArea) {
  QScrollArea box;
  box.resize(300, 200);
  box.show();
  // The viewport has its final size only once the window is laid out and shown, and the expected
  // positions are computed from that size.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // A child of the viewport is moved.
  auto* loose = new QWidget(box.viewport());
  loose->resize(51, 40);
  CenterImageInBox(loose, &box);
  // The viewport is measured, not the box, whose frame would shift the result.
  const QSize client = box.viewport()->size();
  EXPECT_EQ(loose->pos(), QPoint((client.width() - 51) / 2, (client.height() - 40) / 2));
  // The area's own widget stays centred as the box changes size.
  auto* image = new QWidget;
  image->resize(60, 30);
  box.setWidget(image);
  CenterImageInBox(image, &box);
  // Nothing calls CenterImageInBox again after this, so a single move would not pass: the centring
  // has to last.
  box.resize(401, 250);
  // Lets the event loop handle the resize before positions are read.
  QTest::qWait(20);
  const QSize after = box.viewport()->size();
  EXPECT_EQ(image->pos(), QPoint((after.width() - 60) / 2, (after.height() - 30) / 2));
  // Now wider than the viewport: the image starts at the left edge, where a centred one would have
  // a negative x.
  image->resize(1000, 30);
  QTest::qWait(20);
  EXPECT_EQ(image->x(), 0);
}

TEST(CenterOnDesktop, FrameInTheMiddleOfTheWorkArea) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The work area leaves out panels and need not start at 0,0, which is why its left and top are
  // added to the expected position.
  const QRect desk = screen->availableGeometry();
  QWidget window;
  window.resize(301, 201);  // odd sizes: the spare pixel goes right and down
  // Starts in a corner, so that the window cannot pass by already being in the middle.
  window.move(desk.topLeft());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  CenterOnDesktop(&window);
  // Worked out anew at each poll, because the window system may report the frame's size, and so
  // change the target, after the window is shown.
  const auto expected = [&] {
    const QRect f = window.frameGeometry();
    return QPoint(desk.left() + (desk.width() - f.width()) / 2, desk.top() + (desk.height() - f.height()) / 2);
  };
  // A window system may carry out a move later than the call, so the position is polled instead of
  // read once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == expected(); }))
      << window.frameGeometry().x() << "," << window.frameGeometry().y() << " in " << desk.width() << "x"
      << desk.height();
  CenterOnDesktop(nullptr);  // nothing to move
}

TEST(CenterOnDesktop, OnceLeavesTheWindowWhereTheUserMovedIt) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect desk = screen->availableGeometry();
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The caller keeps this flag: the first call sets it through the reference, and a later call
  // that finds it set leaves the window alone.
  bool centred = false;
  CenterOnDesktopOnce(&window, centred);
  EXPECT_TRUE(centred);
  const QPoint middle(desk.left() + (desk.width() - window.frameGeometry().width()) / 2,
                      desk.top() + (desk.height() - window.frameGeometry().height()) / 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == middle; }));
  // Well away from the middle, so that a second centring could not go unnoticed.
  const QPoint moved = desk.topLeft() + QPoint(7, 5);
  window.move(moved);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.pos() == moved; }));
  CenterOnDesktopOnce(&window, centred);
  // Gives an unwanted move time to take effect; checked at once, the old position might still be
  // reported.
  QTest::qWait(20);
  EXPECT_EQ(window.pos(), moved);
}

TEST(HelpPage, BesideTheProgram) {
  // A directory with no help page in it, so that the lookup has to go past the installed file.
  SetProgramDir("/opt/ombrin-none");
  EXPECT_EQ(HelpPagePath(), "/opt/ombrin-none/help/index.html");
  // Not installed: the page built into the program, once its resource is registered (a main
  // window does that), is copied out to be opened; without it nothing opens.
  if (QFileInfo::exists(":/help/index.html")) {
    const std::string copy = ResolveHelpPage();
    EXPECT_EQ(copy, UserCacheDir() + "index.html");
    QFile built(":/help/index.html"), copied(QString::fromStdString(copy));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(built.readAll(), copied.readAll());
  } else {
    // With no built-in page either, the installed path comes back although nothing is there.
    EXPECT_EQ(ResolveHelpPage(), "/opt/ombrin-none/help/index.html");
  }
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("help");
  QFile page(dir.path() + "/help/index.html");
  // Opening for writing creates the file. It stays empty, as its existence is enough for it to be
  // chosen.
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  SetProgramDir(dir.path().toStdString());
  EXPECT_EQ(ResolveHelpPage(), (dir.path() + "/help/index.html").toStdString());
  // The setting belongs to the process and would otherwise go on naming the temporary directory,
  // which is deleted when this test ends.
  SetProgramDir("");
}

class AboutBoxTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so every test starts with a box that has not
  // been shown.
  TAboutBox box;
};

TEST_F(AboutBoxTest, ControlsTextsAndPlaces) {
  EXPECT_EQ(box.windowTitle(), "About...");
  EXPECT_EQ(box.size(), QSize(231, 233));
  EXPECT_EQ(box.lblProduct->text(), "Ombrin ");
  EXPECT_EQ(box.lblShadow->text(), "Ombrin ");
  EXPECT_EQ(box.lblVer->text(), "version 2.3");
  EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(box.gpBox->title(), " Ombrin team ");
  // Geometry is relative to each control's own parent, so these rectangles do not share one
  // origin. The shadow sits one pixel up and left of the title, at 41,8 against 42,9.
  const struct {
    QWidget* control;
    QRect place;
  } places[] = {
      {box.ProgramIcon, QRect(6, 6, 32, 32)},     {box.lblShadow, QRect(41, 8, 182, 22)},
      {box.lblProduct, QRect(42, 9, 182, 22)},    {box.pnlCredits, QRect(22, 49, 187, 151)},
      {box.gpBox, QRect(7, 17, 174, 126)},        {box.memCredits, QRect(10, 19, 153, 57)},
      {box.btnOk, QRect(127, 205, 75, 25)},
  };
  for (const auto& p : places) EXPECT_EQ(p.control->geometry(), p.place) << p.control->objectName().toStdString();
  // Only the top left corner counts for these, so a font with other text extents does not fail the
  // check.
  const struct {
    QWidget* control;
    QPoint at;
  } corners[] = {{box.lblVer, {167, 30}}, {box.lblBy, {19, 3}},     {box.imgEmail, {11, 87}},
                 {box.lblEmail, {30, 83}}, {box.imgWWW, {11, 104}}, {box.lblWWW, {31, 104}}};
  for (const auto& c : corners) EXPECT_EQ(c.control->pos(), c.at) << c.control->objectName().toStdString();
  // The shadow lies under the title.
  EXPECT_LT(box.children().indexOf(box.lblShadow), box.children().indexOf(box.lblProduct));
  // pixelSize is -1 for a font set in points, so this also requires the size to be given in
  // pixels.
  EXPECT_EQ(box.lblProduct->font().pixelSize(), 19);
  EXPECT_EQ(box.lblEmail->font().pixelSize(), 13);
  EXPECT_TRUE(box.lblEmail->font().underline());
  EXPECT_TRUE(box.memCredits->isReadOnly());
  EXPECT_EQ(box.lblEmail->toolTip(), "email");
  EXPECT_EQ(box.imgEmail->toolTip(), "email");
}

// There is no e-mail address or web site: both links open the help page, and say so.
TEST_F(AboutBoxTest, LinksOpenWhatTheirLabelsSay) {
  UrlCatcher catcher;
  EXPECT_TRUE(box.lblEmail->text().contains("help page"));
  EXPECT_TRUE(box.lblWWW->text().contains("help page"));
  // Set up before ShowModal, which does not return until the box closes; the clicks have to come
  // from inside that call.
  ModalDriver driver([&](QWidget* dialog) {
    for (QLabel* link : {box.lblEmail, box.imgEmail, box.lblWWW, box.imgWWW}) {
      catcher.urls.clear();
      QTest::mouseClick(link, Qt::LeftButton);
      ASSERT_EQ(catcher.urls.size(), 1u) << link->objectName().toStdString();
      EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString(ResolveHelpPage())));
      EXPECT_TRUE(dialog->isVisible());  // the box stays open
    }
    // Ends the modal loop, so that ShowModal below can return.
    QTest::mouseClick(box.btnOk, Qt::LeftButton);
  });
  EXPECT_EQ(box.ShowModal(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, EnterAndEscClose) {
  // The same box is opened twice, so closing it must leave it fit to be shown again.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    ModalDriver driver([&](QWidget* dialog) {
      EXPECT_EQ(dialog->focusWidget(), box.btnOk);
      QTest::keyClick(dialog, key);
    });
    // Esc has to give Accepted too, where a plain QDialog would answer it with Rejected.
    EXPECT_EQ(box.ShowModal(), QDialog::Accepted) << key;
    // Proves that the key press was really sent and that the box did not close by itself.
    EXPECT_TRUE(driver.Ran());
    EXPECT_FALSE(box.isVisible());
  }
}

#include "AboutBoxTest.moc"
