/*
 * Creates graphics by file extension, clipboard format or class name from one process-wide
 * registry, and lets a picture own one of them and pass on its events. Registrations go straight
 * to the registry, while picture lookups first make sure the standard formats are in it. The
 * registry's mutex is not recursive, so factories are copied out under the lock and run after it
 * is released. TPicture's loads and copies build a complete new graphic first and hand it to
 * AdoptGraphic last, so a failure leaves the old one in place.
 */
#include "graphics/Graphics.h"

#include <algorithm>
#include <map>
#include <mutex>

void TGraphic::SetTransparent(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    Changed(this);
  }
}

// Identity, not content: two graphics with the same pixels differ here unless a class overrides
// this.
bool TGraphic::Equals(TGraphic* graphic) { return graphic == this; }

std::vector<uint8_t> ReadRestOfStream(TStream& stream, const char* error) {
  const int64_t start = stream.Position(), total = stream.Size();
  // A negative position or a size smaller than the position gives no usable length. At position
  // 100 of 400, the 300 bytes left are read.
  if (start < 0 || total < start) throw EInvalidGraphic(error);
  std::vector<uint8_t> bytes(static_cast<size_t>(total - start));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void TFileGraphic::SaveToStream(TStream& stream) {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TGraphic::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg) {
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  // The whole graphic is encoded in memory before the file is touched, so a throw from
  // SaveToStream leaves an existing file as it was.
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TGraphic::LoadFromClipboardFormat(uint16_t, const std::vector<uint8_t>&, HPALETTE) {
  throw EInvalidGraphic(SUnsupportedClipboardFormat);
}

void TGraphic::SaveToClipboardFormat(uint16_t&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphic(SUnsupportedClipboardFormat);
}

namespace {
// files holds one entry per extension, but clips may hold several per format, where the last one
// counts. nextClip is the number the next new clipboard name will get.
struct Registry {
  std::mutex mutex;
  std::vector<TPicture::FileFormat> files;
  struct Clip {
    uint16_t format;
    std::string className;
    TGraphicFactory create;
  };
  std::vector<Clip> clips;
  std::map<std::string, uint16_t> clipNames;
  uint16_t nextClip = 0xC000;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: unit finalizers may run after static destruction
  return *r;
}

// Applied when registering and when looking up, so both sides compare the same form: ".GIF" and
// "gif" both become "gif".
std::string normaliseExtension(std::string ext) {
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return LowerAscii(ext);
}

bool paletteDisplay = false;

// Lookups, not registrations, trigger the standard formats: a registration made before the
// first lookup (the GIF unit's, or a test's) must not be overridden by them.
void ensureStandardFormats() {
  // RegisterStandardPictureFormats must only register. A lookup made inside it would come back to
  // this same once_flag before the first call has finished.
  static std::once_flag once;
  std::call_once(once, [] { RegisterStandardPictureFormats(); });
}

// The registry for a lookup.
Registry& lookupRegistry() {
  ensureStandardFormats();
  return registry();
}

// A new graphic from the factory find(registry) picks under the lock (none: null). The factory
// runs outside the lock, so it may use the registry itself.
template <class Find>
std::unique_ptr<TGraphic> createFound(Find find) {
  // Must come before the lock: the first lookup registers the standard formats, and each
  // registration takes the same mutex.
  auto& r = lookupRegistry();
  TGraphicFactory create;
  {
    std::lock_guard lock(r.mutex);
    create = find(r);
  }
  return create ? create() : nullptr;
}
}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description, const std::string& className,
                        TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  // A later registration of the same extension takes precedence, as in the runtime.
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.Extension == ext; }),
                r.files.end());
  r.files.push_back({ext, description, className, std::move(factory)});
}

void TPicture::RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Earlier entries for the format stay, unlike with file extensions. If the newer class is
  // unregistered, the older one serves the format again.
  r.clips.push_back({format, className, std::move(factory)});
}

void TPicture::RegisterFileFormatIfAbsent(const std::string& extension, const std::string& description,
                                const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  // The test and the insertion share one lock, so two threads cannot both find the extension free
  // and add it twice.
  if (std::any_of(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.Extension == ext; })) return;
  r.files.push_back({ext, description, className, std::move(factory)});
}

void TPicture::RegisterClipboardFormatIfAbsent(uint16_t format, const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (std::any_of(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.format == format; })) return;
  r.clips.push_back({format, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.ClassName == className; }),
                r.files.end());
  r.clips.erase(std::remove_if(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.className == className; }),
                r.clips.end());
}

const TPicture::FileFormat* TPicture::FindFileFormat(const std::string& extension) {
  auto& r = lookupRegistry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  for (const auto& f : r.files)
    if (f.Extension == ext) return &f;
  return nullptr;
}

std::unique_ptr<TGraphic> TPicture::CreateForClipboardFormat(uint16_t format) {
  return createFound([&](const Registry& r) {
    TGraphicFactory create;
    // Runs to the end without a break so that the latest registration for the format wins.
    for (const auto& c : r.clips)
      if (c.format == format) create = c.create;
    return create;
  });
}

bool TPicture::SupportsClipboardFormat(uint16_t format) {
  auto& r = lookupRegistry();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.format == format; });
}

