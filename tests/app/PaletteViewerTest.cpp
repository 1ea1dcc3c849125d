// The palette viewer driven with the mouse over its grid, its picture and its splitter, on a
// preview set in the colour-reduction window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

#include "app/Application.h"
#include "app/ColorRedtnU.h"
#include "app/ColorSwatch.h"
#include "app/ImageControl.h"
#include "app/MainU.h"
#include "app/PaletteU.h"
#include "gif/GIFColorMap.h"
#include "tests/FrameTestUtil.h"
#include "tests/app/ColourTestUtil.h"
#include "tests/app/ModalDriver.h"

namespace {

using frametest::Rgb;

TColor ColourOf(int i) { return TColor((i * 37) & 0xFF) | (TColor((i * 11) & 0xFF) << 8) | (TColor(255 - i) << 16); }

class PaletteViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    frmMain = nullptr;  // the viewer needs no main window
    Application()->OnHint = nullptr;  // a main window of an earlier test may have left its status line bound
    reduction = std::make_unique<TfrmColorRedtn>();
    frmColorRedtn = reduction.get();
    viewer = std::make_unique<TfrmPalette>();
    frmPalette = viewer.get();
  }
  void TearDown() override {
    viewer.reset();
    reduction.reset();
    PaletteColorMap = nullptr;
  }
  // A preview of one w x h frame whose pixel i has index i % count, on a table of count
  // colours (ColourOf), transparent at key when key >= 0; the viewer shows its table.
  void Preview(int count, int w, int h, int key = -1, bool transparentBox = false) {
    auto gif = std::make_unique<TGIFImage>();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) pixels.push_back(static_cast<uint8_t>(count > 0 ? i % count : 0));
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
      const TColor c = ColourOf(i);
      colours.push_back({uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)});
    }
    frametest::AddFrame(*gif, w, h, pixels, colours, key);
    reduction->img->Picture()->AdoptGraphic(std::move(gif));
    reduction->chkTransparent->setChecked(transparentBox);
    PaletteColorMap = &reduction->PreviewGIF()->Frames().FrameAt(0)->LocalTable();
    viewer->LoadPreview();
    if (viewer->isVisible()) viewer->hide();
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
  }
  // The move reaches the widget at once: under X, QTest's moves go through the server's pointer
  // and arrive later.
  static void MoveOver(QWidget* widget, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  std::vector<std::string> Readouts() const {
    std::vector<std::string> out;
    for (QLabel* l : {viewer->LabelPaletteIndex, viewer->LabelPaletteRed, viewer->LabelPaletteGreen,
                      viewer->LabelPaletteBlue, viewer->LabelPaletteHex})
      out.push_back(l->text().toStdString());
    return out;
  }
  QColor PixelOfBox(int x, int y) const { return viewer->PaintBoxPalette->grab().toImage().pixelColor(x, y); }

  std::unique_ptr<TfrmColorRedtn> reduction;
  std::unique_ptr<TfrmPalette> viewer;
};

TEST_F(PaletteViewer, DesignAndFirstReadouts) {
  Preview(4, 4, 4);
  EXPECT_EQ(viewer->windowTitle(), "Palette");
  EXPECT_EQ(viewer->size(), QSize(459, 250));
  EXPECT_EQ(viewer->PaintBoxPalette->size(), QSize(263, 198));
  EXPECT_EQ(viewer->scrBox->width(), 193);
  EXPECT_EQ(viewer->Label3->text(), "  Index: ");
  EXPECT_EQ(viewer->Label1->text(), "Hex: ");
  EXPECT_EQ(Readouts(), (std::vector<std::string>{"0", "0", "0", "0", "000000"}));
  EXPECT_EQ(viewer->shpColor->Color(), clNone);
}

