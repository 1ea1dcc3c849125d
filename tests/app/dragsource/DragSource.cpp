// A drag source for the end-to-end run: a small window that, when pressed, drags the files named
// on its command line as a file manager does (file URLs, copy offered), and prints what the
// drop target answered: "drop copy" or "drop none". It stays a few seconds after the drop, as
// the target fetches the data afterwards.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {
class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle("Drag source");
    setGeometry(1080, 60, 160, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    std::printf("drop %s\n", action == Qt::CopyAction ? "copy" : action == Qt::MoveAction ? "move" : "none");
    std::fflush(stdout);
    // The target reads the data after the drop; the source must still be there to give it.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  Source source(urls);
  source.show();
  return app.exec();
}
