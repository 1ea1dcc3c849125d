/*
 * Stores a picture as one block of padded rows and converts, resizes, copies and masks it. Storage
 * is always a concrete format: a device-dependent bitmap is 32-bit rows plus a handle type flag.
 * Format changes run through ConvertTo, which either carries indexes over or passes rows through
 * blue, green, red triples and a nearest-colour search. New rows are in general built aside and
 * installed once complete, so a failed allocation leaves the old picture. The palette handle is a
 * cache of the colour table or the spare entries, dropped when those are replaced; callers are
 * told of changes through Changed.
 */
#include "graphics/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "codecs/DIBImage.h"
#include "graphics/PixelBits.h"

namespace {

constexpr TPaletteEntry kBlack{0, 0, 0, 0};
constexpr TPaletteEntry kWhite{255, 255, 255, 0};

// The 16 colours of the VGA palette in their usual order.
constexpr TPaletteEntry kVGA16[16] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},   {128, 0, 128, 0},
    {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},   {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

bool isPaletteFormat(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

// The number of entries an index can address: 2, 16 or 256 at 1, 4 and 8 bits. It is meant for
// palette formats only.
size_t tableLimit(TPixelFormat f) { return size_t{1} << PixelFormatBits(f); }

std::vector<TPaletteEntry> defaultTable(TPixelFormat f) {
  switch (f) {
    case pf1bit:
      return {kBlack, kWhite};
    case pf4bit:
      return {kVGA16, kVGA16 + 16};
    case pf8bit: {
      // The halftone palette is a temporary: its entries are copied before the handle is deleted,
      // and their flags cleared because colour tables here carry flags 0.
      HPALETTE p = CreateHalftonePalette();
      std::vector<TPaletteEntry> t = p->Entries;
      DeletePalette(p);
      for (auto& e : t) e.peFlags = 0;
      return t;
    }
    default:
      return {};
  }
}

using pixelbits::IndexAt;

// Changes one pixel and leaves its neighbours in the same byte alone. The leftmost pixel sits in
// the highest bits: at 1 bit, x = 10 is mask 0x20 of byte 1; at 4 bits, even x is the high half.
void setIndex(uint8_t* row, int bits, int x, uint8_t v) {
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(v & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 0x0F) : (row[x >> 1] & 0x0F) | (v << 4));
      break;
    default:
      row[x] = v;
  }
}

// One row of any format as blue, green, red triples.
void readColorRow(const uint8_t* row, TPixelFormat f, const std::vector<TPaletteEntry>& colors, int w, uint8_t* bgr) {
  // An empty row may come with null pointers, which memcpy must not be given even for zero bytes.
  if (w <= 0) return;
  switch (f) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const int bits = PixelFormatBits(f);
      for (int x = 0; x < w; ++x, bgr += 3) {
        const uint8_t i = IndexAt(row, bits, x);
        // A table may be shorter than the format allows, so an index past its end reads as black
        // instead of running off the vector.
        const TPaletteEntry e = i < colors.size() ? colors[i] : kBlack;
        bgr[0] = e.peBlue;
        bgr[1] = e.peGreen;
        bgr[2] = e.peRed;
      }
      break;
    }
    case pf15bit:
    case pf16bit:
      for (int x = 0; x < w; ++x, bgr += 3, row += 2) pixelbits::Put24(bgr, pixelbits::RGBOf16(row, f == pf15bit));
      break;
    case pf24bit:
      std::memcpy(bgr, row, static_cast<size_t>(w) * 3);
      break;
    default:  // 32 bits
      for (int x = 0; x < w; ++x, bgr += 3, row += 4) {
        bgr[0] = row[0];
        bgr[1] = row[1];
        bgr[2] = row[2];
      }
  }
}

// The inverse of readColorRow for formats without a table. A palette format must not be passed: it
// would fall into the 32-bit branch and write four bytes per pixel. ConvertTo separates the two
// cases before calling.
void writeColorRow(const uint8_t* bgr, TPixelFormat f, int w, uint8_t* row) {
  if (w <= 0) return;
  switch (f) {
    case pf15bit:
    case pf16bit:
      for (int x = 0; x < w; ++x, bgr += 3, row += 2) pixelbits::Put16(row, bgr[2], bgr[1], bgr[0], f == pf15bit);
      break;
    case pf24bit:
      std::memcpy(row, bgr, static_cast<size_t>(w) * 3);
      break;
    default:  // 32 bits
      for (int x = 0; x < w; ++x, bgr += 3, row += 4) {
        row[0] = bgr[0];
        row[1] = bgr[1];
        row[2] = bgr[2];
        row[3] = 0;
      }
  }
}

