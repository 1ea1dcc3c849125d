#include "gif/LZWEncoder.h"

#include <algorithm>
#include <cstring>

#include "gif/LZWScratch.h"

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
  if (Table != nullptr) Table->Reset();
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

// The pixels from p on that equal v, counted eight at a time.
inline size_t RunLength(const uint8_t* p, const uint8_t* const end, uint32_t v) {
  const uint64_t pattern = uint64_t{v} * 0x0101010101010101ull;
  const uint8_t* q = p;
  while (end - q >= 8) {
    uint64_t word;
    std::memcpy(&word, q, 8);
    if (const uint64_t diff = word ^ pattern) return size_t(q - p) + size_t(__builtin_ctzll(diff) >> 3);
    q += 8;
  }
  while (q < end && *q == v) ++q;
  return size_t(q - p);
}

// The strings of one pixel value repeated (v, vv, vvv, ...) that the table holds, so that a run
// of one value, the bulk of an animation's transparent pixels, is parsed a string at a time. The
// table holds vv...v of length k only when it holds the one of length k - 1, so one length per
// value says which: Length[v] of them, the one of length k under Code[v][k].
struct TRunStrings {
  uint16_t Length[256];
  // Per code: one more than the value it repeats, or 0 for a string that is not one value.
  uint16_t RunOf[4096];
  uint16_t Code[256][4097];
  // The values whose Length is above 1.
  uint8_t Grown[256];
  int GrownCount = 0;
  // Below 256, RunOf holds each literal's entry except in [DirtyBegin, DirtyEnd), where string
  // codes of a smaller code size may have been written.
  int DirtyBegin = 256, DirtyEnd = 256;

  // A literal's entries are set once, and a reset puts back only what a table may have changed
  // since: the lengths that grew, and the literal entries that string codes may have taken.
  // Code[v][1] is written where a run of v starts (TakingRunOf): each value's codes lie on a page
  // of their own, and touching all 256 of them was a small file's largest cost.
  TRunStrings() {
    for (int v = 0; v < 256; ++v) {
      Length[v] = 1;
      RunOf[v] = static_cast<uint16_t>(v + 1);
    }
  }
  void TakingRunOf(uint32_t v) { Code[v][1] = static_cast<uint16_t>(v); }
  // For a table that starts at clear and defines at most codes entries.
  void Reset(int clear, size_t codes) {
    for (int i = 0; i < GrownCount; ++i) Length[Grown[i]] = 1;
    GrownCount = 0;
    for (int v = DirtyBegin; v < DirtyEnd; ++v) RunOf[v] = static_cast<uint16_t>(v + 1);
    DirtyBegin = std::min(clear + 2, 256);
    DirtyEnd = static_cast<int>(std::min<size_t>(size_t(DirtyBegin) + codes, 256));
  }
  // The table has just taken code for prefix followed by c.
  void Added(uint32_t prefix, uint32_t c, uint32_t code) {
    if (RunOf[prefix] == c + 1) {
      RunOf[code] = static_cast<uint16_t>(c + 1);
      if (Length[c] == 1) Grown[GrownCount++] = static_cast<uint8_t>(c);
      Code[c][++Length[c]] = static_cast<uint16_t>(code);
    } else {
      RunOf[code] = 0;
    }
  }
};

// What an encoding needs beyond its fields, one per thread and kept between frames: the string
// table with every slot empty (the slots an encoding fills are listed, and emptied one by one
// when they are few), and the run strings (2 MB, of which only the entries in use are read).
struct TLZWScratch {
  THashTable Table;
  TRunStrings Runs;
  uint16_t Used[4096];  // slots filled since the table was last empty: at most 4093 entries
  int UsedCount = 0;

  void Note(uint32_t slot) { Used[UsedCount++] = static_cast<uint16_t>(slot); }
  void Empty() {
    // Past a few hundred slots one fill of the whole table is cheaper than a store per slot.
    if (UsedCount > 512) {
      Table.Reset();
    } else {
      uint32_t* const slots = Table.Slots.get();
      for (int i = 0; i < UsedCount; ++i) slots[Used[i]] = 0xFFFFFFFF;
    }
    UsedCount = 0;
  }
};

// The thread's scratch for one encoding or parse, its table left empty for the next frame when the
// lease ends, also by an exception.
class TLZWLease {
 public:
  TLZWLease() = default;
  ~TLZWLease() { (*lease_).Empty(); }
  TLZWLease(const TLZWLease&) = delete;
  TLZWLease& operator=(const TLZWLease&) = delete;
  TLZWScratch& operator*() const { return *lease_; }

 private:
  TThreadScratch<TLZWScratch> lease_;
};

}  // namespace

