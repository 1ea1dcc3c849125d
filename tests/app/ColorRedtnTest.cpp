// The colour-reduction window driven through its lists, its pop-up menu, its swatch and the
// main window it reads, headless.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/ColorSwatch.h"
#include "appcore/FileList.h"
#include "app/MainU.h"
#include "graphics/Bitmap.h"
#include "graphics/Clipboard.h"
#include "runtime/WorkBudget.h"
#include "tests/CorpusUtil.h"
#include "tests/HostileFiles.h"
#include "tests/GIFCompositor.h"
#include "tests/app/ColourWindowUtil.h"
#include "tests/app/ModalDriver.h"

using namespace colourtest;

namespace {

class ColorRedtn : public ColourWindowTest {};

// The colours the opaque pixels of every frame of the preview use.
std::set<TColor> OpaqueColours(TGIFImage& gif) {
  std::set<TColor> out;
  for (int i = 0; i < gif.Frames().Count(); ++i) {
    TGIFSubImage& f = *gif.Frames().FrameAt(i);
    const std::vector<bool> holes = TransparentPixels(f);
    for (size_t p = 0; p < f.PixelBufferSize(); ++p)
      if (!holes[p]) out.insert(TGIFColorMap::TripleToColor(f.LocalTable().Entry(f.Pixels()[p])));
  }
  return out;
}

bool AllOf(const std::set<TColor>& colours, bool (*test)(int r, int g, int b)) {
  for (TColor c : colours)
    if (!test(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) return false;
  return true;
}

TEST_F(ColorRedtn, StartsWithOptimisedNearestAndTheDesignTexts) {
  EXPECT_EQ(form->cboPalette->currentText(), "Optimised");
  EXPECT_EQ(form->cboPaletteColors->currentText(), "256");
  EXPECT_EQ(form->cboDitherMode->currentText(), "Nearest");
  QStringList palettes, counts, dithers;
  for (int i = 0; i < form->cboPalette->count(); ++i) palettes << form->cboPalette->itemText(i);
  for (int i = 0; i < form->cboPaletteColors->count(); ++i) counts << form->cboPaletteColors->itemText(i);
  for (int i = 0; i < form->cboDitherMode->count(); ++i) dithers << form->cboDitherMode->itemText(i);
  EXPECT_EQ(palettes.join("|"), "None|Monochrome|Windows Grayscale|Grayscale|Windows System|Windows Halftone|"
                                "Web Palette|Optimised Windows|Optimised");
  EXPECT_EQ(counts.join("|"), "8|16|32|64|128|256");
  EXPECT_EQ(dithers.join("|"), "Floyd Steinberg|Stucki|Sierra|Jarvis, Judice, Ninke|Stevenson and Arche|Burkes|Nearest");
  EXPECT_EQ(Text(form->lblSize), "Image:");
  EXPECT_TRUE(form->chkTransparent->isChecked());
  EXPECT_FALSE(form->chkTransparent->isEnabled());
  EXPECT_EQ(form->shpTransparentColor->Color(), clNone);
  EXPECT_EQ(GetHint(form->shpTransparentColor), "Click for Palette");
  EXPECT_EQ(GetHint(form->scrBox), "Right Click for more options");
}

// Every palette kind through the list: the count beside it, the preview's frames and
// transparency, its colours within the kind, and the sizes.
TEST_F(ColorRedtn, EveryPaletteKind) {
  const std::string path = Write("pics/anim.gif", Str(TransparentAnimation(3)));
  Open(path);
  const int64_t fileSize = static_cast<int64_t>(std::filesystem::file_size(path));
  auto source = LoadGIF(TransparentAnimation(3));
  struct Case {
    int Item;
    const char* Colors;
    bool (*Within)(int r, int g, int b);
  };
  const Case cases[] = {
      {0, "", nullptr},
      {1, "2", [](int r, int g, int b) { return r == g && g == b && (r == 0 || r == 255); }},
      {2, "4", [](int r, int g, int b) { return r == g && g == b && (r == 0 || r == 128 || r == 192 || r == 255); }},
      {3, "256", [](int r, int g, int b) { return r == g && g == b; }},
      {4, "20", nullptr},
      {5, "256", nullptr},
      {6, "216", [](int r, int g, int b) { return r % 51 == 0 && g % 51 == 0 && b % 51 == 0; }},
      {7, "256", nullptr},
      {8, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PaletteItems[c.Item].Text);
    Choose(form->cboPalette, c.Item == 8 ? 7 : 8);  // come from another item, so the change fires
    Choose(form->cboPalette, c.Item);
    EXPECT_EQ(form->cboPaletteColors->isVisible(), c.Item == 8);
    EXPECT_EQ(form->lblColors->isVisible(), c.Item != 8);
    if (c.Colors) {
      EXPECT_EQ(Text(form->lblColors), c.Colors);
    }
    EXPECT_EQ(form->PaletteKindOf(), PaletteItems[c.Item].Kind);
    TGIFImage* preview = Preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->Frames().Count(), 3);
    EXPECT_EQ(form->img->width(), 8);
    EXPECT_EQ(form->img->height(), 6);
    EXPECT_EQ(Text(form->lblSize), "Image: 8 x 6");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(TransparentPixels(*preview->Frames().FrameAt(i)), TransparentPixels(*source->Frames().FrameAt(i)));
    if (c.Within) {
      EXPECT_TRUE(AllOf(OpaqueColours(*preview), c.Within));
    }
    EXPECT_EQ(Text(form->lblOriginalSize), std::to_string(fileSize));
    const int64_t encoded = std::stoll(Text(form->lblOptCRSize));
    EXPECT_GT(encoded, 0);
    EXPECT_EQ(Text(form->lblOptSaved), PercentText(fileSize, encoded));
  }
}

// Every colour count bounds the optimized palette; every dither mode rebuilds.
TEST_F(ColorRedtn, EveryColourCountAndDitherMode) {
  Open(Write("pics/gradient.gif", TableGif(8, 32, 24)));
  EXPECT_EQ(form->cboPaletteColors->currentText(), "256");
  for (int k = 0; k < 6; ++k) {
    Choose(form->cboPaletteColors, k);
    EXPECT_EQ(form->ColorBitsOf(), k + 3);
    EXPECT_LE(OpaqueColours(*Preview()).size(), size_t{1} << (k + 3)) << k;
  }
  Choose(form->cboPaletteColors, 0);  // 8 colours: the dither modes differ
  std::set<std::vector<uint8_t>> results;
  for (int d = 0; d < 7; ++d) {
    Choose(form->cboDitherMode, d);
    EXPECT_EQ(form->DitherModeOf(), DitherItems[d].Kind);
    ASSERT_NE(Preview(), nullptr);
    TGIFSubImage& f = *Preview()->Frames().FrameAt(0);
    std::vector<uint8_t> rgb;
    for (size_t p = 0; p < f.PixelBufferSize(); ++p) {
      const TGIFColor& c = f.LocalTable().Entry(f.Pixels()[p]);
      rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    results.insert(rgb);
    EXPECT_EQ(Text(form->lblSize), "Image: 32 x 24");
    EXPECT_FALSE(Text(form->lblOptCRSize).empty());
  }
  EXPECT_GE(results.size(), 4u);  // error diffusion differs from the nearest colour and between kernels
}

TEST_F(ColorRedtn, TheDeepestTableSelectsTheColourCount) {
  const int bits[] = {1, 2, 3, 5, 8};
  const char* expected[] = {"8", "8", "8", "32", "256"};
  for (int i = 0; i < 5; ++i) {
    Choose(form->cboPaletteColors, 3);  // "64"
    Open(Write("pics/t" + std::to_string(bits[i]) + ".gif", TableGif(bits[i])));
    EXPECT_EQ(form->cboPaletteColors->currentText(), expected[i]) << bits[i] << " bits";
  }
  const std::string jpeg = corpus::Root() + "/import/jpeg/debsrc-firefox-esr/damon.jpg";
  if (!std::filesystem::exists(jpeg)) GTEST_SKIP() << "corpus JPEG absent";
  Choose(form->cboPaletteColors, 1);  // "16"
  Open(jpeg);
  EXPECT_EQ(form->cboPaletteColors->currentText(), "16");
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(Preview()->Frames().Count(), 1);
  EXPECT_LE(OpaqueColours(*Preview()).size(), 16u);
}

TEST_F(ColorRedtn, AnimationKeepsLoopsDelaysAndDisposals) {
  struct Case {
    int Loops, Expected;
  };
  for (const Case c : {Case{3, 3}, Case{-1, -1}}) {  // no loop extension: none in the rebuilt GIF
    Open(Write("pics/loop" + std::to_string(c.Loops) + ".gif", Str(TransparentAnimation(c.Loops))));
    Choose(form->cboPalette, 6);
    ASSERT_NE(Preview(), nullptr);
    EXPECT_EQ(LoopCountOf(*Preview()->Frames().FrameAt(0)), c.Expected);
    const uint16_t delays[] = {10, 20, 30};
    const TFrameDisposal disposals[] = {fdKeep, fdRestoreBackground, fdRestorePrevious};
    for (int i = 0; i < 3; ++i) {
      const TGIFGraphicControlExtension* gce = Preview()->Frames().FrameAt(i)->ControlExt();
      ASSERT_NE(gce, nullptr);
      EXPECT_EQ(gce->GetDelayTime(), delays[i]);
      EXPECT_EQ(gce->GetDisposalMethod(), disposals[i]);
    }
  }
}

TEST_F(ColorRedtn, CutCopyPasteOfABitmap) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  const std::string caption = form->windowTitle().toStdString();
  EXPECT_EQ(caption, "Color Reduction - anim.gif");
  TBitmap bitmap;
  FillGradient(bitmap, 20, 10, 12, 25, 90);
  Clipboard()->Assign(&bitmap);

  std::map<std::string, bool> items = Popup("mnuPaste");
  // The source size is its bitmap-file form: header, then rows padded to 4 bytes, in the depth
  // the clipboard gave it.
  auto* pasted = dynamic_cast<TBitmap*>(form->Image1->Picture()->Graphic());
  ASSERT_NE(pasted, nullptr);
  ASSERT_GE(pasted->BitsPerPixel(), 24);
  struct {
    int64_t Size() const { return bytes; }
    int64_t bytes;
  } bmpFile{54 + int64_t((20 * pasted->BitsPerPixel() + 31) / 32 * 4) * 10};
  EXPECT_TRUE(items["mnuPaste"]);
  EXPECT_TRUE(items["SavewithColorReduction1"]);
  EXPECT_TRUE(items["BackgroundColor1"]);
  EXPECT_EQ(form->windowTitle(), "Color Reduction - Clipboard Graphic");
  EXPECT_EQ(Text(form->lblOriginalSize), std::to_string(bmpFile.Size()));
  EXPECT_FALSE(form->chkTransparent->isChecked());
  EXPECT_EQ(form->shpTransparentColor->Color(), clNone);
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(Text(form->lblSize), "Image: 20 x 10");
  const int64_t encoded = std::stoll(Text(form->lblOptCRSize));
  EXPECT_EQ(Text(form->lblOptSaved), PercentText(bmpFile.Size(), encoded));

  Clipboard()->Clear();
  Popup("mnuCopy");
  std::unique_ptr<TGraphic> copied = Clipboard()->GetPicture();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(dynamic_cast<TGIFImage*>(copied.get()), nullptr);
  EXPECT_EQ(copied->Width(), 20);

  Popup("mnuCut");
  EXPECT_EQ(form->img->Picture()->Graphic(), nullptr);
  EXPECT_EQ(Text(form->lblOriginalSize), std::to_string(bmpFile.Size()));  // the sizes stay
  items = Popup();
  EXPECT_FALSE(items["mnuCut"]);
  EXPECT_FALSE(items["mnuCopy"]);
  EXPECT_TRUE(items["mnuPaste"]);

  // Save has nothing to write and says so.
  maintest::ModalScript script;
  script.Answer("mbOK");
  RunModal(script, [&] { Popup("SavewithColorReduction1"); });
  ASSERT_EQ(script.Texts.size(), 1u);
  EXPECT_EQ(script.Texts[0], "There is no reduced picture to save.");

  Choose(form->cboDitherMode, 0);  // the next change rebuilds from the kept source
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(Preview()->GetWidth(), 20);
}

// Save proposes the current row's folder and name; what it writes is what the preview shows,
// as giflib decodes it.
TEST_F(ColorRedtn, SaveWritesThePreviewsFrames) {
  const std::string path = Write("pics/anim.gif", Str(TransparentAnimation(3)));
  Open(path);
  Choose(form->cboPalette, 6);
  Choose(form->cboDitherMode, 0);
  const std::string target = Path("out/reduced.gif");
  std::filesystem::create_directories(Path("out"));
  std::string proposed, startDir;
  maintest::ModalScript script;
  script.Then([&](QWidget* modal) {
    auto* d = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(d, nullptr);
    startDir = d->directory().absolutePath().toStdString();
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    proposed = edit->text().toStdString();
    d->setDirectory(QString::fromStdString(Path("out")));
    edit->setText("reduced.gif");
    QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
  });
  RunModal(script, [&] { Popup("SavewithColorReduction1"); });
  EXPECT_EQ(startDir, Path("pics"));
  EXPECT_EQ(proposed, "anim.gif");
  ASSERT_TRUE(std::filesystem::exists(target));
  const std::string bytes = Read(target);
  EXPECT_EQ(std::to_string(bytes.size()), Text(form->lblOptCRSize));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("out")), {}), 1);  // no temporary file left
  const compositor::Timeline shown = compositor::PlayImage(*Preview());
  EXPECT_EQ(compositor::PlayBytes(bytes), shown);