// Nearest table entry by squared distance; the lowest index wins a tie.
class NearestColor {
 public:
  // Keeps a reference to the table, not a copy, so the table must outlive this object and stay
  // unchanged while it is used, or the cached answers go stale.
  explicit NearestColor(const std::vector<TPaletteEntry>& table) : table_(table) {}
  uint8_t operator()(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = b | (g << 8) | (static_cast<uint32_t>(r) << 16);
    // Pictures repeat colours a lot, so the table is searched once for a distinct colour and later
    // pixels take the cached index.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    int best = 0;
    // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry is
    // always accepted. With an empty table the result is index 0.
    int bestDist = 1 << 30;
    for (size_t i = 0; i < table_.size(); ++i) {
      const int dr = table_[i].peRed - r, dg = table_[i].peGreen - g, db = table_[i].peBlue - b;
      const int d = dr * dr + dg * dg + db * db;
      // The strict comparison is what lets the lowest index win. In the VGA table, grey 200 is 3 *
      // 8 * 8 = 192 from entry 7 (192, 192, 192) and 3 * 55 * 55 = 9075 from white, so it becomes
      // 7.
      if (d < bestDist) {
        bestDist = d;
        best = static_cast<int>(i);
      }
    }
    cache_.emplace(key, static_cast<uint8_t>(best));
    return static_cast<uint8_t>(best);
  }

 private:
  const std::vector<TPaletteEntry>& table_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

// Rounds the row up to whole 32-bit units, in 64-bit arithmetic so that a huge width can't
// overflow an int. Five pixels at 24 bits are 120 bits: (120 + 31) / 32 = 4 units, or 16 bytes.
size_t rowBytesFor(int width, int bits) {
  return static_cast<size_t>((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4);
}

// Returns zeroed rows. The product is compared with the limit in 64 bits before anything is
// allocated, and running out of memory raises the same EOutOfMemory as exceeding the limit.
std::vector<uint8_t> allocateBits(size_t rowBytes, int height) {
  const uint64_t total = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  if (total > kMaxBitmapBytes) throw EOutOfMemory(SOutOfMemory);
  try {
    return std::vector<uint8_t>(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SOutOfMemory);
  }
}

void checkSize(int width, int height) {
  if (width < 0 || height < 0) throw EInvalidGraphic("Invalid bitmap dimensions");
}

}  // namespace

int PixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
    case pfDevice:
      return 32;
    default:
      return 0;
  }
}

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() { DropPalette(); }

void TBitmap::DropPalette() {
  if (palette_ != nullptr) DeletePalette(palette_);
  palette_ = nullptr;
}

// The entry nearest to white, which need not be white itself: in a table of black and red it is
// red.
uint8_t TBitmap::WhiteIndex() const {
  if (colors_.empty()) return 0;
  NearestColor nearest(colors_);
  return nearest(255, 255, 255);
}

// The rows are allocated before a member is touched, so a failed allocation changes nothing. With
// white set, colors_ must already be the table for this format, since the fill value is looked up
// in it.
void TBitmap::Allocate(TPixelFormat format, int width, int height, bool white) {
  const size_t rowBytes = rowBytesFor(width, PixelFormatBits(format));
  std::vector<uint8_t> bits = allocateBits(rowBytes, height);
  format_ = format;
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  bits_ = std::move(bits);
  if (white && !bits_.empty()) {
    uint8_t fill = 0xFF;
    if (isPaletteFormat(format)) {
      const uint8_t i = WhiteIndex();
      // Spreads one index over a whole byte: index 1 at 1 bit gives 0xFF, index 15 at 4 bits gives
      // 15 * 0x11 = 0xFF, and at 8 bits the index is the byte. Other formats are white with all
      // bits set.
      fill = format == pf1bit ? (i & 1 ? 0xFF : 0x00) : format == pf4bit ? static_cast<uint8_t>(i * 0x11) : i;
    }
    std::fill(bits_.begin(), bits_.end(), fill);
  }
}

