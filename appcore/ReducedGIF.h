// What the colour-reduction window computes, without its widgets: the three lists' items and
// codes, the rebuild of a picture as a reduced GIF (frame by frame for a GIF), its encoding on
// the saving road of the main window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/OptimizeForSaving.h"
#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

// The palette list, in item order: its text, the kind it selects, and the fixed colour count
// shown beside it (null for "Optimised", which shows the colour-count list instead).
struct TPaletteItem {
  const char* Text;
  TPaletteKind Kind;
  const char* Colors;
};
inline constexpr int PaletteItemCount = 9;
inline constexpr int OptimisedPaletteItem = 8;
extern const TPaletteItem PaletteItems[PaletteItemCount];

// The colour-count list: item k selects k + 3 palette bits.
inline constexpr int ColorCountItemCount = 6;
extern const char* const ColorCountItems[ColorCountItemCount];
inline int ColorBitsOfItem(int item) { return item + 3; }
// The item a depth in bits selects: bits - 3, kept within the list.
int ColorCountItemOfBits(int bits);

struct TDitherItem {
  const char* Text;
  TDitherKind Kind;
};
inline constexpr int DitherItemCount = 7;
extern const TDitherItem DitherItems[DitherItemCount];

// What a rebuilt frame carries over from its source frame.
struct TFrameCarry {
  std::optional<uint16_t> Loops;  // the first frame's loop count; none: the source plays once
  uint16_t Delay = 0;
  TFrameDisposal Disposal = fdUnspecified;
  uint16_t Left = 0, Top = 0;
  // The source frame whose transparent pixels (those at its transparent index) stay
  // transparent in the new frame; null for an opaque frame.
  const TGIFSubImage* TransparentSource = nullptr;
  // Or which pixels of the new frame are transparent, one byte each (a picture's mask).
  std::vector<uint8_t> Transparent;
  TColor TransparentColor = clBlack;  // the colour given to the new frame's transparent entry
};

// Adds the reduced bitmap as the next frame of target with the carried settings: every frame
// gets a control extension (so opaque frames keep their timing too), the first one a loop
// extension when the source had one. Answers the new frame's index.
int AppendFrame(TGIFImage& target, TBitmap& reduced, const TFrameCarry& carry);

// The reduced picture: a GIF source frame by frame on its own logical screen (positions,
// delays, disposals, transparency and the first frame's loop extension kept), any other picture
// as one frame of its own size, transparent where the picture is (an icon's or a metafile's
// transparent parts).
std::unique_ptr<TGIFImage> BuildReducedGIF(TGraphic& source, const TConversionSettings& settings);

// The reduced picture encoded as the main window encodes a file (optimized, a multi-frame
// image twice with the smaller result kept) into out; answers out's size, 0 when the picture
// gave no frames to encode.
int64_t EncodeReducedGIF(TGraphic& preview, TMemoryStream& out, const TEncoderOptions& options = SavingEncoderOptions());

// "Image: W x H".
std::string ImageSizeText(int width, int height);
