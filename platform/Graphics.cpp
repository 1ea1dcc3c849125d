/*
 * Provides TGraphic's shared behaviour, which is change notification, file access and refusal of
 * clipboard data by default, and the process-wide registry that maps extensions and clipboard
 * formats to factories. Registrations and lookups go through one registry object and hold its
 * mutex while they touch its lists. Format lookups first make sure the standard formats are
 * present, and do so before locking. Clipboard format names get their ids from the same registry,
 * but without needing the standard formats.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

void TGraphic::SetTransparent(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    Changed(this);
  }
}

// Compares identity, not content: unless a class overrides this, two graphics with the same
// picture are unequal.
bool TGraphic::Equals(TGraphic* graphic) { return graphic == this; }

void TGraphic::SetModified(bool value) {
  // Setting true counts as a change and fires OnChange; setting false only clears the flag,
  // without notice.
  if (value)
    Changed(this);
  else
    modified_ = false;
}

void TGraphic::Changed(TObject*) {
  // The flag is set before the handler runs, so a handler that clears it has the last word.
  modified_ = true;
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
  TMemoryStream stream;
  // Written to memory first, so an exception from SaveToStream comes before the target file is
  // opened.
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TGraphic::LoadFromClipboardFormat(uint16_t, const std::vector<uint8_t>&, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(uint16_t&, std::vector<uint8_t>&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

namespace {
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
  // The next id for a new name: the first name gets 0xC000, the second 0xC001.
  uint16_t nextClip = 0xC000;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: unit finalizers may run after static destruction
  return *r;
}

std::string normaliseExtension(std::string ext) {
  // Removes one leading dot and lowers the case, so ".JPG" and "jpg" share the key "jpg". Stored
  // and searched extensions must both pass through here to match.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool paletteDisplay = false;

// Lookups, not registrations, trigger the standard formats: a registration made before the
// first lookup (the GIF unit's, or a test's) must not be overridden by them.
void ensureStandardFormats() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterStandardPictureFormats(); });
}
}  // namespace

namespace TPicture {
void RegisterFileFormat(const std::string& extension, const std::string& description, const std::string& className,
                        TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  // A later registration of the same extension takes precedence, as in the runtime.
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.Extension == ext; }),
                r.files.end());
  r.files.push_back({ext, description, className, std::move(factory)});
}

void RegisterClipboardFormat(uint16_t format, const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Earlier entries for the format stay in the list. The new one still wins, because
  // CreateForClipboardFormat uses the last match.
  r.clips.push_back({format, className, std::move(factory)});
}

void RegisterFileFormatIfAbsent(const std::string& extension, const std::string& description,
                                const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  // The check and the insertion share one lock, so two threads cannot both find the extension
  // absent and add it.
  if (std::any_of(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.Extension == ext; })) return;
  r.files.push_back({ext, description, className, std::move(factory)});
}

void RegisterClipboardFormatIfAbsent(uint16_t format, const std::string& className, TGraphicFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (std::any_of(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.format == format; })) return;
  r.clips.push_back({format, className, std::move(factory)});
}

void UnregisterGraphicClass(const std::string& className) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Removes every extension of the class. A standard format removed after the first lookup does
  // not come back by itself, since the standard registration runs only once.
  r.files.erase(std::remove_if(r.files.begin(), r.files.end(), [&](const FileFormat& f) { return f.ClassName == className; }),
                r.files.end());
  r.clips.erase(std::remove_if(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.className == className; }),
                r.clips.end());
}

const FileFormat* FindFileFormat(const std::string& extension) {
  // Has to precede the lock: the first call registers formats, which takes the same non-recursive
  // mutex and would deadlock.
  ensureStandardFormats();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::string ext = normaliseExtension(extension);
  // The result points into the registry's own vector, so it holds only until the next change to
  // the file formats; copy what is needed for longer.
  for (const auto& f : r.files)
    if (f.Extension == ext) return &f;
  return nullptr;
}

std::vector<FileFormat> FileFormats() {
  ensureStandardFormats();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Returns a copy, which later registrations do not affect.
  return r.files;
}

std::unique_ptr<TGraphic> CreateForClipboardFormat(uint16_t format) {
  ensureStandardFormats();
  auto& r = registry();
  // The factory is copied out under the lock but called after its release, so it may use the
  // registry itself.
  TGraphicFactory create;
  {
    std::lock_guard lock(r.mutex);
    // The loop deliberately runs on after a match, leaving the most recently registered factory in
    // create.
    for (const auto& c : r.clips)
      if (c.format == format) create = c.create;
  }
  return create ? create() : nullptr;
}

bool SupportsClipboardFormat(uint16_t format) {
  ensureStandardFormats();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return std::any_of(r.clips.begin(), r.clips.end(), [&](const Registry::Clip& c) { return c.format == format; });
}

std::vector<uint16_t> ClipboardFormats() {
  ensureStandardFormats();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<uint16_t> out;
  // A format registered more than once appears here once per registration.
  for (const auto& c : r.clips) out.push_back(c.format);
  return out;
}
}  // namespace TPicture

uint16_t RegisterClipboardFormatA(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // For a known name emplace inserts nothing and yields the existing entry, so asking again
  // returns the same id and the counter stays put.
  auto [it, added] = r.clipNames.emplace(name, r.nextClip);
  if (added) ++r.nextClip;
  return it->second;
}

std::string GetClipboardFormatName(uint16_t format) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The map is keyed by name, so finding an id takes a scan. Only names given to
  // RegisterClipboardFormatA are here; a predefined format such as CF_BITMAP yields an empty
  // string.
  for (const auto& [name, id] : r.clipNames)
    if (id == format) return name;
  return {};
}

bool ScreenIsPaletteDisplay() { return paletteDisplay; }
// JPEG loading reads this flag at decode time, so a change affects later loads and not pictures
// already decoded.
void SetScreenIsPaletteDisplay(bool value) { paletteDisplay = value; }
