// Generators of small hostile pictures: files of a few bytes that declare huge pictures, or
// that ask for much work. Tests make small versions of them; bench/hostile_check makes the
// full ones and measures what loading each costs.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/JPEGTestUtil.h"

namespace hostile {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
inline void PutBE32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- GIF

// "GIF89a", a screen of w x h and a two-colour global table.
inline Bytes GIFHead(int w, int h) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, w), Put16(b, h);
  b.push_back(0x80), b.push_back(0), b.push_back(0);
  Append(b, {0, 0, 0, 255, 255, 255});
  return b;
}
inline void GIFDescriptor(Bytes& b, int left, int top, int w, int h) {
  b.push_back(0x2C);
  Put16(b, left), Put16(b, top), Put16(b, w), Put16(b, h);
  b.push_back(0);
}
// Image data of one pixel of index: clear, index, end with 3-bit codes.
inline void GIFOnePixel(Bytes& b, int index) {
  const uint32_t bits = 4u | (uint32_t(index) << 3) | (5u << 6);
  Append(b, {2, 2, static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8), 0});
}

// Frames that are 0 x 0 or carry no pixels on a screen of side x side.
inline Bytes GIFBlankFrames(int side, int frames) {
  Bytes b = GIFHead(side, side);
  for (int i = 0; i < frames; ++i) {
    GIFDescriptor(b, 0, 0, i % 2 ? 0 : 16, i % 2 ? 0 : 16);
    Append(b, {2, 0});  // code size, then the terminator at once
  }
  b.push_back(0x3B);
  return b;
}
// One frame declaring w x h on a 16 x 16 screen, with one pixel of data.
inline Bytes GIFHugeFrame(int w, int h) {
  Bytes b = GIFHead(16, 16);
  GIFDescriptor(b, 0, 0, w, h);
  GIFOnePixel(b, 1);
  b.push_back(0x3B);
  return b;
}
// count one-pixel frames walking over a 16 x 16 screen; with control, each has a graphic
// control extension (keep, transparent index 0, a delay).
inline Bytes GIFManyFrames(int count, bool control = false) {
  Bytes b = GIFHead(16, 16);
  for (int i = 0; i < count; ++i) {
    if (control) Append(b, {0x21, 0xF9, 4, 0x05, 2, 0, 0, 0});
    GIFDescriptor(b, i % 16, (i / 16) % 16, 1, 1);
    GIFOnePixel(b, i & 1);
  }
  b.push_back(0x3B);
  return b;
}
// A graphic control extension whose block size byte is size (4 is right), then a 2 x 1 frame.
inline Bytes GIFControlBlockSize(int size) {
  Bytes b = GIFHead(2, 1);
  Append(b, {0x21, 0xF9, static_cast<uint8_t>(size)});
  for (int i = 0; i < size; ++i) b.push_back(i == 1 ? 10 : 0);
  b.push_back(0);
  GIFDescriptor(b, 0, 0, 1, 1);
  GIFOnePixel(b, 1);
  b.push_back(0x3B);
  return b;
}
// A file cut right after its image descriptor.
inline Bytes GIFCutAfterDescriptor() {
  Bytes b = GIFHead(16, 16);
  GIFDescriptor(b, 0, 0, 16, 16);
  return b;
}
// A NETSCAPE looping extension whose sub-block holds size bytes, then a frame.
inline Bytes GIFShortLoopBlock(int size) {
  Bytes b = GIFHead(1, 1);
  Append(b, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', static_cast<uint8_t>(size)});
  for (int i = 0; i < size; ++i) b.push_back(1);
  b.push_back(0);
  GIFDescriptor(b, 0, 0, 1, 1);
  GIFOnePixel(b, 1);
  b.push_back(0x3B);
  return b;
}

// count one-pixel frames on a w x h screen, each with a graphic control extension of the
// disposal given (keep 1, clear 2, restore 3; none when disposal < 0) that makes index 0
// transparent; the pixels are index 1. All at the top left corner, or walking row by row.
inline Bytes GIFPixelFrames(int w, int h, int count, int disposal, bool walking) {
  Bytes b = GIFHead(w, h);
  for (int i = 0; i < count; ++i) {
    if (disposal >= 0) Append(b, {0x21, 0xF9, 4, static_cast<uint8_t>(disposal << 2 | 1), 1, 0, 0, 0});
    GIFDescriptor(b, walking ? i % w : 0, walking ? (i / w) % h : 0, 1, 1);
    GIFOnePixel(b, 1);
  }
  b.push_back(0x3B);
  return b;
}
// A screen of cols x rows cells of cell x cell pixels, each cell a frame: a plain-text block
// whose text grid is the cell, then an image of the cell holding one pixel of data.
inline Bytes GIFPlainTextGrid(int cols, int rows, int cell) {
  Bytes b = GIFHead(cols * cell, rows * cell);
  for (int i = 0; i < cols * rows; ++i) {
    const int x = (i % cols) * cell, y = (i / cols) * cell;
    Append(b, {0x21, 0x01, 12});
    Put16(b, x), Put16(b, y), Put16(b, cell), Put16(b, cell);
    Append(b, {8, 8, 1, 0});  // character cell, foreground and background indexes
    Append(b, {4, 'T', 'E', 'X', 'T', 0});
    GIFDescriptor(b, x, y, cell, cell);
    GIFOnePixel(b, 1);
  }
  b.push_back(0x3B);
  return b;
}

// ---- JPEG and PNG

// A w x h JPEG (grey gradient) whose frame header is then made to say declaredW x declaredH:
// its scan covers only the first w x h pixels.
inline Bytes JPEGDeclaring(int w, int h, int declaredW, int declaredH) {
  Bytes j = jpegtest::EncodeJPEG(w, h, JCS_RGB, 3, 75, [w](int y, uint8_t* row) {
    for (int x = 0; x < w; ++x) row[3 * x] = static_cast<uint8_t>(x * 4), row[3 * x + 1] = static_cast<uint8_t>(y * 4), row[3 * x + 2] = 90;
  });
  return jpegtest::DeclaringSize(std::move(j), declaredW, declaredH);
}

inline Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  return z;
}
inline void PNGChunk(Bytes& b, const char* type, const Bytes& data) {
  PutBE32(b, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  Append(body, data);
  Append(b, body);
  PutBE32(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}
// An RGB PNG declaring w x h whose data holds only its first rows (zero).
inline Bytes PNGDeclaring(uint32_t w, uint32_t h, uint32_t rows) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, w), PutBE32(ihdr, h);
  Append(ihdr, {8, 2, 0, 0, 0});
  PNGChunk(b, "IHDR", ihdr);
  PNGChunk(b, "IDAT", Deflate(Bytes(static_cast<size_t>(rows) * (size_t(w) * 3 + 1), 0)));
  PNGChunk(b, "IEND", {});
  return b;
}

