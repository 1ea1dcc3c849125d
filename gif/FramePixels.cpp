#include "gif/FramePixels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gif/GIFTypes.h"
#include "gif/LZWDecoder.h"

namespace {

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

bool GetVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const uint8_t b = *p++;
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// How many bytes from a on equal those from b, eight at a time; a stops at end.
size_t SameBytes(const uint8_t* a, const uint8_t* b, const uint8_t* end) {
  const uint8_t* start = a;
  while (end - a >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (const uint64_t diff = x ^ y) return size_t(a - start) + size_t(__builtin_ctzll(diff) >> 3);
    a += 8;
    b += 8;
  }
  while (a < end && *a == *b) ++a, ++b;
  return size_t(a - start);
}

constexpr size_t kMinRun = 4;
constexpr size_t kMinRowCopy = 8;

// Buffers kept for reuse on this thread: a few, up to a total size, the newest kept first.
struct TBufferPool {
  static constexpr size_t kMaxBuffers = 4;
  static constexpr size_t kMaxBytes = size_t{64} << 20;
  struct TEntry {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size;
  };
  std::vector<TEntry> Entries;
  size_t Bytes = 0;
};
thread_local TBufferPool pool;

}  // namespace

void CountPixelValues(const uint8_t* p, size_t n, TPixelHistogram& histogram) {
  // Four partial counters break the store-to-load chain on runs of one value.
  uint32_t counts[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][p[i]];
    ++counts[1][p[i + 1]];
    ++counts[2][p[i + 2]];
    ++counts[3][p[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][p[i]];
  for (int c = 0; c < 256; ++c) histogram[size_t(c)] = counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
}

std::vector<uint8_t> PackPixels(const uint8_t* p, size_t n, int32_t width) {
  std::vector<uint8_t> out;
  out.reserve(n / 16 + 16);
  const size_t w = width > 0 ? size_t(width) : 0;
  const uint8_t* const end = p + n;
  size_t literal = 0;  // the first byte not yet written
  auto flush = [&](size_t upTo) {
    if (literal >= upTo) return;
    const size_t k = upTo - literal;
    PutVarint(out, uint64_t(k - 1) << 2);
    out.insert(out.end(), p + literal, p + upTo);
    literal = upTo;
  };
  size_t i = 0;
  while (i < n) {
    // The run of p[i]: every byte that equals the one before it.
    const size_t run = 1 + SameBytes(p + i + 1, p + i, end);
    const size_t up = w > 0 && i >= w && run < 64 ? SameBytes(p + i, p + i - w, end) : 0;
    if (up >= kMinRowCopy && up > run) {
      flush(i);
      PutVarint(out, (uint64_t(up - 1) << 2) | 2);
      i += up;
      literal = i;
    } else if (run >= kMinRun) {
      flush(i);
      PutVarint(out, (uint64_t(run - 1) << 2) | 1);
      out.push_back(p[i]);
      i += run;
      literal = i;
    } else {
      i += run;
    }
  }
  flush(n);
  out.shrink_to_fit();
  return out;
}

bool UnpackPixels(const uint8_t* packed, size_t size, uint8_t* pixels, size_t count, int32_t width) {
  const uint8_t* p = packed;
  const uint8_t* const end = packed + size;
  const size_t w = width > 0 ? size_t(width) : 0;
  size_t at = 0;
  while (p < end) {
    uint64_t h;
    if (!GetVarint(p, end, h)) return false;
    const uint64_t k = (h >> 2) + 1;
    if (k > count - at) return false;
    switch (h & 3) {
      case 0:
        if (k > uint64_t(end - p)) return false;
        std::memcpy(pixels + at, p, size_t(k));
        p += k;
        break;
      case 1:
        if (p == end) return false;
        std::memset(pixels + at, *p++, size_t(k));
        break;
      case 2:
        if (w == 0 || at < w) return false;
        // Each piece is at most a row long, so it never reads what it writes.
        for (size_t done = 0; done < k;) {
          const size_t piece = std::min(size_t(k) - done, w);
          std::memcpy(pixels + at + done, pixels + at + done - w, piece);
          done += piece;
        }
        break;
      default:
        return false;
    }
    at += size_t(k);
  }
  return at == count;
}

void TCompactPixels::Expand(uint8_t* pixels) const {
  const size_t n = size_t(Width) * size_t(Height);
  if (Kind == TKind::ImageData) {
    TBytesReader reader(Bytes.data(), Bytes.size());
    DecodeImageData(reader, pixels, Width, Height, Interlaced, Fill, nullptr);
    return;
  }
  if (!UnpackPixels(Bytes.data(), Bytes.size(), pixels, n, Width)) RaiseGIFError("Invalid pixel data");
}

std::unique_ptr<uint8_t[]> TakePixelBuffer(size_t size) {
  // The smallest kept buffer that holds size, unless it is more than twice as large.
  size_t best = pool.Entries.size();
  for (size_t i = 0; i < pool.Entries.size(); ++i) {
    const size_t s = pool.Entries[i].Size;
    if (s >= size && s / 2 <= size && (best == pool.Entries.size() || s < pool.Entries[best].Size)) best = i;
  }
  if (best < pool.Entries.size()) {
    std::unique_ptr<uint8_t[]> data = std::move(pool.Entries[best].Data);
    pool.Bytes -= pool.Entries[best].Size;
    pool.Entries.erase(pool.Entries.begin() + std::ptrdiff_t(best));
    return data;
  }
  uint8_t* p = new (std::nothrow) uint8_t[size];
  if (p == nullptr) throw EOutOfMemory(SOutOfMemory);
  return std::unique_ptr<uint8_t[]>(p);
}

void GivePixelBuffer(std::unique_ptr<uint8_t[]> buffer, size_t size) noexcept {
  if (!buffer || size > TBufferPool::kMaxBytes) return;
  try {
    pool.Entries.insert(pool.Entries.begin(), {std::move(buffer), size});
  } catch (...) {
    return;
  }
  pool.Bytes += size;
  while (pool.Entries.size() > TBufferPool::kMaxBuffers || pool.Bytes > TBufferPool::kMaxBytes) {
    pool.Bytes -= pool.Entries.back().Size;
    pool.Entries.pop_back();
  }
}

int64_t TBytesReader::Read(void* buffer, int64_t count) {
  const int64_t n = std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, bytes_ + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TBytesReader::Write(const void*, int64_t) { throw EWriteError(SWriteError); }

int64_t TBytesReader::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
  }
  if (position_ < 0) position_ = 0;
  return position_;
}
