#include "Disassembler.h"

#include "Hex.h"

#include <algorithm>
#include <array>

namespace kvalto {

namespace {

// The column at which --addresses puts a command's address: past the
// longest command line ("portdwrite_FF"), with blanks between, so that the
// address never stands where an operand digit is read.
constexpr std::size_t AddressColumn = 16;
constexpr std::size_t LongestCommandLine = [] {
  std::size_t n = 0;
  for (const Command& c : CommandTable) {
    const std::size_t length = c.mnemonic.size() + (c.kind == OperandKind::None ? 0 : 1 + 2 * c.operandBytes());
    n = length > n ? length : n;
  }
  return n;
}();
static_assert(LongestCommandLine + 2 <= AddressColumn);

// The command of each opcode, null where a byte is no opcode.
const std::array<const Command*, 256> CommandsByOpcode = [] {
  std::array<const Command*, 256> commands{};
  for (const Command& c : CommandTable) commands[c.opcode] = &c;
  return commands;
}();

}  // namespace

std::size_t ProgramLength(std::span<const std::uint8_t> image) {
  std::size_t length = image.size();
  while (length > 0 && image[length - 1] == 0xFF) --length;
  // An FF that the last command still waits for as its operand is part of
  // the program ("configd_FF" at the end), not erased memory.
  std::size_t at = 0;
  while (at < length) {
    const Command* command = CommandsByOpcode[image[at]];
    at += command ? 1 + static_cast<std::size_t>(command->operandBytes()) : 1;
  }
  return std::min(at, image.size());
}

void Disassemble(std::span<const std::uint8_t> image, const DisassemblyOptions& options,
                 const std::function<void(const DisassembledLine&)>& line) {
  const std::size_t end = options.keepErased ? image.size() : ProgramLength(image);
  std::string text;
  for (std::size_t at = 0; at < end;) {
    text.clear();
    const Command* command = CommandsByOpcode[image[at]];
    DisassembledLine out{{}, at, command, 1, NoJumpTarget};
    if (!command) {
      // Text that holds no command: "byte" begins no mnemonic.
      text += "byte_";
      AppendHex(text, image[at], 2);
      text += " at ";
      AppendHex(text, at, 4);
    } else {
      text += command->mnemonic;
      // An operand cut short by the image's end keeps what is there: the
      // separator alone, or the high byte of a jump address alone.
      const std::size_t operands = std::min<std::size_t>(static_cast<std::size_t>(command->operandBytes()), end - at - 1);
      if (command->kind != OperandKind::None) text += '_';
      for (std::size_t b = 1; b <= operands; ++b) AppendHex(text, image[at + b], 2);
      out.count = static_cast<std::uint8_t>(1 + operands);
      if (command->kind == OperandKind::Address && operands == 2)
        out.jump = static_cast<std::uint32_t>(image[at + 1]) << 8 | image[at + 2];
      if (options.addresses) {
        text.resize(AddressColumn, ' ');
        AppendHex(text, at, 4);
      }
    }
    out.text = text;
    line(out);
    at += out.count;
  }
}

std::string DisassembleText(std::span<const std::uint8_t> image, const DisassemblyOptions& options) {
  std::string text;
  Disassemble(image, options, [&text](const DisassembledLine& line) {
    text += line.text;
    text += "\r\n";
  });
  return text;
}

}  // namespace kvalto