// One function with the hot state in locals: byte stores into the sub-block buffer may alias any
// memory, so state kept in members would be reloaded after every byte. The members are written back
// before anything can throw or return, so the virtual slots and the writer see the state they expect.
void TLZWEncoder::EncodePixels() {
  TableFilled = false;
  const TLZWLease lease;
  TLZWScratch& scratch = *lease;
  Table = &scratch.Table;
  struct TableLink {
    TLZWEncoder& e;
    ~TableLink() { e.Table = nullptr; }
  } link{*this};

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
  uint64_t bitsOut = 0;  // bits of every code sent so far
  auto pack = [&](uint32_t code) __attribute__((always_inline)) {
    bucket |= uint64_t{code} << bits;
    bits += width;
    bitsOut += uint64_t(width);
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
  TRunStrings& runs = scratch.Runs;
  runs.Reset(clear, frameWidth * frameHeight);
  // Whether the string in hand is the single pixel prefix, where a run may start.
  bool atRoot = true;
  // Sends code and grows the width after it when the next free code no longer fits.
  auto send = [&](uint32_t code) __attribute__((always_inline)) {
    pack(code);
    if (next > maxCode) {
      ++width;
      maxCode = width == 12 ? 4096 : (1 << width) - 1;
    }
  };
  auto reset = [&]() __attribute__((always_inline)) {
    pack(static_cast<uint32_t>(clear));
    width = initWidth;
    maxCode = (1 << initWidth) - 1;
    scratch.Empty();
    runs.Reset(clear, 4096);
    next = clear + 2;
  };
  // The data starts with a clear code; the table is empty already. Only the codes after it count
  // towards the rates that decide when a kept table is cleared.
  next = clear + 2;
  pack(static_cast<uint32_t>(clear));
  bitsOut = 0;
  // Where the parse stands, in pixels taken (rows in the order they are written).
  size_t rowBase = 0;
  const uint8_t* rowStart = pixels;
  auto position = [&](const uint8_t* p) __attribute__((always_inline)) { return rowBase + size_t(p - rowStart); };
  // With DeferClear a full table is kept while it still codes as well as it did on average while
  // it filled; a window of pixels that needs more bits per pixel than that clears it.
  const bool defer = DeferClear;
  bool frozen = false;
  const size_t kWindow = DeferWindow;
  size_t clearedAt = 0, windowAt = 0;
  uint64_t clearedBits = 0, windowBits = 0;
  double fillRate = 0;
  // After a code was sent: whether the table takes the new string (false: it was full and has
  // been cleared or kept as it is).
  auto room = [&](const uint8_t* p) __attribute__((always_inline)) {
    if (next >= 4095) TableFilled = true;
    if (!defer) {
      if (next < 4095) return true;
      reset();
      return false;
    }
    const size_t at = position(p);
    if (frozen) {
      if (at - windowAt >= kWindow) {
        const double rate = double(bitsOut - windowBits) / double(at - windowAt);
        windowAt = at;
        windowBits = bitsOut;
        if (rate > fillRate) {
          reset();
          frozen = false;
          clearedAt = at;
          clearedBits = bitsOut;
        }
      }
      return false;
    }
    if (next < 4095) return true;
    frozen = true;
    fillRate = double(bitsOut - clearedBits) / double(std::max<size_t>(at - clearedAt, 1));
    windowAt = at;
    windowBits = bitsOut;
    return false;
  };
  // A string that starts a run of the value v: the longest run string the table holds is sent
  // and the next longer one added, as the pixel-by-pixel parse would, until the rest of the run
  // is a string the table holds; that one is the string in hand, and p moves past the run.
  auto takeRun = [&](const uint8_t*& p, const uint8_t* const end) __attribute__((always_inline)) {
    const uint32_t v = prefix;
    runs.TakingRunOf(v);
    const size_t more = RunLength(p, end, v);
    p += more;
    size_t left = more + 1;  // the run's pixels, the one in hand included
    for (;;) {
      const uint32_t k = runs.Length[v];
      if (left <= k) {
        prefix = runs.Code[v][left];
        break;
      }
      const uint32_t code = runs.Code[v][k];
      send(code);
      if (room(p)) {
        const uint32_t key = (code << 8) | v;
        uint32_t s = THashTable::HashOf(key);
        while ((slots[s] >> 12) != THashTable::kEmptyKey) s = THashTable::NextSlot(s);
        slots[s] = (key << 12) | static_cast<uint32_t>(next);
        scratch.Note(s);
        runs.Added(code, v, static_cast<uint32_t>(next));
        ++next;
      }
      left -= k;
    }
    atRoot = left == 1;
  };
  auto run = [&](const uint8_t* p, const uint8_t* const end) __attribute__((always_inline)) {
    for (;;) {
      if (atRoot && p < end && *p == prefix) {
        takeRun(p, end);
        if (p == end) return;
      }
      const TMatch m = Match(p, end, prefix, slots, maxColor);
      p = m.p;
      prefix = m.Prefix();
      const uint32_t slot = m.Slot();
      if (slot == kBadPixel) {
        save();
        RaiseColorNotInTable();
      }
      if (slot == kRunDone) {
        atRoot = false;
        return;
      }
      const uint32_t c = m.Key() & 0xFF;
      // Not in the table: send the string matched so far; the width grows after the code that was
      // sent while the next free code already exceeded the width's largest code.
      send(prefix);
      if (room(p)) {
        // The probe ended on the empty slot a store of this key takes.
        slots[slot] = (m.Key() << 12) | static_cast<uint32_t>(next);
        scratch.Note(slot);
        runs.Added(prefix, c, static_cast<uint32_t>(next));
        ++next;
      }
      prefix = c;
      atRoot = true;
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
        rowStart = p;
        run(firstRow ? p + 1 : p, p + frameWidth);
        rowBase += frameWidth;
        firstRow = false;
      }
    }
  }
  send(prefix);
  save();
  Cursor = pixels + frameWidth * frameHeight;
}

