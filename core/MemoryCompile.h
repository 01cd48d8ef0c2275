// The compile into memory: the same image as CompileProgram writes, without
// a file and without touching the counts that the Information command
// reports, together with the source line of every image byte.
#pragma once

#include "LineMap.h"
#include "TextLines.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kvalto {

struct CompiledImage {
  std::vector<std::uint8_t> bytes;
  LineMap lines;  ///< one entry per byte
  std::int32_t commandCount = 0;
  std::int32_t programSize = 0;
};

/// Compiles `lines` as CompileProgram does.
CompiledImage CompileToMemory(LineSource& lines);
/// Compiles a program text split into lines as the editor's Compile splits
/// the editor's text.
CompiledImage CompileText(std::string_view text);

}  // namespace kvalto
