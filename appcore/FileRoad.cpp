#include "appcore/FileRoad.h"

#include <memory>

#include "appcore/FileList.h"
#include "gif/OptimizeForSaving.h"
#include "graphics/PictureFile.h"

bool IsGifFile(const std::string& path) {
  const std::string name = ExtractFileName(path);
  if (name.size() < 4) return false;
  return CompareTextAscii(name.substr(name.size() - 4), ".gif") == 0;
}

void LoadFileImage(TGIFImage& image, const std::string& path, TMemoryStream& source,
                   const TConversionSettings& settings) {
  image.SetConversionSettings(settings);
  source.SetPosition(0);
  if (IsGifFile(path)) {
    image.LoadFromStream(source);
    return;
  }
  std::unique_ptr<TGraphic> picture = LoadPicture(path, source);
  image.Assign(picture.get());
}

TFileMeasure OptimizeFile(const std::string& path, TMemoryStream& gif, const TConversionSettings& settings,
                          const TProblemEvent& onProblem) {
  TFileMeasure m;
  gif.Clear();
  TMemoryStream source;
  try {
    source.Bytes() = ReadWholeFile(path);  // any other failure to read ends the batch
  } catch (const ENotAFile& e) {
    m.Error = e.what();
    return m;
  }
  m.Read = true;
  m.Size = source.Size();
  try {
    TGIFImage image;
    // A file cut short loads what it holds; its GIF would lose the rest, so the row says why
    // instead. A missing trailer alone loses nothing.
    std::string cut, first;
    const bool gifFile = IsGifFile(path);
    image.OnProblem = [&](TObject* sender, TProblemSeverity severity, TProblemKind kind, const std::string& message) {
      if (gifFile && kind == prDataCut && cut.empty()) cut = message;
      if (first.empty()) first = message;
      if (!gifFile && m.Warning.empty()) m.Warning = message;
      if (onProblem) onProblem(sender, severity, kind, message);
    };
    LoadFileImage(image, path, source, settings);
    image.OnProblem = nullptr;
    if (!cut.empty()) throw EInvalidGraphic(cut);
    source.Clear();
    // Nothing was decoded (no frame, or none that holds an image: each failed or was cut): there
    // is no GIF to offer, and the first problem says why.
    bool anyImage = false;
    for (int i = 0; i < image.Frames().Count() && !anyImage; ++i) anyImage = !image.Frames().FrameAt(i)->IsBlank();
    if (!anyImage) throw EInvalidGraphic(first.empty() ? std::string(SNoPictureRead) : std::string(SNoPictureRead) + ": " + first);
    m.Steps = OptimizeForSaving(image, gif, SavingEncoderOptions());
    m.Encoded = gif.Size() > 0;
    if (!m.Encoded) m.Error = "The GIF could not be made";
  } catch (const std::exception& e) {
    // A bad file keeps its row with the reason and never yields a partial GIF.
    gif.Clear();
    m.Encoded = false;
    m.Error = e.what();
    if (m.Error.empty()) m.Error = "The file could not be converted";
  }
  return m;
}
