// The start of a GIF stream: signature and version, logical screen descriptor, global colour table.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/GIFColorMap.h"
#include "gif/GIFItem.h"

// The logical screen descriptor, 7 bytes in file layout (little-endian).
struct TScreenDescriptor {
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  uint8_t PackedFields = 0;
  uint8_t BackgroundIndex = 0;
  uint8_t AspectRatio = 0;

  void ToBytes(uint8_t out[7]) const;
  void FromBytes(const uint8_t in[7]);
};

// The version texts written after "GIF", by TFormatVersion (fv87a, fv89a).
inline constexpr const char* VersionTexts[3] = {"", "87a", "89a"};

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* image);
  ~TGIFHeader() override;

  // Empties the global table and zeroes the descriptor.
  void Reset();
  void Assign(TPersistent* source) override;
  // Recomputes the descriptor's packed byte from the tables.
  void PackFlags();
  // Raises "Unsupported GIF version" before writing anything when the image has no frames.
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  TFormatVersion RequiredVersion() const override;

  TColor BackgroundColor();
  int ColorDepthBits() const { return globalTable_->ColorDepthBits(); }
  int ColorDepthCode() const { return ColorDepthBits() - 1; }

  TGIFGlobalColorMap& GlobalTable() const { return *globalTable_; }

  TScreenDescriptor Descriptor;

 private:
  std::unique_ptr<TGIFGlobalColorMap> globalTable_;
};
