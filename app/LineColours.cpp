#include "LineColours.h"

#include "LineReader.h"

#include <algorithm>

namespace kvalto {

std::vector<LineSpan> LineSpans(std::string_view line, std::span<const FlaggedPart> flagged) {
  const std::size_t size = line.size();
  std::vector<LinePart> parts(size, LinePart::Remark);
  const LineCommand read = ReadLine(line);
  if (read) {
    const Command& command = *read.command;
    const std::size_t mnemonic = std::min(command.mnemonic.size(), size);
    std::fill_n(parts.begin(), mnemonic, LinePart::Mnemonic);
    if (mnemonic < size) parts[mnemonic] = LinePart::Separator;
    for (int b = 0; b < read.operandCount(); ++b) {
      const OperandText& text = read.operands[static_cast<std::size_t>(b)];
      const LinePart part = ConvertOperand(text.view()) ? LinePart::Operand : LinePart::BadOperand;
      std::fill_n(parts.begin() + static_cast<std::ptrdiff_t>(command.operandColumn(b) - 1), text.length, part);
    }
  }

  std::vector<bool> marked(size, false);
  for (const FlaggedPart& part : flagged) {
    if (size == 0) break;
    std::size_t from = part.column > 0 ? part.column - 1 : 0;
    std::size_t length = part.length;
    if (length == 0 || from >= size) {  // at the line's end: its last byte stands for it
      from = std::min(from, size - 1);
      length = std::max<std::size_t>(length, 1);
    }
    std::fill_n(marked.begin() + static_cast<std::ptrdiff_t>(from), std::min(length, size - from), true);
  }

  std::vector<LineSpan> spans;
  for (std::size_t i = 0; i < size;) {
    std::size_t end = i + 1;
    while (end < size && parts[end] == parts[i] && marked[end] == marked[i]) ++end;
    spans.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i), parts[i], marked[i]});
    i = end;
  }
  return spans;
}

}  // namespace kvalto