#ifdef OMBRIN_HAVE_GIFLIB
  compositor::Timeline giflib;
  ASSERT_TRUE(compositor::PlayWithGiflib(bytes, giflib));
  EXPECT_EQ(giflib, shown) << giflib.Describe() << "--\n" << shown.Describe();
#endif
}

// The viewer shows the table the saved GIF holds, and its transparent index: the encoding sorts
// the table and gives the transparent entry its own colour and place (here the key colour
// 00E3E3 becomes black), and the preview itself is left as it is.
TEST_F(ColorRedtn, SwatchShowsTheSavedGifsTable) {
  giftest::Gif g = giftest::Screen(6, 2, {});
  giftest::Frame f = giftest::FrameOf(0, 0, 6, 2, {0, 1, 1, 2, 3, 0, 1, 1, 0, 2, 3, 3});
  f.LocalTable = Rgb({10, 20, 30, 200, 0, 0, 0xE3, 0xE3, 0, 0, 0, 255});
  f.Extensions = giftest::GraphicControl(1, 5, 2);
  g.Frames = {f, f};
  Open(Write("pics/key.gif", Str(giftest::Build(g))));  // "Optimised" keeps these exact colours
  ASSERT_NE(Preview(), nullptr);
  EXPECT_TRUE(form->chkTransparent->isChecked());
  EXPECT_EQ(form->shpTransparentColor->Color(), TColor(0x00E3E3));
  ASSERT_TRUE(WaitFor([&] { return Preview()->MainPainter != nullptr; })) << "the preview does not animate";
  const std::vector<uint8_t> before(Preview()->Frames().FrameAt(0)->Pixels(),
                                    Preview()->Frames().FrameAt(0)->Pixels() + 12);
  // What Save writes, read back.
  TMemoryStream out;
  ASSERT_GT(EncodeReducedGIF(*Preview(), out), 0);
  out.SetPosition(0);
  TGIFImage saved;
  saved.LoadFromStream(out);
  TGIFSubImage& s0 = *saved.Frames().FrameAt(0);
  TGIFColorMap& table = s0.LocalTable().EntryCount() > 0 ? s0.LocalTable() : saved.ScreenColorMap();
  ASSERT_TRUE(s0.ControlExt() != nullptr && s0.ControlExt()->GetTransparentFlag());
  const int key = s0.ControlExt()->GetTransparentIndex();

  std::string line;
  std::vector<TColor> shown;
  QColor keyCell;
  maintest::ModalScript script;
  script.Then([&](QWidget* modal) {
    EXPECT_EQ(modal, palette.get());
    line = palette->lblTransparentColorIndex->text().toStdString();
    for (int i = 0; PaletteColorMap != nullptr && i < PaletteColorMap->EntryCount(); ++i)
      shown.push_back(PaletteColorMap->ColorAt(i));
    const TRect cell = PaletteGridLayout.CellRect(key);
    keyCell = palette->PaintBoxPalette->grab().toImage().pixelColor((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    apptest::ClickButton(modal, "btnOK");
  });
  RunModal(script, [&] { QTest::mouseClick(form->shpTransparentColor, Qt::RightButton); });
  std::vector<TColor> file;
  for (int i = 0; i < table.EntryCount(); ++i) file.push_back(table.ColorAt(i));
  EXPECT_EQ(shown, file);
  EXPECT_EQ(line, "Transparent Color Index: " + std::to_string(key));
  const TColor savedKey = table.ColorAt(key);
  EXPECT_EQ(keyCell, QColor(savedKey & 0xFF, (savedKey >> 8) & 0xFF, (savedKey >> 16) & 0xFF));
  EXPECT_NE(savedKey, TColor(0x00E3E3));  // the colour the preview's table held there is not saved
  // The preview was not changed, and it animates on.
  EXPECT_EQ(std::vector<uint8_t>(Preview()->Frames().FrameAt(0)->Pixels(), Preview()->Frames().FrameAt(0)->Pixels() + 12),
            before);
  EXPECT_TRUE(WaitFor([&] { return Preview()->MainPainter != nullptr; }));
  EXPECT_EQ(TransparentPixels(*Preview()->Frames().FrameAt(0)), TransparentPixels(*Source()->Frames().FrameAt(0)));
}

TEST_F(ColorRedtn, WithoutACurrentRowLoadingIsRefusedAndSaveUsesOwnName) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  w->actClearExecute();
  ASSERT_EQ(w->CurrentItem, nullptr);
  EXPECT_FALSE(form->LoadFromMain());
  EXPECT_EQ(form->windowTitle(), "Color Reduction - anim.gif");
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(form->SaveName(), "anim.gif");
  Clipboard()->Assign(Preview());
  Popup("mnuPaste");
  EXPECT_EQ(form->SaveName(), "Clipboard.gif");
}

TEST_F(ColorRedtn, ReloadWhileOpenRebuildsAtOnce) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  EXPECT_EQ(Text(form->lblSize), "Image: 8 x 6");
  // Another row becomes current; the main window's Color Reduction button reloads the open window.
  Add({Write("pics/grad.gif", TableGif(4, 30, 12))});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentItem != nullptr && w->CurrentItem->Values.Caption == "grad.gif"; }));
  ASSERT_TRUE(Get<QToolButton>("btnColorReduction")->isEnabled());
  QTest::mouseClick(Get<QToolButton>("btnColorReduction"), Qt::LeftButton);
  EXPECT_EQ(form->windowTitle(), "Color Reduction - grad.gif");
  EXPECT_EQ(Text(form->lblSize), "Image: 30 x 12");
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(Preview()->GetWidth(), 30);
  EXPECT_FALSE(Text(form->lblOptSaved).empty());
}

