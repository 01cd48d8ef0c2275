// The way back from an image to a program text: every command's bytes are
// fixed, so each one is written as the inserter writes its line, and the
// text compiles to the same bytes again.
#pragma once

#include "CommandTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kvalto {

struct DisassemblyOptions {
  /// Puts each command's image address after it, where the compiler
  /// ignores the rest of a line.
  bool addresses = false;
  /// Keeps the FF bytes at the image's end, which otherwise are taken for
  /// erased memory and end the program.
  bool keepErased = false;
};

/// One line of the text, as it is written out.
struct DisassembledLine {
  std::string_view text;   ///< without its line break
  std::size_t address;     ///< of its first byte in the image
  /// The command, or null for a byte that is no opcode: its line holds no
  /// command and names the byte and its address.
  const Command* command;
  std::uint8_t count;      ///< image bytes the line stands for: 1 to 3, fewer than the size when cut short
  /// A goto with both address bytes: where it jumps, high byte first.
  std::uint32_t jump;
};

/// What `jump` holds for a line that is no goto with both its address bytes.
inline constexpr std::uint32_t NoJumpTarget = UINT32_MAX;

/// The bytes of an image that hold its program: all but the FF bytes at its
/// end, which are erased memory, as the interpreter finds them; an FF that
/// the last command needs as its operand is kept.
std::size_t ProgramLength(std::span<const std::uint8_t> image);

/// Hands the lines of `image` to `line` in order, one per command and one
/// per byte that is no opcode.
void Disassemble(std::span<const std::uint8_t> image, const DisassemblyOptions& options,
                 const std::function<void(const DisassembledLine&)>& line);

/// The whole text, CR LF after each line.
std::string DisassembleText(std::span<const std::uint8_t> image, const DisassemblyOptions& options = {});

}  // namespace kvalto
