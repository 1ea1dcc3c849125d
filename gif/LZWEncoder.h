// The LZW encoder of image data and its string table.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/GIFEncoder.h"

// Open addressing over 8192 slots. A slot holds (key shl 12) or code, where key = (prefix code shl 8)
// or pixel names a string; a slot whose upper 20 bits are all ones is empty. The slot an entry lands
// in never shows in the output: the codes sent depend only on which strings the table holds.
class THashTable : public TObject {
 public:
  static constexpr uint32_t kSlots = 8192;
  static constexpr uint32_t kEmptyKey = 0xFFFFF;

  THashTable();
  void Reset();
  // The lookups of consecutive pixels form one dependency chain (each prefix comes out of the last
  // lookup): a multiplicative hash keeps that chain short (no division) and spreads the runs of
  // consecutive prefix codes that linear probing would otherwise pile into clusters.
  static constexpr uint32_t kHashFactor = 0x9E3779B1u;
  static uint32_t HashOf(uint32_t key) { return (key * kHashFactor) >> 19; }
  // Steps down through the slots and wraps: every slot is visited, so a store always finds room and
  // a lookup always ends.
  static uint32_t NextSlot(uint32_t slot) { return (slot - 1) & (kSlots - 1); }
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
  // Keeps a full string table instead of clearing it at once, for as long as each window of
  // DeferWindow pixels codes no worse than the table did while it filled (a window larger than
  // the frame: never cleared). Off by default: the bytes are then those of the common encoders.
  bool DeferClear = false;
  size_t DeferWindow = 32768;
  // Set when the string table filled during the last encoding (only then can the ways differ).
  bool TableFilled = false;
  // The string table while EncodePixels runs: the thread's own, kept between frames with every
  // slot empty, so that a frame costs no allocation and no fill of slots it does not use.
  THashTable* Table = nullptr;
};

// Pixels that may hold either of two values, showing the same with both: for each, picks the
// one that extends the string the encoder has in hand as it parses the frame (pixels[i] when
// both do or neither does), so that it finds longer strings. other[i] equals pixels[i] where the
// pixel has no choice. bitsPerPixel is the code size the frame will be written with; the rows
// are taken in the order they are written (interlaced or not).
void ChooseForLongerStrings(uint8_t* pixels, const uint8_t* other, int width, int height, bool interlaced,
                            int bitsPerPixel);
