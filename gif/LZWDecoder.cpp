#include "gif/LZWDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "gif/GIFItem.h"
#include "gif/GIFTypes.h"
#include "gif/LZWScratch.h"

static_assert(std::endian::native == std::endian::little, "the bit reader loads code bytes little-endian");

namespace {

constexpr int kTableSize = 4096;
// The longest string a table of 4096 entries can hold, plus the pixel a not-yet-defined code adds.
constexpr int kMaxChain = kTableSize;
constexpr int kStackSize = 8192;

constexpr int32_t DecoderCodeMasks[16] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F,
                                          0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF};

// Each literal's string, for the fast loop to copy like any other (16 bytes at a time: the row
// goes on past the last literal).
constexpr auto kLiteralRow = [] {
  std::array<uint8_t, kTableSize / 2 + 16> row{};
  for (size_t i = 0; i < kTableSize / 2; ++i) row[i] = static_cast<uint8_t>(i);
  return row;
}();

// The string table. The prefix and suffix tables are the classic decoder's; source and length
// describe each code by where its string already stands (in the output, or in the row of
// literals), which lets the fast loop copy strings instead of walking chains. The thread's, kept
// between frames: the literals' entries are set once for the largest code size met, not for
// every frame (256 entries of each table are most of the cost of a frame of a few pixels).
struct TDecoderTables {
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];  // only the low 8 bits of a value ever reach a pixel
  const uint8_t* source[kTableSize];
  uint16_t length[kTableSize];
  int literals = 0;  // entries below it hold their literal

  // Readies the literals of a table whose clear code is clear. Entries from clear up are the
  // string codes', written before they are read; clear and end have length 0, which sends them
  // down the fast loop's rare path without a test of their own on the common one.
  void PrepareLiterals(int clear) {
    for (int i = literals; i < clear; ++i) {
      prefix[i] = 0;
      suffix[i] = static_cast<uint8_t>(i);
      source[i] = kLiteralRow.data() + i;
      length[i] = 1;
    }
    literals = clear;
    for (int i : {clear, clear + 1}) {
      prefix[i] = 0;
      suffix[i] = 0;
      length[i] = 0;
    }
  }
};

// Everything else one frame's decoding needs, on the caller's stack: the bit reader, the codes'
// state and the classic decoder's value stack.
struct TLZWDecoder {
  TStream& stream;
  const TDecodeProblem& problem;

  int codeSize = 0;
  int clear = 0;
  int end = 0;
  int width = 0;
  int limit = 0;
  int next = 0;
  int first = 0;
  int old = 0;
  int bitPos = 0;
  int bitsAvail = 0;
  int bufLen = 2;
  bool firstCall = true;
  bool done = false;
  bool zeroBlock = false;
  bool endHandled = false;
  bool blockWasFull = false;
  int stackTop = 0;
  // The fast loop leaves the suffixes of the entries it defined, from clear + 2 up to stale, unset.
  int stale = 0;

  // Two carried bytes, up to 255 data bytes, and slack for the 4-byte loads of the bit reader. Bytes
  // beyond the data keep what an earlier sub-block left there, 0 where none did: the bytes from
  // valid up are made 0 only once a load can reach them (a frame of a few pixels reads a few; the
  // whole buffer made 0 for each frame was a sixth of such a frame's decoding).
  alignas(16) uint8_t buffer[272];
  int valid = 16;
  TDecoderTables& t;
  uint8_t stack[kStackSize];

  TLZWDecoder(TStream& s, const TDecodeProblem& p, TDecoderTables& tables) : stream(s), problem(p), t(tables) {
    std::memset(buffer, 0, 16);
  }
  // After a sub-block of n bytes: the loads reach 3 bytes past its data.
  __attribute__((noinline)) void ZeroBeyond(int n) {
    const int from = std::max(valid, n + 2);
    std::memset(buffer + from, 0, size_t(n + 6 - from));
    valid = n + 6;
  }