// A PNG of w x h RGB pixels (a gradient) with count text chunks before its data, each holding
// a compressed text that inflates to textBytes: iTXt ("iTXt") or zTXt.
inline Bytes PNGWithTexts(uint32_t w, uint32_t h, const char* type, int count, size_t textBytes) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, w), PutBE32(ihdr, h);
  Append(ihdr, {8, 2, 0, 0, 0});
  PNGChunk(b, "IHDR", ihdr);
  Bytes chunk = {'k', 0};
  if (std::strcmp(type, "iTXt") == 0)
    Append(chunk, {1, 0, 0, 0});  // compressed, method 0, no language, no translated keyword
  else
    chunk.push_back(0);  // method 0
  Append(chunk, Deflate(Bytes(textBytes, 'a')));
  for (int i = 0; i < count; ++i) PNGChunk(b, type, chunk);
  Bytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) Append(raw, {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 200});
  }
  PNGChunk(b, "IDAT", Deflate(raw));
  PNGChunk(b, "IEND", {});
  return b;
}

// A progressive greyscale JPEG whose frame header declares w x h, holding scans scans: a small
// picture's own progression, its last scan repeated (each a pass over the whole declared
// picture, with almost no data).
inline Bytes JPEGManyScans(int w, int h, int scans) {
  const Bytes small = jpegtest::EncodeJPEG(
      16, 16, JCS_GRAYSCALE, 1, 75,
      [](int y, uint8_t* row) {
        for (int x = 0; x < 16; ++x) row[x] = static_cast<uint8_t>(x * 16 + y);
      },
      true);
  // Marker segments up to the first scan, then the scans, each with the tables written before
  // it (DHT) and its entropy data.
  Bytes head, pending, out;
  std::vector<Bytes> found;
  size_t i = 2;
  while (i + 4 <= small.size() && !(small[i] == 0xFF && small[i + 1] == 0xD9)) {
    const uint8_t m = small[i + 1];
    const size_t len = (size_t(small[i + 2]) << 8) | small[i + 3];
    size_t end = i + 2 + len;
    if (m == 0xDA)
      while (end + 1 < small.size() && !(small[end] == 0xFF && small[end + 1] != 0 && (small[end + 1] & 0xF8) != 0xD0)) ++end;
    Bytes seg(small.begin() + static_cast<std::ptrdiff_t>(i), small.begin() + static_cast<std::ptrdiff_t>(end));
    if (m == 0xC2) seg[5] = uint8_t(h >> 8), seg[6] = uint8_t(h), seg[7] = uint8_t(w >> 8), seg[8] = uint8_t(w);
    Append(m == 0xDA || !found.empty() || m == 0xC4 ? pending : head, seg);
    if (m == 0xDA) found.push_back(std::move(pending)), pending.clear();
    i = end;
  }
  out = {0xFF, 0xD8};
  Append(out, head);
  for (int k = 0; k < scans; ++k) Append(out, found[std::min<size_t>(size_t(k), found.size() - 1)]);
  Append(out, {0xFF, 0xD9});
  return out;
}

