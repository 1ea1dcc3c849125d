#include "app/MainStubs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QUrl>
#include <algorithm>

namespace mainbridge {

std::vector<std::string> CollectFiles(const std::string& folder, const std::string& exts, bool recurse) {
  QStringList filters;
  for (const QString& e : QString::fromStdString(exts).split(';', Qt::SkipEmptyParts)) filters << "*." + e;
  std::vector<std::string> files;
  QDirIterator it(QString::fromStdString(folder), filters, QDir::Files,
                  recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
  while (it.hasNext()) files.push_back(it.next().toStdString());
  std::sort(files.begin(), files.end());
  return files;
}

bool BrowseFolder(QWidget* parent, std::string& folder, const std::string& text, const std::string& title,
                  QCheckBox*) {
  (void)text;
  const QString chosen = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                           QString::fromStdString(folder),
                                                           QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

void ShowAboutBox(QWidget* parent) { QMessageBox::about(parent, "About", "Ombrin"); }

void OpenDocument(const std::string& pathOrUrl) {
  const QString s = QString::fromStdString(pathOrUrl);
  QDesktopServices::openUrl(s.contains("://") ? QUrl(s) : QUrl::fromLocalFile(s));
}

void CenterImageInBox(QWidget* image, QScrollArea* box) {
  if (!image || !box) return;
  const QSize area = box->viewport()->size();
  image->move(std::max(0, (area.width() - image->width()) / 2), std::max(0, (area.height() - image->height()) / 2));
}

void ShowColorReduction() {}

void CreateOtherForms() {}

void DestroyOtherForms() {}

}  // namespace mainbridge