  void Report(const char* message) {
    if (problem) problem(message);
  }

  // The stream ended inside the image data: said once, however many reads meet the end.
  bool cut = false;
  void ReportCut() {
    if (!cut) Report(SPrematureEnd);
    cut = true;
  }

  // Pulls sub-blocks into the bit buffer until it holds more bits than the code width; false when the
  // reader must return -1. Codes wider than 8 bits can span more than one sub-block of a single byte;
  // the two carried bytes still hold every bit left over, so reading on is exact. A terminator or a
  // truncated sub-block stops the reading, and the code is taken from what the buffer holds.
  bool Refill() {
    if (!RefillOnce()) return false;
    while (bitPos + width >= bitsAvail && blockWasFull) {
      if (!RefillOnce()) return false;
    }
    return true;
  }

  bool RefillOnce() {
    blockWasFull = false;
    if (done) {
      if (bitPos >= bitsAvail) Report(SDecoderUnderrun);
      return false;
    }
    buffer[0] = buffer[bufLen - 2];
    buffer[1] = buffer[bufLen - 1];
    uint8_t count = 0;
    if (cut) return false;
    if (stream.Read(&count, 1) != 1) {
      ReportCut();
      return false;
    }
    int n = count;
    if (n == 0) {
      done = true;
      zeroBlock = true;
    } else {
      const int64_t remaining = stream.Size() - stream.Position();
      if (remaining < n) {
        ReportCut();
        n = remaining > 0 ? static_cast<int>(remaining) : 0;
      } else {
        blockWasFull = true;
      }
      if (n > 0 && stream.Read(buffer + 2, n) != n) RaiseGIFError(SPrematureEnd);
    }
    if (n + 6 > valid) ZeroBeyond(n);
    bitPos = bitPos - bitsAvail + 16;
    bufLen = n + 2;
    bitsAvail = 8 * (n + 2);
    return true;
  }

  int TakeCode() {
    uint32_t v;
    std::memcpy(&v, buffer + (bitPos >> 3), 4);
    const int code = static_cast<int>(v >> (bitPos & 7)) & DecoderCodeMasks[width];
    bitPos += width;
    return code;
  }

  int ReadCode() {
    if (firstCall) {
      firstCall = false;
      return clear;
    }
    if (bitPos + width >= bitsAvail && !Refill()) return -1;
    return TakeCode();
  }

  // Consumes the rest of the image data through its terminator.
  void SkipSubBlocks() {
    if (cut) return;
    if (!::SkipSubBlocks(stream)) ReportCut();
  }

  int HandleEnd() {
    endHandled = true;
    if (!zeroBlock) SkipSubBlocks();
    return -2;
  }

  // A clear code empties the string table. Its entries from the clear code up are not written
  // here: the chain walk reads every entry at or above the next free code as the reset leaves it
  // (prefix 0, suffix 0), and the entries below it were all defined since the reset. That spares a
  // 12 KB fill per frame, which is most of the cost of a frame of a few pixels.
  void ResetTable() {
    stale = 0;
    width = codeSize + 1;
    limit = 2 * clear;
    next = clear + 2;
    stackTop = 0;
  }

  // After a clear code: the first code that is not a clear code, returned unchanged as a pixel value.
  // A clear code followed at once by the end code ends the frame.
  int AfterClear() {
    ResetTable();
    int code;
    do code = ReadCode();
    while (code == clear);
    first = old = code;
    if (code == end) return HandleEnd();
    return code;
  }

  void Define(int firstPixel) {
    if (next > kTableSize - 1) return;
    t.prefix[next] = static_cast<uint16_t>(old);
    t.suffix[next] = static_cast<uint8_t>(firstPixel);
    ++next;
    if (next >= limit && limit <= kTableSize - 1) {
      limit *= 2;
      ++width;
    }
  }

