/*
 * Keeps a growable array of RGB triples, fills it from streams, palettes, bitmap tables or another
 * map, and looks colours up in it. Entries at and beyond count_ are spare room up to slots_. The
 * sort by use is shared by both kinds of table: it asks the subclass to count pixels, orders the
 * counts, has the subclass renumber the pixels, and then moves the entries through the same remap.
 * The global table does this over the frames whose effective table it is, the local one over its
 * single frame. Edits end in NotifyChanged, which makes the owner let go of its palette, while
 * Reset and ReadTable stay silent.
 */
#include "gif/GIFColorMap.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFHeader.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"

void TGIFColorMap::Reset() {
  entries_.reset();
  count_ = 0;
  slots_ = 0;
  sorted_ = false;
}

void TGIFColorMap::Reserve(int n) {
  if (n < slots_) return;
  // Rounds up to the next step: 17 gives 48 / 32 * 32 = 32 slots, 33 gives 64, and 256 stays 256.
  int slots = n <= 16 ? 16 : (n + 31) / 32 * 32;
  slots = std::min(slots, 256);
  if (slots == slots_) return;
  auto grown = std::make_unique<TGIFColor[]>(static_cast<size_t>(slots));
  if (entries_) std::copy_n(entries_.get(), std::min(slots_, slots), grown.get());
  entries_ = std::move(grown);
  slots_ = slots;
}

void TGIFColorMap::ReadTable(TStream& stream, int n) {
  Reset();
  n = std::clamp(n, 0, 256);
  Reserve(n);
  ReadExact(stream, entries_.get(), int64_t{3} * n);
  // Set only after the read succeeded, so a short stream that raises leaves a table of no entries.
  count_ = n;
}

void TGIFColorMap::WriteTable(TStream& stream) const {
  if (count_ == 0) return;
  stream.WriteBuffer(entries_.get(), int64_t{3} * count_);
  // With 5 entries and a depth of 3 bits this is 8 - 5 = 3 entries, written as 9 zero bytes.
  const int padding = (1 << ColorDepthBits()) - count_;
  if (padding > 0) {
    static const uint8_t black[3 * 256] = {};
    stream.WriteBuffer(black, int64_t{3} * padding);
  }
}

int TGIFColorMap::FindColor(TColor color) const {
  const TGIFColor c = ColorToTriple(color);
  // The direction decides which duplicate wins: for colours A, B, A a search for A gives 0 in a
  // sorted table, where the most used entries come first, and 2 in an unsorted one.
  if (sorted_) {
    for (int i = 0; i < count_; ++i)
      if (entries_[static_cast<size_t>(i)] == c) return i;
  } else {
    for (int i = count_ - 1; i >= 0; --i)
      if (entries_[static_cast<size_t>(i)] == c) return i;
  }
  return -1;
}

int TGIFColorMap::AppendColor(TColor color) {
  if (count_ >= 256) RaiseGIFError("Color table overflow");
  if (count_ >= slots_) Reserve(count_ + 1);
  entries_[static_cast<size_t>(count_)] = ColorToTriple(color);
  const int index = count_++;
  // The new entry went in at the end whatever its use, so the order by use no longer holds.
  sorted_ = false;
  NotifyChanged();
  return index;
}

