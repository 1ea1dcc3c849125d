// The graphic base class and the picture-format and clipboard-format registries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Classes.h"
#include "graphics/Palette.h"

// Messages this module raises.
inline constexpr const char* SUnsupportedClipboardFormat = "Unsupported clipboard format";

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
  bool PaletteModified() const { return paletteModified_; }
  void SetPaletteModified(bool value) { paletteModified_ = value; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  // What the last load passed over: a decoder's warnings about data it filled in or skipped,
  // so that whoever turns the picture into something else can report them.
  const std::vector<std::string>& LoadWarnings() const { return loadWarnings_; }
  void SetLoadWarnings(std::vector<std::string> warnings) { loadWarnings_ = std::move(warnings); }

  virtual void Changed(TObject* sender);
  void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                const std::string& msg);

 private:
  bool paletteModified_ = false;
  bool transparent_ = false;
  std::vector<std::string> loadWarnings_;
};

// A graphic kept as the bytes of the file it was loaded from (icons, JPEG pictures, metafiles):
// saving writes that file back unchanged.
class TFileGraphic : public TGraphic {
 public:
  void SaveToStream(TStream& stream) override;

 protected:
  std::vector<uint8_t> data_;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// The picture holder: one graphic of any registered class (or none), loaded by file extension
// or from the clipboard. Its static members are the picture-format registry: graphic classes by
// file extension, and by clipboard format.
class TPicture : public TPersistent {
 public:
  struct FileFormat {
    std::string Extension;    // lower case, without the dot
    std::string Description;
    std::string ClassName;
    TGraphicFactory Create;
  };

  TPicture() = default;
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic held, or null for an empty picture.
  TGraphic* Graphic() const { return graphic_.get(); }
  // Holds a copy of value (a new graphic of its class, assigned from it); null empties.
  void SetGraphic(TGraphic* value);
  // Takes value over as the graphic held (null empties).
  void AdoptGraphic(std::unique_ptr<TGraphic> value);
  // Hands the graphic over to the caller; the picture is empty afterwards.
  std::unique_ptr<TGraphic> ReleaseGraphic();
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // A graphic of the class registered for the file's extension; the picture is unchanged when
  // the extension is unknown or the file can't be read.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  // A graphic of the class registered for the clipboard format.
  void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette);
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette);

  // From another picture (a copy of its graphic), from a graphic (a copy of it), or null (empty).
  void Assign(TPersistent* source) override;

  // Fired when the graphic is replaced or changes.
  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, TGraphicFactory factory);
  static void RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory factory);
  // The same, doing nothing when the extension or the clipboard format already has a class.
  static void RegisterFileFormatIfAbsent(const std::string& extension, const std::string& description,
                                         const std::string& className, TGraphicFactory factory);
  static void RegisterClipboardFormatIfAbsent(uint16_t format, const std::string& className,
                                              TGraphicFactory factory);
  // Removes the class from both registries.
  static void UnregisterGraphicClass(const std::string& className);
  // The format registered for the extension (with or without the dot, any case), or null.
  static const FileFormat* FindFileFormat(const std::string& extension);
  // The format registered for the extension of the file name; EInvalidGraphic
  // "Unknown picture file extension (.EXT)" when there is none.
  static const FileFormat& FileFormatOf(const std::string& fileName);
  // A new graphic of the class registered for the clipboard format, or null.
  static std::unique_ptr<TGraphic> CreateForClipboardFormat(uint16_t format);
  static bool SupportsClipboardFormat(uint16_t format);
  static std::vector<uint16_t> ClipboardFormats();
  // A new, empty graphic of a registered class (by file or clipboard format), or null.
  static std::unique_ptr<TGraphic> CreateGraphicOfClass(const std::string& className);

 protected:
  void AssignTo(TPersistent* dest) override;

 private:
  void Changed(TObject* sender);
  std::unique_ptr<TGraphic> graphic_;
};

// The bytes from the stream's position to its end, for readers that decode a whole picture at
// once; EInvalidGraphic(error) when the stream cannot tell how many there are.
std::vector<uint8_t> ReadRestOfStream(TStream& stream, const char* error);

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