// Color Reduction pressed while the Optimized GIF preview is on its way opens the window once
// the preview shows, on that picture; a row from which no picture came opens nothing, and the
// status line says why.
TEST_F(ColorRedtn, ColorReductionWaitsForTheOptimizedPreviewAndRefusesNoPicture) {
  const std::string bad = Write("pics/bad.gif", "GIF89a\x05\x00\x05\x00\x80\x00\x00" + std::string(40, '\x01'));
  Add({Write("pics/grad.gif", TableGif(4, 30, 12)), bad});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentItem == w->Item(0); }));
  auto* button = Get<QToolButton>("btnColorReduction");
  {
    maintest::WorkGate gate(*w);
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
    ASSERT_TRUE(gate.WaitStarted(1));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Label("pnlStatus")->text(), "Color Reduction opens once the optimized GIF is ready");
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
  }
  EXPECT_EQ(form->windowTitle(), "Color Reduction - grad.gif");
  ASSERT_NE(Source(), nullptr);
  EXPECT_EQ(Source()->GetWidth(), 30);
  EXPECT_EQ(Text(form->lblSize), "Image: 30 x 12");
  EXPECT_FALSE(Text(form->lblOptCRSize).empty());
  EXPECT_EQ(Text(form->lblOriginalSize), w->Item(0)->text(1).toStdString());
  TGraphic* loaded = form->Image1->Picture()->Graphic();
  form->hide();

  // Pressed while waiting, then the Original Graphic tab: the wait is forgotten, and so is the
  // status line's word that the window would open.
  {
    maintest::WorkGate gate(*w);
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(0);
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
    ASSERT_TRUE(gate.WaitStarted(1));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(Label("pnlStatus")->text(), "Color Reduction opens once the optimized GIF is ready");
    Get<QTabBar>("tabShowOptimized")->setCurrentIndex(0);
    EXPECT_EQ(Label("pnlStatus")->text(), "");
    gate.Open();
    Idle();
    QTest::qWait(20);
    EXPECT_FALSE(form->isVisible());
  }
  Get<QTabBar>("tabShowOptimized")->setCurrentIndex(1);
  Idle();

  // The broken row: its optimized preview is empty; the window is neither shown nor loaded.
  LV()->setCurrentItem(w->Item(1));
  Idle();
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->Image1->Picture()->Graphic(), loaded);
  EXPECT_EQ(Label("pnlStatus")->text(), "bad.gif: there is no picture to reduce");
  EXPECT_FALSE(form->LoadFromMain());
}