void TBitmap::NewImage(TPixelFormat format, int width, int height, const TPaletteEntry* colors, int colorCount) {
  NewImage(format, width, height, colors, colorCount, nullptr);
}

bool TBitmap::NewImage(TPixelFormat format, int width, int height, const TPaletteEntry* colors, int colorCount,
                       std::vector<uint8_t>* rows) {
  if (format == pfCustom || format > pfCustom) throw EInvalidGraphic(SInvalidPixelFormat);
  checkSize(width, height);
  // format_ never holds pfDevice. The request is stored as 32 bits and remembered in handleType_
  // below.
  const TPixelFormat storage = format == pfDevice ? pf32bit : format;
  std::vector<TPaletteEntry> table;
  if (isPaletteFormat(storage)) {
    if (colors != nullptr && colorCount > 0) {
      // Copied into a local table while the old image is still intact; extra entries beyond what
      // an index can reach are cut off.
      table.assign(colors, colors + std::min<size_t>(static_cast<size_t>(colorCount), tableLimit(storage)));
      for (auto& e : table) e.peFlags = 0;
    } else {
      table = defaultTable(storage);
    }
  }
  const size_t rowBytes = rowBytesFor(width, PixelFormatBits(storage));
  // Rows are adopted only when their total size is exactly what this format and size need.
  // Otherwise they are left untouched, so the caller can still copy from them after a false
  // return.
  const bool adopted = rows != nullptr && rows->size() == rowBytes * static_cast<size_t>(height);
  if (adopted) {
    format_ = storage;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    bits_ = std::move(*rows);
  } else {
    Allocate(storage, width, height, false);
  }
  colors_ = std::move(table);
  spare_.clear();
  handleType_ = format == pfDevice ? bmDDB : bmDIB;
  DropPalette();
  Changed(this);
  return adopted;
}

void TBitmap::Assign(TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    // Only the picture goes: format and colour table stay, so a later resize gives white pixels in
    // the same format.
    width_ = height_ = 0;
    rowBytes_ = rowBytesFor(0, PixelFormatBits(format_));
    bits_.clear();
    DropPalette();
    Changed(this);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    // The pixels are the largest copy, so they are made first: if memory runs out there, this
    // bitmap still has its old picture.
    std::vector<uint8_t> bits = b->bits_;
    width_ = b->width_;
    height_ = b->height_;
    format_ = b->format_;
    handleType_ = b->handleType_;
    rowBytes_ = b->rowBytes_;
    bits_ = std::move(bits);
    colors_ = b->colors_;
    spare_ = b->spare_;
    // Set directly, since SetTransparentColor would derive the mode from the colour and report a
    // change halfway through the copy.
    transparentColor_ = b->transparentColor_;
    transparentMode_ = b->transparentMode_;
    DropPalette();
    SetTransparent(b->GetTransparent());
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TBitmap::TakeImage(TBitmap& source) {
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  handleType_ = source.handleType_;
  rowBytes_ = source.rowBytes_;
  bits_ = std::move(source.bits_);
  colors_ = std::move(source.colors_);
  spare_ = std::move(source.spare_);
  // The source is brought to a consistent empty state, since its size must not go on describing
  // rows that have moved away.
  source.width_ = source.height_ = 0;
  source.rowBytes_ = 0;
  source.bits_.clear();
  source.colors_.clear();
  source.spare_.clear();
  source.DropPalette();
  DropPalette();
  Changed(this);
}

void TBitmap::SetWidth(int value) { SetSize(value, height_); }
void TBitmap::SetHeight(int value) { SetSize(width_, value); }

void TBitmap::SetSize(int width, int height) {
  checkSize(width, height);
  if (width == width_ && height == height_) return;
  Resize(width, height);
  Changed(this);
}

void TBitmap::Resize(int width, int height) {
  // The old rows are held here while Allocate installs new ones. If the allocation fails they go
  // back, and the size members still match them because Allocate had not yet changed those.
  std::vector<uint8_t> oldBits = std::move(bits_);
  const int oldW = width_, oldH = height_;
  const size_t oldRowBytes = rowBytes_;
  try {
    Allocate(format_, width, height, true);
  } catch (...) {
    bits_ = std::move(oldBits);
    throw;
  }
  const int bits = PixelFormatBits(format_);
  const int w = std::min(oldW, width), h = std::min(oldH, height);
  // Whole bytes are copied at once, the rest pixel by pixel. At 1 bit and w = 13, one byte is
  // copied and x runs from 8 to 12; copying the second byte whole would overwrite the white fill
  // of new pixels with old padding bits.
  const size_t wholeBytes = static_cast<size_t>(w) * bits / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = oldBits.data() + static_cast<size_t>(y) * oldRowBytes;
    uint8_t* dst = bits_.data() + static_cast<size_t>(y) * rowBytes_;
    if (wholeBytes != 0) std::memcpy(dst, src, wholeBytes);
    for (int x = static_cast<int>(wholeBytes * 8 / bits); x < w; ++x) setIndex(dst, bits, x, IndexAt(src, bits, x));
  }
}

