// The graphic base class and the picture-format and clipboard-format registries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Palette.h"

class TCanvas;
class TGraphic;

enum class TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                                          const TRect& r, const std::string& msg)>;

class TGraphic : public TPersistent {
 public:
  TGraphic() = default;
  ~TGraphic() override = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
  virtual bool GetEmpty() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual void SetHeight(int value) = 0;
  virtual void SetWidth(int value) = 0;
  virtual HPALETTE GetPalette() { return nullptr; }
  virtual void SetPalette(HPALETTE) {}
  virtual bool GetTransparent() { return transparent_; }
  virtual void SetTransparent(bool value);
  virtual bool Equals(TGraphic* graphic);

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromFile(const std::string& fileName);
  // Through a memory stream, a temporary file and a rename.
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette);
  virtual void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette);

  bool Empty() { return GetEmpty(); }
  int Width() { return GetWidth(); }
  int Height() { return GetHeight(); }
  bool Modified() const { return modified_; }
  void SetModified(bool value);
  bool PaletteModified() const { return paletteModified_; }
  void SetPaletteModified(bool value) { paletteModified_ = value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  virtual void Changed(TObject* sender);
  void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                const std::string& msg);

 private:
  bool modified_ = false;
  bool paletteModified_ = false;
  bool transparent_ = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// The picture-format registry: graphic classes by file extension, and by clipboard format.
namespace TPicture {
struct FileFormat {
  std::string Extension;    // lower case, without the dot
  std::string Description;
  std::string ClassName;
  TGraphicFactory Create;
};

void RegisterFileFormat(const std::string& extension, const std::string& description, const std::string& className,
                        TGraphicFactory factory);
void RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory factory);
// The same, doing nothing when the extension or the clipboard format already has a class.
void RegisterFileFormatIfAbsent(const std::string& extension, const std::string& description,
                                const std::string& className, TGraphicFactory factory);
void RegisterClipboardFormatIfAbsent(uint16_t format, const std::string& className, TGraphicFactory factory);
// Removes the class from both registries.
void UnregisterGraphicClass(const std::string& className);
// The format registered for the extension (with or without the dot, any case), or null.
const FileFormat* FindFileFormat(const std::string& extension);
std::vector<FileFormat> FileFormats();
// A new graphic of the class registered for the clipboard format, or null.
std::unique_ptr<TGraphic> CreateForClipboardFormat(uint16_t format);
bool SupportsClipboardFormat(uint16_t format);
std::vector<uint16_t> ClipboardFormats();
}  // namespace TPicture

// Registers the picture formats of the platform layer (BMP, ICO, JPEG, WMF, EMF) and their
// clipboard formats; extensions already registered keep their class. The registry calls it
// once, on its first lookup, so that the formats are there however the program is linked.
void RegisterStandardPictureFormats();

// Named clipboard formats: the same name always gives the same number, from 0xC000 up.
uint16_t RegisterClipboardFormatA(const std::string& name);
std::string GetClipboardFormatName(uint16_t format);
inline constexpr uint16_t CF_BITMAP = 2;
inline constexpr uint16_t CF_METAFILEPICT = 3;
inline constexpr uint16_t CF_PALETTE = 9;
inline constexpr uint16_t CF_DIB = 8;
inline constexpr uint16_t CF_ENHMETAFILE = 14;

// True when the screen shows at most 8 bits per pixel. Linux screens are true colour;
// tests may set it.
bool ScreenIsPaletteDisplay();
void SetScreenIsPaletteDisplay(bool value);
