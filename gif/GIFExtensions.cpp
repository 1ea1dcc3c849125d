#include "gif/GIFExtensions.h"

#include <cstring>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"

namespace {
const TGIFExtensionClass* KeepClass(const TGIFExtensionClass* self, TStream&) { return self; }

template <typename T>
TGIFExtension* Make(TGIFSubImage* frame) {
  return new T(frame);
}

// Skips count bytes without ever placing the position past the end.
void SkipBytes(TStream& stream, int64_t count) {
  if (count <= 0) return;
  const int64_t left = stream.Size() - stream.Position();
  stream.Seek(std::min(count, std::max<int64_t>(left, 0)), TSeekOrigin::soCurrent);
}

// False when the stream ended before the 0 size byte.
bool ReadRawSubBlocks(TStream& stream, std::vector<TGIFBlock>& blocks) {
  blocks.clear();
  for (;;) {
    uint8_t size = 0;
    if (!TryReadByte(stream, size)) return false;
    if (size == 0) return true;
    TGIFBlock block(size);
    block.ReadFrom(stream);
    blocks.push_back(std::move(block));
  }
}

void WriteRawSubBlocks(TStream& stream, const std::vector<TGIFBlock>& blocks) {
  for (const TGIFBlock& block : blocks) block.WriteTo(stream);
  WriteByteTo(stream, 0);
}

TGIFAppIdentifier IdentFromText(const char* text) {
  TGIFAppIdentifier ident{};
  std::memcpy(ident.data(), text, 11);
  return ident;
}

TExtensionList* extensionRegistry = nullptr;
TAppExtensionList* appExtensionRegistry = nullptr;
}  // namespace

// --- registries

const TGIFExtensionClass* TExtensionList::ClassForLabel(uint8_t label) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Label == label) return it->Class;
  return nullptr;
}

const TGIFExtensionClass* TAppExtensionList::ClassForIdent(const TGIFAppIdentifier& ident) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Identifier == ident) return it->Class;
  return nullptr;
}

TExtensionList& ExtensionRegistry() {
  if (extensionRegistry == nullptr) {
    extensionRegistry = new TExtensionList;
    extensionRegistry->Enlist(0x01, TGIFTextExtension::Class());
    extensionRegistry->Enlist(0xF9, TGIFGraphicControlExtension::Class());
    extensionRegistry->Enlist(0xFE, TGIFCommentExtension::Class());
    extensionRegistry->Enlist(0xFF, TGIFApplicationExtension::Class());
  }
  return *extensionRegistry;
}

TAppExtensionList& AppExtensionRegistry() {
  if (appExtensionRegistry == nullptr) {
    appExtensionRegistry = new TAppExtensionList;
    appExtensionRegistry->EnlistIdent(IdentFromText("NETSCAPE2.0"), TGIFAppExtNSLoop::Class());
    appExtensionRegistry->EnlistIdent(IdentFromText("ANIMEXTS1.0"), TGIFAppExtNSLoop::Class());
  }
  return *appExtensionRegistry;
}

void FreeExtensionRegistries() {
  delete extensionRegistry;
  extensionRegistry = nullptr;
  delete appExtensionRegistry;
  appExtensionRegistry = nullptr;
}

const TGIFExtensionClass* DetectExtensionClass(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t label = 0;
  if (!TryReadByte(stream, label)) return nullptr;
  const TGIFExtensionClass* cls = ExtensionRegistry().ClassForLabel(label);
  // Refinement ends when a class keeps itself; a bound guards against a registry that cycles.
  for (int step = 0; cls != nullptr && step < 8; ++step) {
    const TGIFExtensionClass* refined = cls->RefineClass(cls, stream);
    if (refined == cls) break;
    cls = refined;
  }
  stream.SetPosition(start);
  return cls;
}

// --- list