  // The classic step: expand one code onto the value stack and pop its first pixel.
  // An entry's suffix is the last pixel of its string, which stands in the output.
  void SetStaleSuffixes() {
    for (int e = clear + 2; e < stale; ++e) t.suffix[e] = t.source[e][t.length[e] - 1];
    stale = 0;
  }

  int DecodeCode(int code) {
    if (code < 0) return code;
    if (code == clear) return AfterClear();
    if (code == end) return HandleEnd();
    if (stale > 0) SetStaleSuffixes();
    const int incoming = code;
    if (code >= next) {
      stack[stackTop++] = static_cast<uint8_t>(first);
      code = old;
    }
    // A sound chain visits each entry at most once; a longer one loops.
    int steps = 0;
    while (code >= clear) {
      // Reached only through a string code sent right after a clear code (which defines nothing):
      // an entry not defined since the clear, read as the reset leaves it.
      if (code >= next) {
        stack[stackTop++] = 0;
        code = 0;
        break;
      }
      stack[stackTop++] = t.suffix[code];
      if (t.prefix[code] == code || ++steps > kMaxChain) RaiseGIFError(SCircularEntry);
      code = t.prefix[code];
    }
    first = t.suffix[code];
    stack[stackTop++] = static_cast<uint8_t>(first);
    Define(first);
    old = incoming;
    return stack[--stackTop];
  }

  int NextDecodedValue() { return DecodeCode(ReadCode()); }

  int ReadDecodedValue() {
    if (stackTop > 0) return stack[--stackTop];
    return NextDecodedValue();
  }

  // Stores values one at a time from the value stack, from pos on; returns the position reached and
  // whether every pixel was stored.
  size_t DecodeSlow(uint8_t* out, size_t pos, size_t total, bool& complete) {
    while (pos < total) {
      const int v = ReadDecodedValue();
      if (v < 0) {
        complete = false;
        return pos;
      }
      out[pos++] = static_cast<uint8_t>(v);
    }
    complete = true;
    return pos;
  }

  // Kept out of line: inlined, the hot loop's speed moved by a tenth with unrelated changes around it.
  __attribute__((noinline)) size_t DecodeFast(uint8_t* out, size_t total, bool& complete, bool& slow);
};

// Copies n bytes exactly (the last strings of a frame, where the chunks would run past its end;
// the rows of a small frame). The two do not overlap. Not a call to memmove: these are a few
// bytes, once per code of a small frame.
inline void CopyExact(uint8_t* dst, const uint8_t* src, size_t n) {
  for (; n >= 8; n -= 8, dst += 8, src += 8) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
  }
  if (n & 4) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    std::memcpy(dst, &v, 4);
    dst += 4, src += 4;
  }
  if (n & 2) {
    uint16_t v;
    std::memcpy(&v, src, 2);
    std::memcpy(dst, &v, 2);
    dst += 2, src += 2;
  }
  if (n & 1) *dst = *src;
}

inline void CopyString(uint8_t* dst, const uint8_t* src, size_t n) {
  // 16-byte chunks, each loaded before it is stored: the source bytes a string needs all lie before
  // the destination, so only the overshoot past the string sees bytes this copy wrote.
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
    dst += 16;
    src += 16;
    n = n > 16 ? n - 16 : 0;
  } while (n > 0);
}

