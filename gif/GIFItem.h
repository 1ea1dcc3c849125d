// The base of every GIF block object (header, frame, extension, trailer), the ordered list
// that owns such blocks, and the small stream helpers the whole GIF unit shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

// Messages the items raise (reading, writing, typecasts).
inline constexpr const char* SPrematureEnd = "Premature end of data";
inline constexpr const char* SInvalidGIFData = "Invalid GIF data";
inline constexpr const char* SInvalidTypecast = "Invalid class typecast";

class TGIFImage;
class TGIFList;

class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFImage* image) : ownerImage_(image) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  // The lowest GIF version the block needs.
  virtual TFormatVersion RequiredVersion() const { return fv87a; }
  // Hands a non-fatal problem to the owning image, with this item as the sender.
  virtual void ReportProblem(TProblemSeverity severity, const std::string& message, TProblemKind kind = prOther);
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromFile(const std::string& fileName);

  TGIFImage* OwnerImage() const { return ownerImage_; }

 private:
  friend class TGIFList;
  TGIFImage* const ownerImage_;
  // The list holding the item, so that an item freed after leaving it unlinks in constant time.
  TGIFList* list_ = nullptr;
};

// An ordered list that owns its items: deleting or clearing frees them, and an item that is
// destroyed while listed takes itself out first (through Remove).
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFImage* image) : ownerImage_(image) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0 to Count-1.
  TGIFItem* ItemAt(int index) const;
  int Add(TGIFItem* item);
  void Insert(int index, TGIFItem* item);
  // Takes the item out of the list, then frees it.
  void Delete(int index);
  // Deletes item 0 until the list is empty.
  void Clear();
  // Frees the items whose flag is set (marked holds one flag per item, or fewer: the rest stay),
  // keeping the order of the others, in one pass over the list.
  void DeleteMarked(const std::vector<bool>& marked);
  // Takes the item out without freeing it; its former index, or -1.
  int Remove(TGIFItem* item);
  int IndexOf(const TGIFItem* item) const;
  void Exchange(int a, int b);
  void Move(int from, int to);

  virtual void ReportProblem(TProblemSeverity severity, const std::string& message, TProblemKind kind = prOther);
  virtual void SaveToStream(TStream& stream);
  // Parent is the object new items are made for.
  virtual void LoadFromStream(TStream& stream, TObject* parent) = 0;

  TGIFImage* OwnerImage() const { return ownerImage_; }

 protected:
  std::vector<TGIFItem*> items_;

 private:
  TGIFImage* const ownerImage_;
};

// EOutOfResources with the system's text for the last error, or "Out of system resources".
[[noreturn]] void RaiseOutOfResources();
// Raises EOutOfResources when the handle is 0; returns it otherwise.
template <typename H>
H CheckGDIHandle(H handle) {
  if (handle == H{}) RaiseOutOfResources();
  return handle;
}

// A checked one-byte write: a stream that refuses the byte raises EWriteError, so a truncated
// file is never reported as saved.
void WriteByteTo(TStream& stream, uint8_t value);
// One byte, or 0 when the stream has none left.
uint8_t ReadByteFrom(TStream& stream);
// One byte into value; false at the end of the stream.
inline bool TryReadByte(TStream& stream, uint8_t& value) { return stream.Read(&value, 1) == 1; }
// Exactly count bytes, else GIFException "Premature end of data".
void ReadExact(TStream& stream, void* buffer, int64_t count);
// Strings as data sub-blocks of at most 255 bytes each, then one 0 byte.
void WriteSubBlockStrings(TStream& stream, const TStringList& strings);
// Whether any string holds a byte, i.e. WriteSubBlockStrings would write a data sub-block: an
// extension whose data is all empty strings has nothing to write.
bool AnySubBlockText(const TStringList& strings);
// One string per data sub-block, every byte kept (NUL bytes too), until a 0 size byte or the end;
// false when the stream ended before the 0 size byte.
bool ReadSubBlockStrings(TStream& stream, TStringList& strings);
// Skips data sub-blocks through their terminator (or to the end of the stream); false when the
// stream ended first.
bool SkipSubBlocks(TStream& stream);