void TGIFExtensionList::LoadFromStream(TStream& stream, TObject* parent) {
  auto* frame = dynamic_cast<TGIFSubImage*>(parent);
  if (frame == nullptr) throw EConvertError(SInvalidTypecast);
  uint8_t b = 0;
  if (!TryReadByte(stream, b)) return;
  while (b != 0x2C && b != 0x3B) {
    if (b != 0x21) {
      ReportProblem(svWarning, SInvalidIntroducer);
      break;
    }
    const int64_t labelPos = stream.Position();
    const TGIFExtensionClass* cls = DetectExtensionClass(stream);
    if (cls == nullptr) {
      // A label nobody enlisted is kept raw, so the file still loads and saves back unchanged;
      // a missing label, or an enlisted one whose block cannot be told (the stream ended), is
      // the file cut short.
      uint8_t label = 0;
      if (!TryReadByte(stream, label)) RaiseGIFError(SPrematureEnd);
      stream.SetPosition(labelPos);
      if (ExtensionRegistry().ClassForLabel(label) != nullptr) RaiseGIFError(SPrematureEnd);
      cls = TGIFUnknownExtension::Class();
    }
    stream.Seek(-1, TSeekOrigin::soCurrent);
    std::unique_ptr<TGIFExtension> ext(cls->Create(frame));
    ext->LoadFromStream(stream);
    Add(ext.release());
    if (!TryReadByte(stream, b)) return;
  }
  stream.Seek(-1, TSeekOrigin::soCurrent);
}

// --- base

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->OwnerImage() : nullptr), frame_(frame) {}

TGIFExtension::~TGIFExtension() {
  if (frame_ != nullptr) frame_->UnlinkExtension(this);
}

void TGIFExtension::SaveToStream(TStream& stream) {
  const uint8_t bytes[2] = {0x21, ExtensionLabel()};
  stream.WriteBuffer(bytes, 2);
}

uint8_t TGIFExtension::ReadIntroducer(TStream& stream) {
  uint8_t bytes[2];
  ReadExact(stream, bytes, 2);
  if (bytes[0] != 0x21) RaiseGIFError(SInvalidIntroducer);
  return bytes[1];
}

void TGIFExtension::LoadFromStream(TStream& stream) {
  if (ReadIntroducer(stream) != ExtensionLabel())
    RaiseGIFError("Internal error: Extension Instance does not match Extension Label");
}

// --- graphic control

const TGIFExtensionClass* TGIFGraphicControlExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFGraphicControlExtension", Make<TGIFGraphicControlExtension>, KeepClass};
  return &cls;
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
  if (frame != nullptr && frame->controlExt_ == nullptr) frame->controlExt_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (TGIFSubImage* frame = Frame()) {
    if (GetTransparentFlag()) frame->hasTransparency_ = false;
    if (frame->controlExt_ == this) frame->controlExt_ = nullptr;
  }
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
  const uint8_t bytes[8] = {0x21, 0xF9, Block.BlockSize, Block.PackedFields, Block.DelayLo, Block.DelayHi,
                            Block.TransparentIndex, Block.Terminator};
  stream.WriteBuffer(bytes, 8);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  // The block is read as long as its size byte says and then up to its terminator, so a block of
  // another size than 4 (real writers make 0, 1 and 3) no longer takes the next block's bytes.
  // Fields the block does not hold keep their value; the size written back is always 4.
  uint8_t size = 0;
  if (!TryReadByte(stream, size)) {
    ReportProblem(svWarning, SPrematureEnd, prDataCut);
    return;
  }
  uint8_t bytes[255] = {Block.PackedFields, Block.DelayLo, Block.DelayHi, Block.TransparentIndex};
  const int64_t got = stream.Read(bytes, size);
  Block = {4, bytes[0], bytes[1], bytes[2], bytes[3], 0};
  if (got < size) {
    ReportProblem(svWarning, SPrematureEnd, prDataCut);
    return;
  }
  if (size != 4) ReportProblem(svWarning, size < 4 ? SPrematureEnd : SInvalidGIFData, size < 4 ? prDataCut : prOther);
  // Size 0 is the terminator itself; otherwise the terminator, and any sub-blocks before it.
  if (size != 0 && !SkipSubBlocks(stream)) {
    ReportProblem(svWarning, SPrematureEnd, prDataCut);
    return;
  }
  // Without its index byte a transparent flag names no colour.
  if (size < 4) Block.PackedFields &= static_cast<uint8_t>(~1);
  if (GetTransparentFlag() && Frame() != nullptr) Frame()->hasTransparency_ = true;
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
  if (Frame() != nullptr) Frame()->hasTransparency_ = value;
  if (value)
    Block.PackedFields |= 1;
  else
    Block.PackedFields &= static_cast<uint8_t>(~1);
}

