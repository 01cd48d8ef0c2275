#include "LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hexOf(const std::uint8_t* bytes, int n) {
  std::string hex;
  for (int i = 0; i < n; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    hex += buf;
  }
  return hex;
}

// The image bytes a line gives, as spaced hex ("1B 64"); empty for no
// command. The one-step reading must give the same bytes, the command and
// its full size, whatever stands in memory after the line: here bytes that
// would complete a cut mnemonic or operand.
std::string bytesOf(std::string_view line) {
  const kvalto::LineCommand read = kvalto::ReadLine(line);
  std::array<std::uint8_t, 3> bytes{};
  const int n = kvalto::CommandBytes(read, bytes);
  const std::string hex = hexOf(bytes.data(), n);

  std::vector<kvalto::EncodedLine> encodings{kvalto::EncodeLine(line)};
  std::vector<std::string> followed;
  for (const char* tail : {"op", "1", "4", "5", "ause_64"})
    followed.push_back(std::string(line) + tail + std::string(kvalto::LineReadAhead, 'f'));
  for (const std::string& f : followed) encodings.push_back(kvalto::EncodeLine(f.data(), line.size()));
  for (const kvalto::EncodedLine& encoded : encodings) {
    EXPECT_EQ(encoded.command, read.command) << '"' << line << '"';
    EXPECT_EQ(hexOf(encoded.bytes().data(), encoded.count), hex) << '"' << line << '"';
    EXPECT_EQ(encoded.size, read ? read.command->size() : 0) << '"' << line << '"';
  }
  return hex;
}

struct Case {
  std::string line;
  std::string bytes;
};

TEST(LineReaderTest, EachLineGivesItsBytes) {
  const Case cases[] = {
        // valid: operands at their columns, either letter case, any separator
        Case{"goto_00F5", "03 00 F5"}, Case{"goto 00f5", "03 00 F5"}, Case{"pause_64", "1B 64"},
        Case{"pause 64", "1B 64"}, Case{"10xpause_0A", "1A 0A"}, Case{"onpinb_07", "13 07"},
        Case{"lcdout_41", "22 41"}, Case{"configd_FF", "04 FF"}, Case{"configd_ff", "04 FF"},
        Case{"portdwrite_0D", "0A 0D"}, Case{"pause_00", "1B 00"}, Case{"pause\t64", "1B 64"},
        // one byte is one column: a Cyrillic separator in Windows-1251
        Case{"pause\xC6" "64", "1B 64"},
        // what follows the operand, or the mnemonic, is ignored
        Case{"pause_64ms", "1B 64"}, Case{"goto_00F5xyz", "03 00 F5"}, Case{"incd  remark", "0C"},
        Case{"stopwatch", "02"}, Case{"nopx", "00"}, Case{"lcdl10", "26"},
        // operands that stand for no byte: the opcode stays
        Case{"goto_F5", "03 F5"}, Case{"goto_", "03"}, Case{"goto_0", "03"}, Case{"goto_00F", "03 00"},
        Case{"pause64", "1B"}, Case{"pause_6", "1B"}, Case{"pause_", "1B"}, Case{"pause", "1B"},
        Case{"portdwrite_1G", "0A"}, Case{"pause_-1", "1B"}, Case{"pause_G1", "1B"},
        Case{"pause_ 64", "1B"}, Case{"goto_G0F5", "03 F5"}, Case{"goto_0pa0", "03 A0"}, Case{"goto_zz1f", "03 1F"},
        // no command: nothing is trimmed, case counts, no mnemonic "delay"
        Case{"", ""}, Case{"INCD", ""}, Case{"Incd", ""}, Case{" incd", ""}, Case{"\tincd", ""},
        Case{"delay_64", ""}, Case{"sto", ""}, Case{"lcdl", ""}, Case{"; remark", ""},
        // cut short where the memory after the line would complete it
        Case{"st", ""}, Case{"lcdl", ""}, Case{"pause_6", "1B"}, Case{"goto_00F", "03 00"},
        // long lines: the columns are read in place, the rest is ignored
        Case{"portbwrite_7e and a remark that runs on", "0B 7E"}, Case{"goto_1234" + std::string(100, 'x'), "03 12 34"},
        Case{std::string("pause_\0" "1", 8), "1B"}, Case{std::string("\0incd", 5), ""}};
  for (const Case& c : cases) EXPECT_EQ(bytesOf(c.line), c.bytes) << '"' << c.line << '"';
}

// Every byte value at every operand column, with the line cut at each
// length from the mnemonic on: the one-step reading agrees with ReadLine
// and CommandBytes (bytesOf compares them), so that neighbouring columns,
// the digits' edges ('/', ':', '@', 'G', '`', 'g'), bytes above 0x7F and
// the line's end are all told apart as the plain reading tells them.
TEST(LineReaderTest, EveryByteAtEveryOperandColumnReadsAsThePlainReading) {
  for (const auto& c : kvalto::CommandTable) {
    if (c.operandBytes() == 0) continue;
    SCOPED_TRACE(std::string(c.mnemonic));
    std::string line = std::string(c.mnemonic) + "_";
    for (int b = 0; b < c.operandBytes(); ++b) line += b ? "3C" : "a5";
    const std::size_t first = c.mnemonic.size() + 1;
    for (std::size_t column = first; column < line.size(); ++column)
      for (int v = 0; v < 256; ++v) {
        std::string changed = line;
        changed[column] = static_cast<char>(v);
        for (std::size_t cut = column; cut <= changed.size(); ++cut) bytesOf(changed.substr(0, cut));
      }
  }
}

TEST(LineReaderTest, OperandTextsAreLowerCasedAndCutAtTheLineEnd) {
  const auto read = kvalto::ReadLine("goto_AbC");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.command->mnemonic, "goto");
  EXPECT_EQ(read.operands[0].view(), "ab");
  EXPECT_EQ(read.operands[1].view(), "c");
}

TEST(LineReaderTest, EveryMnemonicAloneAndWithItsOperands) {
  for (const auto& c : kvalto::CommandTable) {
    SCOPED_TRACE(std::string(c.mnemonic));
    std::string line(c.mnemonic);
    EXPECT_EQ(kvalto::ReadLine(line).command, &c);
    line += "_";
    for (int b = 0; b < c.operandBytes(); ++b) line += b ? "3C" : "a5";
    std::array<std::uint8_t, 3> bytes{};
    ASSERT_EQ(kvalto::CommandBytes(kvalto::ReadLine(line), bytes), c.size());
    EXPECT_EQ(bytes[0], c.opcode);
    if (c.operandBytes() >= 1) {
      EXPECT_EQ(bytes[1], 0xA5);
    }
    if (c.operandBytes() == 2) {
      EXPECT_EQ(bytes[2], 0x3C);
    }
  }
}

TEST(LineReaderTest, ConvertOperandTakesExactlyTwoLowerCaseHexDigits) {
  for (int v = 0; v < 256; ++v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", v);
    EXPECT_EQ(kvalto::ConvertOperand(text), v) << text;
  }
  for (const char* bad : {"", "0", "000", "FF", "0A", "g0", " 1", "1 ", "-1", "0x"})
    EXPECT_FALSE(kvalto::ConvertOperand(bad).has_value()) << '"' << bad << '"';
}

}  // namespace