// ---- BMP

// A BMP file: file header, then the info header and data given.
inline Bytes BMPFile(const Bytes& info, const Bytes& data) {
  Bytes b = {'B', 'M'};
  Put32(b, static_cast<uint32_t>(14 + info.size() + data.size()));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(14 + info.size()));
  Append(b, info);
  Append(b, data);
  return b;
}
// An OS/2 2.x 24-bit RLE24 bitmap of w x h with the data given (by default, the end of the
// bitmap at once).
inline Bytes BMPOS2RLE24(int w, int h, const Bytes& data = {0, 1}) {
  Bytes info;
  Put32(info, 64), Put32(info, w), Put32(info, h), Put16(info, 1), Put16(info, 24), Put32(info, 4);
  info.resize(64, 0);
  return BMPFile(info, data);
}
// RLE24 rows that each start with one run of count red pixels.
inline Bytes RLE24Runs(int rows, int count) {
  Bytes b;
  for (int y = 0; y < rows; ++y) Append(b, {static_cast<uint8_t>(count), 0, 0, 255, 0, 0});
  Append(b, {0, 1});
  return b;
}
// A Windows bitmap of w x h whose pixels are an embedded JPEG (compression 4) or PNG (5).
inline Bytes BMPEmbedding(int w, int h, uint32_t compression, const Bytes& stream) {
  Bytes info;
  Put32(info, 40), Put32(info, w), Put32(info, h), Put16(info, 1), Put16(info, 0), Put32(info, compression);
  Put32(info, static_cast<uint32_t>(stream.size()));
  info.resize(40, 0);
  return BMPFile(info, stream);
}

// ---- ICO

// An icon of count directory entries that all point at the same image.
inline Bytes ICOSameImage(int count, const Bytes& image) {
  Bytes b;
  Put16(b, 0), Put16(b, 1), Put16(b, count);
  const uint32_t at = 6 + 16u * count;
  for (int i = 0; i < count; ++i) {
    Append(b, {0, 0, 0, 0});
    Put16(b, 1), Put16(b, 32), Put32(b, static_cast<uint32_t>(image.size())), Put32(b, at);
  }
  Append(b, image);
  return b;
}

// An icon whose entries each point at their own image.
inline Bytes ICOOfImages(const std::vector<Bytes>& images) {
  Bytes b;
  Put16(b, 0), Put16(b, 1), Put16(b, static_cast<uint32_t>(images.size()));
  uint32_t at = 6 + 16u * static_cast<uint32_t>(images.size());
  for (const Bytes& image : images) {
    Append(b, {0, 0, 0, 0});
    Put16(b, 1), Put16(b, 32), Put32(b, static_cast<uint32_t>(image.size())), Put32(b, at);
    at += static_cast<uint32_t>(image.size());
  }
  for (const Bytes& image : images) Append(b, image);
  return b;
}
// A whole side x side PNG whose compressed rows are damaged half-way.
inline Bytes DamagedPNG(uint32_t side) {
  Bytes png = PNGDeclaring(side, side, side);
  png[png.size() / 2] ^= 0x5A;
  png[png.size() / 2 + 1] ^= 0xA5;
  return png;
}

