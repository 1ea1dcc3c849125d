#include "app/FileDrop.h"

#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

std::string LocalFileOf(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // A file URL names its machine: one of another machine is no file here, whatever file of
  // this one its path would name.
  if (const QString host = url.host(); !host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || host.compare(QString::fromLocal8Bit(name), Qt::CaseInsensitive) != 0)
      return {};
  }
  // The URL's percent-encoded bytes are the name's own: decoding them as UTF-8 (toLocalFile)
  // would turn a name that is no UTF-8 into another one.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

TDropFileTarget::TDropFileTarget(QObject* owner) : QObject(owner) {}

TDropFileTarget::~TDropFileTarget() { Revoke(); }

void TDropFileTarget::Register(QWidget* target) {
  Revoke();
  target_ = target;
  if (!target_) return;
  target_->setAcceptDrops(true);
  // The whole window takes files, also over children that take drops of their own (a line
  // edit takes dropped text), so the filter sits on the application.
  qApp->installEventFilter(this);
}

void TDropFileTarget::Revoke() {
  if (!target_) return;
  qApp->removeEventFilter(this);
  target_->setAcceptDrops(false);
  target_ = nullptr;
}

bool TDropFileTarget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  if (!target_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget != target_ && !target_->isAncestorOf(widget)) return false;
  auto* drag = static_cast<QDropEvent*>(event);
  // Only the offered formats are looked at while dragging; the URLs are read on the drop.
  const bool offersFiles = drag->mimeData() && drag->mimeData()->hasUrls() && (drag->possibleActions() & Qt::CopyAction);
  if (!offersFiles) {
    // Other drags are the child's business; the window itself takes none.
    if (widget != target_) return false;
    drag->ignore();
    return true;
  }
  if (Accepting && !Accepting()) {
    drag->setDropAction(Qt::IgnoreAction);
    drag->ignore();
    return true;
  }
  switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    default: {
      auto* drop = drag;
      std::vector<std::string> files;
      if (const QMimeData* data = drop->mimeData())
        for (const QUrl& url : data->urls())
          if (std::string path = LocalFileOf(url); !path.empty()) files.push_back(std::move(path));
      if (files.empty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      files_ = files;
      // The batch runs after the drop has been answered.
      QPointer<TDropFileTarget> self(this);
      QMetaObject::invokeMethod(
          this,
          [self, files] {
            if (self && self->OnDrop) self->OnDrop(files);
          },
          Qt::QueuedConnection);
      return true;
    }
  }
}
