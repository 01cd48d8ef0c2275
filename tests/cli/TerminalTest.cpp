// Control bytes and file names as kvaltoc and kvaltosim print them.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalTest, ControlBytesAreQuotedWhereverTheyStand) {
  const std::string eight = "01234567";
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", ""},
      {"pause_64", "pause_64"},
      {"\x1B", "\\x1B"},
      {"\x1B]0;t\x07", "\\x1B]0;t\\x07"},
      // at each end of an eight-byte word and across two
      {"0123456\x1B" + eight, "0123456\\x1B" + eight},
      {eight + "\x1B", eight + "\\x1B"},
      {eight + eight + "\x7F", eight + eight + "\\x7F"},
      {std::string("\0", 1) + eight, "\\x00" + eight},
      {"\x1F\x20\x7E\x7F", "\\x1F \x7E\\x7F"},
      // a tab is shown as a tab; bytes above 7F are no control bytes
      {"\tpause_64\t" + eight, "\tpause_64\t" + eight},
      {"\x80\x9B\xFF\xD0\x9F" + eight, "\x80\x9B\xFF\xD0\x9F" + eight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(kvalto::cli::QuoteControls(c.text), c.quoted);
    EXPECT_EQ(kvalto::cli::HoldsControl(c.text), c.text != c.quoted);
  }
}

TEST(TerminalTest, ANameIsPrintedAsUtf8OrItsBytes) {
  const struct {
    const char* name;
    const char* printed;
  } cases[] = {
      {"blink.kvalt", "blink.kvalt"},
      {"\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3.kvalt", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3.kvalt"},  // Прог
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"bad\xFF.kvalt", "bad\\xFF.kvalt"},
      {"\xCF\xF0\xEE\xE3", "\\xCF\\xF0\\xEE\\xE3"},  // Windows-1251
      {"cut\xD0", "cut\\xD0"},
      {"\xC0\x80", "\\xC0\\x80"},              // an overlong NUL
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},     // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvalto::cli::PrintableName(c.name), c.printed) << c.printed;
}

// A line is plain, printed as it stands, where every byte is printable
// ASCII or a tab: whatever its length, wherever one other byte stands.
TEST(TerminalTest, ALineIsPlainWhereNoByteNeedsQuotingOrConverting) {
  const char others[] = {'\x00', '\x1B', '\x1F', '\x7F', '\x80', '\xA0', '\xFF'};
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain = std::string(length, '~').replace(0, length / 2, length / 2, ' ');
    EXPECT_TRUE(kvalto::cli::IsPlainText(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string tab = plain;
      tab[at] = '\t';
      EXPECT_TRUE(kvalto::cli::IsPlainText(tab)) << length << " " << at;
      for (const char other : others) {
        // alone, and with a tab at the other end
        std::string alone = plain, text = tab;
        alone[at] = other;
        text[length - 1 - at] = other;
        EXPECT_FALSE(kvalto::cli::IsPlainText(alone)) << length << " " << at << " " << int(other);
        EXPECT_FALSE(kvalto::cli::IsPlainText(text)) << length << " " << at << " " << int(other);
      }
    }
  }
}

}  // namespace
