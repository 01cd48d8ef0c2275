// Reading one line of program text by the command table.
#pragma once

#include "CommandTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/// A line read and converted in one step, as the compile writes it.
struct EncodedLine {
  const Command* command = nullptr;  ///< null when the line holds no command
  std::uint8_t count = 0;            ///< image bytes: the opcode and the operand bytes that convert
  std::uint8_t size = 0;             ///< the command's full size, 1 to 3, counted whatever converts
  /// The image bytes as they stand in memory, first byte first; the fourth
  /// is room that lets them be handled as one word.
  std::uint32_t word = 0;

  explicit operator bool() const { return command != nullptr; }
  std::array<std::uint8_t, 4> bytes() const {
    std::array<std::uint8_t, 4> b{};
    std::memcpy(b.data(), &word, sizeof word);
    return b;
  }
};

/// Bytes that may be read from the start of a line handed to EncodeLine,
/// past its end if need be: its mnemonic and operand columns in one load.
inline constexpr std::size_t LineReadAhead = 16;
static_assert(MaxMnemonicLength + 5 <= LineReadAhead, "a line's columns are read in one load");

/// Reads a line as ReadLine does and gives its image bytes as CommandBytes
/// does, in constant work. `line` must be followed by readable memory up to
/// LineReadAhead bytes from its start; what stands there past `length` is
/// never taken for the line.
inline EncodedLine EncodeLine(const char* line, std::size_t length);

/// EncodeLine for a line with nothing readable past its end.
inline EncodedLine EncodeLine(std::string_view line);

}  // namespace kvalto

// Inline, for the compile's loop.
#include "internal/LineReaderTables.h"
