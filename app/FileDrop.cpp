#include "app/FileDrop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

TDropFileTarget::TDropFileTarget(QObject* owner) : QObject(owner) {}

TDropFileTarget::~TDropFileTarget() { Revoke(); }

void TDropFileTarget::Register(QWidget* target) {
  Revoke();
  target_ = target;
  if (!target_) return;
  target_->setAcceptDrops(true);
  target_->installEventFilter(this);
}

void TDropFileTarget::Revoke() {
  if (!target_) return;
  target_->removeEventFilter(this);
  target_->setAcceptDrops(false);
  target_ = nullptr;
}

bool TDropFileTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Only the offered formats are looked at here; the URLs are read on the drop.
      if (drag->mimeData() && drag->mimeData()->hasUrls() && (drag->possibleActions() & Qt::CopyAction)) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> files;
      if (const QMimeData* data = drop->mimeData())
        for (const QUrl& url : data->urls())
          if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(url.toLocalFile().toStdString());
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
    default:
      return QObject::eventFilter(watched, event);
  }
}
