// The interpreter's command set: one row per command, in the order of the
// main window's command list. Every other place that needs a mnemonic, an
// opcode, an operand column or a description takes it from here.
#pragma once

#include "Ascii.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kvalto {

/// What follows a mnemonic in a source line, and what it adds to the image.
enum class OperandKind : std::uint8_t {
  None,    ///< the opcode alone
  Data,    ///< one byte, two hex digits
  Pin,     ///< one byte holding a pin number, two hex digits
  Address  ///< a 16-bit jump address, four hex digits, high byte first
};

/// One command of the language.
struct Command {
  int position;                  ///< index in the command list, 0 to 33
  std::string_view mnemonic;     ///< lower-case ASCII, compared case-sensitively
  std::uint8_t opcode;           ///< first byte of the command in the image
  OperandKind kind;
  std::string_view description;  ///< UTF-8, as the description label shows it

  /// Operand bytes after the opcode: 0, 1 or 2.
  constexpr int operandBytes() const {
    switch (kind) {
    case OperandKind::None: return 0;
    case OperandKind::Data:
    case OperandKind::Pin: return 1;
    case OperandKind::Address: return 2;
    }
    return 0;
  }
  /// Bytes the command occupies in the image: 1, 2 or 3.
  constexpr int size() const { return 1 + operandBytes(); }
  /// 1-based column of the first digit of operand byte `byte`: the
  /// separator follows the mnemonic, then two digits per byte.
  constexpr std::size_t operandColumn(int byte) const {
    return mnemonic.size() + 2 + 2 * static_cast<std::size_t>(byte);
  }
};

using OK = OperandKind;

/// The 34 commands in list order.
inline constexpr std::array<Command, 34> CommandTable{{
    // pos  mnemonic      opcode  operand       description
    {0,  "stop",       0x02, OK::None,    "Остановка выполнения программы"},
    {1,  "reset",      0x01, OK::None,    "Переход к началу программы"},
    {2,  "nop",        0x00, OK::None,    "Пустая команда"},
    {3,  "goto",       0x03, OK::Address, "Переход по памяти"},
    {4,  "allond",     0x06, OK::None,    "Включить все пины порта D"},
    {5,  "allonb",     0x07, OK::None,    "Включить все пины порта B"},
    {6,  "alloffd",    0x08, OK::None,    "Выключить все пины порта D"},
    {7,  "alloffb",    0x09, OK::None,    "Выключить все пины порта B"},
    {8,  "configd",    0x04, OK::Data,    "Сконфигурировать DDRD (вход/выход) из данных"},
    {9,  "configb",    0x05, OK::Data,    "Сконфигурировать DDRB (вход/выход) из данных"},
    // The descriptions are fixed by the window design; the В of these two is Cyrillic.
    {10, "portdwrite", 0x0A, OK::Data,    "Записать В PORTD из данных"},
    {11, "portbwrite", 0x0B, OK::Data,    "Записать В PORTB из данных"},
    {12, "incd",       0x0C, OK::None,    "Инкремент PORTD"},
    {13, "incb",       0x0D, OK::None,    "Инкремент PORTB"},
    {14, "decd",       0x0E, OK::None,    "Декремент PORTD"},
    {15, "decb",       0x0F, OK::None,    "Декремент PORTB"},
    {16, "invertd",    0x10, OK::None,    "Инвертировать PORTD"},
    {17, "invertb",    0x11, OK::None,    "Инвертировать PORTB"},
    {18, "onpind",     0x12, OK::Pin,     "Установить пин порта D из данных"},
    {19, "onpinb",     0x13, OK::Pin,     "Установить пин порта B из данных"},
    {20, "offpind",    0x14, OK::Pin,     "Сбросить пин порта D из данных"},
    {21, "offpinb",    0x15, OK::Pin,     "Сбросить пин порта B из данных"},
    {22, "10xpause",   0x1A, OK::Data,    "Пауза (значение из данных *10 [ms])"},
    {23, "pause",      0x1B, OK::Data,    "Пауза (значение из данных [ms])"},
    {24, "initlcdd",   0x20, OK::None,    "Сконфигурировать порт D на ЖКИ"},
    {25, "initlcdb",   0x21, OK::None,    "Сконфигурировать порт B на ЖКИ"},
    {26, "lcdout",     0x22, OK::Data,    "Вывести на ЖКИ символ из данных (цифровой код символа для HD44780)"},
    {27, "lcdclear",   0x23, OK::None,    "Очистить ЖКИ"},
    {28, "lcdleft",    0x24, OK::None,    "Сдвинуть влево"},
    {29, "lcdright",   0x25, OK::None,    "Сдвинуть вправо"},
    {30, "lcdl1",      0x26, OK::None,    "Перейти в ЖКИ на строку 1"},
    {31, "lcdl2",      0x27, OK::None,    "Перейти в ЖКИ на строку 2"},
    {32, "lcdl3",      0x28, OK::None,    "Перейти в ЖКИ на строку 3"},
    {33, "lcdl4",      0x29, OK::None,    "Перейти в ЖКИ на строку 4"},
}};

namespace detail {

constexpr bool isMnemonicChar(char c) {
  return IsAsciiLower(c) || IsAsciiDigit(c);
}

constexpr bool tableIsWellFormed() {
  for (std::size_t i = 0; i < CommandTable.size(); ++i) {
    const Command& c = CommandTable[i];
    if (c.position != static_cast<int>(i)) return false;
    if (c.mnemonic.size() < 3 || c.mnemonic.size() > 10) return false;
    for (char ch : c.mnemonic)
      if (!isMnemonicChar(ch)) return false;
  }
  return true;
}

// A line is read by comparing its start with each mnemonic; if one mnemonic
// began another, one line would hold two commands.
constexpr bool noMnemonicBeginsAnother() {
  for (const Command& a : CommandTable)
    for (const Command& b : CommandTable)
      if (a.position != b.position && b.mnemonic.starts_with(a.mnemonic)) return false;
  return true;
}

constexpr bool opcodesAreDistinct() {
  for (const Command& a : CommandTable)
    for (const Command& b : CommandTable)
      if (a.position != b.position && a.opcode == b.opcode) return false;
  return true;
}

}  // namespace detail

static_assert(CommandTable.size() == 34);
static_assert(detail::tableIsWellFormed());
static_assert(detail::noMnemonicBeginsAnother());
static_assert(detail::opcodesAreDistinct());

/// The longest mnemonic; with its separator and four digits it bounds the
/// columns a line is ever read at.
inline constexpr std::size_t MaxMnemonicLength = [] {
  std::size_t n = 0;
  for (const Command& c : CommandTable) n = c.mnemonic.size() > n ? c.mnemonic.size() : n;
  return n;
}();

/// The command of `mnemonic`, for a command the code names: a name not in
/// the table does not compile where the command is a constant.
constexpr const Command& CommandNamed(std::string_view mnemonic) {
  for (const Command& c : CommandTable)
    if (c.mnemonic == mnemonic) return c;
  throw std::invalid_argument("no command of that name");
}

/// The command whose opcode is `opcode`, or null when no command has it.
const Command* FindCommandByOpcode(std::uint8_t opcode);

}  // namespace kvalto
