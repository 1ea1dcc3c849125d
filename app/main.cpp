// The program: the GIF unit has started (its unit object registers the GIF picture and clipboard
// formats before main runs); then the application, titled "Ombrin", its four windows created in
// order, and the event loop until the main window closes. There are no command-line arguments.
#include "app/AboutU.h"
#include "app/AppVersion.h"
#include "app/Application.h"
#include "app/ColorRedtnU.h"
#include "app/MainU.h"
#include "app/PaletteU.h"
#include "app/QtClipboard.h"
#include "app/QtPlatform.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  app.SetTitle(kAppTitle);
  InstallQtWakeHook();
  InstallQtClipboard();
  frmMain = new TfrmMain;
  app.SetMainForm(frmMain);
  AboutBox = new TAboutBox;
  frmColorRedtn = new TfrmColorRedtn;
  frmColorRedtn->SetHost(frmMain);
  frmPalette = new TfrmPalette;
  const int rc = app.Run();
  delete frmPalette;
  delete frmColorRedtn;
  delete AboutBox;
  delete frmMain;
  RemoveQtClipboard();
  return rc;
}
