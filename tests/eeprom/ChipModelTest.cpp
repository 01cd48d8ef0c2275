// The chip model's own behaviour, on which every driver test stands: a
// model that forgave a page crossing or a busy chip would let a wrong
// driver pass.

#include "ChipModel.h"

#include <gtest/gtest.h>

namespace {

using kvalto::test::ChipModel;

kvalto::eeprom::ChipType chip(const char* name) { return *kvalto::eeprom::FindChipType(name); }

// Start, the bytes, stop; whether every byte was acknowledged.
bool send(ChipModel& m, std::initializer_list<std::uint8_t> bytes) {
  m.start();
  bool all = true;
  for (std::uint8_t b : bytes) all = m.write(b) && all;
  m.stop();
  return all;
}

TEST(ChipModel, PageWriteWrapsInsideItsPageAndBusyChipIsSilent) {
  ChipModel m(chip("24C02"));  // pages of 8
  // From 0x06: 0x06, 0x07, then the page's start 0x00 and 0x01.
  ASSERT_TRUE(send(m, {0xA0, 0x06, 1, 2, 3, 4}));
  EXPECT_EQ(m.memory[6], 1);
  EXPECT_EQ(m.memory[7], 2);
  EXPECT_EQ(m.memory[0], 3);
  EXPECT_EQ(m.memory[1], 4);
  EXPECT_EQ(m.memory[8], 0xFF);
  // In its write cycle the chip acknowledges not even its address.
  m.start();
  EXPECT_FALSE(m.write(0xA0));
  m.stop();
  m.sleep(5000);
  EXPECT_TRUE(send(m, {0xA0}));
}

TEST(ChipModel, SequentialReadRollsOverAtTheEndAndBlockBitsAddress) {
  ChipModel m(chip("24C16"));  // eight blocks of 256 on 0x50-0x57
  m.memory[0x7FF] = 0x11;
  m.memory[0x000] = 0x22;
  m.memory[0x305] = 0x33;
  m.start();
  ASSERT_TRUE(m.write(0xAE));  // block 7
  ASSERT_TRUE(m.write(0xFF));
  m.start();
  ASSERT_TRUE(m.write(0xAF));
  EXPECT_EQ(m.read(true), 0x11);
  EXPECT_EQ(m.read(false), 0x22);
  m.stop();
  m.start();
  ASSERT_TRUE(m.write(0xA6));  // block 3
  ASSERT_TRUE(m.write(0x05));
  m.start();
  ASSERT_TRUE(m.write(0xA7));
  EXPECT_EQ(m.read(false), 0x33);
  m.stop();
}

TEST(ChipModel, WriteProtectedAbsentAndSilentChips) {
  ChipModel wp(chip("24C32"));
  wp.writeProtected = true;
  EXPECT_TRUE(send(wp, {0xA0, 0x00, 0x10, 0x42}));
  EXPECT_EQ(wp.memory[0x10], 0xFF);
  EXPECT_EQ(wp.writeCycles, 0u);

  ChipModel other(chip("24C32"), 0x52);
  EXPECT_FALSE(send(other, {0xA0}));
  EXPECT_TRUE(send(other, {0xA4}));

  ChipModel silent(chip("24C32"));
  silent.silentAfterCycles = 1;
  EXPECT_TRUE(send(silent, {0xA0, 0x00, 0x00, 0x42}));
  silent.sleep(10000);
  EXPECT_FALSE(send(silent, {0xA0}));
}

}  // namespace
