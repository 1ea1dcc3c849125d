// The icon-file reader behind TIcon: the directory and one decoded image with its mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/DIBImage.h"

struct TDecodedIcon {
  TDecodedImage Image;  // in the entry's own depth (1/4/8/24/32 bits; PNG entries 32 bits)
  // 1 = transparent; Image.Height rows of MaskRowBytes, top row first, most significant bit
  // first, rows 32-bit aligned.
  std::vector<uint8_t> Mask;
  size_t MaskRowBytes = 0;
  int EntryCount = 0;
  bool Cursor = false;
};

// Reads an icon (or cursor) file and decodes one of its images: the largest, and among
// equally large ones the deepest, since the frame made of it is reduced to a palette
// anyway and more pixels and colours give the better GIF. Entries that fail to decode are
// passed over in favour of the next best; when none decodes, the first failure is raised
// (EInvalidGraphic).
TDecodedIcon DecodeIconData(const uint8_t* data, size_t size);

// Decodes a PNG held in memory into a 32-bit B, G, R, A image; EInvalidGraphic on failure.
TDecodedImage DecodePNGData(const uint8_t* data, size_t size);
