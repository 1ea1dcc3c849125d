// Labels for texts of any length, paths above all: neither ever makes its window wider.
#pragma once

#include <QLabel>

// One line, cut with "…" where it does not fit (in the middle for a path, whose file name and
// first folders both matter); text() keeps the whole text. Its size hints do not follow the
// text, so a long one never widens the window.
class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as painted at the label's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode mode_;
};

// Several lines, broken at word boundaries and, where a word (a long path) is wider than the
// label may grow, anywhere in it; text() keeps the text as given. The message boxes' text.
class TWrapLabel : public QLabel {
 public:
  // maxWidth: the widest a line may be.
  TWrapLabel(const QString& text, int maxWidth, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the text out in lines of at most width pixels; answers its height, and paints it
  // when a painter is given.
  int LayOut(int width, QPainter* painter) const;
  int NaturalWidth() const;
  int maxWidth_;
};
