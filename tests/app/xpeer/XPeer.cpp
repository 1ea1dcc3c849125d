// Another program on the same X server, for the end-to-end run:
//   xpeer drag FILE...          a window that, when pressed, drags the files as a file manager
//                               does (file URLs, copy offered) and prints "drop copy|move|none";
//                               after a drop it stays until the target has read the files (it
//                               asks for them only after the drop), then ends by itself
//   xpeer clipboard-gif OUT     writes the clipboard's "image/gif" bytes to OUT and prints
//                               "gif BYTES image WxH" (0 and 0x0 for what is missing)
//   xpeer set-image W H         owns the clipboard with a true-colour W x H picture (only an
//                               image, as a paint program copies one), prints "ready", and
//                               stays until killed, as the X clipboard needs its owner
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

// The dragged data, noting when the target has taken the file list.
class DragData : public QMimeData {
 public:
  bool Taken() const { return taken_; }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (mime == QLatin1String("text/uri-list")) taken_ = true;
    return QMimeData::retrieveData(mime, type);
  }

 private:
  mutable bool taken_ = false;
};

class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle("Drag source");
    setGeometry(1080, 60, 160, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new DragData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    // Under X the drag ends here, at the drop, before the target has asked for the files.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    std::printf("drop %s\n", action == Qt::CopyAction ? "copy" : action == Qt::MoveAction ? "move" : "none");
    std::fflush(stdout);
    if (action == Qt::IgnoreAction) {
      QTimer::singleShot(0, qApp, &QApplication::quit);
      return;
    }
    // The source must still be there to give the target the files, as a file manager is: it
    // ends a moment after they were taken (the answer must leave first), or after 30 s. The
    // drag's end (the target's "finished") frees the data.
    auto* wait = new QTimer(this);
    QObject::connect(wait, &QTimer::timeout, this, [this, held = QPointer<DragData>(data), wait] {
      const bool taken = !held || held->Taken();
      if (!taken && ++polls_ < 600) return;
      wait->stop();
      std::printf("%s\n", taken ? "data taken" : "data never taken");
      std::fflush(stdout);
      QTimer::singleShot(300, qApp, &QApplication::quit);
    });
    wait->start(50);
  }

 private:
  QList<QUrl> urls_;
  int polls_ = 0;
};

int usage() {
  std::fprintf(stderr, "usage: xpeer drag FILE... | clipboard-gif OUT | set-image W H\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return usage();
  const char* mode = argv[1];
  if (std::strcmp(mode, "drag") == 0) {
    QList<QUrl> urls;
    // A file manager hands the names' bytes percent-encoded as they are, UTF-8 or not.
    for (int i = 2; i < argc; ++i) urls << QUrl::fromEncoded("file://" + QByteArray(argv[i]).toPercentEncoding("/"));
    Source source(urls);
    source.show();
    return app.exec();
  }
  if (std::strcmp(mode, "clipboard-gif") == 0 && argc == 3) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QByteArray gif = data ? data->data("image/gif") : QByteArray();
    const QImage image = data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(gif) != gif.size()) return 1;
    std::printf("gif %lld image %dx%d\n", static_cast<long long>(gif.size()), image.width(), image.height());
    return 0;
  }
  if (std::strcmp(mode, "set-image") == 0 && argc == 4) {
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return usage();
    // A smooth true-colour picture: far more than 256 colours.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h)));
    QGuiApplication::clipboard()->setImage(image);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  return usage();
}
