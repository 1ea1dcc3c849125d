/*
 * Turns the measure of a file into row values and texts, orders and totals the rows, and settles
 * under which name and in what sequence their GIFs are saved. ApplyMeasure fills the values that
 * RowTexts, LVCompare and SumTotals read, with flags telling whether a number counts. SaveOrder
 * and TSaveBatch compare keys as plain strings, so they need paths in the form CanonicalPath
 * gives. TSaveBatch alone keeps state, and its answers hold only if NoteWritten follows each
 * write.
 */
#include "appcore/FileList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <system_error>

#include "runtime/SysUtils.h"

namespace {

using int128 = __int128;

std::string Decimal(int64_t v) { return std::to_string(v); }

// The value of column k (0 Size, 1 Optimized, 2 Saved, 3 % Saving), false when the row has none.
bool ColumnValue(const TRowValues& row, int k, int64_t& value) {
  // The number is stored even when the flag returned is false, so a caller must test the result
  // before using value.
  switch (k) {
    case 0:
      value = row.Size;
      return row.HasSize;
    case 1:
      value = row.Optimized;
      return row.HasResult;
    case 2:
      value = row.Size - row.Optimized;
      return row.HasResult;
    case 3:
      value = SavingPercent(row.Size, row.Optimized);
      return row.HasResult;
    default:
      return false;
  }
}

}  // namespace

int64_t SavingPercent(int64_t size, int64_t optimized) {
  if (size <= 0) return 0;
  // Halves away from zero on the magnitude, as the 32-bit MulDiv rounds, in 128 bits.
  const int128 product = static_cast<int128>(size - optimized) * 100;
  const int128 magnitude = product < 0 ? -product : product;
  // Adding half the size before the division rounds to nearest: 200 bytes down to 199 gives (100 +
  // 100) / 200 = 1. A GIF larger than its file gives a negative percentage, rounded the same way
  // through the magnitude.
  const int128 q = (magnitude + size / 2) / size;
  return static_cast<int64_t>(product < 0 ? -q : q);
}

std::string PercentText(int64_t size, int64_t optimized) { return Decimal(SavingPercent(size, optimized)) + "%"; }

TRowTexts RowTexts(const TRowValues& row) {
  TRowTexts t;
  if (row.HasSize) t.Size = Decimal(row.Size);
  if (row.HasResult) {
    t.Optimized = Decimal(row.Optimized);
    t.Saved = Decimal(row.Size - row.Optimized);
    t.Percent = PercentText(row.Size, row.Optimized);
  } else {
    // The reason takes the place of the number in this column; Saved and Percent stay empty.
    t.Optimized = row.Error;
  }
  return t;
}

