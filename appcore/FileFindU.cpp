#include "appcore/FileFindU.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The extension with its dot, "" when the name has none.
std::string_view ExtOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

struct Mask {
  std::string name;  // lower-cased whole mask
  std::string ext;   // lower-cased extension of the mask
};

Mask MakeMask(const std::string& mask) {
  Mask m;
  LowerAscii(mask, m.name);
  LowerAscii(ExtOf(mask), m.ext);
  return m;
}

bool Match(std::string_view pattern, std::string_view name) {
  for (size_t i = 0;; ++i) {
    if (i >= name.size() || i >= pattern.size()) return name.size() == pattern.size();
    if (pattern[i] == '*') return true;
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
}

struct Entry {
  std::string name;
  bool folder;
  bool link;  // a symbolic link to a file, with that file's identity
  std::pair<dev_t, ino_t> id;
};

bool ByName(const Entry& a, const Entry& b) { return a.name < b.name; }

// A match of one walk: where it was found, and for a link, the file it stands for.
struct Found {
  std::string path;
  bool link;
  std::pair<dev_t, ino_t> id;
};

struct Frame {
  std::string path;  // ends in "/"
  std::vector<Entry> entries;
  size_t next = 0;
};

// One walk of folder (ending in "/"), testing every ordinary file against each mask; a file
// matching mask i is appended to found[i]. Each folder's entries are visited in byte order of
// their names, as a folder lists by name, not in the order the file system happens to keep.
// The walk keeps its own stack of folders, each read whole and closed before its entries are
// visited, so neither the call stack nor the number of open descriptors grows with the depth of
// the tree. Every folder is entered at most once (by device and inode), so a link back up the
// tree ends the loop; a link to a file the walk lists anyway is left out (DropLinkedTwice).
void WalkFolder(const std::string& folder, bool recurse, const std::vector<Mask>& masks,
                std::vector<std::vector<Found>>& found) {
  std::set<std::pair<dev_t, ino_t>> walked;

  auto read = [&](Frame& frame) -> bool {
    DIR* dir = opendir(frame.path.c_str());
    if (dir == nullptr) return false;  // missing, no access, or gone meanwhile: nothing found
    struct stat st;
    if (fstat(dirfd(dir), &st) == 0 && !walked.insert({st.st_dev, st.st_ino}).second) {
      closedir(dir);
      return false;
    }
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
      bool isFolder = false, isFile = false, isLink = false;
      std::pair<dev_t, ino_t> id{};
      switch (e->d_type) {
        case DT_DIR: isFolder = true; break;
        case DT_REG: isFile = true; break;
        case DT_LNK:
        case DT_UNKNOWN:
          // A link counts as what it points to; a dangling one is neither.
          if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0) {
            isFolder = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
            isLink = e->d_type == DT_LNK;
            id = {st.st_dev, st.st_ino};
          }
          break;
        default: break;  // devices, pipes and sockets are no pictures, and a pipe would block a reader
      }
      if (isFile || (isFolder && recurse)) frame.entries.push_back({e->d_name, isFolder, isLink && isFile, id});
    }
    closedir(dir);
    std::sort(frame.entries.begin(), frame.entries.end(), ByName);
    return true;
  };

  std::vector<Frame> stack(1);
  stack[0].path = folder;
  if (!read(stack[0])) return;
  std::string lowerName;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = frame.entries[frame.next++];
    if (entry.folder) {
      // A subfolder's matches come before the entries that follow it.
      Frame sub;
      sub.path = frame.path + entry.name + '/';
      if (read(sub)) stack.push_back(std::move(sub));
      continue;
    }
    LowerAscii(entry.name, lowerName);
    const std::string_view ext = ExtOf(lowerName);
    for (size_t i = 0; i < masks.size(); ++i)
      if (Match(masks[i].name, lowerName) && Match(masks[i].ext, ext))
        found[i].push_back({frame.path + entry.name, entry.link, entry.id});
  }
}

// A link to a file that the same walk lists by its own name, or through an earlier link, would
// add that file twice (and ask the duplicate question for it): only the first stays. The
// identities of the other matches are looked up only when the walk met a link at all.
void DropLinkedTwice(std::vector<std::vector<Found>>& found) {
  bool anyLink = false;
  for (const auto& list : found)
    for (const Found& f : list) anyLink |= f.link;
  if (!anyLink) return;
  std::set<std::pair<dev_t, ino_t>> files;
  for (auto& list : found)
    for (Found& f : list) {
      struct stat st;
      if (!f.link && stat(f.path.c_str(), &st) == 0) {
        f.id = {st.st_dev, st.st_ino};
        files.insert(f.id);
      }
    }
  std::set<std::pair<dev_t, ino_t>> linked;
  for (auto& list : found)
    std::erase_if(list, [&](const Found& f) { return f.link && (files.count(f.id) > 0 || !linked.insert(f.id).second); });
}

void AddFound(std::vector<std::vector<Found>>& found, TStringList& list) {
  DropLinkedTwice(found);
  for (auto& matches : found)
    for (Found& f : matches) list.Add(std::move(f.path));
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool MatchMask(const std::string& pattern, const std::string& name) { return Match(pattern, name); }

void SearchFolder(const std::string& folder, const std::string& mask, bool recurse, TStringList& list) {
  if (folder.empty()) return;
  std::vector<std::vector<Found>> found(1);
  WalkFolder(WithSlash(folder), recurse, {MakeMask(mask)}, found);
  AddFound(found, list);
}

void CollectFiles(const std::string& spec, const std::string& extensions, bool recurse, TStringList& list) {
  std::vector<Mask> masks;
  for (size_t start = 0; start < extensions.size();) {
    size_t end = extensions.find(';', start);
    if (end == std::string::npos) end = extensions.size();
    if (end > start) masks.push_back(MakeMask("*." + extensions.substr(start, end - start)));
    start = end + 1;
  }

  for (size_t start = 0; start < spec.size();) {
    size_t end = spec.find(';', start);
    if (end == std::string::npos) end = spec.size();
    const std::string part = spec.substr(start, end - start);
    start = end + 1;
    // An empty part would name the root of the file system: skipped.
    if (part.empty()) continue;
    const size_t lastDot = part.rfind('.');
    const size_t lastSlash = part.rfind('/');
    const bool isMask = lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash);
    if (isMask) {
      const size_t cut = lastSlash == std::string::npos ? 0 : lastSlash + 1;
      SearchFolder(part.substr(0, cut), part.substr(cut), recurse, list);
      continue;
    }
    // The tree is walked once and every file tested against each extension; the matches of the
    // first extension still all come before those of the second, as one walk per extension
    // would give them.
    if (masks.empty()) continue;
    std::vector<std::vector<Found>> found(masks.size());
    WalkFolder(WithSlash(part), recurse, masks, found);
    AddFound(found, list);
  }
}
