// Extension blocks: the run of them ahead of each frame, the registries that map a label or an
// application identifier to a class, and the classes themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFItem.h"

// Messages (progress captions and errors) this module raises.
inline constexpr const char* SInvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* SUnknownExtension = "Unknown extension type";
inline constexpr const char* SUnsupportedAppSize = "Unsupported Application Extension block size";

class TGIFSubImage;
class TGIFExtension;

// A class reference for extensions: how the reading loop makes and refines instances.
struct TGIFExtensionClass {
  const char* Name;
  TGIFExtension* (*Create)(TGIFSubImage* frame);
  // Which class really reads the block whose label was just read; itself when no refinement applies,
  // null when none can. Reads on from the stream position; the caller restores it.
  const TGIFExtensionClass* (*RefineClass)(const TGIFExtensionClass* self, TStream& stream);
};

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* frame);
  ~TGIFExtension() override;

  TFormatVersion RequiredVersion() const override { return fv89a; }
  // Introducer and label.
  void SaveToStream(TStream& stream) override;
  // Introducer and label, checked against ExtensionLabel.
  void LoadFromStream(TStream& stream) override;
  virtual uint8_t ExtensionLabel() const = 0;
  // Reads exactly two bytes; a first byte other than 0x21 raises "Invalid extension introducer".
  uint8_t ReadIntroducer(TStream& stream);

  TGIFSubImage* Frame() const { return frame_; }
  // A new extension of the same class for frame (not yet in its list), holding what this holds.
  virtual TGIFExtension* Clone(TGIFSubImage* frame) const = 0;

 protected:
  static void CopyLines(const TStringList& from, TStringList& to) {
    for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
  }

 private:
  TGIFSubImage* const frame_;
};

struct TGraphicControlBlock {
  uint8_t BlockSize = 4;
  uint8_t PackedFields = 0;
  uint8_t DelayLo = 0;
  uint8_t DelayHi = 0;
  uint8_t TransparentIndex = 0;
  uint8_t Terminator = 0;
};
static_assert(sizeof(TGraphicControlBlock) == 6);

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  ~TGIFGraphicControlExtension() override;
  static const TGIFExtensionClass* Class();

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  uint8_t ExtensionLabel() const override { return 0xF9; }
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFGraphicControlExtension(frame);
    c->Block = Block;
    return c;
  }

  bool GetTransparentFlag() const { return (Block.PackedFields & 1) != 0; }
  void SetTransparentFlag(bool value);
  uint8_t GetTransparentIndex() const { return Block.TransparentIndex; }
  // An index at or beyond a non-empty effective table reports "Invalid color index" and stores 0.
  void SetTransparentIndex(uint8_t index);
  TColor TransparentColor();
  uint16_t GetDelayTime() const { return static_cast<uint16_t>(Block.DelayLo | (Block.DelayHi << 8)); }
  void SetDelayTime(uint16_t value) {
    Block.DelayLo = static_cast<uint8_t>(value);
    Block.DelayHi = static_cast<uint8_t>(value >> 8);
  }
  bool GetUserInputFlag() const { return (Block.PackedFields & 2) != 0; }
  TFrameDisposal GetDisposalMethod() const { return static_cast<TFrameDisposal>((Block.PackedFields & 0x1C) >> 2); }
  void SetDisposalMethod(TFrameDisposal value) {
    Block.PackedFields = static_cast<uint8_t>((Block.PackedFields & 0xE3) | ((value << 2) & 0x1C));
  }

  TGraphicControlBlock Block;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage* frame);
  static const TGIFExtensionClass* Class();

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  uint8_t ExtensionLabel() const override { return 0x01; }
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFTextExtension(frame);
    c->Block = Block;
    CopyLines(Lines, c->Lines);
    return c;
  }

  TStringList Lines;
  // BlockSize (12 when new) and the twelve text-grid bytes, held as read.
  std::array<uint8_t, 13> Block{};
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  static const TGIFExtensionClass* Class();

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  uint8_t ExtensionLabel() const override { return 0xFE; }
  // Without text it is left out of the file, so it asks nothing of the file's version.
  TFormatVersion RequiredVersion() const override { return AnySubBlockText(Lines) ? fv89a : fv87a; }
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFCommentExtension(frame);
    CopyLines(Lines, c->Lines);
    return c;
  }

  TStringList Lines;
};

