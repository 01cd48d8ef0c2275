#include "Cp1251.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp1251Test, EveryByteSurvivesDecodeAndEncode) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = kvalto::DecodeCp1251(all);
  ASSERT_EQ(text.size(), 256U);
  EXPECT_EQ(std::set<char16_t>(text.begin(), text.end()).size(), 256U) << "two bytes decode alike";
  EXPECT_EQ(kvalto::EncodeCp1251(text), all);
}

TEST(Cp1251Test, KnownCharacters) {
  const std::pair<unsigned char, char16_t> cases[] = {
      {0x41, u'A'},   {0x98, 0x0098}, {0x88, 0x20AC}, {0xA8, 0x0401}, {0xB8, 0x0451},
      {0xB9, 0x2116}, {0xC0, 0x0410}, {0xC6, 0x0416}, {0xD1, 0x0421}, {0xFF, 0x044F},
  };
  for (const auto& [byte, ch] : cases) {
    EXPECT_EQ(kvalto::DecodeCp1251(std::string(1, static_cast<char>(byte))), std::u16string(1, ch));
    EXPECT_TRUE(kvalto::IsCp1251Character(ch));
  }
}

TEST(Cp1251Test, CharactersTheCodePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(kvalto::EncodeCp1251(u"a\u00E9b"), "a?b");  // e acute
  EXPECT_EQ(kvalto::EncodeCp1251(u"\u4E2D"), "?");
  EXPECT_EQ(kvalto::EncodeCp1251(u"x\U0001F600y"), "x?y");  // one character, two units
  EXPECT_FALSE(kvalto::IsCp1251Character(u'\u00E9'));
}

TEST(Cp1251Test, ToUtf8) {
  EXPECT_EQ(kvalto::Cp1251ToUtf8("pause\xC6" "64"), "pause\u0416" "64");
  EXPECT_EQ(kvalto::Cp1251ToUtf8("\x88\x98"), "\u20AC\u0098");
}

}  // namespace