// A metafile past its work budget is not reduced: the rebuild would keep the window busy for as
// long again, and end in a box. Either its preview could not be drawn, or the preview draws but
// its GIF could not be made (its conversion plays it twice); the status line says why.
TEST_F(ColorRedtn, AMetafilePastItsBudgetIsNotReduced) {
  struct Case {
    uint64_t limit;  // 40 rectangles of 256 x 256 need 2.6 million units a play
    bool drawn;
    const char* status;
  };
  const Case cases[] = {{2'000'000, false, "m.wmf: there is no picture to reduce"},
                        {4'000'000, true, "m.wmf: Metafile too complex to draw"}};
  const uint64_t saved = DefaultWorkLimit;
  const Finally restore{[&] { DefaultWorkLimit = saved; }};
  const hostile::Bytes wmf = hostile::WMFManyRectangles(256, 40);
  auto* img = Get<TImage>("img");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    DefaultWorkLimit = c.limit;
    apptest::ExceptionCatcher boxes;
    const int drawings = img->DrawCount();
    Add({Write("m.wmf", std::string(wmf.begin(), wmf.end()))});
    ASSERT_TRUE(WaitFor([&] { return w->CurrentItem != nullptr && img->DrawCount() > drawings && !img->Drawing(); }));
    QTest::qWait(20);  // a failed drawing is told after its paint
    EXPECT_EQ(w->CurrentItem->Values.Error, "Metafile too complex to draw");
    EXPECT_EQ(img->DrawFailed(), !c.drawn);
    QTest::mouseClick(Get<QToolButton>("btnColorReduction"), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Image1->Picture()->Graphic(), nullptr);
    EXPECT_EQ(Label("pnlStatus")->text().toStdString(), c.status);
    EXPECT_TRUE(boxes.messages.empty());
  }
}

