#include "TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> drain(kvalto::LineSource& source) {
  std::vector<std::string> lines;
  std::string_view line;
  while (source.nextLine(line)) lines.emplace_back(line);
  return lines;
}

// Reads `text` in chunks of `size` bytes, so that breaks fall across chunks.
std::vector<std::string> linesInChunks(const std::string& text, std::size_t size) {
  std::size_t at = 0;
  kvalto::TextLines lines([&](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min({capacity, size, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  }, size);
  return drain(lines);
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
    kvalto::TextLines inMemory(text);
    EXPECT_EQ(drain(inMemory), expected);
    for (std::size_t size : {1, 2, 3, 7}) EXPECT_EQ(linesInChunks(text, size), expected) << "chunk " << size;
  }
}

TEST(TextLinesTest, CountsLinesAndCutsAnEndlessLine) {
  std::string text = "first\n" + std::string(kvalto::TextLines::KeptLineLength + 100, 'x') + "\nlast";
  kvalto::TextLines lines([&, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  }, 4096);
  std::string_view line;
  ASSERT_TRUE(lines.nextLine(line));
  EXPECT_FALSE(lines.lineCut());
  ASSERT_TRUE(lines.nextLine(line));
  EXPECT_EQ(line.size(), kvalto::TextLines::KeptLineLength);
  EXPECT_TRUE(lines.lineCut());
  ASSERT_TRUE(lines.nextLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(lines.lineNumber(), 3U);
  EXPECT_FALSE(lines.nextLine(line));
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
