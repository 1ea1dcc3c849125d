#include "gif/GIFItem.h"

#include <cstring>

#include "gif/GIFImage.h"

void TGIFItem::ReportProblem(TProblemSeverity severity, const std::string& message, TProblemKind kind) {
  if (ownerImage_ != nullptr) ownerImage_->ReportProblem(this, severity, message, kind);
}

void TGIFItem::SaveToFile(const std::string& fileName) {
  // Through memory, a temporary file and a rename: a failed save leaves no damaged file.
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

// --- TGIFList

TGIFList::~TGIFList() { Clear(); }

TGIFItem* TGIFList::ItemAt(int index) const {
  if (index < 0 || index >= Count()) TList::Error(index);
  return items_[static_cast<size_t>(index)];
}

int TGIFList::Add(TGIFItem* item) {
  items_.push_back(item);
  if (item != nullptr) item->list_ = this;
  return Count() - 1;
}

void TGIFList::Insert(int index, TGIFItem* item) {
  if (index < 0 || index > Count()) TList::Error(index);
  items_.insert(items_.begin() + index, item);
  if (item != nullptr) item->list_ = this;
}

void TGIFList::Delete(int index) {
  if (index < 0 || index >= Count()) TList::Error(index);
  TGIFItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  if (item != nullptr) item->list_ = nullptr;
  delete item;
}

void TGIFList::Clear() {
  // Front to back, each item out of the list before it is freed. The items leave all at once, so
  // an animation of many thousand frames is not freed in quadratic time (each freed item looks
  // itself up in the list to unlink).
  std::vector<TGIFItem*> items;
  items.swap(items_);
  for (TGIFItem* item : items) {
    if (item != nullptr) item->list_ = nullptr;
    delete item;
  }
}

void TGIFList::DeleteMarked(const std::vector<bool>& marked) {
  std::vector<TGIFItem*> kept, gone;
  kept.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) (i < marked.size() && marked[i] ? gone : kept).push_back(items_[i]);
  if (gone.empty()) return;
  // The list holds only the kept items before any is freed, so a destructor finds it whole.
  items_.swap(kept);
  for (TGIFItem* item : gone) {
    if (item != nullptr) item->list_ = nullptr;
    delete item;
  }
}

int TGIFList::Remove(TGIFItem* item) {
  if (item == nullptr || item->list_ != this) return -1;
  // Items leave mostly from the end (frames and extensions freed last first): search from there.
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i] == item) {
      items_.erase(items_.begin() + static_cast<long>(i));
      item->list_ = nullptr;
      return static_cast<int>(i);
    }
  return -1;
}

int TGIFList::IndexOf(const TGIFItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return static_cast<int>(i);
  return -1;
}

void TGIFList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) TList::Error(a);
  if (b < 0 || b >= Count()) TList::Error(b);
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TGIFList::Move(int from, int to) {
  if (from == to) return;
  if (from < 0 || from >= Count()) TList::Error(from);
  if (to < 0 || to >= Count()) TList::Error(to);
  TGIFItem* item = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

void TGIFList::ReportProblem(TProblemSeverity severity, const std::string& message, TProblemKind kind) {
  if (ownerImage_ != nullptr) ownerImage_->ReportProblem(this, severity, message, kind);
}

void TGIFList::SaveToStream(TStream& stream) {
  const int count = Count();
  for (int i = 0; i < count; ++i) ItemAt(i)->SaveToStream(stream);
}

// --- stream helpers

void RaiseOutOfResources() {
  // Linux has no system message table for graphics handles; the runtime's text stands in.
  throw EOutOfResources(SOutOfResources);
}

void WriteByteTo(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

uint8_t ReadByteFrom(TStream& stream) {
  uint8_t value = 0;
  if (stream.Read(&value, 1) != 1) return 0;
  return value;
}

void ReadExact(TStream& stream, void* buffer, int64_t count) {
  if (count <= 0) return;
  if (stream.Read(buffer, count) != count) RaiseGIFError(SPrematureEnd);
}

void WriteSubBlockStrings(TStream& stream, const TStringList& strings) {
  const int count = strings.Count();
  for (int i = 0; i < count; ++i) {
    const std::string& s = strings.Strings(i);
    size_t pos = 0;
    while (pos < s.size()) {
      const size_t chunk = std::min<size_t>(255, s.size() - pos);
      WriteByteTo(stream, static_cast<uint8_t>(chunk));
      stream.WriteBuffer(s.data() + pos, static_cast<int64_t>(chunk));
      pos += chunk;
    }
  }
  WriteByteTo(stream, 0);
}

bool AnySubBlockText(const TStringList& strings) {
  for (int i = 0; i < strings.Count(); ++i)
    if (!strings.Strings(i).empty()) return true;
  return false;
}

bool ReadSubBlockStrings(TStream& stream, TStringList& strings) {
  strings.Clear();
  char buffer[256];
  for (;;) {
    uint8_t size = 0;
    if (!TryReadByte(stream, size)) return false;
    if (size == 0) return true;
    ReadExact(stream, buffer, size);
    // A std::string holds NUL bytes: a comment comes back byte for byte.
    strings.Add(std::string(buffer, size));
  }
}

bool SkipSubBlocks(TStream& stream) {
  for (;;) {
    uint8_t size = 0;
    if (!TryReadByte(stream, size)) return false;
    if (size == 0) return true;
    // Never park the position past the end: progress and later reads take it as it stands.
    const int64_t left = stream.Size() - stream.Position();
    if (left < size) {
      stream.Seek(0, TSeekOrigin::soEnd);
      return false;
    }
    stream.Seek(size, TSeekOrigin::soCurrent);
  }
}