void ChooseForLongerStrings(uint8_t* pixels, const uint8_t* other, int width, int height, bool interlaced,
                            int bitsPerPixel) {
  if (width <= 0 || height <= 0) return;
  const int clear = 1 << std::max(bitsPerPixel, 2);
  // The encoder's table and run strings, as the encoding of the chosen pixels will build them.
  const TLZWLease lease;
  TLZWScratch& scratch = *lease;
  THashTable& table = scratch.Table;
  TRunStrings& runs = scratch.Runs;
  runs.Reset(clear, size_t(width) * size_t(height));
  int next = clear + 2;
  bool started = false;
  uint32_t prefix = 0;
  // When the string in hand is one value repeated: the value and how many times (0: it is not).
  uint32_t runValue = 0, runLength = 0;
  // A value at or above the clear code reads as a string code in the table, and the run strings
  // would no longer say which strings it holds: such pixels are taken one by one.
  const size_t count = size_t(width) * size_t(height);
  const bool byRuns = (OrOfBytes(pixels, count) | OrOfBytes(other, count)) < clear;
  auto take = [&](uint8_t* p, const uint8_t* o, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!started) {
        prefix = p[i];
        started = true;
        runValue = p[i];
        runLength = 1;
        continue;
      }
      // Pixels that go on a run the table holds longer strings of extend the string whatever
      // else they may hold, and keep their value: they are passed over together.
      if (byRuns && runLength > 0 && p[i] == runValue && runLength < runs.Length[runValue]) {
        const size_t most = std::min<size_t>(n - i, runs.Length[runValue] - runLength);
        const size_t more = RunLength(p + i, p + i + most, runValue);
        runLength += static_cast<uint32_t>(more);
        prefix = runs.Code[runValue][runLength];
        i += more - 1;
        continue;
      }
      const uint32_t key = (prefix << 8) | p[i];
      int32_t code = table.FindCode(key);
      if (code < 0 && o[i] != p[i]) {
        const uint32_t alternative = (prefix << 8) | o[i];
        code = table.FindCode(alternative);
        if (code >= 0) p[i] = o[i];
      }
      if (code >= 0) {
        prefix = static_cast<uint32_t>(code);
        runLength = runLength > 0 && p[i] == runValue ? runLength + 1 : 0;
        continue;
      }
      // The string ends here and the next one starts with this pixel, as the encoder will parse;
      // of its two values, the one that the next pixel can extend.
      if (o[i] != p[i] && i + 1 < n) {
        auto extends = [&](uint32_t v) {
          return table.FindCode((v << 8) | p[i + 1]) >= 0 || (o[i + 1] != p[i + 1] && table.FindCode((v << 8) | o[i + 1]) >= 0);
        };
        if (!extends(p[i]) && extends(o[i])) p[i] = o[i];
      }
      const uint32_t c = p[i];
      if (next >= 4095) {
        scratch.Empty();
        runs.Reset(clear, 4096);
        next = clear + 2;
      } else {
        const uint32_t startKey = (prefix << 8) | c;
        uint32_t slot = THashTable::HashOf(startKey);
        while ((table.Slots[slot] >> 12) != THashTable::kEmptyKey) slot = THashTable::NextSlot(slot);
        table.Slots[slot] = (startKey << 12) | static_cast<uint32_t>(next);
        scratch.Note(slot);
        runs.Added(prefix, c, static_cast<uint32_t>(next));
        ++next;
      }
      prefix = c;
      runValue = c;
      runLength = 1;
    }
  };
  const size_t w = size_t(width);
  if (!interlaced) {
    take(pixels, other, w * size_t(height));
    return;
  }
  for (int pass = 0; pass < 4; ++pass)
    for (size_t row = size_t(kStart[pass]); row < size_t(height); row += size_t(kStep[pass]))
      take(pixels + row * w, other + row * w, w);
}
