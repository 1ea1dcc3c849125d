// The file list's logic without widgets: the numbers a row takes from the road of its file
// (appcore/FileRoad.h), the texts of its row, the order of two rows, the totals over the ticked rows and the name
// each row is saved under. The main window shows these; table tests call them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appcore/FileRoad.h"
#include "gif/GIFTypes.h"
#include "runtime/Classes.h"

// What one row holds besides its path. Numbers are kept as numbers, so that a row whose file
// failed shows its error without breaking the totals or the sort.
struct TRowValues {
  std::string Caption;     // the file name with its extension, no folder
  bool HasSize = false;    // the file was read
  int64_t Size = 0;        // bytes of the file
  bool HasResult = false;  // an optimized GIF was made
  int64_t Optimized = 0;   // bytes of the chosen GIF encoding
  std::string Error;       // why no GIF was made, shown in the row
  std::string Warning;     // what the GIF was made despite (damaged data filled in)
  bool Checked = false;
};

// The four texts of columns 1 to 4 ("Size", "Optimized", "Saved", "% Saving").
struct TRowTexts {
  std::string Size, Optimized, Saved, Percent;
};
TRowTexts RowTexts(const TRowValues& row);

// (size - optimized) x 100 / size rounded half away from zero, then "%"; a 0-byte file gives "0%".
std::string PercentText(int64_t size, int64_t optimized);
// The same percentage as a number.
int64_t SavingPercent(int64_t size, int64_t optimized);

// The list's order for the sort key tag (k or -k, k the column index plus 1): the captions
// compared ignoring ASCII letter case, or the numbers largest first; a row without a number for
// the column sorts below every row that has one. Negative, zero or positive, times tag's sign.
int LVCompare(const TRowValues& row1, const TRowValues& row2, int tag);
// The sort key after a click on the header of column index.
int NextSortTag(int tag, int index);
// Captions ignoring ASCII letter case: negative, zero or positive.
int CompareTextAscii(const std::string& a, const std::string& b);

// Sums over the ticked rows that hold a result, in 64 bits.
struct TTotals {
  int64_t Before = 0, After = 0, Saved = 0;
  bool Any = false;  // some row is ticked
};
TTotals SumTotals(const std::vector<const TRowValues*>& rows);
// Saved x 100 / Before rounded half to even; 0 when Before is 0 or less.
int64_t TotalPercent(int64_t saved, int64_t before);
// "Total Bytes Before: B", "Total Bytes After: A" and "P% less, Bytes Saved: S".
struct TTotalsTexts {
  std::string Before, After, Saved;
};
TTotalsTexts TotalsTexts(const TTotals& totals);

// Path helpers with "/" separators.
std::string EnsureTrailingBackslash(const std::string& folder);  // ends in exactly one "/"
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // the folder with its trailing "/"
// The file the row's GIF is saved as: folder, then the file name with its extension replaced by
// ".gif" (appended when it has none); a GIF source keeps its own name in any letter case.
std::string OutputFileName(const std::string& path, const std::string& folder);
// The absolute path with "." and ".." and links resolved as far as the file exists; paths that
// name the same file compare equal (Linux names are case-sensitive, so a.gif and A.gif differ).
std::string CanonicalPath(const std::string& path);

// Fills a row's numbers from a measure (the tick follows the result).
void ApplyMeasure(TRowValues& row, const TFileMeasure& measure, int64_t optimized);

// ---- The save batch's rules ----

// Whether folder takes a file of bytes, as far as the folder can tell: it exists, a file can be
// made in it (no permission, a read-only file system) and its file system has the room. A write
// that failed into a folder that takes none would fail the same way for every other file there.
bool FolderTakes(const std::string& folder, int64_t bytes);

// A row as the save order sees it.
struct TSaveRow {
  std::string Key;     // the row's file, canonical
  std::string Target;  // the file its GIF is written to, canonical
  bool Checked = false;
};
// The order a save batch walks the rows in (indexes into rows, every row once): list order,
// except that a row whose GIF would land on another ticked row's file goes after all the others,
// so no file is replaced before its own row is saved.
std::vector<size_t> SaveOrder(const std::vector<TSaveRow>& rows);

// What one save batch remembers from row to row, and the question it asks before a write.
class TSaveBatch {
 public:
  bool OverwriteAll = false;  // "All" was answered
  bool StopSaving = false;    // "Cancel" was answered: the batch ends after this row

  // The question before the GIF of the row source is written to target (canonical targetKey),
  // or "" to write at once. listedOwner is the path of another listed row whose file the target
  // is ("" when none). A file this batch has just written, or a listed file not yet saved, is
  // asked about even after "All": either would lose a result of this batch.
  std::string OverwriteQuestion(const std::string& target, const std::string& targetKey, const std::string& source,
                                const std::string& listedOwner, bool exists) const;
  // The GIF of source was written to targetKey.
  void NoteWritten(const std::string& targetKey, const std::string& source);
  bool HasSaved(const std::string& source) const;

 private:
  std::vector<std::pair<std::string, std::string>> written_;  // (target key, source path)
};
