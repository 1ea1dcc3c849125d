#include "app/UtilsU.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include "app/QtPlatform.h"

QUrl DocumentUrl(const std::string& document) {
  const QString d = QString::fromStdString(document);
  // Only these schemes pass as addresses; anything else is a file, so a listed file whose name
  // looks like some other scheme can never start another handler.
  for (const char* scheme : {"http://", "https://", "mailto:", "file://"})
    if (d.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return QUrl(d);
  return QUrl::fromLocalFile(QFileInfo(d).absoluteFilePath());
}

void ShellOpenDocument(const std::string& document) {
  if (document.empty()) return;
  const QUrl url = DocumentUrl(document);
  // The desktop's opener gets the URL as one argument, never a command line; when nothing
  // opens it, nothing is said.
  if (url.isValid()) QDesktopServices::openUrl(url);
}

std::string HelpPagePath() { return ProgramDir() + "help/index.html"; }

std::string ResolveHelpPage() {
  const std::string installed = HelpPagePath();
  if (QFileInfo::exists(QString::fromStdString(installed))) return installed;
  const QString builtIn = QStringLiteral(":/help/index.html");
  if (!QFileInfo::exists(builtIn)) return installed;
  // QFile::copy writes a temporary file beside the target and renames it.
  const QString copy = QString::fromStdString(UserCacheDir() + "index.html");
  QFile::remove(copy);
  return QFile::copy(builtIn, copy) ? copy.toStdString() : installed;
}

TPoint CenteredOrigin(int boxClientWidth, int boxClientHeight, int imageWidth, int imageHeight) {
  return {imageWidth < boxClientWidth ? (boxClientWidth - imageWidth) / 2 : 0,
          imageHeight < boxClientHeight ? (boxClientHeight - imageHeight) / 2 : 0};
}

void CenterImageInBox(QWidget* image, QScrollArea* box) {
  if (image == nullptr || box == nullptr) return;
  if (box->widget() == image) {
    // The scroll area places its own widget; centred alignment gives the same arithmetic and
    // keeps it there when the box is resized or scrolled.
    box->setAlignment(Qt::AlignCenter);
    return;
  }
  const QWidget* viewport = box->viewport();
  const TPoint at = CenteredOrigin(viewport->width(), viewport->height(), image->width(), image->height());
  image->move(at.X, at.Y);
}

void CenterOnDesktop(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (window == nullptr || screen == nullptr) return;
  const QRect desk = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  window->move(desk.left() + (desk.width() - frame.width()) / 2, desk.top() + (desk.height() - frame.height()) / 2);
}
