// The LZW encoder of image data and its string table.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/GIFEncoder.h"

// Open addressing over 8009 slots. A slot holds (key shl 12) or code, where key = (prefix code shl 8)
// or pixel names a string; a slot whose upper 20 bits are all ones is empty.
class THashTable : public TObject {
 public:
  static constexpr uint32_t kSlots = 8009;
  static constexpr uint32_t kEmptyKey = 0xFFFFF;

  THashTable();
  void Reset();
  static uint32_t HashOf(uint32_t key) { return (key ^ (key >> 4)) % kSlots; }
  // Steps down through the slots and wraps: every slot is visited, so a store always finds room and
  // a lookup always ends. The slot an entry lands in never shows in the output.
  static uint32_t NextSlot(uint32_t slot) { return slot == 0 ? kSlots - 1 : slot - 1; }
  void Store(uint32_t key, int32_t code);
  // The code of the string key, or -1.
  int32_t FindCode(uint32_t key) const;

  std::unique_ptr<uint32_t[]> Slots;
};

class TLZWEncoder : public TGIFEncoder {
 public:
  void PutCode(int32_t code) override;
  void EmitClear() override;
  void EncodePixels() override;

  int16_t Prefix = 0;
  int16_t NextCode = 0;
  std::unique_ptr<THashTable> Table;
};
