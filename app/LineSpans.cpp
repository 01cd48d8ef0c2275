#include "LineSpans.h"

#include "Ascii.h"
#include "LineReader.h"
#include "ProgramAnalysis.h"

#include <algorithm>

namespace kvalto {

namespace {

// Whether the operand digits at `part` give a byte, read as the compile
// reads them: in either case.
bool givesByte(std::string_view line, ColumnSpan part) {
  if (part.length != 2) return false;
  return ConvertOperand(AsciiLowered(line.substr(part.column - 1, 2))).has_value();
}

void paint(std::vector<LinePart>& parts, ColumnSpan span, LinePart part) {
  std::fill_n(parts.begin() + static_cast<std::ptrdiff_t>(span.column - 1), span.length, part);
}

}  // namespace

std::vector<LineSpan> LineSpans(std::string_view line, const Command* command, std::span<const FlaggedPart> flagged) {
  const std::size_t size = line.size();
  // What the compile reads where; a column of no part is the separator.
  std::vector<LinePart> parts(size, LinePart::Separator);
  const LineParts read = PartsOfLine(line, command);
  paint(parts, read.mnemonic, LinePart::Mnemonic);
  for (int b = 0; b < read.operandCount; ++b) {
    const ColumnSpan operand = read.operands[static_cast<std::size_t>(b)];
    paint(parts, operand, givesByte(line, operand) ? LinePart::Operand : LinePart::BadOperand);
  }
  paint(parts, read.rest, LinePart::Remark);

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
