#include "app/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Application.h"
#include "app/PathLabels.h"
#include "app/UtilsU.h"

namespace {

struct ButtonInfo {
  TMsgDlgBtn button;
  const char* caption;
  const char* name;
  TModalResult result;
};

// In the order the box lays them out.
constexpr ButtonInfo kButtons[] = {
    {mbYes, "&Yes", "mbYes", mrYes},           {mbNo, "&No", "mbNo", mrNo},
    {mbOK, "OK", "mbOK", mrOk},                {mbCancel, "Cancel", "mbCancel", mrCancel},
    {mbAbort, "&Abort", "mbAbort", mrAbort},   {mbRetry, "&Retry", "mbRetry", mrRetry},
    {mbIgnore, "&Ignore", "mbIgnore", mrIgnore}, {mbAll, "&All", "mbAll", mrAll},
    {mbNoToAll, "N&o to All", "mbNoToAll", mrNoToAll}, {mbYesToAll, "Yes to &All", "mbYesToAll", mrYesToAll},
    {mbHelp, "&Help", "mbHelp", mrNone},
};

const char* typeCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    case mtCustom: break;
  }
  return nullptr;
}

QStyle::StandardPixmap typeIcon(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case mtCustom: break;
  }
  return QStyle::SP_CustomBase;
}

QWidget* dialogParent(QWidget* owner) {
  if (owner) return owner;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  TApplication* app = Application();
  return app ? app->MainForm() : nullptr;
}

std::string applicationTitle() {
  TApplication* app = Application();
  return app && !app->Title().empty() ? app->Title() : std::string("Ombrin");
}

QString messageText(const std::string& msg) {
  QString text = QString::fromStdString(msg);
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

}  // namespace

