#include "gif/FramePixels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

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

}  // namespace

size_t RunFrom(const uint8_t* p, const uint8_t* end, uint8_t v) {
  // Every byte after the first that equals the one before it.
  return p < end && *p == v ? 1 + SameBytes(p + 1, p, end) : 0;
}

size_t RunBefore(const uint8_t* p, const uint8_t* end, uint8_t v) {
  const uint64_t pattern = uint64_t{v} * 0x0101010101010101ull;
  const uint8_t* q = end;
  while (q - p >= 8) {
    uint64_t word;
    std::memcpy(&word, q - 8, 8);
    if (const uint64_t diff = word ^ pattern) return size_t(end - q) + size_t(__builtin_clzll(diff) >> 3);
    q -= 8;
  }
  while (q > p && q[-1] == v) --q;
  return size_t(end - q);
}

void MapBytes(uint8_t* p, size_t n, const TPixelRemap& map) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    const uint8_t v = static_cast<uint8_t>(word);
    if (word == uint64_t{v} * 0x0101010101010101ull) {
      const uint64_t mapped = uint64_t{map[v]} * 0x0101010101010101ull;
      std::memcpy(p + i, &mapped, 8);
      continue;
    }
    for (size_t k = 0; k < 8; ++k) p[i + k] = map[p[i + k]];
  }
  for (; i < n; ++i) p[i] = map[p[i]];
}

namespace {

constexpr size_t kMinRun = 4;
constexpr size_t kMinRowCopy = 8;

// Buffers kept for reuse on this thread: a few, up to a total size, the largest kept, as one
// serves any smaller frame (cropped frames come in every size). What each buffer lent out really
// holds is remembered, so that it comes back at its size, not the frame's.
struct TBufferPool {
  static constexpr size_t kMaxBuffers = 3;
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  struct TEntry {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size;
  };
  std::vector<TEntry> Entries;
  std::unordered_map<const uint8_t*, size_t> Lent;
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
    TBytesReader reader(Data().data(), Data().size());
    DecodeImageData(reader, pixels, Width, Height, Interlaced, Fill, nullptr);
    return;
  }
  if (!UnpackPixels(Bytes.data(), Bytes.size(), pixels, n, Width)) RaiseGIFError("Invalid pixel data");
}

std::unique_ptr<uint8_t[]> TakePixelBuffer(size_t size) {
  // The smallest kept buffer that holds size, unless it is more than twice as large: a small
  // frame may stay expanded a while (TGIFImage::kRetainedBytes counts its size), and would keep
  // a screen's worth of memory with it.
  size_t best = pool.Entries.size();
  for (size_t i = 0; i < pool.Entries.size(); ++i) {
    const size_t s = pool.Entries[i].Size;
    if (s >= size && s / 2 <= size && (best == pool.Entries.size() || s < pool.Entries[best].Size)) best = i;
  }
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = size;
  if (best < pool.Entries.size()) {
    data = std::move(pool.Entries[best].Data);
    capacity = pool.Entries[best].Size;
    pool.Bytes -= capacity;
    pool.Entries.erase(pool.Entries.begin() + std::ptrdiff_t(best));
  } else {
    uint8_t* p = new (std::nothrow) uint8_t[size];
    if (p == nullptr) throw EOutOfMemory(SOutOfMemory);
    data.reset(p);
  }
  try {
    pool.Lent[data.get()] = capacity;
  } catch (...) {  // unremembered, it comes back at the size it was given back with
  }
  return data;
}

void GivePixelBuffer(std::unique_ptr<uint8_t[]> buffer, size_t size) noexcept {
  if (!buffer) return;
  if (auto it = pool.Lent.find(buffer.get()); it != pool.Lent.end()) {
    size = std::max(size, it->second);
    pool.Lent.erase(it);
  }
  if (size > TBufferPool::kMaxBytes) return;
  try {
    pool.Entries.push_back({std::move(buffer), size});
  } catch (...) {
    return;
  }
  pool.Bytes += size;
  while (pool.Entries.size() > TBufferPool::kMaxBuffers || pool.Bytes > TBufferPool::kMaxBytes) {
    const auto smallest = std::min_element(pool.Entries.begin(), pool.Entries.end(),
                                           [](const TBufferPool::TEntry& a, const TBufferPool::TEntry& b) { return a.Size < b.Size; });
    pool.Bytes -= smallest->Size;
    pool.Entries.erase(smallest);
  }
}

int64_t TPieceStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  open_.insert(open_.end(), p, p + count);
  size_ += count;
  CheckBound();
  return count;
}

void TPieceStream::CheckBound() const {
  if (bound_ && size_ > bound_->load(std::memory_order_relaxed)) throw EPastBound("Encoding longer than another");
}

void TPieceStream::Close() {
  if (open_.empty()) return;
  pieces_.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(open_)));
  open_ = {};
}

void TPieceStream::Append(TPiece piece) {
  if (!piece || piece->empty()) return;
  Close();
  size_ += static_cast<int64_t>(piece->size());
  pieces_.push_back(std::move(piece));
  CheckBound();
}

void TPieceStream::Clear() {
  pieces_.clear();
  open_ = {};
  size_ = 0;
}

void TPieceStream::CopyTo(TMemoryStream& out) const {
  out.Clear();
  out.Bytes().reserve(static_cast<size_t>(size_));
  for (const TPiece& piece : pieces_) out.WriteBuffer(piece->data(), static_cast<int64_t>(piece->size()));
  out.WriteBuffer(open_.data(), static_cast<int64_t>(open_.size()));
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
