#include "gif/LZWEncoder.h"

#include <cstring>

THashTable::THashTable() : Slots(new uint32_t[kSlots]) { Reset(); }

void THashTable::Reset() { std::memset(Slots.get(), 0xFF, sizeof(uint32_t) * kSlots); }

void THashTable::Store(uint32_t key, int32_t code) {
  uint32_t s = HashOf(key);
  while ((Slots[s] >> 12) != kEmptyKey) s = NextSlot(s);
  Slots[s] = (key << 12) | (static_cast<uint32_t>(code) & 0xFFF);
}

int32_t THashTable::FindCode(uint32_t key) const {
  uint32_t s = HashOf(key);
  for (;;) {
    const uint32_t v = Slots[s];
    if ((v >> 12) == key) return static_cast<int32_t>(v & 0xFFF);
    if ((v >> 12) == kEmptyKey) return -1;
    s = NextSlot(s);
  }
}

void TLZWEncoder::PutCode(int32_t code) {
  TGIFEncoder::PutCode(code);
  if (NextCode > MaxCode || JustCleared) {
    if (JustCleared) {
      CodeWidth = InitCodeWidth;
      MaxCode = MaxCodeFor(InitCodeWidth);
      JustCleared = false;
    } else {
      ++CodeWidth;
      MaxCode = CodeWidth == 12 ? int16_t{4096} : MaxCodeFor(CodeWidth);
    }
  }
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  Table->Reset();
  NextCode = static_cast<int16_t>(ClearCode + 2);
}

namespace {

const int kStart[4] = {0, 4, 2, 1};
const int kStep[4] = {8, 8, 4, 2};

// Sixteen bytes, so the result comes back in two registers.
struct TMatch {
  const uint8_t* p;  // after the pixel that ended the match
  uint64_t packed;   // the key in the low half, the slot (or one of the marks below) in the high half

  // The string matched (its code in the key's upper bits) and the pixel that does not extend it.
  uint32_t Key() const { return static_cast<uint32_t>(packed); }
  uint32_t Prefix() const { return Key() >> 8; }
  // The empty slot where the probe for the key ended.
  uint32_t Slot() const { return static_cast<uint32_t>(packed >> 32); }
};

constexpr uint32_t kBadPixel = 0xFFFFFFFF;  // a pixel outside the table
constexpr uint32_t kRunDone = 0xFFFFFFFE;   // every pixel of the run was matched

inline TMatch MakeMatch(const uint8_t* p, uint32_t key, uint32_t slot) {
  return {p, (uint64_t{slot} << 32) | key};
}

// Extends the string matched so far while the table holds it. Kept apart, with the few values the
// loop needs, so they all stay in registers: each pixel's lookup waits on the last one's result.
__attribute__((noinline)) TMatch Match(const uint8_t* p, const uint8_t* const end, uint32_t prefix,
                                       const uint32_t* const slots, const uint32_t maxColor) {
  while (p < end) {
    const uint32_t c = *p++;
    const uint32_t key = (prefix << 8) | c;
    if (c >= maxColor) return MakeMatch(p, key, kBadPixel);
    // HashOf (key), with the pixel's share of the product off the prefix's chain.
    uint32_t s = (prefix * (THashTable::kHashFactor << 8) + c * THashTable::kHashFactor) >> 19;
    uint32_t v;
    while ((v = slots[s]) >> 12 != key) {
      if ((v >> 12) == THashTable::kEmptyKey) return MakeMatch(p, key, s);
      s = THashTable::NextSlot(s);
    }
    prefix = v & 0xFFF;
  }
  return MakeMatch(p, prefix << 8, kRunDone);
}

}  // namespace