TModalResult MessageDlgCaption(const std::string& caption, const std::string& msg, TMsgDlgType type,
                               TMsgDlgButtons buttons) {
  QDialog box(dialogParent(nullptr));
  box.setObjectName("MessageDlg");
  box.setWindowTitle(QString::fromStdString(caption));
  box.setModal(true);
  auto* outer = new QVBoxLayout(&box);
  auto* body = new QHBoxLayout;
  outer->addLayout(body);
  if (type != mtCustom) {
    auto* icon = new QLabel(&box);
    icon->setObjectName("icon");
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(box.style()->standardIcon(typeIcon(type), nullptr, &box).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    body->addWidget(icon);
  }
  // Paths and messages are shown as they are, never as markup, and wrapped: a long path breaks
  // across lines rather than making the box wider than the screen.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int widest = screen ? std::min(600, screen->availableGeometry().width() * 2 / 3) : 600;
  auto* text = new TWrapLabel(messageText(msg), widest, &box);
  text->setObjectName("message");
  body->addWidget(text, 1);
  // As in the system's message boxes, Ctrl+C copies the message.
  QObject::connect(new QShortcut(QKeySequence::Copy, &box), &QShortcut::activated, &box,
                   [text] { QGuiApplication::clipboard()->setText(text->text()); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  outer->addLayout(row);

  if (buttons == 0) buttons = MsgButton(mbOK);
  QPushButton* first = nullptr;
  QPushButton* preferred = nullptr;
  for (const ButtonInfo& info : kButtons) {
    if (!(buttons & MsgButton(info.button))) continue;
    auto* b = new QPushButton(QString::fromUtf8(info.caption), &box);
    b->setObjectName(info.name);
    b->setAutoDefault(false);
    const TModalResult result = info.result;
    // There is no help to show, and a result of 0 would read as a rejection: Help stays put.
    if (info.button != mbHelp)
      QObject::connect(b, &QPushButton::clicked, &box, [&box, result] { box.done(result); });
    // As in the system's message boxes, the underlined letter alone answers (Y, N, A), not only with Alt.
    const QString caption = b->text();
    if (const qsizetype amp = caption.indexOf('&'); amp >= 0 && amp + 1 < caption.size()) {
      auto* key = new QShortcut(QKeySequence(QString(caption.at(amp + 1).toUpper())), &box);
      QObject::connect(key, &QShortcut::activated, b, &QPushButton::click);
    }
    row->addWidget(b);
    if (!first) first = b;
    if (!preferred && (info.button == mbOK || info.button == mbYes)) preferred = b;
  }
  row->addStretch(1);
  QPushButton* def = preferred ? preferred : first;
  def->setDefault(true);
  def->setFocus();
  // Esc and the window's close button reject: Cancel, whichever buttons there are.
  const int r = box.exec();
  return r == QDialog::Rejected ? mrCancel : r;
}

TModalResult MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  const char* caption = typeCaption(type);
  return MessageDlgCaption(caption ? std::string(caption) : applicationTitle(), msg, type, buttons);
}

std::vector<std::string> QtFilterList(const std::string& filter) {
  std::vector<std::string> out;
  if (filter.empty()) return out;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    size_t p = 0;
    const std::string& mask = parts[i + 1];
    while (p <= mask.size()) {
      size_t semi = mask.find(';', p);
      if (semi == std::string::npos) semi = mask.size();
      std::string one = mask.substr(p, semi - p);
      // "*.*" means every file, also those without a dot.
      if (one == "*.*") one = "*";
      if (!one.empty()) patterns += (patterns.empty() ? "" : " ") + one;
      p = semi + 1;
    }
    if (patterns.empty()) patterns = "*";
    out.push_back(parts[i] + " (" + patterns + ")");
  }
  return out;
}

bool TOpenDialog::Execute() {
  QFileDialog dialog(dialogParent(owner_));
  dialog.setObjectName(IsSave() ? "SaveDialog" : "OpenDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The description is shown as written; the patterns Qt needs are added behind it.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setWindowTitle(QString::fromStdString(Title.empty() ? (IsSave() ? "Save As" : "Open") : Title));
  if (IsSave()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
  QStringList filters;
  for (const std::string& f : QtFilterList(Filter)) filters << QString::fromStdString(f);
  int chosenFilter = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex : 1;
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[chosenFilter - 1]);
    // With the details hidden the dialog names the filter chosen by its description alone.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
      for (int i = 0; i < filters.size(); ++i)
        if (f == filters[i] || f == filters[i].left(filters[i].lastIndexOf(" ("))) {
          chosenFilter = i + 1;
          break;
        }
    });
  }
  QString name = QString::fromStdString(FileName);
  // Qt can neither list nor enter a folder whose name is no UTF-8: the dialog starts in the
  // nearest folder above it that it can show.
  QString dir = QFile::decodeName(QByteArray::fromStdString(ShowablePath(InitialDir)));
  // A name with a folder opens in that folder, as the system dialog does: the last file chosen
  // is where the next save starts.
  if (name.contains('/')) dir = QFile::decodeName(QByteArray::fromStdString(ShowablePath(FileName.substr(0, FileName.rfind('/') + 1))));
  if (!dir.isEmpty()) dialog.setDirectory(dir);
  if (!name.isEmpty()) dialog.selectFile(name.mid(name.lastIndexOf('/') + 1));

  if (dialog.exec() != QDialog::Accepted) return false;
  // Qt lists only names that are UTF-8, so what it gives back is its own bytes.
  Files.clear();
  for (const QString& f : dialog.selectedFiles()) Files.push_back(QFile::encodeName(f).toStdString());
  if (Files.empty()) return false;
  FileName = Files.front();
  if (!filters.isEmpty()) FilterIndex = chosenFilter;
  return true;
}

namespace {
QColor toQColor(TColor color) {
  const uint32_t rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}
}  // namespace

bool TColorDialog::Execute() {
  QColorDialog dialog(toQColor(Color), dialogParent(owner_));
  dialog.setObjectName("ColorDialog");
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(QString::fromStdString(Title.empty() ? "Color" : Title));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor c = dialog.selectedColor();
  if (!c.isValid()) return false;
  Color = static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
  return true;
}
