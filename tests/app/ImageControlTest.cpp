#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <QImage>
#include <QPointer>
#include <QTest>

#include "ModalDriver.h"
#include "app/ImageControl.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Metafile.h"
#include "runtime/SysUtils.h"
#include "runtime/Threads.h"
#include "render/GIFPainter.h"
#include "tests/GIFTestUtil.h"
#include "tests/HostileFiles.h"

namespace {

using giftest::Bytes;

// Two full frames, red then blue, 20 ms each, looping for ever.
std::unique_ptr<TGIFImage> RedBlueAnimation(int width = 4, int height = 3) {
  giftest::Gif g;
  g.Width = static_cast<uint16_t>(width);
  g.Height = static_cast<uint16_t>(height);
  g.GlobalTable = {255, 0, 0, 0, 0, 255};
  for (int i = 0; i < 2; ++i) {
    giftest::Frame f;
    f.Width = g.Width;
    f.Height = g.Height;
    f.Pixels.assign(static_cast<size_t>(width * height), static_cast<uint8_t>(i));
    f.Extensions = giftest::GraphicControl(0x04, 2, 0);
    if (i == 0) {
      const Bytes loop = giftest::NetscapeLoop(0);
      f.Extensions.insert(f.Extensions.begin(), loop.begin(), loop.end());
    }
    g.Frames.push_back(f);
  }
  TMemoryStream s = giftest::StreamOf(giftest::Build(g));
  auto gif = std::make_unique<TGIFImage>();
  gif->LoadFromStream(s);
  return gif;
}

std::unique_ptr<TBitmap> Checker(int w, int h, TColor a, TColor b) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->NewImage(pf32bit, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp->Canvas()->SetPixels(x, y, (x + y) % 2 ? b : a);
  return bmp;
}

QColor At(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

// Deadlines are generous: they only end a test whose behaviour is broken.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(2);
  }
  return true;
}

class ImageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(40, 30);
    host.setAutoFillBackground(true);
    QPalette p = host.palette();
    p.setColor(QPalette::Window, QColor(0, 255, 0));
    host.setPalette(p);
    img = new TImage(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  QWidget host;
  TImage* img = nullptr;
};

