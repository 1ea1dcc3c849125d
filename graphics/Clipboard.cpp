/*
 * Moves graphics to and from a clipboard as byte blocks keyed by format number. Assign and
 * GetPicture mirror each other: one writes a graphic's bytes and its palette as two blocks, the
 * other finds a block the picture registry can read and rebuilds both. They reach storage only
 * through the virtual calls, so they work on whichever clipboard is installed. One mutex guards
 * the installed instance, another in each clipboard its data and open count.
 */
#include "graphics/Clipboard.h"

#include <algorithm>

namespace {
std::mutex instanceMutex;
std::unique_ptr<TClipboard>& instance() {
  // Allocated and never freed, so the clipboard can still be used during static destruction.
  static auto* p = new std::unique_ptr<TClipboard>(std::make_unique<TMemoryClipboard>());
  return *p;
}

// Opens for the length of one call.
struct OpenScope {
  TClipboard& c;
  explicit OpenScope(TClipboard& clipboard) : c(clipboard) { c.Open(); }
  ~OpenScope() { c.Close(); }
};
}  // namespace

TClipboard* Clipboard() {
  std::lock_guard lock(instanceMutex);
  return instance().get();
}

std::unique_ptr<TClipboard> SetClipboard(std::unique_ptr<TClipboard> clipboard) {
  std::lock_guard lock(instanceMutex);
  // Null brings back a fresh, empty memory clipboard, so Clipboard() has something to return.
  if (!clipboard) clipboard = std::make_unique<TMemoryClipboard>();
  std::swap(instance(), clipboard);
  return clipboard;
}

bool TClipboard::HasFormat(uint16_t format) {
  OpenScope scope(*this);
  const std::vector<uint16_t> formats = Formats();
  if (format == CF_PICTURE)
    return std::any_of(formats.begin(), formats.end(), [](uint16_t f) { return TPicture::SupportsClipboardFormat(f); });
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

void TClipboard::Assign(TGraphic* graphic) {
  OpenScope scope(*this);
  // Runs before the null check, so assigning null just empties the clipboard.
  Clear();
  if (graphic == nullptr) return;
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  graphic->SaveToClipboardFormat(format, data, palette);
  if (format != 0 && !data.empty()) SetData(format, data);
  if (palette) {
    // The palette travels as its entries (red, green, blue, flags).
    std::vector<TPaletteEntry> entries(static_cast<size_t>(GetPaletteEntryCount(palette)));
    if (!entries.empty()) GetPaletteEntries(palette, 0, static_cast<int>(entries.size()), entries.data());
    std::vector<uint8_t> bytes;
    for (const auto& e : entries) bytes.insert(bytes.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
    if (!bytes.empty()) SetData(CF_PALETTE, bytes);
  }
}

std::unique_ptr<TGraphic> TClipboard::GetPicture() {
  OpenScope scope(*this);
  for (uint16_t f : Formats()) {
    if (!TPicture::SupportsClipboardFormat(f)) continue;
    std::unique_ptr<TGraphic> g = TPicture::CreateForClipboardFormat(f);
    if (!g) continue;
    // The palette placed beside a picture comes back as a palette for the time of the load.
    const std::vector<uint8_t> bytes = GetData(CF_PALETTE);
    // Whole entries only, at most 256: 10 bytes give 2 entries, 1030 bytes give 256.
    std::vector<TPaletteEntry> entries(std::min<size_t>(bytes.size() / 4, 256));
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    HPALETTE palette = entries.empty() ? nullptr : CreatePalette(entries.data(), static_cast<int>(entries.size()));
    // Deletes the palette on return and on a throw alike, so the graphic must not rely on this
    // handle after loading.
    struct Release {
      HPALETTE p;
      ~Release() {
        if (p) DeletePalette(p);
      }
    } release{palette};
    g->LoadFromClipboardFormat(f, GetData(f), palette);
    return g;
  }
  return nullptr;
}

void TClipboard::Open() {
  std::lock_guard lock(mutex_);
  ++openCount_;
}

void TClipboard::Close() {
  std::lock_guard lock(mutex_);
  // Open, Open, Close, Close counts 1, 2, 1, 0 and calls LastClosed once, with the mutex held. A
  // surplus Close does nothing.
  if (openCount_ > 0 && --openCount_ == 0) LastClosed();
}

void TMemoryClipboard::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

bool TMemoryClipboard::SetData(uint16_t format, const std::vector<uint8_t>& data) {
  if (format == 0 || format == CF_PICTURE) return false;
  std::lock_guard lock(mutex_);
  for (auto& item : items_)
    if (item.first == format) {
      // Replacing in place keeps the format's position, and GetPicture goes by that order.
      item.second = data;
      return true;
    }
  items_.emplace_back(format, data);
  return true;
}

std::vector<uint8_t> TMemoryClipboard::GetData(uint16_t format) {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_)
    if (item.first == format) return item.second;
  return {};
}

std::vector<uint16_t> TMemoryClipboard::Formats() {
  std::lock_guard lock(mutex_);
  std::vector<uint16_t> out;
  for (const auto& item : items_) out.push_back(item.first);
  return out;
}
