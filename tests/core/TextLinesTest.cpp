#include "TextLines.h"
#include "internal/LineBreaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> drain(kvalto::LineSource& source) {
  std::vector<std::string> lines;
  std::string_view line;
  while (source.nextLine(line)) lines.emplace_back(line);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextLinesTest, BreaksNulAndTheFinalEmptyRow) {
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"incd", {"incd"}},
      {"incd\r\n", {"incd"}},
      {"incd\r\n\r\n", {"incd", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {std::string("ab\0cd\r\nef", 9), {"ab"}},
      {std::string("ab\r\n\0cd", 7), {"ab"}},
      {std::string("\0ab", 3), {}},
      {"\t\x1A\x98\xFF", {"\t\x1A\x98\xFF"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    kvalto::TextLines lines(text);
    EXPECT_EQ(drain(lines), expected);
  }
}

// A line is kept up to the kept length, to the byte; a longer one is cut,
// in the text's middle (handed out where it stands) and at its end (copied
// for its read-ahead).
TEST(TextLinesTest, CountsLinesAndCutsAnEndlessLine) {
  constexpr std::size_t kept = kvalto::TextLines::KeptLineLength;
  for (const std::size_t length : {kept - 1, kept, kept + 1, kept + 100}) {
    SCOPED_TRACE(length);
    const std::string text = "first\n" + std::string(length, 'x') + "\nlast\n" + std::string(length, 'y');
    kvalto::TextLines lines(text);
    std::string_view line;
    ASSERT_TRUE(lines.nextLine(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(lines.nextLine(line));
    EXPECT_EQ(line, std::string(std::min(length, kept), 'x'));
    ASSERT_TRUE(lines.nextLine(line));
    EXPECT_EQ(line, "last");
    ASSERT_TRUE(lines.nextLine(line));
    EXPECT_EQ(line, std::string(std::min(length, kept), 'y'));
    EXPECT_EQ(lines.lineNumber(), 4U);
    EXPECT_FALSE(lines.nextLine(line));
  }
}

// The lines of `text` by the rule, written plainly, with where each begins.
std::vector<std::pair<std::string, std::size_t>> referenceLines(const std::string& text) {
  std::vector<std::pair<std::string, std::size_t>> lines;
  const std::string body = text.substr(0, std::min(text.find('\0'), text.size()));
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != '\r' && body[i] != '\n') continue;
    if (i == body.size() && start == body.size()) break;  // no final empty row
    lines.emplace_back(body.substr(start, std::min(i - start, kvalto::TextLines::KeptLineLength)), start);
    if (i < body.size() && body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

// Long texts, so that lines are found a block at a time: breaks of every
// kind at every column of a block (a CR LF split over two blocks among
// them), empty lines, lines longer than a block and than the kept length,
// and a NUL that ends the text part-way.
TEST(TextLinesTest, LongTextsSplitAsTheRuleSays) {
  std::mt19937 random(7);
  const char* breaks[] = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
  std::vector<std::string> texts;
  for (int t = 0; t < 6; ++t) {
    std::string text;
    while (text.size() < 5000) {
      const unsigned roll = random() % 20;
      const std::size_t length = roll == 0 ? 70 + random() % 200 : roll == 1 ? 0 : random() % 14;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
      text += breaks[random() % std::size(breaks)];
    }
    if (t == 1) text += std::string(kvalto::TextLines::KeptLineLength + 300, 'x') + "\r\nstop\r\n";
    if (t == 2) text.insert(3001, 1, '\0');
    if (t == 3) text.pop_back();  // ends in a lone CR, or without a break
    texts.push_back(text);
  }
  // A CR LF at each column, after a first line of each length, then an
  // empty line: block ends fall inside and right after it.
  for (std::size_t column = 0; column < 130; ++column)
    texts.push_back("a\r\n" + std::string(column, 'y') + "\r\n\n" + std::string(200, 'z') + "\r\nincd\r\n");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const auto expected = referenceLines(text);
    kvalto::TextLines lines(text);
    std::size_t n = 0;
    lines.forEachLine([&](std::string_view line) {
      ASSERT_LT(n, expected.size());
      EXPECT_EQ(line, expected[n].first) << "line " << n + 1;
      EXPECT_EQ(lines.lineOffset(), expected[n].second) << "line " << n + 1;
      EXPECT_EQ(lines.lineNumber(), n + 1);
      ++n;
    });
    EXPECT_EQ(n, expected.size());
    // The same lines and places handed out with each line's place, and the
    // count right once they are all out; where the next line is told ahead,
    // it is where that line begins, with its read-ahead in the text.
    kvalto::TextLines placed(text);
    n = 0;
    std::size_t told = 0;
    placed.forEachLineAt([&](std::string_view line, std::size_t offset, const char* ahead) {
      ASSERT_LT(n, expected.size());
      EXPECT_EQ(line, expected[n].first) << "line " << n + 1;
      EXPECT_EQ(offset, expected[n].second) << "line " << n + 1;
      ++n;
      if (!ahead) return;
      ++told;
      EXPECT_LE(ahead + kvalto::LineReadAhead, text.data() + text.size()) << "line " << n + 1;
      if (n < expected.size())
        EXPECT_EQ(ahead, text.data() + expected[n].second) << "line " << n + 1;
      else
        EXPECT_EQ(*ahead, '\0') << "a line told after the last";
    });
    EXPECT_GT(told, 0U);
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(placed.lineNumber(), expected.size());
  }
}

// The sixteen-byte scan against the same search a byte at a time: each break
// byte at every column of a scan and of the tail after it, beside bytes that
// differ from a break only in their top bit (a signed compare takes 0x8D for
// a CR if it masks wrongly), alone and among others.
TEST(LineBreakScanTest, FindsWhatTheByteByByteSearchFinds) {
  const char fillers[] = {'a', '\x8D', '\x8A', '\x80', '\xFF', '\x0E'};
  const char stops[] = {'\r', '\n', '\0'};
  std::mt19937 random(11);
  std::vector<std::string> texts;
  for (char filler : fillers) {
    texts.emplace_back(48, filler);
    for (char stop : stops)
      for (std::size_t column = 0; column < 48; ++column) {
        std::string text(48, filler);
        text[column] = stop;
        texts.push_back(text);
        if (column + 7 < text.size()) text[column + 7] = stops[random() % 3];
        texts.push_back(text);
      }
  }
  for (int t = 0; t < 200; ++t) {
    std::string text(1 + random() % 70, 'x');
    for (char& c : text) c = random() % 9 == 0 ? stops[random() % 3] : static_cast<char>(random());
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    const char* end = text.data() + text.size();
    for (const char* from = text.data(); from <= end; ++from)
      ASSERT_EQ(kvalto::FindLineBreak(from, end) - from, kvalto::FindLineBreakByByte(from, end) - from)
          << "from " << from - text.data();
    for (std::size_t at = 0; at + kvalto::internal::ScanWidth <= text.size(); ++at)
      ASSERT_EQ(kvalto::internal::ScanBreaks(text.data() + at), kvalto::internal::BreakBitsByByte(text.data() + at))
          << "at " << at;
  }
}

TEST(NormaliseLineBreaksTest, EveryBreakBecomesCrLfAndNulEndsTheText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {std::string("ab\0c", 4), "ab"},
      {"\t\x1A\x98", "\t\x1A\x98"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(kvalto::NormaliseLineBreaks(bytes), text) << testing::PrintToString(bytes);
}

}  // namespace