int TGIFColorMap::FindOrAppendColor(TColor color) {
  const int index = FindColor(color);
  return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveColor(int index) {
  if (index < 0 || index >= count_) RaiseGIFError(SInvalidColorIndex);
  // Closes the gap in the table only. Pixel values are not renumbered here: those above index now
  // name the entry that used to follow theirs.
  std::memmove(&entries_[static_cast<size_t>(index)], &entries_[static_cast<size_t>(index) + 1],
               sizeof(TGIFColor) * static_cast<size_t>(count_ - index - 1));
  --count_;
  sorted_ = false;
  NotifyChanged();
}

TColor TGIFColorMap::ColorAt(int index) {
  // A bad index is survivable while there is an entry 0 to fall back on; an empty table has none
  // and raises after the warning.
  if (index < 0 || index >= count_) {
    ReportProblem(svWarning, SInvalidColorIndex);
    if (count_ == 0) RaiseGIFError(SColorTableEmpty);
    index = 0;
  }
  return TripleToColor(entries_[static_cast<size_t>(index)]);
}

void TGIFColorMap::LoadFromPalette(HPALETTE palette) {
  Reset();
  TPaletteEntry buffer[256];
  const int n = palette ? GetPaletteEntries(palette, 0, 256, buffer) : 0;
  if (n <= 0) return;
  Reserve(n);
  for (int i = 0; i < n; ++i) entries_[static_cast<size_t>(i)] = {buffer[i].peRed, buffer[i].peGreen, buffer[i].peBlue};
  count_ = n;
  NotifyChanged();
}

void TGIFColorMap::LoadFromRGBQuads(const uint8_t* quads, int n) {
  Reset();
  n = std::clamp(n, 0, 256);
  if (n == 0 || quads == nullptr) return;
  Reserve(n);
  // The quads hold blue first, so bytes 2, 1, 0 of each group of four give red, green, blue; the
  // fourth is ignored.
  for (int i = 0; i < n; ++i)
    entries_[static_cast<size_t>(i)] = {quads[4 * i + 2], quads[4 * i + 1], quads[4 * i]};
  count_ = n;
  NotifyChanged();
}

namespace {
// Up to count entries of the colour table of the device-independent bitmap selected into dc,
// from entry start, as RGBQUADs (blue, green, red, 0); the number stored.
int GetDIBColorTable(HDC dc, int start, int count, uint8_t* quads) {
  const TBitmap* bitmap = dc != nullptr ? dc->Bitmap() : nullptr;
  if (bitmap == nullptr || bitmap->HandleType() != bmDIB) return 0;
  const std::vector<TPaletteEntry>& table = bitmap->ColorTable();
  int n = 0;
  for (int i = start; i < static_cast<int>(table.size()) && n < count; ++i, ++n) {
    quads[4 * n] = table[static_cast<size_t>(i)].peBlue;
    quads[4 * n + 1] = table[static_cast<size_t>(i)].peGreen;
    quads[4 * n + 2] = table[static_cast<size_t>(i)].peRed;
    quads[4 * n + 3] = 0;
  }
  return n;
}
}  // namespace

void TGIFColorMap::LoadFromDIBColorTable(HDC dc) {
  Reset();
  // Room for 256 entries of 4 bytes, the most GetDIBColorTable is asked for below.
  auto quads = std::make_unique<uint8_t[]>(1024);
  LoadFromRGBQuads(quads.get(), GetDIBColorTable(dc, 0, 256, quads.get()));
  // LoadFromRGBQuads returns before notifying when it gets no entries, so the owner hears of the
  // emptied table from here.
  NotifyChanged();
}

HPALETTE TGIFColorMap::MakePalette() const {
  if (count_ == 0) return nullptr;
  TPaletteEntry buffer[256];
  for (int i = 0; i < count_; ++i) {
    const TGIFColor& c = entries_[static_cast<size_t>(i)];
    buffer[i] = {c.Red, c.Green, c.Blue, PC_NOCOLLAPSE};
  }
  return CreatePalette(buffer, count_);
}

void TGIFColorMap::Assign(TPersistent* source) {
  if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
    // Reset below would free the very entries about to be copied.
    if (map == this) return;
    Reset();
    slots_ = map->slots_;
    count_ = map->count_;
    sorted_ = map->sorted_;
    if (slots_ > 0) {
      entries_ = std::make_unique<TGIFColor[]>(static_cast<size_t>(slots_));
      std::copy_n(map->entries_.get(), count_, entries_.get());
    }
    NotifyChanged();
    return;
  }
  TPersistent::Assign(source);
}

