// The About box: the product's title, icon and version, and where to find help.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shown modally; Enter, Esc and OK close it. Returns the dialog's result.
  int ShowModal();

  QLabel* ProgramIcon = nullptr;
  QLabel* lblShadow = nullptr;
  QLabel* lblProduct = nullptr;
  QLabel* lblVer = nullptr;
  QWidget* pnlCredits = nullptr;
  QLabel* lblBy = nullptr;
  QGroupBox* gpBox = nullptr;
  QPlainTextEdit* memCredits = nullptr;
  QLabel* imgEmail = nullptr;
  QLabel* lblEmail = nullptr;
  QLabel* imgWWW = nullptr;
  QLabel* lblWWW = nullptr;
  QPushButton* btnOk = nullptr;

  void lblEmailClick();
  void lblWWWClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
};

// Created once at start, after the main window.
extern TAboutBox* AboutBox;
