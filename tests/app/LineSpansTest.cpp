#include "LineSpans.h"

#include "LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvalto::FlaggedPart;
using kvalto::LinePart;
using kvalto::LineSpan;
using kvalto::LineSpans;

// One letter a byte: m mnemonic, s separator, o operand, x operand that
// gives no byte, r ignored; a capital where a finding concerns the byte.
std::string Picture(const std::vector<LineSpan>& spans) {
  std::string picture;
  for (const LineSpan& span : spans) {
    char letter = '?';
    switch (span.part) {
    case LinePart::Mnemonic: letter = 'm'; break;
    case LinePart::Separator: letter = 's'; break;
    case LinePart::Operand: letter = 'o'; break;
    case LinePart::BadOperand: letter = 'x'; break;
    case LinePart::Remark: letter = 'r'; break;
    }
    if (span.flagged) letter = static_cast<char>(letter - 'a' + 'A');
    EXPECT_EQ(span.start, picture.size()) << "the spans follow one another";
    picture.append(span.length, letter);
  }
  return picture;
}

TEST(LineSpansTest, PartsOfALine) {
  const struct {
    const char* line;
    std::vector<FlaggedPart> flagged;
    const char* picture;
  } cases[] = {
      // Commands as the inserter writes them, and with a remark after.
      {"stop", {}, "mmmm"},
      {"pause_64", {}, "mmmmmsoo"},
      {"configd_ff", {}, "mmmmmmmsoo"},
      {"goto_00F5", {}, "mmmmsoooo"},  // capitals are read as digits
      {"pause_64 wait", {}, "mmmmmsoorrrrr"},
      {"stopwatch", {{6, 4}}, "mmmmrRRRR"},  // no operand: the separator is not read
      // Operand bytes that give none, each byte by itself.
      {"pause_6", {{7, 1}}, "mmmmmsX"},
      {"goto_0g05", {{6, 2}}, "mmmmsXXoo"},
      {"pause_+5x", {}, "mmmmmsxxr"},
      // A finding at the line's end flags its last byte.
      {"onpinb_0", {{9, 0}}, "mmmmmmsX"},
      {"lcdout", {{8, 0}}, "mmmmmM"},
      // Lines without a command are ignored whole.
      {"; remark", {}, "rrrrrrrr"},
      {"INCD", {{1, 4}}, "RRRR"},
      {" incd", {{1, 1}}, "Rrrrr"},
      {"", {{1, 0}}, ""},
      // A finding's part is kept inside the line.
      {"incd_x", {{0, 99}}, "MMMMRR"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Picture(LineSpans(c.line, kvalto::ReadLine(c.line).command, c.flagged)), c.picture) << c.line;
}

TEST(LineSpansTest, EachSpanIsAsLongAsItCanBe) {
  const std::vector<FlaggedPart> flagged{{3, 2}};
  const std::vector<LineSpan> spans = LineSpans("; long remark", nullptr, flagged);
  ASSERT_EQ(spans.size(), 3U);
  for (std::size_t i = 1; i < spans.size(); ++i)
    EXPECT_TRUE(spans[i].part != spans[i - 1].part || spans[i].flagged != spans[i - 1].flagged);
}

}  // namespace
