#include "graphics/PictureFile.h"

#include "graphics/BMPReader.h"
#include "graphics/Canvas.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

void RegisterStandardPictureFormats() {
  TPicture::RegisterFileFormatIfAbsent("bmp", "Bitmaps", "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterFileFormatIfAbsent("ico", "Icons", "TIcon", [] { return std::make_unique<TIcon>(); });
  // Cursor files are icon files with a hot spot.
  TPicture::RegisterFileFormatIfAbsent("cur", "Cursors", "TIcon", [] { return std::make_unique<TIcon>(); });
  TPicture::RegisterFileFormatIfAbsent("jpg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
  TPicture::RegisterFileFormatIfAbsent("jpeg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
  TPicture::RegisterFileFormatIfAbsent("wmf", "Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterFileFormatIfAbsent("emf", "Enhanced Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_BITMAP, "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_DIB, "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_ENHMETAFILE, "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_METAFILEPICT, "TMetafile", [] { return std::make_unique<TMetafile>(); });
}

std::unique_ptr<TGraphic> LoadPictureFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> g = TPicture::FileFormatOf(fileName).Create();
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  stream.SetPosition(0);
  g->LoadFromStream(stream);
  return g;
}

void RenderPictureToBMP(const std::string& in, const std::string& out) {
  std::unique_ptr<TGraphic> g = LoadPictureFile(in);
  const int w = std::max(1, g->Width()), h = std::max(1, g->Height());
  TBitmap bitmap;
  bitmap.NewImage(pf24bit, w, h);
  TCanvas* c = bitmap.Canvas();
  c->Brush.Color = clWhite;
  c->FillRect(Rect(0, 0, w, h));
  c->Draw(0, 0, g.get());
  TMemoryStream stream;
  SaveBMPToStream(stream, bitmap);
  WriteFileAtomic(out, stream.Memory(), static_cast<size_t>(stream.Size()));
}