TPixelFormat TBitmap::PixelFormat() const { return handleType_ == bmDDB ? pfDevice : format_; }

void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value == pfCustom || value > pfCustom) throw EInvalidGraphic(SInvalidPixelFormat);
  if (value == pfDevice) {
    if (handleType_ == bmDDB) return;
    ConvertTo(pf32bit);
    handleType_ = bmDDB;
    Changed(this);
    return;
  }
  // Both parts matter: a device-dependent bitmap is already stored as pf32bit, yet asking for
  // pf32bit must still turn it into a DIB. ConvertTo then returns at once and only the handle type
  // changes.
  if (value == format_ && handleType_ == bmDIB) return;
  ConvertTo(value);
  handleType_ = bmDIB;
  Changed(this);
}

// Rewrites rows and table but neither sets the handle type nor calls Changed; its callers do both.
// Members are replaced only after the new rows are complete.
void TBitmap::ConvertTo(TPixelFormat format) {
  if (format == format_) return;
  const TPixelFormat from = format_;
  const int w = width_, h = height_;
  const int toBits = PixelFormatBits(format), fromBits = PixelFormatBits(from);

  // Index rows whose table fits the smaller format keep their indexes.
  bool keepIndexes = false;
  if (isPaletteFormat(format) && isPaletteFormat(from) && colors_.size() <= tableLimit(format)) {
    keepIndexes = true;
    for (int y = 0; y < h && keepIndexes; ++y)
      for (int x = 0; x < w; ++x)
        if (IndexAt(bits_.data() + static_cast<size_t>(y) * rowBytes_, fromBits, x) >= tableLimit(format)) {
          keepIndexes = false;
          break;
        }
  }

  std::vector<TPaletteEntry> table;
  if (keepIndexes) {
    table = colors_;
  } else if (isPaletteFormat(format)) {
    // With spare_ holding 256 entries and a 4-bit target, only the first 16 are used.
    table = !spare_.empty() ? spare_ : defaultTable(format);
    if (table.size() > tableLimit(format)) table.resize(tableLimit(format));
    for (auto& e : table) e.peFlags = 0;
  }

  const size_t newRowBytes = rowBytesFor(w, toBits);
  std::vector<uint8_t> out = allocateBits(newRowBytes, h);
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
  NearestColor nearest(table);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bits_.data() + static_cast<size_t>(y) * rowBytes_;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * newRowBytes;
    if (keepIndexes) {
      for (int x = 0; x < w; ++x) setIndex(dst, toBits, x, IndexAt(src, fromBits, x));
      continue;
    }
    readColorRow(src, from, colors_, w, bgr.data());
    if (isPaletteFormat(format)) {
      for (int x = 0; x < w; ++x) setIndex(dst, toBits, x, nearest(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]));
    } else {
      writeColorRow(bgr.data(), format, w, dst);
    }
  }
  // Keeps the colours of a palette picture that turns into direct colour, so converting back can
  // use them. Entries already in spare_ take precedence. This must come before colors_ is replaced
  // below.
  if (isPaletteFormat(from) && !isPaletteFormat(format) && spare_.empty()) spare_ = colors_;
  bits_ = std::move(out);
  rowBytes_ = newRowBytes;
  format_ = format;
  colors_ = std::move(table);
  DropPalette();
}

void TBitmap::SetHandleType(TBitmapHandleType value) {
  if (value == handleType_) return;
  if (value == bmDDB) {
    SetPixelFormat(pfDevice);
  } else {
    // No pixels change here: the 32-bit rows are simply reported as pf32bit from now on.
    handleType_ = bmDIB;
    Changed(this);
  }
}