// ---- WMF and EMF

struct WMFWriter {
  Bytes records;
  uint16_t objects = 0;
  void Record(uint16_t fn, std::initializer_list<uint16_t> params) {
    Put32(records, static_cast<uint32_t>(3 + params.size()));
    Put16(records, fn);
    for (uint16_t p : params) Put16(records, p);
  }
  // Placeable, with a bounding box of w x h units at 96 per inch (w x h pixels).
  Bytes File(int w, int h) {
    Bytes b;
    Put32(b, 0x9AC6CDD7u), Put16(b, 0), Put16(b, 0), Put16(b, 0), Put16(b, w), Put16(b, h), Put16(b, 96), Put32(b, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
    Put16(b, sum);
    Bytes body = records;
    Put32(body, 3), Put16(body, 0);  // end record
    Put16(b, 1), Put16(b, 9), Put16(b, 0x300), Put32(b, static_cast<uint32_t>(9 + body.size() / 2));
    Put16(b, objects), Put32(b, 0), Put16(b, 0);
    Append(b, body);
    return b;
  }
  void Rectangle(int l, int t, int r, int bottom) {
    Record(0x041B, {uint16_t(bottom), uint16_t(r), uint16_t(t), uint16_t(l)});
  }
  void CreateBrush(uint32_t colour) {
    Record(0x02FC, {0, uint16_t(colour & 0xFFFF), uint16_t(colour >> 16), 0});
  }
  // A record of words followed by bytes (padded to a word).
  void RecordWith(uint16_t fn, std::initializer_list<uint16_t> params, const Bytes& bytes) {
    const size_t words = 3 + params.size() + (bytes.size() + 1) / 2;
    Put32(records, static_cast<uint32_t>(words));
    Put16(records, fn);
    for (uint16_t p : params) Put16(records, p);
    Append(records, bytes);
    if (bytes.size() % 2) records.push_back(0);
  }
  // CREATEFONTINDIRECT of a font of the given height (negative: the em), face name, escapement
  // and character set; it takes the lowest free object slot.
  void Font(int16_t height, const std::string& face, int16_t escapement = 0, uint8_t charSet = 1) {
    Bytes p;
    Put16(p, uint16_t(height)), Put16(p, 0), Put16(p, uint16_t(escapement)), Put16(p, uint16_t(escapement));
    Put16(p, 400);
    Append(p, {0, 0, 0, charSet, 0, 0, 0, 0});
    for (size_t i = 0; i < 32; ++i) p.push_back(i < face.size() ? static_cast<uint8_t>(face[i]) : 0);
    RecordWith(0x02FB, {}, p);
  }
  // EXTTEXTOUT at (x, y) with options, the rectangle when the options ask for one, and an
  // advance array when dx is given.
  void ExtTextOut(int16_t x, int16_t y, const std::string& text, uint16_t options = 0,
                  std::initializer_list<int16_t> rect = {}, std::vector<int16_t> dx = {}) {
    Bytes p;
    Put16(p, uint16_t(y)), Put16(p, uint16_t(x)), Put16(p, uint16_t(text.size())), Put16(p, options);
    for (int16_t v : rect) Put16(p, uint16_t(v));
    p.insert(p.end(), text.begin(), text.end());
    if (p.size() % 2) p.push_back(0);
    for (int16_t v : dx) Put16(p, uint16_t(v));
    RecordWith(0x0A32, {}, p);
  }
};

// A packed 24-bit DIB of w x h (header and bottom-up rows) in one colour.
inline Bytes PackedDIB(int w, int h, uint32_t rgb) {
  Bytes b;
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  Put32(b, 40), Put32(b, w), Put32(b, h), Put16(b, 1), Put16(b, 24), Put32(b, 0), Put32(b, rowBytes * h);
  Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Append(b, {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
    for (uint32_t k = uint32_t(w) * 3; k < rowBytes; ++k) b.push_back(0);
  }
  return b;
}
// count StretchDIB records, each stretching a one-pixel DIB over the whole side x side picture.
inline Bytes WMFStretchDIBs(int side, int count) {
  WMFWriter m;
  const Bytes dib = PackedDIB(1, 1, 0x3366CC);
  for (int i = 0; i < count; ++i)  // rop SRCCOPY, usage, source 1 x 1 at 0, destination
    m.RecordWith(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, uint16_t(side), uint16_t(side), 0, 0}, dib);
  return m.File(side, side);
}
// A logical palette of count entries (entry i: red i, green i >> 8) selected, then saves
// SaveDC records, then one rectangle.
inline Bytes WMFPalette(int count) {
  Bytes entries;
  for (int i = 0; i < count; ++i) Append(entries, {uint8_t(i), uint8_t(i >> 8), 7, 0});
  Bytes b;
  Put16(b, 0x300), Put16(b, static_cast<uint32_t>(count));
  Append(b, entries);
  return b;
}
inline Bytes WMFSavedPalettes(int entries, int saves) {
  WMFWriter m;
  m.objects = 1;
  m.RecordWith(0x00F7, {}, WMFPalette(entries));
  m.Record(0x0234, {0});
  for (int i = 0; i < saves; ++i) m.Record(0x001E, {});
  m.Rectangle(0, 0, 64, 64);
  return m.File(64, 64);
}
// An 8 x 8 pattern brush, then count rectangles filling the whole side x side picture with it.
inline Bytes WMFPatternFills(int side, int count) {
  WMFWriter m;
  m.objects = 1;
  Bytes pattern = PackedDIB(8, 8, 0x00FF00);
  for (int k = 0; k < 8; ++k) pattern[40 + 3 * k] = 0xFF;  // one stripe of another colour
  m.RecordWith(0x0142, {5, 0}, pattern);
  m.Record(0x012D, {0});
  for (int i = 0; i < count; ++i) m.Rectangle(0, 0, side, side);
  return m.File(side, side);
}
// A WMF of w x h pixels that fills one rectangle.
inline Bytes WMFDeclaring(int w, int h) {
  WMFWriter m;
  m.Rectangle(0, 0, 16, 16);
  return m.File(w, h);
}
// count brush creations on a table of 65535 object slots that nothing ever frees.
inline Bytes WMFManyBrushes(int count) {
  WMFWriter m;
  m.objects = 0xFFFF;
  for (int i = 0; i < count; ++i) m.CreateBrush(static_cast<uint32_t>(i));
  return m.File(64, 64);
}
// count rectangles each covering the whole side x side picture.
inline Bytes WMFManyRectangles(int side, int count) {
  WMFWriter m;
  for (int i = 0; i < count; ++i) m.Rectangle(0, 0, side, side);
  return m.File(side, side);
}

// An EMF whose frame is w x h pixels (at 96 per inch), with the records given, then the end.
inline Bytes EMFFile(int w, int h, const Bytes& records) {
  Bytes b;
  Put32(b, 1), Put32(b, 88);
  Put32(b, 0), Put32(b, 0), Put32(b, w - 1), Put32(b, h - 1);  // bounds, device pixels
  Put32(b, 0), Put32(b, 0);
  Put32(b, static_cast<uint32_t>(int64_t(w) * 2540 / 96)), Put32(b, static_cast<uint32_t>(int64_t(h) * 2540 / 96));
  Put32(b, 0x464D4520u), Put32(b, 0x10000);
  Put32(b, static_cast<uint32_t>(88 + records.size() + 20)), Put32(b, 3);
  Put16(b, 1), Put16(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 0);
  // A reference device of 96 pixels per inch.
  Put32(b, 960), Put32(b, 960), Put32(b, 254), Put32(b, 254);
  Append(b, records);
  Put32(b, 14), Put32(b, 20), Put32(b, 0), Put32(b, 16), Put32(b, 20);
  return b;
}
inline Bytes EMFRectangle(int l, int t, int r, int bottom) {
  Bytes b;
  Put32(b, 43), Put32(b, 24), Put32(b, l), Put32(b, t), Put32(b, r), Put32(b, bottom);
  return b;
}
// A polygon of count points zigzagging over the whole height of a side x side picture: every
// edge crosses every row.
inline Bytes EMFZigzagPolygon(int side, int count) {
  Bytes b;
  Put32(b, 3), Put32(b, static_cast<uint32_t>(28 + 8 * size_t(count)));
  Put32(b, 0), Put32(b, 0), Put32(b, side - 1), Put32(b, side - 1);
  Put32(b, count);
  for (int i = 0; i < count; ++i) {
    Put32(b, static_cast<uint32_t>(int64_t(i) * (side - 1) / count));
    Put32(b, i % 2 ? side - 1 : 0);
  }
  return b;
}

// EXTCREATEFONTINDIRECTW into slot, then SELECTOBJECT of it: a font of the given height
// (negative: the em) and face name.
inline Bytes EMFFont(uint32_t slot, int32_t height, const std::u16string& face, int32_t escapement = 0) {
  Bytes b;
  Put32(b, 82), Put32(b, 12 + 92);
  Put32(b, slot), Put32(b, static_cast<uint32_t>(height)), Put32(b, 0);
  Put32(b, static_cast<uint32_t>(escapement)), Put32(b, static_cast<uint32_t>(escapement)), Put32(b, 400);
  Append(b, {0, 0, 0, 1, 0, 0, 0, 0});  // italic, underline, strike-out, DEFAULT_CHARSET, ..., pitch and family
  for (size_t i = 0; i < 32; ++i) Put16(b, i < face.size() ? face[i] : 0);
  Put32(b, 37), Put32(b, 12), Put32(b, slot);
  return b;
}
// EXTTEXTOUTW of the text at (x, y) with options and the rectangle, and an advance array when
// dx is given (logical units per character). GM_ADVANCED when advanced is set.
inline Bytes EMFTextOut(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& dx = {},
                        uint32_t options = 0, std::initializer_list<int32_t> rect = {0, 0, -1, -1},
                        bool advanced = false) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  const uint32_t offString = 76, offDx = offString + ((2 * n + 3) & ~3u);
  const uint32_t size = offDx + 4 * static_cast<uint32_t>(dx.size());
  Bytes b;
  Put32(b, 84), Put32(b, size);
  Put32(b, 0), Put32(b, 0), Put32(b, 0xFFFFFFFF), Put32(b, 0xFFFFFFFF);  // bounds
  Put32(b, advanced ? 2 : 1), Put32(b, 0), Put32(b, 0);                 // graphics mode, scales
  Put32(b, static_cast<uint32_t>(x)), Put32(b, static_cast<uint32_t>(y)), Put32(b, n), Put32(b, offString);
  Put32(b, options);
  for (int32_t v : rect) Put32(b, static_cast<uint32_t>(v));
  Put32(b, dx.empty() ? 0 : offDx);
  for (char16_t c : text) Put16(b, c);
  while (b.size() < offDx) b.push_back(0);
  for (int32_t v : dx) Put32(b, static_cast<uint32_t>(v));
  return b;
}
// count characters of a font count pixels high, all at one place: every glyph covers the
// whole side x side picture.
inline Bytes EMFHugeText(int side, int32_t height, int count) {
  Bytes records = EMFFont(1, -height, u"Arial");
  Append(records, EMFTextOut(-height / 4, -height / 4, std::u16string(static_cast<size_t>(count), u'W'),
                             std::vector<int32_t>(static_cast<size_t>(count), 0)));
  return EMFFile(side, side, records);
}
// One text record of count characters along a line through the picture and far past it.
inline Bytes EMFLongText(int side, int count) {
  Bytes records = EMFFont(1, -12, u"Arial");
  std::u16string text(static_cast<size_t>(count), u'A');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char16_t>(u'a' + i % 26);
  Append(records, EMFTextOut(0, side / 2, text, std::vector<int32_t>(text.size(), 7)));
  return EMFFile(side, side, records);
}
// count fonts of distinct face names, each drawing one character: every one is a new question
// to the font matcher.
inline Bytes EMFManyFonts(int side, int count) {
  Bytes records;
  for (int i = 0; i < count; ++i) {
    std::u16string name = u"Face ";
    for (int v = i; v > 0; v /= 26) name += static_cast<char16_t>(u'a' + v % 26);
    Append(records, EMFFont(1, -12 - i % 20, name));
    Append(records, EMFTextOut(i % side, (i / side) % side, u"x"));
  }
  return EMFFile(side, side, records);
}

