// What is told of an image and the chip it is for.
#include "Eeprom.h"

#include <gtest/gtest.h>

namespace {

TEST(EepromTest, AnImageThatDoesNotFitSaysHowLargeItIsAsFarAsItWasRead) {
  const kvalto::cli::Eeprom chip = *kvalto::cli::FindEeprom("24c02");
  const struct {
    std::uint64_t size;
    std::uint64_t readLimit;
    const char* text;
  } cases[] = {
      {300, UINT64_MAX, "the image (300 bytes) does not fit the 24C02 (256 bytes)"},
      {1000, 1000, "the image (1000 bytes) does not fit the 24C02 (256 bytes)"},
      {1001, 1000, "the image (more than 1000 bytes) does not fit the 24C02 (256 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvalto::cli::NoFitText(c.size, chip, c.readLimit), c.text);
}

}  // namespace