void TGIFGraphicControlExtension::SetTransparentIndex(uint8_t index) {
  TGIFColorMap* map = Frame() ? Frame()->EffectiveColorMap() : nullptr;
  if (map != nullptr && map->EntryCount() > 0 && index >= map->EntryCount()) {
    ReportProblem(svWarning, "Invalid color index");
    index = 0;
  }
  Block.TransparentIndex = index;
}

TColor TGIFGraphicControlExtension::TransparentColor() {
  TGIFColorMap* map = Frame() ? Frame()->EffectiveColorMap() : nullptr;
  if (map == nullptr) RaiseGIFError(SColorTableEmpty);
  return map->ColorAt(Block.TransparentIndex);
}

// --- plain text

const TGIFExtensionClass* TGIFTextExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFTextExtension", Make<TGIFTextExtension>, KeepClass};
  return &cls;
}

TGIFTextExtension::TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) { Block[0] = 12; }

void TGIFTextExtension::SaveToStream(TStream& stream) {
  // Written even without text: its 12-byte grid block is data of its own (readers hold it as the
  // extension's first sub-block), so unlike an empty comment it never leaves readers a block
  // without data, and a copy keeps it.
  TGIFExtension::SaveToStream(stream);
  stream.WriteBuffer(Block.data(), 13);
  WriteSubBlockStrings(stream, Lines);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  ReadExact(stream, Block.data(), 13);
  if (!ReadSubBlockStrings(stream, Lines)) ReportProblem(svWarning, SPrematureEnd, prDataCut);
}

// --- comment

const TGIFExtensionClass* TGIFCommentExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFCommentExtension", Make<TGIFCommentExtension>, KeepClass};
  return &cls;
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
  // A comment without a byte of text would be written without a data sub-block, which GIF89a
  // does not allow and readers refuse; it holds nothing, so it is left out.
  if (!AnySubBlockText(Lines)) return;
  TGIFExtension::SaveToStream(stream);
  WriteSubBlockStrings(stream, Lines);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  if (!ReadSubBlockStrings(stream, Lines)) ReportProblem(svWarning, SPrematureEnd, prDataCut);
}

// --- application

namespace {
// Stream right after the label. Only the application class itself refines; the classes it
// refines to keep themselves, so their sub-blocks are never mistaken for another block header.
const TGIFExtensionClass* RefineApplication(const TGIFExtensionClass* self, TStream& stream) {
  if (self != TGIFApplicationExtension::Class()) return self;
  const int64_t start = stream.Position();
  uint8_t size = 0;
  if (!TryReadByte(stream, size)) return nullptr;
  if (size == 10) {
    uint8_t bytes[10];
    return stream.Read(bytes, 10) == 10 ? TGIFUnknownAppExtension::Class() : nullptr;
  }
  if (size >= 11) {
    // A block longer than 11 bytes is taken by its first eleven, as loading reads it.
    TGIFAppIdentifier ident;
    if (stream.Read(ident.data(), 11) == 11) {
      const TGIFExtensionClass* cls = AppExtensionRegistry().ClassForIdent(ident);
      return cls ? cls : TGIFUnknownAppExtension::Class();
    }
  }
  stream.SetPosition(start);
  // Too short to hold an identifier (some writers put their name in 9 bytes): kept raw, so the
  // block is reported but written back as it was.
  if (size < 10) return TGIFUnknownExtension::Class();
  // A cut identifier: the application keeper raises "Premature end of data" reading it.
  return TGIFUnknownAppExtension::Class();
}

TGIFExtension* MakeApplication(TGIFSubImage* frame) { return new TGIFUnknownAppExtension(frame); }
}  // namespace

const TGIFExtensionClass* TGIFApplicationExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFApplicationExtension", MakeApplication, RefineApplication};
  return &cls;
}

