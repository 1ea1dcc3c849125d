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

// The encoder's hot state in locals, so that byte stores into the sub-block buffer (which may alias
// anything) do not force it through memory; written back before anything can throw or return.
struct TLZWState {
  TLZWEncoder& e;
  TGIFWriter& w;
  uint32_t* slots;
  uint64_t bucket;
  int bits;
  int width;
  int maxCode;
  int next;
  int pending;
  uint32_t prefix;
  const int clear;
  const int initWidth;
  const int maxColor;

  explicit TLZWState(TLZWEncoder& enc)
      : e(enc),
        w(*enc.Writer),
        slots(enc.Table->Slots.get()),
        bucket(enc.BitCount > 0 ? enc.BitBucket & ((1u << enc.BitCount) - 1) : 0),
        bits(enc.BitCount),
        width(enc.CodeWidth),
        maxCode(enc.MaxCode),
        next(enc.NextCode),
        pending(enc.Writer->Pending),
        prefix(0),
        clear(enc.ClearCode),
        initWidth(enc.InitCodeWidth),
        maxColor(enc.MaxColor) {}

  void Save() {
    e.BitBucket = static_cast<uint32_t>(bucket);
    e.BitCount = bits;
    e.CodeWidth = width;
    e.MaxCode = static_cast<int16_t>(maxCode);
    e.NextCode = static_cast<int16_t>(next);
    e.Prefix = static_cast<int16_t>(prefix);
    w.Pending = pending;
    w.Dirty = pending > 1;
  }

  [[noreturn]] void RaiseColor() {
    Save();
    TGIFEncoder::RaiseColorNotInTable();
  }

  void Pack(uint32_t code) {
    bucket |= uint64_t{code} << bits;
    bits += width;
    while (bits >= 8) {
      w.Buffer[pending++] = static_cast<uint8_t>(bucket);
      bucket >>= 8;
      bits -= 8;
      if (pending == 256) {
        w.Pending = 256;
        w.Dirty = true;
        Save();
        w.FlushBlock();
        pending = 1;
      }
    }
  }

  // The code of the string matched so far, and the width step that follows it.
  void SendPrefix() {
    Pack(prefix);
    if (next > maxCode) {
      ++width;
      maxCode = width == 12 ? 4096 : (1 << width) - 1;
    }
  }

  void Clear() {
    Pack(static_cast<uint32_t>(clear));
    width = initWidth;
    maxCode = (1 << initWidth) - 1;
    std::memset(slots, 0xFF, sizeof(uint32_t) * THashTable::kSlots);
    next = clear + 2;
  }

  void Run(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
      const uint32_t c = *p++;
      if (static_cast<int>(c) >= maxColor) RaiseColor();
      const uint32_t key = (prefix << 8) | c;
      uint32_t s = THashTable::HashOf(key);
      for (;;) {
        const uint32_t v = slots[s];
        if ((v >> 12) == key) {
          prefix = v & 0xFFF;
          goto matched;
        }
        if ((v >> 12) == THashTable::kEmptyKey) break;
        s = THashTable::NextSlot(s);
      }
      SendPrefix();
      prefix = c;
      if (next >= 4095) {
        Clear();
      } else {
        // The probe ended on the empty slot a store of this key takes.
        slots[s] = (key << 12) | static_cast<uint32_t>(next);
        ++next;
      }
    matched:;
    }
  }
};

}  // namespace

void TLZWEncoder::EncodePixels() {
  Table = std::make_unique<THashTable>();
  struct TableOwner {
    TLZWEncoder& e;
    ~TableOwner() { e.Table.reset(); }
  } owner{*this};

  EmitClear();

  TLZWState st(*this);
  const size_t width = static_cast<size_t>(FrameWidth);
  const size_t height = static_cast<size_t>(FrameHeight);
  const uint8_t* pixels = PixelData;
  st.prefix = *pixels;
  if (static_cast<int>(st.prefix) >= MaxColor) st.RaiseColor();
  if (!Interlace) {
    st.Run(pixels + 1, pixels + width * height);
  } else {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    bool firstRow = true;
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t row = kStart[pass]; row < height; row += kStep[pass]) {
        const uint8_t* p = pixels + row * width;
        st.Run(firstRow ? p + 1 : p, p + width);
        firstRow = false;
      }
    }
  }
  st.SendPrefix();
  st.Save();
  Cursor = pixels + width * height;
}
