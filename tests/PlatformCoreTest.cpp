/*
 * Pins down the basic runtime the graphics code builds on: integer scaling, ASCII lowercasing,
 * streams, lists, assignment, file writing and clipboard format names. Failure cases check the
 * exception class and, through ErrorOf, often the exact message as well. The tests are independent
 * of each other, and the file test puts the process id in its directory name so that parallel runs
 * do not collide.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "runtime/Classes.h"
#include "graphics/Graphics.h"
#include "runtime/SysUtils.h"
#include "tests/ErrorOf.h"

// 2 * 100 / 3 is 66.67 and gives 67; -1 * 1 / 2 is -0.5 and gives -1. INT32_MAX * 2 / 2 needs a
// product wider than 32 bits. A zero divisor or a result that does not fit gives -1, which is also
// a valid result, so -1 alone does not prove an error.
TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesZeroDivisor) {
  struct Case {
    int32_t a, b, c, expected;
  } cases[] = {
      {1, 100, 3, 33}, {2, 100, 3, 67}, {3, 100, 3, 100}, {1, 1, 2, 1}, {-1, 1, 2, -1},
      {5, 7, 0, -1},   {0, 5, 7, 0},    {INT32_MAX, 2, 2, INT32_MAX}, {INT32_MAX, 4, 1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// Only the 26 ASCII letters change: bytes of UTF-8 or Latin-1 names stay as they are, whatever
// the locale.
TEST(LowerAscii, ChangesOnlyAsciiLetters) {
  // The characters @ [ ` { sit directly beside the letter ranges in ASCII and catch a bound that
  // is off by one.
  EXPECT_EQ(LowerAscii("AZaz@[`{09.GIF"), "azaz@[`{09.gif");
  EXPECT_EQ(LowerAscii("\xC3\x89T\xC9"), "\xC3\x89t\xC9");  // UTF-8 E acute, then Latin-1 E acute
  std::string out = "stale";
  LowerAscii("", out);
  EXPECT_EQ(out, "");
}

TEST(MemoryStream, ReadReturnsCountAndZeroAtEnd) {
  TMemoryStream s;
  const char text[] = "abc";
  s.WriteBuffer(text, 3);
  s.SetPosition(0);
  char buf[32] = {};
  EXPECT_EQ(s.Read(buf, 8), 3);
  EXPECT_EQ(s.Read(buf, 8), 0);
  // A relative seek of -1 steps back over the last byte.
  s.Seek(-1, TSeekOrigin::soCurrent);
  EXPECT_EQ(s.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'c');
  // Seeking past the end is allowed; reads there give nothing, writes extend with zeros.
  s.SetPosition(10);
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.WriteBuffer("z", 1);
  // Three bytes of text, seven zeros at 3 to 9, then the z at 10.
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Memory()[5], 0);
  s.SetPosition(2);
  // Only 9 bytes remain from position 2, and unlike Read, ReadBuffer raises when it cannot deliver
  // the full count.
  EXPECT_THROW(s.ReadBuffer(buf, 20), EReadError);
}

// A stream that accepts only a few bytes, like a full disk.
class ShortStream : public TMemoryStream {
 public:
  // Reports at most 2 bytes written, so WriteBuffer has to notice the count returned.
  int64_t Write(const void* b, int64_t n) override { return TMemoryStream::Write(b, std::min<int64_t>(n, 2)); }
};

TEST(Stream, WriteBufferRaisesOnShortWrite) {
  ShortStream s;
  EXPECT_EQ(ErrorOf<EWriteError>([&] { s.WriteBuffer("abcdef", 6); }), "Stream write error");
}

TEST(List, RangeCheckedAccessNamesTheIndex) {
  TList list;
  int a = 1;
  list.Add(&a);
  EXPECT_EQ(list.Get(0), &a);
  EXPECT_EQ(ErrorOf<EListError>([&] { list.Get(3); }), "List index out of bounds (3)");
  // Remove returns the index the item had, or -1 when it is not in the list.
  EXPECT_EQ(list.Remove(nullptr), -1);
  EXPECT_EQ(list.Remove(&a), 0);
  EXPECT_THROW(list.Delete(0), EListError);
}

TEST(ThreadList, LockIsReentrant) {
  TThreadList list;
  int a = 0;
  // The inner list is used only until UnlockList. With a lock that is not reentrant, the Add below
  // would block forever.
  TList* l = list.LockList();
  list.Add(&a);  // takes the lock again on the same thread
  EXPECT_EQ(l->Count(), 1);
  list.UnlockList();
  EXPECT_EQ(list.Count(), 1);
}

// Neither class overrides Assign or AssignTo, so no conversion is found and the error names both
// classes.
class TAlpha : public TPersistent {};
class TBeta : public TPersistent {};

TEST(Persistent, AssignFallsBackToAssignToThenConvertError) {
  TAlpha a;
  TBeta b;
  EXPECT_EQ(ErrorOf<EConvertError>([&] { a.Assign(&b); }), "Cannot assign a TBeta to a TAlpha");
  EXPECT_EQ(ErrorOf<EConvertError>([&] { a.Assign(nullptr); }), "Cannot assign a nil to a TAlpha");
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  const auto dir = std::filesystem::temp_directory_path() / ("ombrin-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.bin").string();
  WriteFileAtomic(path, "first version", 13);
  // Shorter than the first text, so overwriting in place would leave "secondversion".
  WriteFileAtomic(path, "second", 6);
  const auto bytes = ReadWholeFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_THROW(WriteFileAtomic((dir / "missing" / "x").string(), "a", 1), EFCreateError);
  EXPECT_THROW(ReadWholeFile((dir / "nothing").string()), EFOpenError);
  std::filesystem::remove_all(dir);
}

TEST(ClipboardFormats, SameNameSameNumber) {
  const uint16_t a = RegisterClipboardFormatA("Test Format A");
  // Registered clipboard formats are numbered from 0xC000 up, apart from the predefined ones such
  // as CF_BITMAP.
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(RegisterClipboardFormatA("Test Format A"), a);
  EXPECT_NE(RegisterClipboardFormatA("Test Format B"), a);
  EXPECT_EQ(GetClipboardFormatName(a), "Test Format A");
}
