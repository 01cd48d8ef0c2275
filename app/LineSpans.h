// The spans of a program line that the editor colours: the mnemonic, the
// operand digits, an operand that gives no byte, and the rest that the
// compile ignores; and the parts that a finding concerns, underlined.
#pragma once

#include "CommandTable.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kvalto {

/// What a stretch of a line is to the compile.
enum class LinePart : std::uint8_t {
  Mnemonic,    ///< the command's word
  Separator,   ///< the character between a mnemonic and its operand: never looked at
  Operand,     ///< two hex digits that give a byte
  BadOperand,  ///< the digits of an operand byte that give none
  Remark,      ///< ignored: the rest after a command, or a line without one
};

/// The part of a line that a finding concerns: 1-based column and length in
/// bytes; a length of 0 stands for the line's end.
struct FlaggedPart {
  std::uint32_t column = 1;
  std::uint32_t length = 0;
};

/// A stretch of a line with one colour: `start` is 0-based, in bytes (the
/// editor holds one character per byte of the line).
struct LineSpan {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  LinePart part = LinePart::Remark;
  bool flagged = false;  ///< a finding concerns it

  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

/// The stretches of `line` (Windows-1251 bytes, as the compile reads it),
/// which holds `command` (null for none), in column order, each as long as
/// it can be, together covering the line. A finding at the line's end flags
/// the line's last byte.
std::vector<LineSpan> LineSpans(std::string_view line, const Command* command,
                                std::span<const FlaggedPart> flagged = {});

}  // namespace kvalto