void TGIFApplicationExtension::SetIdentifierText(const std::string& text) {
  Identifier.fill(0);
  std::memcpy(Identifier.data(), text.data(), std::min<size_t>(11, text.size()));
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  TGIFExtension::SaveToStream(stream);
  WriteByteTo(stream, 11);
  stream.WriteBuffer(Identifier.data(), 11);
  WriteSubBlocks(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  uint8_t size = 0;
  if (!TryReadByte(stream, size)) RaiseGIFError(SPrematureEnd);
  if (size < 10) RaiseGIFError(SUnsupportedAppSize);
  Identifier.fill(0);
  if (size == 10) {
    // The eleventh identifier byte stays 0.
    ReadExact(stream, Identifier.data(), 10);
  } else {
    ReadExact(stream, Identifier.data(), 11);
    SkipBytes(stream, size - 11);
  }
  ReadSubBlocks(stream);
}

void TGIFBlock::WriteTo(TStream& stream) const {
  WriteByteTo(stream, ByteCount());
  stream.WriteBuffer(Payload.data(), static_cast<int64_t>(Payload.size()));
}

void TGIFBlock::ReadFrom(TStream& stream) { ReadExact(stream, Payload.data(), static_cast<int64_t>(Payload.size())); }

const TGIFExtensionClass* TGIFUnknownAppExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFUnknownAppExtension", Make<TGIFUnknownAppExtension>, KeepClass};
  return &cls;
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& stream) { WriteRawSubBlocks(stream, SubBlockList); }

void TGIFUnknownAppExtension::ReadSubBlocks(TStream& stream) {
  if (!ReadRawSubBlocks(stream, SubBlockList)) ReportProblem(svWarning, SPrematureEnd, prDataCut);
}

// --- loop

const TGIFExtensionClass* TGIFAppExtNSLoop::Class() {
  static const TGIFExtensionClass cls{"TGIFAppExtNSLoop", Make<TGIFAppExtNSLoop>, KeepClass};
  return &cls;
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  Identifier = IdentFromText(NewLoopIdent);
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& stream) {
  uint8_t bytes[11];
  int n = 0;
  bytes[n++] = 0x03;
  bytes[n++] = 0x01;
  bytes[n++] = static_cast<uint8_t>(LoopCount);
  bytes[n++] = static_cast<uint8_t>(LoopCount >> 8);
  if (BufferSizeHint != 0) {
    bytes[n++] = 0x05;
    bytes[n++] = 0x02;
    for (int i = 0; i < 4; ++i) bytes[n++] = static_cast<uint8_t>(BufferSizeHint >> (8 * i));
  }
  bytes[n++] = 0x00;
  stream.WriteBuffer(bytes, n);
}

void TGIFAppExtNSLoop::ReadSubBlocks(TStream& stream) {
  // A sub-block too short for its value, or one that runs past the end, is reported and the rest
  // of the file still loads, as other readers load it; the field keeps its value.
  for (;;) {
    uint8_t size = 0;
    if (!TryReadByte(stream, size)) {
      ReportProblem(svWarning, SPrematureEnd, prDataCut);
      return;
    }
    if (size == 0) return;
    uint8_t block[255];
    if (stream.Read(block, size) != size) {
      ReportProblem(svWarning, SPrematureEnd, prDataCut);
      return;
    }
    const uint8_t* value = block + 1;
    const int n = size - 1;
    switch (block[0] & 7) {
      case 1:
        if (n < 2) ReportProblem(svWarning, SInvalidGIFData);
        else LoopCount = static_cast<uint16_t>(value[0] | (value[1] << 8));
        break;
      case 2:
        if (n < 4) ReportProblem(svWarning, SInvalidGIFData);
        else BufferSizeHint = value[0] | (value[1] << 8) | (value[2] << 16) | (static_cast<uint32_t>(value[3]) << 24);
        break;
      default: break;
    }
  }
}

// --- unknown label

const TGIFExtensionClass* TGIFUnknownExtension::Class() {
  static const TGIFExtensionClass cls{"TGIFUnknownExtension", Make<TGIFUnknownExtension>, KeepClass};
  return &cls;
}

void TGIFUnknownExtension::SaveToStream(TStream& stream) {
  // Only a label, no data: nothing to keep, and readers refuse an extension without a sub-block.
  if (SubBlockList.empty()) return;
  TGIFExtension::SaveToStream(stream);
  WriteRawSubBlocks(stream, SubBlockList);
}

void TGIFUnknownExtension::LoadFromStream(TStream& stream) {
  Label = ReadIntroducer(stream);
  ReportProblem(svWarning, Label == 0xFF ? SUnsupportedAppSize : SUnknownExtension);
  if (!ReadRawSubBlocks(stream, SubBlockList)) ReportProblem(svWarning, SPrematureEnd, prDataCut);
}