TEST_F(PaletteViewer, GridExamples) {
  struct Case {
    int Count, Rows, Cols, CellW, CellH, Left, Top;
  };
  const Case cases[] = {{256, 16, 16, 16, 12, 3, 3}, {216, 14, 16, 16, 14, 3, 1}, {5, 2, 3, 87, 99, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Count);
    Preview(c.Count, 16, 16);
    const TPaletteGrid& g = PaletteGridLayout;
    colourtest::ExpectGrid(g, c.Rows, c.Cols, c.CellW, c.CellH, c.Left, c.Top);
    // Every cell shows its entry inside a sunken edge; cells past the table show the box.
    const QImage shot = viewer->PaintBoxPalette->grab().toImage();
    const QColor box = viewer->PaintBoxPalette->palette().color(QPalette::Window);
    for (int i = 0; i < g.Rows * g.Cols; ++i) {
      const TRect r = g.CellRect(i);
      const QColor centre = shot.pixelColor((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      if (i < c.Count) {
        EXPECT_EQ(centre, QColorOf(ColourOf(i))) << i;
        EXPECT_NE(shot.pixelColor(r.Left, r.Top), QColorOf(ColourOf(i))) << "edge of " << i;
      } else {
        EXPECT_EQ(centre, box) << "blank cell " << i;
      }
    }
  }
}

TEST_F(PaletteViewer, HitTestingAtTheGridsEdges) {
  Preview(216, 16, 16);  // 14 rows of 16 cells of 16 x 14 at (3, 1)
  struct Hit {
    int X, Y, Index;
  };
  const Hit hits[] = {{3, 1, 0}, {258, 1, 15}, {259, 1, -1}, {3, 196, 208}, {3, 197, -1}, {2, 50, -1},
                      {3 + 7 * 16, 196, 215}, {3 + 8 * 16, 196, -1}, {40, 30, 2 * 16 + 2}};
  for (const Hit& h : hits) {
    SCOPED_TRACE(testing::Message() << h.X << "," << h.Y);
    MoveOver(viewer->PaintBoxPalette, QPoint(19, 15));  // cell 17 first, so clearing shows
    ASSERT_EQ(viewer->LabelPaletteIndex->text(), "17");
    MoveOver(viewer->PaintBoxPalette, QPoint(h.X, h.Y));
    if (h.Index < 0) {
      EXPECT_EQ(Readouts(), (std::vector<std::string>{"", "", "", "", ""}));
      continue;
    }
    const TColor k = ColourOf(h.Index);
    EXPECT_EQ(Readouts(), (std::vector<std::string>{std::to_string(h.Index), std::to_string(k & 0xFF),
                                                    std::to_string((k >> 8) & 0xFF), std::to_string((k >> 16) & 0xFF),
                                                    PaletteHex(k)}));
    EXPECT_EQ(viewer->shpColor->Color(), k);
  }
}

TEST_F(PaletteViewer, PicturePixelReadouts) {
  Preview(4, 8, 4);
  MoveOver(viewer->img, QPoint(2, 1));  // pixel 10: index 2
  const TColor k = ColourOf(2);
  EXPECT_EQ(Readouts(), (std::vector<std::string>{"2", std::to_string(k & 0xFF), std::to_string((k >> 8) & 0xFF),
                                                  std::to_string((k >> 16) & 0xFF), PaletteHex(k)}));
  // A table without that colour: the values stay, the index is empty.
  TGIFImage other;
  frametest::AddFrame(other, 1, 1, {0}, {{1, 2, 3}});
  PaletteColorMap = &other.Frames().FrameAt(0)->LocalTable();
  MoveOver(viewer->img, QPoint(3, 1));
  EXPECT_EQ(viewer->LabelPaletteIndex->text(), "");
  EXPECT_EQ(viewer->LabelPaletteHex->text().toStdString(), PaletteHex(ColourOf(3)));
  EXPECT_EQ(viewer->shpColor->Color(), ColourOf(3));
}

TEST_F(PaletteViewer, EmptyTableShowsNoCells) {
  Preview(256, 16, 16);
  TGIFImage empty;
  frametest::AddFrame(empty, 1, 1, {0}, {});
  PaletteColorMap = &empty.Frames().FrameAt(0)->LocalTable();
  viewer->hide();
  viewer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
  const QColor box = viewer->PaintBoxPalette->palette().color(QPalette::Window);
  EXPECT_EQ(PixelOfBox(10, 10), box);
  EXPECT_EQ(PixelOfBox(130, 100), box);
  MoveOver(viewer->PaintBoxPalette, QPoint(10, 10));
  EXPECT_EQ(Readouts(), (std::vector<std::string>{"", "", "", "", ""}));
}

TEST_F(PaletteViewer, SplitterLaysTheGridOutAgain) {
  Preview(256, 16, 16);
  QSplitterHandle* handle = viewer->Splitter1->handle(1);
  ASSERT_NE(handle, nullptr);
  const QPoint start(1, handle->height() / 2);
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  QTest::mouseMove(handle, start - QPoint(163, 0));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(163, 0));
  const int width = viewer->PaintBoxPalette->width();
  ASSERT_LT(width, 263);
  const TPaletteGrid& g = PaletteGridLayout;
  EXPECT_EQ(g.CellWidth, width / 16);
  EXPECT_EQ(g.Left, (width - 16 * g.CellWidth) / 2);
  MoveOver(viewer->PaintBoxPalette, QPoint(g.Left + g.CellWidth * 15, g.Top));
  EXPECT_EQ(viewer->LabelPaletteIndex->text(), "15");
  // At its narrowest (30 pixels) 16 columns are under 2 pixels wide: a plain box.
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  QTest::mouseMove(handle, start - QPoint(width, 0));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(width, 0));
  ASSERT_EQ(viewer->PaintBoxPalette->width(), 30);
  EXPECT_EQ(g.CellWidth, 1);
  const QColor box = viewer->PaintBoxPalette->palette().color(QPalette::Window);
  for (int x : {0, 7, 15, 29}) EXPECT_EQ(PixelOfBox(x, 50), box) << x;
}

TEST_F(PaletteViewer, TransparentIndexLine) {
  Preview(4, 4, 4, 3, false);
  EXPECT_EQ(viewer->lblTransparentColorIndex->text(), "");
  Preview(4, 4, 4, 3, true);
  EXPECT_EQ(viewer->lblTransparentColorIndex->text(), "Transparent Color Index: 3");
  Preview(4, 4, 4, -1, true);  // frame 0 opaque (a later frame transparent)
  EXPECT_EQ(viewer->lblTransparentColorIndex->text(), "Transparent Color Index: -1");
}

// Painting reads the table and never sorts it; a paint without a table reports once.
TEST_F(PaletteViewer, PaintChangesNoDataAndReportsAMissingTableOnce) {
  Preview(8, 8, 1);
  TGIFColorMap& table = *PaletteColorMap;
  // Entry 7 is used most: a sort would move it first.
  TGIFSubImage& frame = *reduction->PreviewGIF()->Frames().FrameAt(0);
  for (int i = 0; i < 8; ++i) frame.Pixels()[i] = 7;
  viewer->PaintBoxPalette->repaint();
  EXPECT_FALSE(table.Sorted());
  EXPECT_EQ(table.ColorAt(7), ColourOf(7));
  EXPECT_EQ(frame.Pixels()[0], 7);

  apptest::ExceptionCatcher errors;
  viewer->PaintBoxPalette->Tag = nullptr;
  viewer->PaintBoxPalette->repaint();
  viewer->PaintBoxPalette->repaint();
  QTest::qWait(20);
  EXPECT_EQ(errors.messages, (std::vector<std::string>{"Internal error: TPaintBox.Tag = 0"}));
}

}  // namespace