// Color Reduction pressed while a metafile's preview is still being drawn (off the GUI thread)
// waits for the drawing, then opens on that picture: the window would play it again meanwhile.
TEST_F(ColorRedtn, ColorReductionWaitsForAMetafileBeingDrawn) {
  const hostile::Bytes wmf = hostile::WMFManyRectangles(24, 1);
  auto* img = Get<TImage>("img");
  std::atomic<bool> open{false};
  img->OnDrawWork = [&] {
    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const Finally release{[&] {
    open = true;
    img->OnDrawWork = nullptr;
  }};
  Add({Write("m/rect.wmf", std::string(wmf.begin(), wmf.end()))});
  ASSERT_TRUE(WaitFor([&] { return img->Drawing(); }));
  QTest::mouseClick(Get<QToolButton>("btnColorReduction"), Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Label("pnlStatus")->text(), "Color Reduction opens once the picture is drawn");
  open = true;
  ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
  EXPECT_EQ(form->windowTitle(), "Color Reduction - rect.wmf");
  EXPECT_EQ(Text(form->lblSize), "Image: 24 x 24");
  EXPECT_FALSE(Text(form->lblOptCRSize).empty());
}

TEST_F(ColorRedtn, BackgroundColourThroughTheMainCommand) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  maintest::ModalScript script;
  script.Then([](QWidget* modal) {
    auto* d = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(d, nullptr);
    d->setCurrentColor(QColor(12, 34, 56));
    d->accept();
  });
  RunModal(script, [&] { Popup("BackgroundColor1"); });
  EXPECT_EQ(form->BoxColor(), QColor(12, 34, 56));
  EXPECT_EQ(w->BackColor(), TColorOf(QColor(12, 34, 56)));
}

