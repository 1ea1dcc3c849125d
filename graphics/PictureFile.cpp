/*
 * Ties the concrete graphic classes to file extensions and clipboard formats, and loads or saves
 * pictures by file name on top of that registry. A load looks up the extension, creates an empty
 * graphic from the registered factory and lets it read the stream. Rendering to BMP chains such a
 * load, a drawing on white and a save.
 */
#include "graphics/PictureFile.h"

#include "graphics/BMPReader.h"
#include "graphics/Canvas.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Metafile.h"

// Runs inside the call_once of the first registry lookup. A lookup made from here would enter the
// same once flag again and could hang, so only register in this function.
void RegisterStandardPictureFormats() {
  TPicture::RegisterFileFormatIfAbsent("bmp", "Bitmaps", "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterFileFormatIfAbsent("ico", "Icons", "TIcon", [] { return std::make_unique<TIcon>(); });
  // Cursor files are icon files with a hot spot.
  TPicture::RegisterFileFormatIfAbsent("cur", "Cursors", "TIcon", [] { return std::make_unique<TIcon>(); });
  // Both JPEG extensions name the same class, so unregistering TJPEGImage removes the two
  // together.
  TPicture::RegisterFileFormatIfAbsent("jpg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
  TPicture::RegisterFileFormatIfAbsent("jpeg", "JPEG Image File", "TJPEGImage", [] { return std::make_unique<TJPEGImage>(); });
  TPicture::RegisterFileFormatIfAbsent("wmf", "Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterFileFormatIfAbsent("emf", "Enhanced Metafiles", "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_BITMAP, "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_DIB, "TBitmap", [] { return std::make_unique<TBitmap>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_ENHMETAFILE, "TMetafile", [] { return std::make_unique<TMetafile>(); });
  TPicture::RegisterClipboardFormatIfAbsent(CF_METAFILEPICT, "TMetafile", [] { return std::make_unique<TMetafile>(); });
}

std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName, TStream& stream) {
  std::unique_ptr<TGraphic> g = TPicture::FileFormatOf(fileName).Create();
  stream.SetPosition(0);
  // If loading throws, the unique_ptr frees the half-made graphic and the caller receives nothing.
  g->LoadFromStream(stream);
  return g;
}

std::unique_ptr<TGraphic> LoadPictureFile(const std::string& fileName) {
  TPicture::FileFormatOf(fileName);  // an unknown extension is refused before the file is read
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  return LoadPicture(fileName, stream);
}

void SaveBitmapFile(TBitmap& bitmap, const std::string& fileName) {
  TMemoryStream stream;
  // The whole file is built in memory first, so a failure while encoding happens before the target
  // is touched.
  SaveBMPToStream(stream, bitmap);
  WriteFileAtomic(fileName, stream.Memory(), static_cast<size_t>(stream.Size()));
}

void RenderPictureToBMP(const std::string& in, const std::string& out) {
  TBitmap bitmap;
  // The loaded graphic is a temporary that lives to the end of this statement, long enough for the
  // drawing.
  DrawOnWhite(*LoadPictureFile(in), bitmap);
  SaveBitmapFile(bitmap, out);
}