// Decodes codes straight into the output (in stream order), copying each string from where it stood
// before. Leaves through slow when the data defines entries the fast representation cannot follow
// (codes beyond the next free code, or a string code right after a clear code); the caller then goes
// on with the classic loop from the returned position.
size_t TLZWDecoder::DecodeFast(uint8_t* out, size_t total, bool& complete, bool& slow) {
  complete = false;
  slow = false;
  firstCall = false;
  // Every code the fast loop may meet below the next free code has its string somewhere: a literal
  // in the literal row, a string code in the output already written. Through a local: byte
  // stores to out may alias the reference.
  TDecoderTables* const tb = &t;

  uint8_t* const stop = out + total;
  // Before it, any string (at most 4096 bytes) and the 16-byte chunks that copy it fit in the frame
  // with room to spare: the common path checks nothing else.
  uint8_t* const roomy = total > kTableSize + 32 ? stop - (kTableSize + 32) : out;
  uint8_t* dst = out;
  const uint8_t* oldSrc = out;
  size_t oldLen = 0;

  int code = AfterClear();
  for (;;) {
    // Here code is the first code after a clear code.
    if (code < 0) return static_cast<size_t>(dst - out);
    if (code >= clear) {
      *dst++ = static_cast<uint8_t>(code);
      slow = true;
      if (dst == stop) complete = true;
      return static_cast<size_t>(dst - out);
    }
    *dst = static_cast<uint8_t>(code);
    oldSrc = dst;
    oldLen = 1;
    if (++dst == stop) {
      complete = true;
      return total;
    }

    // Locals keep the hot state in registers: byte stores to out may alias any member. The width
    // grows when the next free code passes mask, its largest code. The first pixel of a string is
    // read from where it stands, and the suffix table is left to the classic loop to rebuild, so
    // neither takes a register or a store here.
    int bp = bitPos, avail = bitsAvail, w = width, nx = next, prev = old;
    uint32_t mask = static_cast<uint32_t>(DecoderCodeMasks[w]);
    auto leave = [&] {
      bitPos = bp;
      bitsAvail = avail;
      width = w;
      next = nx;
      limit = static_cast<int>(mask) + 1;
      old = prev;
      first = *oldSrc;
      stale = nx;
    };
    for (;;) {
      if (bp + w >= avail) {
        bitPos = bp;
        bitsAvail = avail;
        width = w;
        if (!Refill()) {
          leave();
          return static_cast<size_t>(dst - out);
        }
        bp = bitPos;
        avail = bitsAvail;
      }
      uint32_t v;
      std::memcpy(&v, buffer + (bp >> 3), 4);
      const int c = static_cast<int>((v >> (bp & 7)) & mask);
      bp += w;

      size_t len;
      if (c < nx && (len = tb->length[c]) != 0) {
        const uint8_t* src = tb->source[c];
        if (dst < roomy) [[likely]] {
          CopyString(dst, src, len);
        } else {
          const size_t room = static_cast<size_t>(stop - dst);
          if (room >= len + 16)
            CopyString(dst, src, len);
          else
            CopyExact(dst, src, len < room ? len : room);
        }
      } else if (c == nx && nx < kTableSize) {
        // The code being defined: the previous string and its own first pixel.
        len = oldLen + 1;
        const uint8_t pix = *oldSrc;
        if (dst < roomy) [[likely]] {
          CopyString(dst, oldSrc, oldLen);
          dst[oldLen] = pix;
        } else {
          const size_t room = static_cast<size_t>(stop - dst);
          if (room >= len + 16) {
            CopyString(dst, oldSrc, oldLen);
            dst[oldLen] = pix;
          } else {
            CopyExact(dst, oldSrc, oldLen < room ? oldLen : room);
            if (oldLen < room) dst[oldLen] = pix;
          }
        }
      } else {
        leave();
        if (c == clear) {
          code = AfterClear();
          break;
        }
        if (c == end) {
          HandleEnd();
          return static_cast<size_t>(dst - out);
        }
        // A code beyond the next free one: only the classic loop follows what it does to the table.
        const int value = DecodeCode(c);
        *dst++ = static_cast<uint8_t>(value);
        slow = true;
        if (dst == stop) complete = true;
        return static_cast<size_t>(dst - out);
      }

      if (nx < kTableSize) {
        tb->prefix[nx] = static_cast<uint16_t>(prev);
        tb->source[nx] = oldSrc;
        tb->length[nx] = static_cast<uint16_t>(oldLen + 1);
        ++nx;
        if (static_cast<uint32_t>(nx) > mask && mask < kTableSize - 1) {
          ++w;
          mask = mask * 2 + 1;
        }
      }
      prev = c;
      oldSrc = dst;
      oldLen = len;
      if (dst >= roomy && static_cast<size_t>(stop - dst) <= len) {
        const size_t room = static_cast<size_t>(stop - dst);
        leave();
        // Values of this string beyond the frame stay on the value stack: the closing read takes one.
        if (room < len) {
          stack[0] = 0;
          stackTop = 1;
        }
        complete = true;
        return total;
      }
      dst += len;
    }
  }
}

