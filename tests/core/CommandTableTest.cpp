#include "CommandTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvalto::CommandTable;
using kvalto::OperandKind;

struct Row {
  const char* mnemonic;
  int opcode;
  OperandKind kind;
  int size;
  int firstColumn;  // 0: no operand
};

// Written out from the language's reference table, column by column, so that
// a slip in the program's table (an opcode, a kind, a swapped row) shows.
constexpr Row Expected[] = {
    {"stop", 0x02, OperandKind::None, 1, 0},        {"reset", 0x01, OperandKind::None, 1, 0},
    {"nop", 0x00, OperandKind::None, 1, 0},         {"goto", 0x03, OperandKind::Address, 3, 6},
    {"allond", 0x06, OperandKind::None, 1, 0},      {"allonb", 0x07, OperandKind::None, 1, 0},
    {"alloffd", 0x08, OperandKind::None, 1, 0},     {"alloffb", 0x09, OperandKind::None, 1, 0},
    {"configd", 0x04, OperandKind::Data, 2, 9},     {"configb", 0x05, OperandKind::Data, 2, 9},
    {"portdwrite", 0x0A, OperandKind::Data, 2, 12}, {"portbwrite", 0x0B, OperandKind::Data, 2, 12},
    {"incd", 0x0C, OperandKind::None, 1, 0},        {"incb", 0x0D, OperandKind::None, 1, 0},
    {"decd", 0x0E, OperandKind::None, 1, 0},        {"decb", 0x0F, OperandKind::None, 1, 0},
    {"invertd", 0x10, OperandKind::None, 1, 0},     {"invertb", 0x11, OperandKind::None, 1, 0},
    {"onpind", 0x12, OperandKind::Pin, 2, 8},       {"onpinb", 0x13, OperandKind::Pin, 2, 8},
    {"offpind", 0x14, OperandKind::Pin, 2, 9},      {"offpinb", 0x15, OperandKind::Pin, 2, 9},
    {"10xpause", 0x1A, OperandKind::Data, 2, 10},   {"pause", 0x1B, OperandKind::Data, 2, 7},
    {"initlcdd", 0x20, OperandKind::None, 1, 0},    {"initlcdb", 0x21, OperandKind::None, 1, 0},
    {"lcdout", 0x22, OperandKind::Data, 2, 8},      {"lcdclear", 0x23, OperandKind::None, 1, 0},
    {"lcdleft", 0x24, OperandKind::None, 1, 0},     {"lcdright", 0x25, OperandKind::None, 1, 0},
    {"lcdl1", 0x26, OperandKind::None, 1, 0},       {"lcdl2", 0x27, OperandKind::None, 1, 0},
    {"lcdl3", 0x28, OperandKind::None, 1, 0},       {"lcdl4", 0x29, OperandKind::None, 1, 0},
};
static_assert(std::size(Expected) == 34);

TEST(CommandTableTest, EveryRowMatchesTheLanguage) {
  for (std::size_t i = 0; i < CommandTable.size(); ++i) {
    SCOPED_TRACE(Expected[i].mnemonic);
    const auto& c = CommandTable[i];
    EXPECT_EQ(c.position, static_cast<int>(i));
    EXPECT_EQ(c.mnemonic, Expected[i].mnemonic);
    EXPECT_EQ(c.opcode, Expected[i].opcode);
    EXPECT_EQ(c.kind, Expected[i].kind);
    EXPECT_EQ(c.size(), Expected[i].size);
    if (Expected[i].firstColumn != 0) {
      EXPECT_EQ(c.operandColumn(0), static_cast<std::size_t>(Expected[i].firstColumn));
    }
    if (c.kind == OperandKind::Address) {
      EXPECT_EQ(c.operandColumn(1), static_cast<std::size_t>(Expected[i].firstColumn + 2));
    }
    EXPECT_FALSE(c.description.empty());
  }
}

TEST(CommandTableTest, DescriptionsAsTheWindowShowsThem) {
  EXPECT_EQ(CommandTable[0].description, "Остановка выполнения программы");
  EXPECT_EQ(CommandTable[23].description, "Пауза (значение из данных [ms])");
  EXPECT_EQ(CommandTable[26].description,
            "Вывести на ЖКИ символ из данных (цифровой код символа для HD44780)");
  // The word before the port name is the Cyrillic capital Ve, not a Latin B.
  EXPECT_EQ(CommandTable[10].description, "Записать \u0412 PORTD из данных");
  EXPECT_EQ(CommandTable[11].description, "Записать \u0412 PORTB из данных");
  EXPECT_EQ(CommandTable[33].description, "Перейти в ЖКИ на строку 4");
}

TEST(CommandTableTest, OpcodesInUseAndFree) {
  std::string used;
  for (int op = 0; op < 256; ++op)
    if (kvalto::FindCommandByOpcode(static_cast<std::uint8_t>(op))) used += std::to_string(op) + " ";
  EXPECT_EQ(used, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 26 27 32 33 34 35 36 37 38 39 40 41 ");
}

}  // namespace