std::vector<uint16_t> TPicture::ClipboardFormats() {
  auto& r = lookupRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<uint16_t> out;
  for (const auto& c : r.clips) out.push_back(c.format);
  return out;
}

const TPicture::FileFormat& TPicture::FileFormatOf(const std::string& fileName) {
  // A dot counts only after the last slash: "a/b.tar.GIF" gives "GIF", while "dir.v2/readme" gives
  // an empty extension. The error message shows the extension as it was typed.
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of('/');
  const std::string ext =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : fileName.substr(dot + 1);
  const FileFormat* f = FindFileFormat(ext);
  // An entry without a factory is treated as unknown, so callers can call Create without testing
  // it.
  if (f == nullptr || !f->Create) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext.c_str()));
  return *f;
}

std::unique_ptr<TGraphic> TPicture::CreateGraphicOfClass(const std::string& className) {
  return createFound([&](const Registry& r) {
    TGraphicFactory create;
    for (const auto& f : r.files)
      if (f.ClassName == className) create = f.Create;
    // Clipboard registrations are searched only when no file format gave a factory, for classes
    // that have no file extension.
    if (!create)
      for (const auto& c : r.clips)
        if (c.className == className) create = c.create;
    return create;
  });
}

TPicture::~TPicture() {
  // The graphic is destroyed after this body has run. Detached, it cannot call back into a picture
  // that is already being torn down.
  if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

// All changes of the held graphic except ReleaseGraphic come through here. It replaces the new
// graphic's own OnChange and OnProgress handlers with ones that capture this picture, and fires
// OnChange once, for null too.
void TPicture::AdoptGraphic(std::unique_ptr<TGraphic> value) {
  if (graphic_) graphic_->OnChange = nullptr;
  graphic_ = std::move(value);
  if (graphic_) {
    graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
    graphic_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                                  const std::string& msg) {
      // Looks up the picture's handler at each call, so one set after the graphic was adopted is
      // used as well.
      if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
    };
  }
  Changed(this);
}

std::unique_ptr<TGraphic> TPicture::ReleaseGraphic() {
  std::unique_ptr<TGraphic> g = std::move(graphic_);
  if (g) {
    // Both handlers capture this picture, which the released graphic may outlive.
    g->OnChange = nullptr;
    g->OnProgress = nullptr;
  }
  Changed(this);
  return g;
}

void TPicture::SetGraphic(TGraphic* value) {
  // The graphic already held is left alone, with no copy and no notification.
  if (value == graphic_.get()) return;
  if (value == nullptr) return AdoptGraphic(nullptr);
  // The copy is made by class name, so the class must be registered under exactly the name
  // ClassName() returns, for a file or a clipboard format.
  std::unique_ptr<TGraphic> copy = CreateGraphicOfClass(value->ClassName());
  if (!copy) throw EInvalidGraphic(Format("Cannot copy a graphic of class %s", value->ClassName().c_str()));
  copy->Assign(value);
  AdoptGraphic(std::move(copy));
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> g = FileFormatOf(fileName).Create();
  // The graphic is not held yet during the load, so it gets the picture's handler directly.
  // AdoptGraphic later swaps in the forwarding one.
  g->OnProgress = OnProgress;
  g->LoadFromFile(fileName);
  AdoptGraphic(std::move(g));
}

void TPicture::SaveToFile(const std::string& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data, HPALETTE palette) {
  std::unique_ptr<TGraphic> g = CreateForClipboardFormat(format);
  if (!g) throw EInvalidGraphic(SUnsupportedClipboardFormat);
  g->LoadFromClipboardFormat(format, data, palette);
  AdoptGraphic(std::move(g));
}

void TPicture::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  // An empty picture leaves all three outputs untouched, so callers should set them beforehand.
  if (graphic_) graphic_->SaveToClipboardFormat(format, data, palette);
}

void TPicture::Assign(TPersistent* source) {
  if (source == nullptr) return SetGraphic(nullptr);
  if (auto* picture = dynamic_cast<TPicture*>(source)) return SetGraphic(picture->Graphic());
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) return SetGraphic(graphic);
  TPersistent::Assign(source);
}

void TPicture::AssignTo(TPersistent* dest) {
  // Works in the other direction: the target graphic assigns from the one held here, and gets null
  // when the picture is empty.
  if (auto* graphic = dynamic_cast<TGraphic*>(dest)) return graphic->Assign(graphic_.get());
  TPersistent::AssignTo(dest);
}

uint16_t RegisterClipboardFormatA(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace keeps an existing entry, so the counter moves only for a new name. The first name gets
  // 0xC000, the next 0xC001, and repeating the first gives 0xC000 again. Names are compared
  // exactly, including case.
  auto [it, added] = r.clipNames.emplace(name, r.nextClip);
  if (added) ++r.nextClip;
  return it->second;
}

std::string GetClipboardFormatName(uint16_t format) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The map is keyed by name, so finding a number means walking it. Numbers that were not given
  // out for a name, such as CF_DIB, yield an empty string.
  for (const auto& [name, id] : r.clipNames)
    if (id == format) return name;
  return {};
}

bool ScreenIsPaletteDisplay() { return paletteDisplay; }
void SetScreenIsPaletteDisplay(bool value) { paletteDisplay = value; }