// Moves rows from the order the interlace passes store them (0, 8, 16, ...; 4, 12, ...; 2, 6, ...;
// 1, 3, ...) into display order, in place. visited marks rows already moved.
void Deinterlace(uint8_t* pixels, size_t width, size_t height) {
  if (height < 2 || width == 0) return;
  // A small frame goes through a copy on the stack, each row once: the swaps below cost three
  // copies a row, calls each, which for rows of a few bytes is most of the frame's cost.
  constexpr size_t kCopyLimit = 16384;
  if (width * height <= kCopyLimit) {
    uint8_t copy[kCopyLimit];
    std::memcpy(copy, pixels, width * height);
    const uint8_t* src = copy;
    static constexpr size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (size_t row = kStart[pass]; row < height; row += kStep[pass], src += width)
        CopyExact(pixels + row * width, src, width);
    return;
  }
  const size_t n0 = (height + 7) / 8;
  const size_t n1 = height > 4 ? (height - 4 + 7) / 8 : 0;
  const size_t n2 = height > 2 ? (height - 2 + 3) / 4 : 0;
  // Display row r holds stream row StreamRow(r).
  auto streamRow = [&](size_t r) -> size_t {
    if (r % 8 == 0) return r / 8;
    if (r % 8 == 4) return n0 + r / 8;
    if (r % 4 == 2) return n0 + n1 + r / 4;
    return n0 + n1 + n2 + r / 2;
  };
  // GIF frames are at most 65535 rows high; a larger caller's frame gets its marks from the heap.
  uint64_t local[65536 / 64];
  std::vector<uint64_t> heap;
  uint64_t* visited = local;
  const size_t words = height / 64 + 1;
  if (words > std::size(local)) {
    heap.assign(words, 0);
    visited = heap.data();
  } else {
    std::memset(visited, 0, words * sizeof(uint64_t));
  }
  for (size_t start = 0; start < height; ++start) {
    if (visited[start / 64] >> (start % 64) & 1) continue;
    visited[start / 64] |= uint64_t{1} << (start % 64);
    // Follow the cycle: display row r takes stream row streamRow(r), which still sits at that index.
    size_t r = start;
    for (;;) {
      const size_t src = streamRow(r);
      if (src == start) break;
      // Swap rows r and src: row r gets its content; src now holds what r held, to be moved on.
      uint8_t* a = pixels + r * width;
      uint8_t* b = pixels + src * width;
      size_t left = width;
      while (left > 0) {
        uint8_t tmp[256];
        const size_t n = left < sizeof(tmp) ? left : sizeof(tmp);
        std::memcpy(tmp, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, tmp, n);
        a += n;
        b += n;
        left -= n;
      }
      visited[src / 64] |= uint64_t{1} << (src % 64);
      r = src;
    }
  }
}

}  // namespace

namespace {
// Reads the code-size byte and sets the decoder up for it; false when there is no data to decode
// (the byte is missing, or too large and its data skipped).
bool StartDecoder(TLZWDecoder& d, TStream& stream, const TDecodeProblem& problem) {
  uint8_t codeSize = 0;
  if (stream.Read(&codeSize, 1) != 1) {
    if (problem) problem(SPrematureEnd);
    return false;
  }
  // Larger code sizes would index past the 4096-entry tables: refuse the data and step over it.
  if (codeSize > 11) {
    d.Report(SBadCodeSize);
    d.SkipSubBlocks();
    return false;
  }
  d.codeSize = codeSize;
  d.clear = 1 << codeSize;
  d.end = d.clear + 1;
  d.width = codeSize + 1;
  d.limit = 2 * d.clear;
  d.next = d.clear + 2;
  d.t.PrepareLiterals(d.clear);
  return true;
}
}  // namespace

