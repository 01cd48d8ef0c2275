#include "BitText.h"

#include <gtest/gtest.h>

namespace {

TEST(BitTextTest, BinToHex) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},          {"0000", "0"},       {"00000000", "00"}, {"1", "1"},      {"101", "5"},
      {"11111", "1F"},     {"00011010", "1A"},  {"", ""},           {"1021", "0"},   {"abc", "0"},
      {"10101010", "AA"},  {"11111111", "FF"},  {"10000000", "80"}, {"00000001", "01"},
      {"01100100", "64"},  {"1 01", "0"},       {"000000000", "000"},
  };
  for (const auto& [bits, hex] : cases) EXPECT_EQ(kvalto::BinToHex(bits), hex) << '"' << bits << '"';
}

TEST(BitTextTest, BinToHexDigitSetsButNeverClearsTheFlag) {
  bool error = false;
  EXPECT_EQ(kvalto::BinToHexDigit("1010", error), 'A');
  EXPECT_FALSE(error);
  for (const char* bad : {"101", "00000", "", "1O10", "0x1"}) {
    bool flag = false;
    kvalto::BinToHexDigit(bad, flag);
    EXPECT_TRUE(flag) << bad;
  }
  error = true;
  kvalto::BinToHexDigit("0000", error);
  EXPECT_TRUE(error);
}

}  // namespace