// One function with the hot state in locals: byte stores into the sub-block buffer may alias any
// memory, so state kept in members would be reloaded after every byte. The members are written back
// before anything can throw or return, so the virtual slots and the writer see the state they expect.
void TLZWEncoder::EncodePixels() {
  Table = std::make_unique<THashTable>();
  struct TableOwner {
    TLZWEncoder& e;
    ~TableOwner() { e.Table.reset(); }
  } owner{*this};

  EmitClear();

  TGIFWriter& w = *Writer;
  uint8_t* const buf = w.Buffer;
  uint32_t* const slots = Table->Slots.get();
  uint64_t bucket = BitCount > 0 ? BitBucket & ((1u << BitCount) - 1) : 0;
  int bits = BitCount;
  int width = CodeWidth;
  int maxCode = MaxCode;
  int next = NextCode;
  int pending = w.Pending;
  const int clear = ClearCode;
  const int initWidth = InitCodeWidth;
  const uint32_t maxColor = MaxColor < 0 ? 0 : static_cast<uint32_t>(MaxColor);
  const size_t frameWidth = static_cast<size_t>(FrameWidth);
  const size_t frameHeight = static_cast<size_t>(FrameHeight);
  const uint8_t* const pixels = PixelData;
  uint32_t prefix = pixels[0];

  auto save = [&]() __attribute__((always_inline)) {
    BitBucket = static_cast<uint32_t>(bucket);
    BitCount = bits;
    CodeWidth = width;
    MaxCode = static_cast<int16_t>(maxCode);
    NextCode = static_cast<int16_t>(next);
    Prefix = static_cast<int16_t>(prefix);
    w.Pending = pending;
    w.Dirty = pending > 1;
  };
  auto pack = [&](uint32_t code) __attribute__((always_inline)) {
    bucket |= uint64_t{code} << bits;
    bits += width;
    while (bits >= 8) {
      buf[pending++] = static_cast<uint8_t>(bucket);
      bucket >>= 8;
      bits -= 8;
      if (pending == 256) {
        save();
        w.FlushBlock();
        pending = 1;
      }
    }
  };
  auto run = [&](const uint8_t* p, const uint8_t* const end) __attribute__((always_inline)) {
    for (;;) {
      const TMatch m = Match(p, end, prefix, slots, maxColor);
      p = m.p;
      prefix = m.Prefix();
      const uint32_t slot = m.Slot();
      if (slot == kBadPixel) {
        save();
        RaiseColorNotInTable();
      }
      if (slot == kRunDone) return;
      const uint32_t c = m.Key() & 0xFF;
      // Not in the table: send the string matched so far; the width grows after the code that was
      // sent while the next free code already exceeded the width's largest code.
      pack(prefix);
      if (next > maxCode) {
        ++width;
        maxCode = width == 12 ? 4096 : (1 << width) - 1;
      }
      prefix = c;
      if (next >= 4095) {
        pack(static_cast<uint32_t>(clear));
        width = initWidth;
        maxCode = (1 << initWidth) - 1;
        std::memset(slots, 0xFF, sizeof(uint32_t) * THashTable::kSlots);
        next = clear + 2;
      } else {
        // The probe ended on the empty slot a store of this key takes.
        slots[slot] = (m.Key() << 12) | static_cast<uint32_t>(next);
        ++next;
      }
      if (p == end) return;
    }
  };

  if (prefix >= maxColor) {
    save();
    RaiseColorNotInTable();
  }
  if (!Interlace) {
    run(pixels + 1, pixels + frameWidth * frameHeight);
  } else {
    bool firstRow = true;
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t row = static_cast<size_t>(kStart[pass]); row < frameHeight; row += static_cast<size_t>(kStep[pass])) {
        const uint8_t* p = pixels + row * frameWidth;
        run(firstRow ? p + 1 : p, p + frameWidth);
        firstRow = false;
      }
    }
  }
  pack(prefix);
  if (next > maxCode) {
    ++width;
    maxCode = width == 12 ? 4096 : (1 << width) - 1;
  }
  save();
  Cursor = pixels + frameWidth * frameHeight;
}
