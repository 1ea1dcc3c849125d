/*
 * Exercises the low-level GIF pieces against in-memory streams and small images: text stored as
 * length-prefixed blocks, exact reads, list ownership, problem reports and a comment extension
 * saved to disk. A stream has one position for reading and writing, so a test that reads back what
 * it wrote must first set the position to 0. A frame is constructed with its image but enters the
 * image's list only through Add, and the list and the frame each unlink the other's entry when one
 * is freed.
 */
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/ErrorOf.h"
#include "tests/GIFTestUtil.h"

using namespace giftest;

TEST(SubBlockStrings, WriteCutsAt255AndDropsEmptyStrings) {
  TStringList lines;
  lines.Add("abc");
  lines.Add("");
  // 256 characters are one more than a length byte can count, so this line becomes a block of 255
  // and a block of 1. Reading does not join them again: three lines go in and three different ones
  // come back.
  lines.Add(std::string(255, 'x') + "y");
  TMemoryStream s;
  WriteSubBlockStrings(s, lines);
  // Nothing stands for the empty string, because a zero length byte is the terminator and would
  // end the list there.
  Bytes expected{3, 'a', 'b', 'c', 255};
  expected.insert(expected.end(), 255, 'x');
  Append(expected, {1, 'y', 0});
  EXPECT_EQ(BytesOf(s), expected);

  s.SetPosition(0);
  TStringList back;
  ReadSubBlockStrings(s, back);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Strings(0), "abc");
  EXPECT_EQ(back.Strings(1), std::string(255, 'x'));
  EXPECT_EQ(back.Strings(2), "y");

  TStringList none;
  TMemoryStream e;
  WriteSubBlockStrings(e, none);
  EXPECT_EQ(BytesOf(e), Bytes{0});
}

TEST(SubBlockStrings, ReadKeepsNulBytesAndTellsAMissingTerminator) {
  using namespace std::string_literals;
  struct Case {
    Bytes in;
    std::vector<std::string> lines;
    bool raises;
    bool terminated;
  } cases[] = {
      {{3, 'a', 0, 'b', 0}, {"a\0b"s}, false, true},     // every byte kept, NUL bytes too
      {{1, 0, 0}, {"\0"s}, false, true},
      {{1, 'a', 2, 'b', 'c'}, {"a", "bc"}, false, false},  // ends after a block without its 0
      {{1, 'a', 5, 'b', 'c'}, {"a"}, true, false},         // ends inside a block
      {{}, {}, false, false},
      {{0}, {}, false, true},
  };
  for (const auto& c : cases) {
    TMemoryStream s = StreamOf(c.in);
    TStringList lines;
    // The old line must be gone after every case, the raising one included: reading replaces the
    // list's content.
    lines.Add("old");
    if (c.raises) {
      EXPECT_THROW(ReadSubBlockStrings(s, lines), GIFException);
    } else {
      EXPECT_EQ(ReadSubBlockStrings(s, lines), c.terminated);
    }
    // Blocks completed before a failure are kept: 1 'a' 5 'b' 'c' raises on the second block and
    // leaves "a".
    EXPECT_EQ(lines.Items(), c.lines);
  }
}

TEST(StreamHelpers, ExactReadAndCheckedByteWrite) {
  TMemoryStream s = StreamOf({1, 2, 3});
  uint8_t buf[4];
  EXPECT_EQ(ErrorOf<GIFException>([&] { ReadExact(s, buf, 4); }), "Premature end of data");
  s.SetPosition(0);
  EXPECT_EQ(ReadByteFrom(s), 1);
  s.SetPosition(3);
  // At the end of the stream the result is 0 without an exception, the same as for a stored zero
  // byte.
  EXPECT_EQ(ReadByteFrom(s), 0);

  // A stream that takes nothing makes the byte write raise instead of passing silently.
  struct Full : TMemoryStream {
    int64_t Write(const void*, int64_t) override { return 0; }
  } full;
  EXPECT_THROW(WriteByteTo(full, 7), EWriteError);
}

TEST(GIFList, DeleteFreesOnceAndFreedItemsLeaveTheList) {
  TGIFImage image;
  TGIFImageList& list = image.Frames();
  auto* a = new TGIFSubImage(&image);
  auto* b = new TGIFSubImage(&image);
  auto* c = new TGIFSubImage(&image);
  list.Add(a);
  list.Add(b);
  list.Add(c);
  delete b;  // unlinks itself
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemAt(1), c);
  list.Delete(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAt(0), c);

  // Declared after the image, so it is destroyed while the image still exists.
  TGIFSubImage stray(&image);
  EXPECT_EQ(list.Remove(&stray), -1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(ErrorOf<EListError>([&] { list.ItemAt(5); }), "List index out of bounds (5)");
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(GIFList, ProblemsCarryTheirSender) {
  TGIFImage image;
  std::vector<std::pair<TObject*, std::string>> seen;
  image.OnProblem = [&](TObject* sender, TProblemSeverity severity, const std::string& m) {
    EXPECT_EQ(severity, svWarning);
    seen.emplace_back(sender, m);
  };
  // This frame is never added to the list, yet its report reaches the handler through the image
  // given to its constructor.
  TGIFSubImage frame(&image);
  frame.ReportProblem(svWarning, "one");
  image.Frames().ReportProblem(svWarning, "two");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, &frame);
  EXPECT_EQ(seen[1].first, &image.Frames());
  image.OnProblem = nullptr;
  frame.ReportProblem(svWarning, "nobody listens");  // no handler: nothing happens
}

TEST(GIFItem, FileRoundTripThroughItems) {
  const std::string path = testing::TempDir() + "gifitem-comment.bin";
  TGIFImage image;
  TGIFSubImage frame(&image);
  TGIFCommentExtension comment(&frame);
  comment.Lines.Add("kept");
  comment.SaveToFile(path);
  TGIFCommentExtension back(&frame);
  back.LoadFromFile(path);
  EXPECT_EQ(back.Lines.Items(), std::vector<std::string>{"kept"});
  std::remove(path.c_str());
  EXPECT_THROW(back.LoadFromFile(path), EFOpenError);
}