// Quicksort by falling Count over records l to r inclusive: counts 1, 5, 3 become 5, 3, 1. It
// recurses into the left part and loops on the right. Equal counts may change places, so the order
// among ties follows from the exact partition steps.
void TGIFColorMap::SortHistogram(TUsageRecord* records, int l, int r) {
  int i;
  do {
    i = l;
    int j = r;
    // The pivot is kept by value because the swaps can move its record.
    const int64_t p = records[(l + r) / 2].Count;
    do {
      while (records[i].Count > p) ++i;
      while (records[j].Count < p) --j;
      if (i <= j) {
        std::swap(records[i], records[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortHistogram(records, l, j);
    l = i;
  } while (i < r);
}

bool TGIFColorMap::SortByUsage() {
  if (count_ <= 1) return false;
  sorted_ = true;
  // Its 256 records cover every pixel value, but only the first count_ are sorted.
  TUsageHistogram histogram;
  CountUsage(histogram);
  SortHistogram(histogram, 0, count_ - 1);
  bool inOrder = true;
  for (int i = 0; i < count_ && inOrder; ++i) inOrder = histogram[i].Index == i;
  if (inOrder) return true;

  // Indexes at or beyond the table have no place in the sort and stay as they are.
  TColorRemap remap;
  for (int i = 0; i < 256; ++i) remap[i] = static_cast<uint8_t>(i);
  // After the sort, i is the new place and Index the old one. Counts 1, 5, 3 leave old indexes 1,
  // 2, 0, so remap[1] = 0, remap[2] = 1 and remap[0] = 2.
  for (int i = 0; i < count_; ++i) remap[histogram[i].Index] = static_cast<uint8_t>(i);
  RemapPixels(remap);

  // Moving entries in place would overwrite some before they were read.
  TGIFColor old[256];
  std::copy_n(entries_.get(), count_, old);
  for (int k = 0; k < count_; ++k) entries_[remap[k]] = old[k];
  int used = count_;
  // Counts fall from here on, so the first zero marks the end of the used entries.
  for (int i = 0; i < count_; ++i)
    if (histogram[i].Count == 0) {
      used = i;
      break;
    }
  count_ = used;
  NotifyChanged();
  return true;
}

void TGIFColorMap::CountFrame(const TGIFSubImage& frame, TUsageHistogram& histogram) {
  if (frame.PixelBufferSize() == 0) return;
  const TPixelHistogram counts = frame.Histogram();
  // Adds to what earlier frames gave. The records must still stand in index order, so counting has
  // to come before sorting.
  for (int c = 0; c < 256; ++c) histogram[c].Count += counts[size_t(c)];
}

void TGIFColorMap::RemapFrame(TGIFSubImage& frame, const TColorRemap& remap) {
  frame.RemapPixelValues(remap);
  if (frame.HasTransparency() && frame.ControlExt() != nullptr) {
    const uint8_t t = frame.ControlExt()->GetTransparentIndex();
    // The transparent index follows its pixels, so the same ones stay see-through.
    if (remap[t] != t) frame.ControlExt()->SetTransparentIndex(remap[t]);
  }
}

// --- global table

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
  // Done here and not in the base destructor, where NotifyChanged is pure virtual. The header is
  // still reached through OwnerImage, so it must outlive this body.
  Reset();
  NotifyChanged();
}

TGIFImage* TGIFGlobalColorMap::OwnerImage() const { return ownerHeader_ ? ownerHeader_->OwnerImage() : nullptr; }

void TGIFGlobalColorMap::ReportProblem(TProblemSeverity severity, const std::string& message) {
  if (TGIFImage* image = OwnerImage()) image->ReportProblem(this, severity, message);
}

void TGIFGlobalColorMap::CountUsage(TUsageHistogram& histogram) {
  for (int i = 0; i < 256; ++i) histogram[i] = {0, i};
  TGIFImage* image = OwnerImage();
  if (image == nullptr) return;
  for (int f = 0; f < image->Frames().Count(); ++f) {
    TGIFSubImage* frame = image->Frames().FrameAt(f);
    // Pixels of a frame that uses another table index that one and must not count here;
    // RemapPixels applies the same test.
    if (frame->EffectiveColorMap() == this) CountFrame(*frame, histogram);
  }
}

void TGIFGlobalColorMap::RemapPixels(const TColorRemap& remap) {
  TGIFImage* image = OwnerImage();
  if (image == nullptr) return;
  for (int f = 0; f < image->Frames().Count(); ++f) {
    TGIFSubImage* frame = image->Frames().FrameAt(f);
    if (frame->EffectiveColorMap() == this) RemapFrame(*frame, remap);
  }
  if (ownerHeader_ != nullptr) {
    // The background index refers to this table as well and moves with its colour.
    uint8_t& bg = ownerHeader_->Descriptor.BackgroundIndex;
    bg = remap[bg];
  }
}

bool TGIFGlobalColorMap::Optimize() {
  TGIFImage* image = OwnerImage();
  // Without frames all counts would be zero, and the sort could drop the whole table as unused.
  if (image == nullptr || image->Frames().Count() == 0) return false;
  return SortByUsage();
}

void TGIFGlobalColorMap::NotifyChanged() {
  if (TGIFImage* image = OwnerImage()) image->SetPalette(nullptr);
}

// --- local table

TGIFLocalColorMap::~TGIFLocalColorMap() {
  Reset();
  NotifyChanged();
}

TGIFImage* TGIFLocalColorMap::OwnerImage() const { return frame_ ? frame_->OwnerImage() : nullptr; }

void TGIFLocalColorMap::ReportProblem(TProblemSeverity severity, const std::string& message) {
  if (TGIFImage* image = OwnerImage()) image->ReportProblem(this, severity, message);
}

void TGIFLocalColorMap::CountUsage(TUsageHistogram& histogram) {
  for (int i = 0; i < 256; ++i) histogram[i] = {0, i};
  if (frame_ != nullptr) CountFrame(*frame_, histogram);
}

void TGIFLocalColorMap::RemapPixels(const TColorRemap& remap) {
  if (frame_ != nullptr) RemapFrame(*frame_, remap);
}

bool TGIFLocalColorMap::Optimize() { return SortByUsage(); }

void TGIFLocalColorMap::NotifyChanged() {
  if (frame_ != nullptr) frame_->AdoptPalette(nullptr);
}
