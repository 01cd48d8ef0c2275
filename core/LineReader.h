// Reading one line of program text by the command table.
#pragma once

#include "CommandTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvalto {

/// The text found at one operand byte's columns: up to two characters,
/// already in lower case. Fewer than two when the line ends inside them.
struct OperandText {
  std::array<char, 2> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

/// What a line holds: no command (command is null), or one command with the
/// texts of its operand bytes in the order their digits stand in the line.
struct LineCommand {
  const Command* command = nullptr;
  std::array<OperandText, 2> operands{};

  explicit operator bool() const { return command != nullptr; }
  int operandCount() const { return command ? command->operandBytes() : 0; }
};

/// Reads a line: the command whose mnemonic the line begins with, exactly and
/// case-sensitively, with nothing trimmed first. The character after the
/// mnemonic is the separator and is not looked at; operand digits are taken
/// only at their fixed columns; anything after them is ignored.
LineCommand ReadLine(std::string_view line);

/// The byte that an operand text stands for: exactly two characters, each 0-9
/// or a-f. Anything else (another length, a capital, any other character)
/// stands for no byte.
std::optional<std::uint8_t> ConvertOperand(std::string_view text);

/// The image bytes of a read command: its opcode, then each operand byte that
/// converts. Returns how many of `out` were filled (1 to 3).
int CommandBytes(const LineCommand& line, std::array<std::uint8_t, 3>& out);

}  // namespace kvalto