bool TBitmap::Monochrome() const {
  return format_ == pf1bit && colors_.size() == 2 && colors_[0].peRed == 0 && colors_[0].peGreen == 0 &&
         colors_[0].peBlue == 0 && colors_[1].peRed == 255 && colors_[1].peGreen == 255 && colors_[1].peBlue == 255;
}

void TBitmap::SetMonochrome(bool value) {
  if (value == Monochrome()) return;
  if (!value) {
    SetPixelFormat(pfDevice);
    return;
  }
  // ConvertTo takes its target table from spare_, so black and white are lent to it for the
  // conversion and the caller's palette is put back afterwards.
  const std::vector<TPaletteEntry> saved = spare_;
  spare_ = {kBlack, kWhite};
  // ConvertTo does nothing when the format is unchanged, so without this detour the 1-bit table
  // would keep its other colours.
  if (format_ == pf1bit) {
    // A 1-bit bitmap with other colours: map them through a 24-bit pass.
    ConvertTo(pf24bit);
    spare_ = {kBlack, kWhite};
  }
  ConvertTo(pf1bit);
  spare_ = saved;
  handleType_ = bmDIB;
  Changed(this);
}

uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(SScanLineOutOfRange);
  // The caller may write through the returned pointer, but Changed is not called here or for those
  // writes.
  handleType_ = bmDIB;
  return bits_.data() + static_cast<size_t>(row) * rowBytes_;
}

const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(SScanLineOutOfRange);
  return bits_.data() + static_cast<size_t>(row) * rowBytes_;
}

void TBitmap::SetColorTable(const TPaletteEntry* colors, int count) {
  if (!isPaletteFormat(format_)) return;
  colors_.assign(colors, colors + std::clamp<size_t>(count < 0 ? 0 : static_cast<size_t>(count), 0, tableLimit(format_)));
  for (auto& e : colors_) e.peFlags = 0;
  DropPalette();
  Changed(this);
}

HPALETTE TBitmap::GetPalette() {
  if (palette_ == nullptr) {
    // Built on first request and kept until DropPalette. With no entries to build from, the result
    // is null and the next call tries again.
    const std::vector<TPaletteEntry>& src = isPaletteFormat(format_) ? colors_ : spare_;
    if (!src.empty()) palette_ = CreatePalette(src.data(), static_cast<int>(src.size()));
  }
  return palette_;
}

void TBitmap::SetPalette(HPALETTE value) {
  // The entries are copied out before DropPalette runs, so passing the handle this bitmap itself
  // returned from GetPalette works too.
  std::vector<TPaletteEntry> entries(static_cast<size_t>(GetPaletteEntryCount(value)));
  if (!entries.empty()) GetPaletteEntries(value, 0, static_cast<int>(entries.size()), entries.data());
  for (auto& e : entries) e.peFlags = 0;
  if (isPaletteFormat(format_)) {
    if (entries.empty()) return;
    if (entries.size() > tableLimit(format_)) entries.resize(tableLimit(format_));
    colors_ = std::move(entries);
  } else {
    spare_ = std::move(entries);
  }
  DropPalette();
  SetPaletteModified(true);
  Changed(this);
}

TColor TBitmap::PixelColor(int x, int y) const {
  // -1 marks a position outside the picture; it can't be mistaken for a pixel, whose colour has a
  // zero top byte.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const uint8_t* row = bits_.data() + static_cast<size_t>(y) * rowBytes_;
  uint8_t bgr[3];
  switch (format_) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const uint8_t i = IndexAt(row, PixelFormatBits(format_), x);
      const TPaletteEntry e = i < colors_.size() ? colors_[i] : kBlack;
      return static_cast<TColor>(RGB(e.peRed, e.peGreen, e.peBlue));
    }
    case pf15bit:
    case pf16bit:
      // A single pixel is read as a row of width 1, starting at the pixel's own bytes, so colour
      // conversion matches that of whole rows.
      readColorRow(row + 2 * x, format_, colors_, 1, bgr);
      break;
    case pf24bit:
      readColorRow(row + 3 * x, format_, colors_, 1, bgr);
      break;
    default:
      readColorRow(row + 4 * x, format_, colors_, 1, bgr);
  }
  return static_cast<TColor>(RGB(bgr[2], bgr[1], bgr[0]));
}