// A picture is drawn at its own size from the top left, centred, or stretched over the control.
TEST_F(ImageControlTest, DrawsAtOwnSizeCentredOrStretched) {
  img->SetAutoSize(true);
  std::unique_ptr<TBitmap> bmp = Checker(3, 2, 0x0000FF, 0xFF0000);  // red and blue
  img->Picture()->SetGraphic(bmp.get());
  EXPECT_EQ(img->size(), QSize(3, 2));
  EXPECT_EQ(At(*img, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(At(*img, 1, 0), QColor(0, 0, 255));
  EXPECT_EQ(At(*img, 2, 1), QColor(0, 0, 255));

  img->SetAutoSize(false);
  img->resize(9, 8);
  img->SetCenter(true);
  EXPECT_EQ(img->DestRect(), QRect(3, 3, 3, 2));
  EXPECT_EQ(At(*img, 3, 3), QColor(255, 0, 0));
  EXPECT_EQ(At(*img, 4, 3), QColor(0, 0, 255));

  img->SetStretch(true);
  img->resize(6, 4);
  EXPECT_EQ(img->DestRect(), QRect(0, 0, 6, 4));
  EXPECT_EQ(At(*img, 1, 1), QColor(255, 0, 0));
  EXPECT_EQ(At(*img, 2, 1), QColor(0, 0, 255));
  EXPECT_EQ(At(*img, 4, 0), QColor(255, 0, 0));
  EXPECT_EQ(At(*img, 5, 3), QColor(0, 0, 255));
}

// A change to the picture repaints the control; an empty picture draws nothing.
TEST_F(ImageControlTest, RepaintsOnChangeAndEmpties) {
  img->SetAutoSize(true);
  img->Picture()->AdoptGraphic(Checker(2, 2, 0x0000FF, 0x0000FF));
  EXPECT_EQ(At(*img, 1, 1), QColor(255, 0, 0));
  auto* held = static_cast<TBitmap*>(img->Picture()->Graphic());
  held->Canvas()->SetPixels(1, 1, 0x00FFFF00);  // cyan
  held->Changed(held);
  EXPECT_EQ(At(*img, 1, 1), QColor(0, 255, 255));
  img->Picture()->AdoptGraphic(nullptr);
  EXPECT_EQ(At(*img, 1, 1), QColor(0, 255, 0));  // the host's background shows
}

TEST_F(ImageControlTest, TransparentGoesToEveryNewGraphic) {
  img->SetTransparent(true);
  img->Picture()->AdoptGraphic(Checker(2, 2, 0, 0));
  EXPECT_TRUE(img->Picture()->Graphic()->GetTransparent());
  img->SetTransparent(false);
  EXPECT_FALSE(img->Picture()->Graphic()->GetTransparent());
  std::unique_ptr<TBitmap> marked = Checker(2, 2, 0, 0);
  marked->SetTransparent(true);
  img->Picture()->SetGraphic(marked.get());
  EXPECT_FALSE(img->Picture()->Graphic()->GetTransparent());
}

// The GIF plays in the control; emptying or replacing the picture stops its painter.
TEST_F(ImageControlTest, AnimatesAndStopsWhenEmptiedOrReplaced) {
  img->SetAutoSize(true);
  // Threads of earlier tests may still be on their way out: compare with at most this many.
  const int before = TThread::RunningCount();
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<TGIFImage> gif = RedBlueAnimation();
    TGIFImage* playing = gif.get();
    img->Picture()->AdoptGraphic(std::move(gif));
    EXPECT_EQ(img->size(), QSize(4, 3));
    EXPECT_EQ(At(*img, 2, 1), QColor(255, 0, 0));  // the first paint shows frame 0
    ASSERT_NE(playing->MainPainter, nullptr);
    EXPECT_TRUE(playing->MainPainter->InThread());
    EXPECT_TRUE(WaitFor([&] { return At(*img, 2, 1) == QColor(0, 0, 255); }));
    EXPECT_TRUE(WaitFor([&] { return At(*img, 2, 1) == QColor(255, 0, 0); }));  // it loops
    if (round == 0) {
      img->Picture()->AdoptGraphic(nullptr);
    } else {
      std::unique_ptr<TBitmap> still = Checker(4, 3, 0x00FFFFFF, 0x00FFFFFF);
      img->Picture()->SetGraphic(still.get());
      EXPECT_EQ(At(*img, 2, 1), QColor(255, 255, 255));
    }
    EXPECT_TRUE(WaitFor([&] { return TThread::RunningCount() <= before; }));
  }
  QTest::qWait(60);
  EXPECT_EQ(At(*img, 2, 1), QColor(255, 255, 255));
}

// The control going away stops the animation too.
TEST_F(ImageControlTest, DestroyingTheControlStopsTheAnimation) {
  const int before = TThread::RunningCount();
  auto* other = new TImage(&host);
  other->SetAutoSize(true);
  other->show();
  std::unique_ptr<TGIFImage> gif = RedBlueAnimation();
  TGIFImage* playing = gif.get();
  other->Picture()->AdoptGraphic(std::move(gif));
  other->grab();
  ASSERT_NE(playing->MainPainter, nullptr);
  delete other;
  EXPECT_TRUE(WaitFor([&] { return TThread::RunningCount() <= before; }));
}

class FailingGraphic : public TBitmap {
 public:
  FailingGraphic() { SetSize(2, 2); }
  void Draw(TCanvas*, const TRect&) override { throw EInvalidGraphic("Cannot draw this"); }
};

// A graphic that fails to draw is tried once and reported once, after the paint, however often
// it repaints: it shows empty. With a handler the handler hears it instead of the error box.
TEST_F(ImageControlTest, DrawingFailureIsTriedAndReportedOnce) {
  apptest::ExceptionCatcher caught;
  img->SetAutoSize(true);
  img->Picture()->AdoptGraphic(std::make_unique<FailingGraphic>());
  for (int i = 0; i < 3; ++i) img->grab();
  QTest::qWait(10);
  EXPECT_EQ(caught.messages, std::vector<std::string>{"Cannot draw this"});
  EXPECT_EQ(img->DrawCount(), 1);
  EXPECT_EQ(At(*img, 1, 1), QColor(0, 255, 0));  // the host's background

  std::vector<std::string> told;
  img->OnDrawFailed = [&](const std::string& message) { told.push_back(message); };
  img->Picture()->AdoptGraphic(std::make_unique<FailingGraphic>());
  for (int i = 0; i < 3; ++i) img->grab();
  QTest::qWait(10);
  EXPECT_EQ(told, std::vector<std::string>{"Cannot draw this"});
  EXPECT_EQ(caught.messages.size(), 1u);
  EXPECT_EQ(img->DrawCount(), 2);
}

// Counts its drawings.
class CountingBitmap : public TBitmap {
 public:
  void Draw(TCanvas* canvas, const TRect& rect) override {
    ++Draws;
    TBitmap::Draw(canvas, rect);
  }
  int Draws = 0;
};

// A repaint copies the last drawing; the picture is drawn again only when it changes, when the
// control's size or background does, or when its transparency does.
TEST_F(ImageControlTest, ARepaintCopiesTheLastDrawing) {
  img->SetAutoSize(true);
  auto owned = std::make_unique<CountingBitmap>();
  owned->NewImage(pf32bit, 3, 2);
  owned->Canvas()->Brush.Color = 0x0000FF;
  owned->Canvas()->FillRect(Rect(0, 0, 3, 2));
  CountingBitmap* bmp = owned.get();
  img->Picture()->AdoptGraphic(std::move(owned));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At(*img, 1, 1), QColor(255, 0, 0));
  EXPECT_EQ(bmp->Draws, 1);
  bmp->Canvas()->SetPixels(1, 1, 0x00FF0000);  // blue; a change of the picture
  EXPECT_EQ(At(*img, 1, 1), QColor(0, 0, 255));
  EXPECT_EQ(bmp->Draws, 2);
  QPalette p = img->palette();
  p.setColor(img->backgroundRole(), QColor(1, 2, 3));
  img->setPalette(p);
  img->grab();
  EXPECT_EQ(bmp->Draws, 3);
  img->SetTransparent(true);  // red, the bottom left pixel's colour, shows the background
  EXPECT_EQ(At(*img, 0, 0), QColor(1, 2, 3));
  EXPECT_EQ(bmp->Draws, 4);
  img->SetTransparent(false);
  img->SetAutoSize(false);
  img->SetStretch(true);
  img->resize(6, 4);
  EXPECT_EQ(At(*img, 3, 3), QColor(0, 0, 255));
  EXPECT_EQ(At(*img, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(bmp->Draws, 5);
  img->grab();
  EXPECT_EQ(bmp->Draws, 5);
}

// A white rectangle with a black frame, w x h pixels.
std::unique_ptr<TMetafile> RectangleMetafile(int w, int h) {
  hostile::WMFWriter m;
  m.Rectangle(0, 0, w, h);
  TMemoryStream s = giftest::StreamOf(m.File(w, h));
  auto metafile = std::make_unique<TMetafile>();
  metafile->LoadFromStream(s);
  return metafile;
}

// Holds the first metafile drawing on its thread until opened; later ones pass.
struct DrawGate {
  explicit DrawGate(TImage& img) : img_(&img) {
    img.OnDrawWork = [this] {
      if (started++ > 0) return;
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  ~DrawGate() {
    open = true;
    if (img_) img_->OnDrawWork = nullptr;
  }
  std::atomic<int> started{0};
  std::atomic<bool> open{false};

 private:
  QPointer<TImage> img_;
};

// A metafile (a hostile one plays for seconds) is played off the GUI thread, once for its size:
// the control answers and repaints meanwhile, showing its background, and shows the drawing once
// it comes. Repaints, and resizes around it that keep its size, do not play it again.
TEST_F(ImageControlTest, AMetafileIsPlayedOffTheGuiThreadOncePerSize) {
  img->SetAutoSize(true);
  std::vector<std::string> failures;
  img->OnDrawFailed = [&](const std::string& message) { failures.push_back(message); };
  int drawn = 0;
  img->OnDrawn = [&] { ++drawn; };
  {
    DrawGate gate(*img);
    img->Picture()->AdoptGraphic(RectangleMetafile(20, 16));
    EXPECT_EQ(At(*img, 10, 8), QColor(0, 255, 0));  // this paint returns while it is held
    ASSERT_TRUE(WaitFor([&] { return gate.started == 1; }));
    EXPECT_TRUE(img->Drawing());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(At(*img, 10, 8), QColor(0, 255, 0));
    host.resize(80, 60);
    QTest::qWait(20);
    EXPECT_EQ(img->DrawCount(), 1);
    gate.open = true;
    ASSERT_TRUE(WaitFor([&] { return !img->Drawing(); }));
  }
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(At(*img, 10, 8), QColor(255, 255, 255));
  EXPECT_EQ(At(*img, 0, 0), QColor(0, 0, 0));
  host.resize(50, 40);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(At(*img, 10, 8), QColor(255, 255, 255));
  EXPECT_FALSE(img->Drawing());
  EXPECT_EQ(img->DrawCount(), 1);
  // Stretched to another size, it is played again, once.
  img->SetAutoSize(false);
  img->SetStretch(true);
  img->resize(30, 24);
  img->grab();
  ASSERT_TRUE(WaitFor([&] { return !img->Drawing(); }));
  EXPECT_EQ(At(*img, 15, 12), QColor(255, 255, 255));
  img->grab();
  EXPECT_EQ(img->DrawCount(), 2);
  EXPECT_EQ(drawn, 2);
  EXPECT_TRUE(failures.empty());
}

// A picture replaced while its metafile is still being played: that drawing is dropped (it
// stops at its next piece of work), never shown over the new picture, and the new one shows
// without waiting for it. The control may go while a drawing runs.
TEST_F(ImageControlTest, AMetafileReplacedWhileItIsPlayedIsNeverShown) {
  img->SetAutoSize(true);
  DrawGate gate(*img);
  img->Picture()->AdoptGraphic(RectangleMetafile(20, 16));
  img->grab();
  ASSERT_TRUE(WaitFor([&] { return gate.started == 1; }));
  auto bmp = Checker(20, 16, 0x0000FF, 0x0000FF);  // red
  img->Picture()->Assign(bmp.get());
  EXPECT_EQ(At(*img, 10, 8), QColor(255, 0, 0));
  EXPECT_FALSE(img->Drawing());
  img->Picture()->AdoptGraphic(RectangleMetafile(30, 10));
  img->grab();
  ASSERT_TRUE(WaitFor([&] { return gate.started == 2 && !img->Drawing(); }));
  EXPECT_EQ(At(*img, 25, 5), QColor(255, 255, 255));
  gate.open = true;  // the first drawing ends now, with nothing to show
  QTest::qWait(50);
  EXPECT_EQ(At(*img, 25, 5), QColor(255, 255, 255));
  EXPECT_EQ(img->DrawCount(), 3);

  auto* other = new TImage(&host);
  DrawGate held(*other);
  other->SetAutoSize(true);
  other->Picture()->AdoptGraphic(RectangleMetafile(20, 16));
  other->show();
  other->grab();
  ASSERT_TRUE(WaitFor([&] { return held.started == 1; }));
  held.open = true;
  delete other;
}

}  // namespace