TEST_F(ColorRedtn, OkHidesAndKeepsTheState) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  Choose(form->cboPalette, 2);
  const std::string size = Text(form->lblOptCRSize);
  QTest::mouseClick(form->btnOK, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->cboPalette->currentIndex(), 2);
  EXPECT_EQ(Text(form->lblOptCRSize), size);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(ColorRedtn, RightAnchoredControlsFollowTheWidth) {
  Open(Write("pics/anim.gif", Str(TransparentAnimation(3))));
  const int gap = form->pnlColorReduction->width() - form->cboPalette->geometry().right();
  const int labelGap = form->pnlColorReduction->width() - form->Label1->geometry().right();
  form->resize(form->width() + 120, form->height() + 40);
  QTest::qWait(20);
  EXPECT_EQ(form->pnlColorReduction->width() - form->cboPalette->geometry().right(), gap);
  EXPECT_EQ(form->pnlColorReduction->width() - form->Label1->geometry().right(), labelGap);
  EXPECT_EQ(form->Panel2->width(), 218);
  EXPECT_EQ(form->pnlColorReduction->height(), 86);
}

}  // namespace

namespace {

// A real animation from the corpus through both windows: its frames and timing survive the
// reduction, and the viewer opens on its first frame's table. With OMBRIN_SCREENSHOT_DIR set,
// both windows are saved there as PNG.
TEST_F(ColorRedtn, CorpusAnimationThroughBothWindows) {
  const std::string file = corpus::Root() + "/gif/deb-gle-doc/html_ogla.gif";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus absent";
  Open(file);
  Choose(form->cboDitherMode, 0);
  ASSERT_NE(Preview(), nullptr);
  ASSERT_NE(Source(), nullptr);
  EXPECT_EQ(Preview()->Frames().Count(), Source()->Frames().Count());
  EXPECT_EQ(Text(form->lblSize), "Image: " + std::to_string(Source()->GetWidth()) + " x " +
                                     std::to_string(Source()->GetHeight()));
  for (int i = 0; i < Source()->Frames().Count(); ++i) {
    const TGIFGraphicControlExtension* src = Source()->Frames().FrameAt(i)->ControlExt();
    const TGIFGraphicControlExtension* dst = Preview()->Frames().FrameAt(i)->ControlExt();
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->GetDelayTime(), src ? src->GetDelayTime() : 0) << i;
  }
  const char* dir = std::getenv("OMBRIN_SCREENSHOT_DIR");
  QTest::qWait(300);  // a few frames of the animation
  if (dir) form->grab().save(QString::fromStdString(std::string(dir) + "/colour-reduction.png"));
  int cells = 0;
  maintest::ModalScript script;
  script.Then([&](QWidget* modal) {
    QTest::qWait(200);
    QMouseEvent move(QEvent::MouseMove, QPoint(40, 30), palette->PaintBoxPalette->mapToGlobal(QPoint(40, 30)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(palette->PaintBoxPalette, &move);
    cells = PaletteGridLayout.Rows * PaletteGridLayout.Cols;
    if (dir) modal->grab().save(QString::fromStdString(std::string(dir) + "/palette-viewer.png"));
    apptest::ClickButton(modal, "btnOK");
  });
  RunModal(script, [&] { QTest::mouseClick(form->shpTransparentColor, Qt::LeftButton); });
  EXPECT_GE(cells, PaletteColorMap->EntryCount());
  EXPECT_FALSE(palette->LabelPaletteIndex->text().isEmpty());
}

}  // namespace

namespace {

// An icon source: our bitmap takes an icon by drawing it, so the rebuild makes a one-frame GIF
// of the icon's size, with no error.
TEST_F(ColorRedtn, IconSourceIsReducedAsOneBitmap) {
  const std::string root = corpus::Root() + "/import/ico";
  std::string icon;
  if (std::filesystem::exists(root))
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.path().extension() == ".ico" && e.file_size() < 20000) {
        icon = e.path().string();
        break;
      }
  if (icon.empty()) GTEST_SKIP() << "corpus icons absent";
  Add({icon});
  ASSERT_TRUE(WaitFor([&] { return w->CurrentItem != nullptr; }));
  ASSERT_NE(Get<TImage>("img")->Picture()->Graphic(), nullptr);
  ASSERT_TRUE(form->LoadFromMain());
  apptest::ExceptionCatcher errors;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
  TGraphic* source = form->Image1->Picture()->Graphic();
  ASSERT_NE(Preview(), nullptr);
  EXPECT_EQ(Preview()->Frames().Count(), 1);
  EXPECT_EQ(Text(form->lblSize), ImageSizeText(source->Width(), source->Height()));
  EXPECT_FALSE(Text(form->lblOptSaved).empty());
}

}  // namespace