using TGIFAppIdentifier = std::array<uint8_t, 11>;

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  static const TGIFExtensionClass* Class();

  // Block size 11, the identifier, then the sub-blocks.
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  uint8_t ExtensionLabel() const override { return 0xFF; }
  virtual void WriteSubBlocks(TStream& stream) = 0;
  virtual void ReadSubBlocks(TStream& stream) = 0;

  // 8 bytes of application identifier, 3 of authentication code.
  TGIFAppIdentifier Identifier{};
  std::string IdentifierText() const { return std::string(Identifier.begin(), Identifier.end()); }
  void SetIdentifierText(const std::string& text);
};

struct TGIFBlock {
  explicit TGIFBlock(uint8_t size) : Payload(size, 0) {}
  uint8_t ByteCount() const { return static_cast<uint8_t>(Payload.size()); }
  void WriteTo(TStream& stream) const;
  void ReadFrom(TStream& stream);
  std::vector<uint8_t> Payload;
};

// An application extension whose identifier no class is enlisted for: its sub-blocks are kept
// raw and written back unchanged.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
  static const TGIFExtensionClass* Class();

  void WriteSubBlocks(TStream& stream) override;
  void ReadSubBlocks(TStream& stream) override;
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFUnknownAppExtension(frame);
    c->Identifier = Identifier;
    c->SubBlockList = SubBlockList;
    return c;
  }

  std::vector<TGIFBlock> SubBlockList;
};

// The looping extension ("NETSCAPE2.0" or "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
  static const TGIFExtensionClass* Class();

  void WriteSubBlocks(TStream& stream) override;
  void ReadSubBlocks(TStream& stream) override;
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFAppExtNSLoop(frame);
    c->Identifier = Identifier;
    c->LoopCount = LoopCount;
    c->BufferSizeHint = BufferSizeHint;
    return c;
  }

  uint16_t LoopCount = 0;
  uint32_t BufferSizeHint = 0;
};

// An extension with a label no class is enlisted for, or an application block too short for an
// identifier: reported as a problem, kept raw (label and sub-blocks) and written back unchanged,
// so that a file with a private block still loads and loses nothing.
class TGIFUnknownExtension : public TGIFExtension {
 public:
  explicit TGIFUnknownExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  static const TGIFExtensionClass* Class();

  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  uint8_t ExtensionLabel() const override { return Label; }
  // Without data it is left out of the file, so it asks nothing of the file's version.
  TFormatVersion RequiredVersion() const override { return SubBlockList.empty() ? fv87a : fv89a; }
  TGIFExtension* Clone(TGIFSubImage* frame) const override {
    auto* c = new TGIFUnknownExtension(frame);
    c->Label = Label;
    c->SubBlockList = SubBlockList;
    return c;
  }

  uint8_t Label = 0;
  std::vector<TGIFBlock> SubBlockList;
};

class TGIFExtensionList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  // Reads extension blocks while the next byte is 0x21; leaves the byte that ended the run unread.
  void LoadFromStream(TStream& stream, TObject* parent) override;
  TGIFExtension* ExtensionAt(int index) const { return static_cast<TGIFExtension*>(ItemAt(index)); }
};

class TExtensionList {
 public:
  struct Entry {
    const TGIFExtensionClass* Class;
    uint8_t Label;
  };
  void Enlist(uint8_t label, const TGIFExtensionClass* cls) { entries_.push_back({cls, label}); }
  // The last entry for the label wins.
  const TGIFExtensionClass* ClassForLabel(uint8_t label) const;

 private:
  std::vector<Entry> entries_;
};

class TAppExtensionList {
 public:
  struct Entry {
    const TGIFExtensionClass* Class;
    TGIFAppIdentifier Identifier;
  };
  void EnlistIdent(const TGIFAppIdentifier& ident, const TGIFExtensionClass* cls) { entries_.push_back({cls, ident}); }
  const TGIFExtensionClass* ClassForIdent(const TGIFAppIdentifier& ident) const;

 private:
  std::vector<Entry> entries_;
};

TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
// Frees both registries (unit end); they are made again on next use.
void FreeExtensionRegistries();

// The class that reads the extension whose label byte is at the stream position (null: none).
// The stream position is unchanged afterwards.
const TGIFExtensionClass* DetectExtensionClass(TStream& stream);

inline constexpr char NewLoopIdent[] = "NETSCAPE2.0";
