#include <gtest/gtest.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "app/FileDrop.h"

namespace {

struct DropResult {
  bool accepted;
  Qt::DropAction action;
};

DropResult Send(QWidget* target, QEvent::Type type, const QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return {e.isAccepted(), e.dropAction()};
  }
  // Qt hands a drop only to the widget that took the drag's entry, as in a real drag.
  QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent e(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
  return {e.isAccepted(), e.dropAction()};
}

class FileDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target.Register(&form);
    target.OnDrop = [this](const std::vector<std::string>& files) { drops.push_back(files); };
  }
  QWidget form;
  TDropFileTarget target;
  std::vector<std::vector<std::string>> drops;
};

// Local files come in the order given, other URLs are left out, and the batch runs after the
// drop was answered.
TEST_F(FileDropTest, LocalFilesInOrderWithTheCopyAction) {
  EXPECT_TRUE(form.acceptDrops());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/pics/b.gif"), QUrl("https://example.org/x.gif"),
                QUrl::fromLocalFile("/pics/été/a.JPG"), QUrl::fromLocalFile("/pics/b.gif")});
  const DropResult enter = Send(&form, QEvent::DragEnter, data);
  EXPECT_TRUE(enter.accepted);
  EXPECT_EQ(enter.action, Qt::CopyAction);
  const DropResult drop = Send(&form, QEvent::Drop, data);
  EXPECT_TRUE(drop.accepted);
  EXPECT_EQ(drop.action, Qt::CopyAction);
  EXPECT_TRUE(drops.empty());
  QTest::qWait(1);
  const std::vector<std::string> expected{"/pics/b.gif", "/pics/été/a.JPG", "/pics/b.gif"};
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], expected);
  EXPECT_EQ(target.Files(), expected);
}

// A file URL names its machine: this one ("localhost" or its own name), or no name at all.
TEST(LocalFileOf, AFileOfThisMachineOnly) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string own = name;
  const struct {
    std::string url, path;
  } cases[] = {
      {"file:///pics/a.gif", "/pics/a.gif"},
      {"file://localhost/pics/a.gif", "/pics/a.gif"},
      {"file://LOCALHOST/pics/a.gif", "/pics/a.gif"},
      {"file://" + own + "/pics/a.gif", "/pics/a.gif"},
      {"file://elsewhere.example/etc/passwd", ""},
      {"file://pics/a.gif", ""},  // a relative path written as a URL: "pics" is a machine
      {"https://example.org/x.gif", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalFileOf(QUrl(QString::fromStdString(c.url))), c.path) << c.url;
}

TEST_F(FileDropTest, RefusesWhatHoldsNoLocalFile) {
  QMimeData text;
  text.setText("/pics/a.gif");
  EXPECT_FALSE(Send(&form, QEvent::DragEnter, text).accepted);
  QMimeData remote;
  remote.setUrls({QUrl("https://example.org/x.gif")});
  EXPECT_FALSE(Send(&form, QEvent::Drop, remote).accepted);
  QMimeData moveOnly;
  moveOnly.setUrls({QUrl::fromLocalFile("/pics/a.gif")});
  EXPECT_FALSE(Send(&form, QEvent::DragEnter, moveOnly, Qt::MoveAction).accepted);
  QTest::qWait(1);
  EXPECT_TRUE(drops.empty());
}

// Over a child that takes drops of its own (a line edit takes text), files still go to the
// window's target and text stays the child's.
TEST_F(FileDropTest, ChildrenOfTheWindowToo) {
  auto* edit = new QLineEdit(&form);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/pics/a.gif")});
  EXPECT_TRUE(Send(edit, QEvent::Drop, data).accepted);
  QTest::qWait(1);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(edit->text(), "");
  QMimeData text;
  text.setText("words");
  EXPECT_TRUE(Send(edit, QEvent::DragEnter, text).accepted);
  QWidget outside;
  EXPECT_FALSE(Send(&outside, QEvent::DragEnter, data).accepted);
}

TEST_F(FileDropTest, RevokedTargetTakesNothing) {
  target.Revoke();
  EXPECT_FALSE(form.acceptDrops());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/pics/a.gif")});
  Send(&form, QEvent::Drop, data);
  QTest::qWait(1);
  EXPECT_TRUE(drops.empty());
}

}  // namespace