void DecodeImageDataClipped(TStream& stream, uint8_t* pixels, int32_t width, int32_t height, bool interlaced,
                            uint8_t fill, int32_t clipLeft, int32_t clipTop, int32_t clipWidth, int32_t clipHeight,
                            const TDecodeProblem& problem) {
  const size_t cw = clipWidth > 0 ? size_t(clipWidth) : 0, ch = clipHeight > 0 ? size_t(clipHeight) : 0;
  if (cw * ch > 0) std::memset(pixels, fill, cw * ch);
  const TThreadScratch<TDecoderTables> tables;
  TLZWDecoder d(stream, problem, *tables);
  if (!StartDecoder(d, stream, problem)) return;
  // Rows one at a time through the value stack: the fast loop copies strings out of earlier
  // output, which a row buffer does not keep.
  std::vector<uint8_t> row(width > 0 ? size_t(width) : 0);
  const int passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
  size_t rowsLeft = ch;
  bool complete = true;
  for (int pass = 0; pass < (interlaced ? 4 : 1) && complete && rowsLeft > 0; ++pass) {
    const int start = interlaced ? passStart[pass] : 0, step = interlaced ? passStep[pass] : 1;
    for (int y = start; y < height && complete && rowsLeft > 0; y += step) {
      const size_t got = d.DecodeSlow(row.data(), 0, row.size(), complete);
      if (y < clipTop || y >= clipTop + clipHeight) continue;
      if (got > size_t(clipLeft))
        std::memcpy(pixels + size_t(y - clipTop) * cw, row.data() + clipLeft, std::min(cw, got - size_t(clipLeft)));
      --rowsLeft;
    }
  }
  // The window is in, or the data ended: the rest of the data is stepped over.
  if (!d.done && !d.endHandled) d.SkipSubBlocks();
}

void DecodeImageData(TStream& stream, uint8_t* pixels, int32_t width, int32_t height, bool interlaced, uint8_t fill,
                     const TDecodeProblem& problem) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  const size_t total = w * h;

  const TThreadScratch<TDecoderTables> tables;
  TLZWDecoder d(stream, problem, *tables);
  // Rows in display order once the data is in (after the fill below, which is in stream order).
  struct Reorder {
    uint8_t* pixels;
    size_t w, h;
    bool active;
    ~Reorder() {
      if (active) Deinterlace(pixels, w, h);
    }
  } reorder{pixels, w, h, false};
  // The pixels the data does not reach get the fill (also the few bytes past the last string that
  // the fast loop's chunked copies wrote). Filling only those, not the whole frame first, spares a
  // pass over every frame's pixels; a decoding that fails is all fill.
  struct FillRest {
    uint8_t* pixels;
    size_t total;
    uint8_t fill;
    size_t from = 0;  // where the decoded pixels end, once decoding has ended without an exception
    ~FillRest() {
      if (from < total) std::memset(pixels + from, fill, total - from);
    }
  } fillRest{pixels, total, fill};
  if (!StartDecoder(d, stream, problem)) return;
  reorder.active = interlaced;

  bool complete = false;
  size_t pos = 0;
  if (total == 0) {
    complete = true;
  } else {
    bool slow = false;
    pos = d.DecodeFast(pixels, total, complete, slow);
    if (slow && !complete) pos = d.DecodeSlow(pixels, pos, total, complete);
  }

  if (complete) {
    // In sound data this read meets the end code.
    d.ReadDecodedValue();
  }
  // Data that holds more codes than the frame needs: step over the rest, so the next block is read
  // as a block.
  if (!d.done && !d.endHandled) d.SkipSubBlocks();
  fillRest.from = pos;
}
