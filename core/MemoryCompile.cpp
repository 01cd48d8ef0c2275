#include "MemoryCompile.h"

#include "LineReader.h"

#include <array>

namespace kvalto {

CompiledImage CompileToMemory(LineSource& lines) {
  CompiledImage out;
  std::string_view line;
  std::uint32_t lineNumber = 0;
  while (lines.nextLine(line)) {
    ++lineNumber;
    const LineCommand command = ReadLine(line);
    if (!command) continue;
    std::array<std::uint8_t, 3> bytes{};
    const int count = CommandBytes(command, bytes);
    out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.begin() + count);
    out.lines.insert(out.lines.end(), static_cast<std::size_t>(count), lineNumber);
    // Counted as the compile counts, wrapping rather than overflowing.
    out.commandCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.commandCount) + 1U);
    out.programSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(out.programSize) +
                                                static_cast<std::uint32_t>(command.command->size()));
  }
  return out;
}

CompiledImage CompileText(std::string_view text) {
  TextLines lines(text);
  return CompileToMemory(lines);
}

}  // namespace kvalto
