#include "IntelHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvalto::cli::ReadIntelHex;

std::string written(const std::vector<std::uint8_t>& bytes) {
  kvalto::cli::IntelHexWriter writer;
  std::string text;
  writer.write(bytes.data(), bytes.size(), text);
  writer.finish(text);
  return text;
}

TEST(IntelHexTest, ReadsBackWhatTheWriterWrites) {
  for (const std::size_t size : {0U, 1U, 16U, 17U, 65535U, 65536U, 70000U}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const kvalto::cli::IntelHexImage image = ReadIntelHex(written(bytes), 1 << 20);
    EXPECT_EQ(image.error, "") << size;
    EXPECT_EQ(image.bytes, bytes) << size;
  }
}

TEST(IntelHexTest, ReadsWhatProgrammersWriteToo) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {":020000000c02f0\n:00000001ff\n", {0x0C, 0x02}},                        // lower case, LF
      {":0100020022DB\r\n:00000001FF\r\n", {0xFF, 0xFF, 0x22}},                  // a gap is erased
      {":020000021000EC\n:0100000002FD\n:00000001FF\n", std::vector<std::uint8_t>(0x10001, 0xFF)},
      {":0400000500000000F7\n:0100000002FD\n:00000001FF\n", {0x02}},            // start address ignored
      {":0100000002FD\n\n:00000001FF\n\n", {0x02}},                              // blank lines
      {":0100000002FD  \r\n:00000001FF\t\n", {0x02}},                           // blanks at a line's end
      {":0100000002FD\n:00000001FF", {0x02}},                                   // no final line break
      {":0100000002FD\n:0100010003FB\n:00000001FF\n", {0x02, 0x03}},             // records side by side
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> expected = c.bytes;
    if (expected.size() == 0x10001) expected.back() = 0x02;  // segment 1000 is address 10000
    const kvalto::cli::IntelHexImage image = ReadIntelHex(c.text, 1 << 20);
    EXPECT_EQ(image.error, "") << c.text;
    EXPECT_EQ(image.bytes, expected) << c.text;
  }
}

TEST(IntelHexTest, SaysWhatIsWrongAndWhere) {
  const struct {
    const char* text;
    std::size_t line;
    const char* error;
  } cases[] = {
      {"0100000002FD\n", 1, "not an Intel HEX record"},
      {":0100000002F\n", 1, "not an Intel HEX record"},
      {":01000000G2FD\n", 1, "not an Intel HEX record"},
      {" :0100000002FD\n", 1, "not an Intel HEX record"},  // blanks only at the end
      {":0100000002FC\n", 1, "bad checksum"},
      {":020000000CF2\n", 1, "the record's length does not match its byte count"},
      {":0100000002FD\n", 2, "no end-of-file record"},
      {":00000001FF\n:0100000002FD\n", 2, "a record after the end-of-file record"},
      {":0100000602F7\n:00000001FF\n", 1, "unknown record type 6"},
      {":01008000027D\n:00000001FF\n", 1, "data past the chip's 128 bytes"},
      // Two records for one byte: the last would silently win.
      {":020000000C02F0\n\n:0100010003FB\n:00000001FF\n", 3, "address 0001 is given already by line 1"},
      {":0100000002FD\n:0100000002FD\n:00000001FF\n", 2, "address 0000 is given already by line 1"},
      {":0100000002FD\n:01000001FFFF\n", 2, "an end-of-file record holds no data"},
  };
  for (const auto& c : cases) {
    const kvalto::cli::IntelHexImage image = ReadIntelHex(c.text, 128);
    EXPECT_EQ(image.error, c.error) << c.text;
    EXPECT_EQ(image.line, c.line) << c.text;
    EXPECT_TRUE(image.bytes.empty()) << c.text;
  }
  // As editors' compile modes read it.
  const kvalto::cli::IntelHexImage bad = ReadIntelHex(":0100000002FC\n", 128);
  EXPECT_EQ(kvalto::cli::ImageErrorLine("kvaltoc", "chip.hex", bad), "chip.hex:1: error: bad checksum\n");
  // Erased bytes past the chip's end are no data: a padded image for a
  // larger chip reads as the program it holds.
  const kvalto::cli::IntelHexImage padded = ReadIntelHex(":02007F0002FF7E\n:00000001FF\n", 128);
  EXPECT_EQ(padded.error, "");
  EXPECT_EQ(padded.bytes.size(), 128U);
}

}  // namespace