int CompareTextAscii(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of 0x80 and above sort after ASCII whether or not char is
    // signed.
    const unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int LVCompare(const TRowValues& row1, const TRowValues& row2, int tag) {
  int r = 0;
  if (tag == 1 || tag == -1) {
    r = CompareTextAscii(row1.Caption, row2.Caption);
  } else {
    // Tag 1 is the caption, so tags 2 to 5 map to value columns 0 to 3; with any other tag neither
    // row has a value and they compare equal.
    const int k = (tag < 0 ? -tag : tag) - 2;
    int64_t a = 0, b = 0;
    const bool hasA = ColumnValue(row1, k, a);
    const bool hasB = ColumnValue(row2, k, b);
    if (hasA != hasB)
      r = hasA ? -1 : 1;
    else if (hasA)
      r = a > b ? -1 : (a < b ? 1 : 0);
  }
  // The sign turns the whole order round, so under a negative tag the rows without a number come
  // first.
  return tag < 0 ? -r : r;
}

// A second click on the same header reverses it: index 2 gives 3, then -3, then 3 again. Another
// header starts with its positive tag.
int NextSortTag(int tag, int index) { return tag == index + 1 ? -(index + 1) : index + 1; }

TTotals SumTotals(const std::vector<const TRowValues*>& rows) {
  TTotals t;
  for (const TRowValues* row : rows) {
    if (!row->Checked) continue;
    // Set before the result is tested, so a ticked row without a GIF counts as ticked but adds
    // nothing to the sums.
    t.Any = true;
    if (!row->HasResult) continue;
    t.Before += row->Size;
    t.After += row->Optimized;
    t.Saved += row->Size - row->Optimized;
  }
  return t;
}

int64_t TotalPercent(int64_t saved, int64_t before) {
  if (before <= 0) return 0;
  const int128 product = static_cast<int128>(saved) * 100;
  const int128 magnitude = product < 0 ? -product : product;
  int128 q = magnitude / before;
  const int128 twiceRest = (magnitude % before) * 2;
  // An exact half goes to the even neighbour, unlike in SavingPercent: 1 saved of 200 is 0.5 and
  // stays 0, while 3 of 200 is 1.5 and becomes 2.
  if (twiceRest > before || (twiceRest == before && (q & 1) != 0)) ++q;
  return static_cast<int64_t>(product < 0 ? -q : q);
}

TTotalsTexts TotalsTexts(const TTotals& totals) {
  return {"Total Bytes Before: " + Decimal(totals.Before), "Total Bytes After: " + Decimal(totals.After),
          Decimal(TotalPercent(totals.Saved, totals.Before)) + "% less, Bytes Saved: " + Decimal(totals.Saved)};
}

std::string EnsureTrailingBackslash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string OutputFileName(const std::string& path, const std::string& folder) {
  std::string name = ExtractFileName(path);
  if (!IsGifFile(name)) {
    // A leading dot starts a hidden name, not an extension.
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: "a.tar.png" becomes "a.tar.gif", and ".png" becomes
    // ".png.gif".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    name += ".gif";
  }
  return EnsureTrailingBackslash(folder) + name;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // Errors arrive in ec instead of being thrown, so a path that can't be resolved still yields a
  // usable key.
  if (ec) return path;
  std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : c.string();
}

void ApplyMeasure(TRowValues& row, const TFileMeasure& measure, int64_t optimized) {
  row.HasSize = measure.Read;
  row.Size = measure.Size;
  row.HasResult = measure.Encoded;
  // The byte count comes from the caller, not the measure, and is dropped when nothing was
  // encoded.
  row.Optimized = measure.Encoded ? optimized : 0;
  row.Error = measure.Error;
  row.Warning = measure.Encoded ? measure.Warning : std::string();
  row.Checked = measure.Smaller(optimized);
}

std::vector<size_t> SaveOrder(const std::vector<TSaveRow>& rows) {
  std::set<std::string> tickedFiles;
  for (const TSaveRow& r : rows)
    if (r.Checked) tickedFiles.insert(r.Key);
  std::vector<size_t> order, later;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row that writes onto its own file is not held back. With a.jpg and a.gif both ticked and
    // saved to their own folder, a.jpg targets a.gif and so goes second. Unticked rows stay in the
    // result, so the caller has to skip them.
    const bool ontoOther = rows[i].Target != rows[i].Key && tickedFiles.count(rows[i].Target) > 0;
    (ontoOther ? later : order).push_back(i);
  }
  order.insert(order.end(), later.begin(), later.end());
  return order;
}

std::string TSaveBatch::OverwriteQuestion(const std::string& target, const std::string& targetKey,
                                          const std::string& source, const std::string& listedOwner,
                                          bool exists) const {
  std::string from;
  for (const auto& [key, writtenFrom] : written_)
    if (key == targetKey && writtenFrom != source) from = writtenFrom;
  if (!from.empty())
    return Format("The file\r\n\r\n %s\r\n\r\nwas just saved from\r\n\r\n %s\r\n\r\nOverwrite it with the GIF of\r\n\r\n %s?",
                  target.c_str(), from.c_str(), source.c_str());
  // HasSaved compares exact strings, so listedOwner must be spelled as the source was when passed
  // to NoteWritten.
  if (!listedOwner.empty() && !HasSaved(listedOwner))
    return Format("The file\r\n\r\n %s\r\n\r\nis listed and not saved yet.\r\n\r\nOverwrite it with the GIF of\r\n\r\n %s?",
                  target.c_str(), source.c_str());
  if (exists && !OverwriteAll)
    return Format("There is already a file called\r\n\r\n %s\r\n\r\nOverwrite it?", target.c_str());
  return "";
}

void TSaveBatch::NoteWritten(const std::string& targetKey, const std::string& source) {
  written_.emplace_back(targetKey, source);
}

bool TSaveBatch::HasSaved(const std::string& source) const {
  return std::any_of(written_.begin(), written_.end(), [&](const auto& w) { return w.second == source; });
}

bool FolderTakes(const std::string& folder, int64_t bytes) {
  if (folder.empty()) return false;
  // A file made and dropped again: unnamed where the file system allows, else named.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  // These errors mean that unnamed files are not supported here; others, such as a missing folder
  // or no permission, are the folder's own refusal and need no second try.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string probe = EnsureTrailingBackslash(folder) + ".ombrin-XXXXXX";
    // Replaces the X's in probe with the name it chose, which the unlink then needs.
    fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(probe.c_str());
  }
  if (fd < 0) return false;
  ::close(fd);
  struct statvfs fs {};
  // With no size to check, or no figures from the file system, having made the file is proof
  // enough.
  if (bytes <= 0 || ::statvfs(folder.c_str(), &fs) != 0) return true;
  // Blocks kept for the superuser count for the superuser.
  const uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  // The free blocks are counted in units of f_frsize; a file that fits exactly is accepted.
  return static_cast<uint64_t>(bytes) <= blocks * static_cast<uint64_t>(fs.f_frsize);
}