// EMF records of their own: a pen of width (logical units), a solid brush, the stock null
// brush, object selection.
inline Bytes EMFPen(uint32_t slot, int width, uint32_t colour) {
  Bytes b;
  Put32(b, 38), Put32(b, 28), Put32(b, slot), Put32(b, 0), Put32(b, static_cast<uint32_t>(width)), Put32(b, 0), Put32(b, colour);
  return b;
}
inline Bytes EMFBrush(uint32_t slot, uint32_t colour) {
  Bytes b;
  Put32(b, 39), Put32(b, 24), Put32(b, slot), Put32(b, 0), Put32(b, colour), Put32(b, 0);
  return b;
}
inline Bytes EMFSelect(uint32_t object) {
  Bytes b;
  Put32(b, 37), Put32(b, 12), Put32(b, object);
  return b;
}
inline constexpr uint32_t kEMFNullBrush = 0x80000005u;
// A polyline (type 4, 32-bit points) or, with small, a 16-bit polyline (87) or polygon (86).
inline Bytes EMFPoly(uint32_t type, const std::vector<std::pair<int, int>>& pts) {
  const bool small = type == 86 || type == 87;
  Bytes b;
  Put32(b, type), Put32(b, static_cast<uint32_t>(28 + (small ? 4 : 8) * pts.size()));
  Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 0);
  Put32(b, static_cast<uint32_t>(pts.size()));
  for (const auto& [x, y] : pts) {
    if (small)
      Put16(b, static_cast<uint16_t>(x)), Put16(b, static_cast<uint16_t>(y));
    else
      Put32(b, static_cast<uint32_t>(x)), Put32(b, static_cast<uint32_t>(y));
  }
  return b;
}
// count points at random (a fixed seed) in [0, side) each way.
inline std::vector<std::pair<int, int>> RandomPoints(int side, int count, uint32_t seed = 12345) {
  std::vector<std::pair<int, int>> pts(static_cast<size_t>(count));
  for (auto& p : pts) {
    seed = seed * 1103515245u + 12345u;
    p.first = static_cast<int>((seed >> 8) % uint32_t(side));
    seed = seed * 1103515245u + 12345u;
    p.second = static_cast<int>((seed >> 8) % uint32_t(side));
  }
  return pts;
}
// A polyline of count points zigzagging over a side x side picture, drawn with a pen of width.
inline Bytes EMFThickPolyline(int side, int count, int width) {
  std::vector<std::pair<int, int>> pts;
  for (int i = 0; i < count; ++i) pts.emplace_back(int(int64_t(i) * side / count), i % 2 ? side - 1 : 0);
  Bytes r = EMFPen(1, width, 0x0000FF);
  Append(r, EMFSelect(1));
  Append(r, EMFPoly(4, pts));
  return EMFFile(side, side, r);
}
// count StretchDIBits records, each stretching an 8 x 8 DIB over the whole side x side picture.
inline Bytes EMFStretchDIBits(int side, int count) {
  const Bytes dib = PackedDIB(8, 8, 0xCC6633);
  Bytes r;
  for (int i = 0; i < count; ++i) {
    Put32(r, 81), Put32(r, static_cast<uint32_t>(80 + dib.size()));
    Put32(r, 0), Put32(r, 0), Put32(r, side - 1), Put32(r, side - 1);  // bounds
    Put32(r, 0), Put32(r, 0), Put32(r, 0), Put32(r, 0), Put32(r, 8), Put32(r, 8);  // dest, source
    Put32(r, 80), Put32(r, 40), Put32(r, 120), Put32(r, static_cast<uint32_t>(dib.size() - 40));
    Put32(r, 0), Put32(r, 0x00CC0020), Put32(r, side), Put32(r, side);
    Append(r, dib);
  }
  return EMFFile(side, side, r);
}
// A random 16-bit polyline, or polygon with a solid brush or the null one, of count points.
enum class RandomPolyKind { Polyline, PolygonFilled, PolygonUnfilled };
inline Bytes EMFRandomPoly(int side, int count, RandomPolyKind kind) {
  Bytes r;
  if (kind == RandomPolyKind::PolygonFilled) Append(r, EMFBrush(1, 0x00AA00)), Append(r, EMFSelect(1));
  if (kind == RandomPolyKind::PolygonUnfilled) Append(r, EMFSelect(kEMFNullBrush));
  Append(r, EMFPoly(kind == RandomPolyKind::Polyline ? 87 : 86, RandomPoints(side, count)));
  return EMFFile(side, side, r);
}

}  // namespace hostile
