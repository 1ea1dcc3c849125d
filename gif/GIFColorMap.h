// Colour tables: at most 256 RGB entries, their bytes in a GIF stream, search, palettes and
// the sort by use that drops colours no pixel uses.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/GIFTypes.h"
#include "runtime/Classes.h"
#include "graphics/Canvas.h"
#include "graphics/Palette.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SInvalidColorIndex = "Invalid color index";
inline constexpr const char* SColorTableEmpty = "Color table is empty";

class TGIFImage;
class TGIFHeader;
class TGIFSubImage;

struct TGIFColor {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TGIFColor&) const = default;
};
static_assert(sizeof(TGIFColor) == 3);

struct TUsageRecord {
  int64_t Count = 0;  // a table's frames may hold more than 2^31 pixels
  int32_t Index = 0;
};
using TUsageHistogram = TUsageRecord[256];
using TColorRemap = uint8_t[256];

class TGIFColorMap : public TPersistent {
 public:
  TGIFColorMap() = default;
  ~TGIFColorMap() override = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  static TGIFColor ColorToTriple(TColor color) {
    return {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
            static_cast<uint8_t>((color >> 16) & 0xFF)};
  }
  static TColor TripleToColor(const TGIFColor& c) { return c.Red | (c.Green << 8) | (c.Blue << 16); }

  // No entries, not sorted; no notification.
  void Reset();
  // Room for n entries: 16, then multiples of 32, at most 256.
  void Reserve(int n);
  // Empties the table and reads exactly n entries; a short stream raises "Premature end of data".
  void ReadTable(TStream& stream, int n);
  // The entries, then black padding up to 2^ColorDepthBits entries; nothing for an empty table.
  void WriteTable(TStream& stream) const;
  int FindColor(TColor color) const;
  int AppendColor(TColor color);
  int FindOrAppendColor(TColor color);
  void RemoveColor(int index);
  TColor ColorAt(int index);
  int ColorDepthBits() const { return BitsForColorCount(count_); }
  void LoadFromPalette(HPALETTE palette);
  void LoadFromRGBQuads(const uint8_t* quads, int n);
  // The colour table of the device-independent bitmap selected into dc (none for another bitmap,
  // or none selected: the table is then left empty).
  void LoadFromDIBColorTable(HDC dc);
  HPALETTE MakePalette() const;
  void Assign(TPersistent* source) override;

  int EntryCount() const { return count_; }
  int EntrySlots() const { return slots_; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value) { sorted_ = value; }
  const TGIFColor* Entries() const { return entries_.get(); }
  TGIFColor* Entries() { return entries_.get(); }
  // Entry index (0 to EntryCount-1) by reference, unchecked.
  const TGIFColor& Entry(int index) const { return entries_[static_cast<size_t>(index)]; }

  virtual void ReportProblem(TProblemSeverity severity, const std::string& message) = 0;
  // Entries 0..EntryCount-1 become (0, i); then every pixel of every frame using the table counts.
  virtual void CountUsage(TUsageHistogram& histogram) = 0;
  // Every pixel of every frame using the table, and their transparent indexes, through remap.
  virtual void RemapPixels(const TColorRemap& remap) = 0;
  // The sort by use; true when it ran.
  virtual bool Optimize() = 0;
  // Lets the owner drop the palette it built from the table.
  virtual void NotifyChanged() = 0;

  // Exposed for tests of the exact partition order.
  static void SortHistogram(TUsageRecord* records, int l, int r);

 protected:
  bool SortByUsage();
  // Remaps one frame's pixels (and transparent index); shared by both table kinds.
  static void RemapFrame(TGIFSubImage& frame, const TColorRemap& remap);
  static void CountFrame(const TGIFSubImage& frame, TUsageHistogram& histogram);

 private:
  std::unique_ptr<TGIFColor[]> entries_;
  int count_ = 0;
  int slots_ = 0;
  bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* header) : ownerHeader_(header) {}
  ~TGIFGlobalColorMap() override;
  TGIFHeader* OwnerHeader() const { return ownerHeader_; }
  TGIFImage* OwnerImage() const;

  void ReportProblem(TProblemSeverity severity, const std::string& message) override;
  void CountUsage(TUsageHistogram& histogram) override;
  void RemapPixels(const TColorRemap& remap) override;
  bool Optimize() override;
  void NotifyChanged() override;

 private:
  TGIFHeader* const ownerHeader_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
  ~TGIFLocalColorMap() override;
  TGIFSubImage* Frame() const { return frame_; }
  TGIFImage* OwnerImage() const;

  void ReportProblem(TProblemSeverity severity, const std::string& message) override;
  void CountUsage(TUsageHistogram& histogram) override;
  void RemapPixels(const TColorRemap& remap) override;
  bool Optimize() override;
  void NotifyChanged() override;

 private:
  TGIFSubImage* const frame_;
};