namespace {

// The window takes its row as a value from whatever hosts it: no main window here.
class FakeHost : public TReductionHost {
 public:
  std::optional<TReductionSource> Row;
  std::optional<TReductionSource> CurrentSource() const override { return Row; }
  TColor PreviewBackColor() const override { return TColor(0x102030); }
  void ChooseBackColor() override {}
  std::string OpenFolder() const override { return "/opened/"; }
};

TEST(ColorRedtnHost, TheRowComesAsAValue) {
  frmMain = nullptr;
  Application()->OnHint = nullptr;
  auto picture = LoadGIF(TransparentAnimation(3));
  FakeHost host;
  host.Row = TReductionSource{picture.get(), "anim.gif", "/some/where/anim.bmp", 100000};
  TfrmColorRedtn form;
  form.SetHost(&host);
  ASSERT_TRUE(form.LoadFromMain());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), "Color Reduction - anim.gif");
  EXPECT_EQ(form.lblOriginalSize->text(), "100000");
  const int64_t encoded = form.lblOptCRSize->text().toLongLong();
  ASSERT_GT(encoded, 0);
  // The saving is measured against the row's number, not a text read back.
  EXPECT_EQ(form.lblOptSaved->text().toStdString(), PercentText(100000, encoded));
  EXPECT_EQ(form.BoxColor(), QColorOf(TColor(0x102030)));
  EXPECT_EQ(form.SaveFolder(), "/some/where/");
  EXPECT_EQ(form.SaveName(), "anim.gif");

  // A row whose file could not be read has no size: no saving, no error.
  host.Row->Size.reset();
  ASSERT_TRUE(form.LoadFromMain());
  EXPECT_EQ(form.lblOriginalSize->text(), "");
  EXPECT_FALSE(form.lblOptCRSize->text().isEmpty());
  EXPECT_EQ(form.lblOptSaved->text(), "");

  // Without a row the window keeps what it shows and Save falls back to the open folder.
  host.Row.reset();
  EXPECT_FALSE(form.LoadFromMain());
  EXPECT_EQ(form.SaveFolder(), "/opened/");
}

}  // namespace
