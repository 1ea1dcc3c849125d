/*
 * Converts the start of a GIF, 13 fixed bytes and an optional colour table, between stream and
 * memory. Saving rebuilds the packed byte first, because its top bit decides whether the table
 * follows; loading takes the table's presence and size from the packed byte it read. Inside an
 * image, the written version and colour resolution depend on its frames too, not on the header
 * alone.
 */
#include "gif/GIFHeader.h"

#include <cstring>

#include "gif/GIFImage.h"

void TScreenDescriptor::ToBytes(uint8_t out[7]) const {
  out[0] = static_cast<uint8_t>(ScreenWidth);
  out[1] = static_cast<uint8_t>(ScreenWidth >> 8);
  out[2] = static_cast<uint8_t>(ScreenHeight);
  out[3] = static_cast<uint8_t>(ScreenHeight >> 8);
  out[4] = PackedFields;
  out[5] = BackgroundIndex;
  out[6] = AspectRatio;
}

void TScreenDescriptor::FromBytes(const uint8_t in[7]) {
  // Low byte first: 0x40, 0x01 gives 320.
  ScreenWidth = static_cast<uint16_t>(in[0] | (in[1] << 8));
  ScreenHeight = static_cast<uint16_t>(in[2] | (in[3] << 8));
  PackedFields = in[4];
  BackgroundIndex = in[5];
  AspectRatio = in[6];
}

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), globalTable_(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() { globalTable_.reset(); }

void TGIFHeader::Reset() {
  globalTable_->Reset();
  Descriptor = TScreenDescriptor{};
}

void TGIFHeader::Assign(TPersistent* source) {
  if (auto* header = dynamic_cast<TGIFHeader*>(source)) {
    if (header == this) return;
    globalTable_->Assign(&header->GlobalTable());
    Descriptor = header->Descriptor;
    return;
  }
  if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
    // A bare colour map replaces the whole header, so screen size, background index and aspect
    // ratio drop to 0.
    Reset();
    globalTable_->Assign(map);
    return;
  }
  TGIFItem::Assign(source);
}

void TGIFHeader::PackFlags() {
  uint8_t packed = 0;
  if (globalTable_->EntryCount() > 0) {
    packed |= 0x80;
    if (globalTable_->Sorted()) packed |= 0x08;
  }
  const int resolution = OwnerImage() ? OwnerImage()->MaxColorDepthCode() : ColorDepthCode();
  // Image depth 8 and an unsorted table of depth 2 pack to 0x80 | 0x70 | 0x01 = 0xF1.
  packed |= static_cast<uint8_t>((resolution << 4) & 0x70);
  packed |= static_cast<uint8_t>(ColorDepthCode() & 7);
  Descriptor.PackedFields = packed;
}

TFormatVersion TGIFHeader::RequiredVersion() const {
  return globalTable_->Sorted() || Descriptor.AspectRatio != 0 ? fv89a : fv87a;
}

void TGIFHeader::SaveToStream(TStream& stream) {
  const TFormatVersion version = OwnerImage() ? OwnerImage()->FileVersion() : RequiredVersion();
  // An image whose frames are all blank ends here too.
  if (version == fvUnknown) RaiseGIFError("Unsupported GIF version");
  PackFlags();
  uint8_t bytes[13];
  std::memcpy(bytes, "GIF", 3);
  std::memcpy(bytes + 3, VersionTexts[version], 3);
  Descriptor.ToBytes(bytes + 6);
  stream.WriteBuffer(bytes, sizeof bytes);
  if (Descriptor.PackedFields & 0x80) globalTable_->WriteTable(stream);
}

namespace {
bool IsGIFSignature(const uint8_t* b) {
  char text[4] = {};
  // Folds case and ignores the version, so "gif" followed by anything passes.
  for (int i = 0; i < 3 && b[i] != 0; ++i) text[i] = static_cast<char>(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]);
  return std::strcmp(text, "GIF") == 0;
}
}  // namespace

void TGIFHeader::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t signature[6];
  ReadExact(stream, signature, 6);
  if (!IsGIFSignature(signature)) {
    // Some files carry four bytes of something ahead of the signature.
    stream.SetPosition(start + 4);
    // Counted from start, so the last two bytes of the first attempt are read again.
    ReadExact(stream, signature, 6);
    if (!IsGIFSignature(signature)) RaiseGIFError("Invalid GIF signature");
  }
  uint8_t bytes[7];
  ReadExact(stream, bytes, 7);
  Descriptor.FromBytes(bytes);
  // The low three bits give 2 (for 0) to 256 (for 7) entries; without the flag, a table loaded
  // earlier is emptied.
  if (Descriptor.PackedFields & 0x80)
    globalTable_->ReadTable(stream, 2 << (Descriptor.PackedFields & 7));
  else
    globalTable_->Reset();
}

TColor TGIFHeader::BackgroundColor() { return globalTable_->ColorAt(Descriptor.BackgroundIndex); }