TColor TBitmap::TransparentColor() const {
  if (transparentColor_ != clDefault) return static_cast<TColor>(ColorToRGB(transparentColor_));
  // A black and white bitmap uses white, whatever its bottom-left pixel is.
  if (Monochrome()) return clWhite;
  return PixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
  if (value == transparentColor_) return;
  // clDefault stands for "no colour set", so storing it also returns to tmAuto.
  transparentMode_ = value == clDefault ? tmAuto : tmFixed;
  transparentColor_ = value;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
  if (value == transparentMode_) return;
  if (value == tmAuto) {
    SetTransparentColor(clDefault);
  } else {
    transparentMode_ = value;
    Changed(this);
  }
}

TBitmap* TBitmap::MaskHandle() {
  if (GetEmpty()) return nullptr;
  // Only the three colour bytes are compared, matching what RGB builds for the pixels below.
  const uint32_t key = static_cast<uint32_t>(TransparentColor()) & 0xFFFFFF;
  auto mask = std::make_unique<TBitmap>();
  const TPaletteEntry bw[2] = {kBlack, kWhite};
  // The new rows come zeroed from allocateBits, so the loop needs to set bits only for matching
  // pixels.
  mask->NewImage(pf1bit, width_, height_, bw, 2);
  std::vector<uint8_t> bgr(static_cast<size_t>(width_) * 3);
  for (int y = 0; y < height_; ++y) {
    readColorRow(bits_.data() + static_cast<size_t>(y) * rowBytes_, format_, colors_, width_, bgr.data());
    uint8_t* dst = mask->bits_.data() + static_cast<size_t>(y) * mask->rowBytes_;
    for (int x = 0; x < width_; ++x) {
      const uint32_t c = RGB(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
      if (c == key) dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  // Replacing mask_ destroys the previous mask, which ends the life of a pointer returned earlier.
  mask_ = std::move(mask);
  return mask_.get();
}

namespace {
TPixelFormat formatForBitCount(int bitCount) {
  switch (bitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 32: return pf32bit;
    default: return pf24bit;
  }
}
}  // namespace

void TBitmap::TakeDecoded(const TDecodedImage& img, std::vector<uint8_t>* rows) {
  const TPixelFormat f = formatForBitCount(img.BitCount);
  // A colour table shorter than the format's keeps its own length, as the file gave it.
  std::vector<TPaletteEntry> colors = img.Colors;
  // NewImage would take an absent table as a request for the default one. A single black entry
  // prevents that, and since indexes past the table also read as black, the whole picture is
  // black.
  if (f <= pf8bit && colors.empty()) colors.push_back({0, 0, 0, 0});
  const TPaletteEntry* table = colors.empty() ? nullptr : colors.data();
  // Matching row lengths are checked first, as NewImage only compares the total size. If the rows
  // can't be adopted they are still in img, and are copied below.
  if (rows != nullptr && img.RowBytes == DIBRowBytes(img.Width, PixelFormatBits(f)) &&
      NewImage(f, img.Width, img.Height, table, static_cast<int>(colors.size()), rows))
    return;
  NewImage(f, img.Width, img.Height, table, static_cast<int>(colors.size()));
  const size_t n = std::min(img.RowBytes, rowBytes_);
  for (int y = 0; y < img.Height; ++y) {
    uint8_t* row = bits_.data() + static_cast<size_t>(y) * rowBytes_;
    std::memcpy(row, img.Row(y), n);
    // Decoded rows shorter than the bitmap's leave a tail, which is cleared.
    if (rowBytes_ > n) std::memset(row + n, 0, rowBytes_ - n);
  }
}

void DecodedImageToBitmap(const TDecodedImage& img, TBitmap& bitmap) { bitmap.TakeDecoded(img, nullptr); }

void DecodedImageToBitmap(TDecodedImage&& img, TBitmap& bitmap) {
  // Large decoded pictures hand over their rows instead of being copied.
  bitmap.TakeDecoded(img, &img.Bits);
  // Its rows may have been moved out, so the size and row length left in img would no longer
  // describe its data; the caller gets back an empty image.
  img = TDecodedImage();
}
