#include "Ascii.h"
#include "Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(HexTest, WritesCapitalDigitsPaddedToTheWidthAndWiderWhereTheValueNeedsIt) {
  const struct {
    std::uint64_t value;
    int digits;
    const char* text;
  } cases[] = {
      {0, 1, "0"},         {0, 4, "0000"},        {0xF5, 4, "00F5"},     {0xab, 2, "AB"},
      {0x7, 2, "07"},      {0x1FFFF, 4, "1FFFF"}, {0x123, 2, "123"},     {0xFFFFFFFFFFFFFFFF, 4, "FFFFFFFFFFFFFFFF"},
      {0x1, 18, "000000000000000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvalto::HexText(c.value, c.digits), c.text) << c.value << " in " << c.digits;
    std::string to = "at ";
    kvalto::AppendHex(to, c.value, c.digits);
    EXPECT_EQ(to, std::string("at ") + c.text) << "appended after what is there";
  }
}

TEST(AsciiTest, HexDigitsInEitherCaseAndNothingBesideTheirRanges) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},   {'a', 10}, {'f', 15}, {'A', 10},  {'F', 15}, {'/', -1},
               {':', -1}, {'@', -1},  {'G', -1}, {'`', -1}, {'g', -1},  {' ', -1}, {'\xC0', -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(kvalto::HexDigitValue(c.c), c.value) << c.c;
    EXPECT_EQ(kvalto::IsHexDigit(c.c), c.value >= 0) << c.c;
  }
}

TEST(AsciiTest, CaseFoldsAsciiLettersAloneWhateverTheLocale) {
  EXPECT_EQ(kvalto::AsciiLowered("24C512.HEX @[`{"), "24c512.hex @[`{");
  // CP1251 "А" and "а": a byte above ASCII is no letter here.
  EXPECT_EQ(kvalto::AsciiLowered("\xC0"), "\xC0");
  EXPECT_FALSE(kvalto::SameIgnoringAsciiCase("\xC0", "\xE0"));
  EXPECT_TRUE(kvalto::SameIgnoringAsciiCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(kvalto::SameIgnoringAsciiCase("24C02", "24C0"));
  EXPECT_FALSE(kvalto::SameIgnoringAsciiCase("@", "`")) << "'@' and '`' differ by the case bit alone";
  for (const char c : {'/', ':', '@', '[', '`', '{'}) EXPECT_FALSE(kvalto::IsAsciiAlnum(c)) << c;
}

}  // namespace
