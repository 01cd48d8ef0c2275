#include "Document.h"
#include "ProgramDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvalto::lsp::Document;
using kvalto::lsp::Position;

std::vector<std::string> linesOf(const Document& d) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < d.lineCount(); ++i) lines.push_back(d.line(i));
  return lines;
}

TEST(DocumentTest, LinesBreakAtCrLfLoneCrAndLoneLf) {
  EXPECT_EQ(linesOf(Document("a\r\nb\rc\nd")), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(linesOf(Document("a\n")), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(linesOf(Document("")), (std::vector<std::string>{""}));
  EXPECT_EQ(linesOf(Document("\r\r\n")), (std::vector<std::string>{"", "", ""}));
}

// "ж" is two bytes of UTF-8 and one UTF-16 unit; "😀" four bytes and two units.
TEST(DocumentTest, ColumnsAreUtf16CodeUnits) {
  const Document d("pause_64 ; \xD0\xB6\xF0\x9F\x98\x80x");
  struct Case {
    std::size_t character, byte;
  } cases[] = {{0, 0}, {11, 11}, {12, 13}, {13, 13} /* inside the pair: its start */, {14, 17}, {15, 18}, {99, 18}};
  for (const Case& c : cases) EXPECT_EQ(d.byteOffset(0, c.character), c.byte) << c.character;
  EXPECT_EQ(d.columnOfCharacter(0, 11), 11u);
  EXPECT_EQ(d.columnOfCharacter(0, 12), 12u);
  EXPECT_EQ(d.columnOfCharacter(0, 13), 14u);
  EXPECT_EQ(d.columnOfCharacter(0, 14), 15u);
  EXPECT_EQ(d.columnCount(0), 15u);

  // Three bytes of UTF-8 are one unit too: "€", "–" and "…".
  const Document three("a\xE2\x82\xAC\xE2\x80\x93\xE2\x80\xA6z");
  for (const Case& c : {Case{1, 1}, Case{2, 4}, Case{3, 7}, Case{4, 10}, Case{5, 11}})
    EXPECT_EQ(three.byteOffset(0, c.character), c.byte) << c.character;
  EXPECT_EQ(three.columnOfCharacter(0, 2), 2u);
  EXPECT_EQ(three.columnOfCharacter(0, 4), 4u);
  EXPECT_EQ(three.columnCount(0), 5u);
}

TEST(DocumentTest, EditsReplaceRangesAndSayWhichLinesChanged) {
  struct Case {
    const char* text;
    Position start, end;
    const char* insert;
    const char* after;
    std::size_t first, removed, added;
  } cases[] = {
      {"stop\nnop", {0, 4}, {0, 4}, "x", "stopx\nnop", 0, 1, 1},           // a keystroke
      {"stop\nnop", {0, 2}, {1, 1}, "", "stop", 0, 2, 1},                  // across a line break
      {"stop\nnop", {1, 0}, {1, 0}, "a\nb\r\n", "stop\na\nb\nnop", 1, 1, 3},  // lines inserted
      {"stop\nnop", {0, 99}, {0, 99}, "!", "stop!\nnop", 0, 1, 1},         // past a line's end: its end
      {"stop\nnop", {7, 0}, {9, 0}, "\nend", "stop\nnop\nend", 1, 1, 2},    // past the last line: the text's end
      {"stop\nnop", {1, 2}, {0, 1}, "X", "stop\nnoXp", 1, 1, 1},           // an end before the start
      {"\xD0\xB6\xD0\xB6", {0, 1}, {0, 2}, "", "\xD0\xB6", 0, 1, 1},         // by characters, not bytes
      // A CR and an LF that the edit brings together are one line break.
      {"incd\nINCD\n", {0, 4}, {0, 4}, "\r", "incd\nINCD\n", 0, 1, 1},  // a CR before an LF
      {"a\rb", {1, 0}, {1, 0}, "\n", "a\nb", 0, 2, 2},                   // an LF after a CR
      {"a\rX\nb", {1, 0}, {1, 1}, "", "a\nb", 0, 2, 1},                  // what stood between them taken away
      {"a\r\nb", {0, 1}, {0, 1}, "\r", "a\n\nb", 0, 1, 2},               // a CR before a CR LF
      {"a\rb", {0, 1}, {0, 1}, "\r", "a\n\nb", 0, 1, 2},                 // two lone CRs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" <- ") + c.insert);
    Document d(c.text);
    const kvalto::lsp::LineEdit edit = d.replace(c.start, c.end, c.insert);
    EXPECT_EQ(d.text(), c.after);
    EXPECT_EQ(edit.first, c.first);
    EXPECT_EQ(edit.removed, c.removed);
    EXPECT_EQ(edit.added, c.added);
  }
}

TEST(DocumentTest, FileLengthCountsCharactersAndTwoBytesALineBreak) {
  Document d("ab\n\xD0\xB6\xF0\x9F\x98\x80");
  EXPECT_EQ(d.fileLength(), 2u + 2u + 2u);
  d.replace({1, 0}, {1, 0}, "\n\n");
  EXPECT_EQ(d.fileLength(), 2u + 2u + 2u + 4u);
  d.replaceAll("");
  EXPECT_EQ(d.fileLength(), 0u);
}

TEST(ProgramLineTest, EachCharacterBecomesItsWindows1251Byte) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"pause_64", "pause_64"},
      {"\xD0\xB6\xD0\x81", "\xE6\xA8"},           // "жЁ"
      {"\xE2\x82\xAC\xC2\xA0", "\x88\xA0"},       // euro sign, no-break space
      {"\xEF\xBB\xBFincd", "?incd"},              // a byte-order mark is no character of Windows-1251
      {"a\xE2\x9C\x93z", "a?z"},                  // check mark: not in Windows-1251
      {"a\xF0\x9F\x98\x80z", "a?z"},              // beyond the first plane: one "?"
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvalto::lsp::ProgramLineFromUtf8(c.utf8), c.cp1251) << c.utf8;
  EXPECT_EQ(kvalto::lsp::ProgramLineFromUtf8(std::string("a\0b", 3)), "a?b");
}

}  // namespace
