#include "Document.h"

#include <algorithm>

namespace kvalto::lsp {

Document::Line Document::makeLine(std::string_view text, Break ends) {
  Line line{std::string(text), 0, true, ends};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) line.ascii = false;
    // Every byte but a continuation byte opens a character.
    if ((c & 0xC0) != 0x80) ++line.characters;
  }
  return line;
}

// The lines of a client's text, each with the break that ends it. Not the
// compile's TextLines: a client's document keeps its final empty line (its
// cursor may stand there), goes on past a NUL as any character, and must
// give back each break as it was so that positions and edits meet the
// client's text exactly; TextLines drops all three.
std::vector<Document::Line> Document::splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    const bool pair = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    lines.push_back(makeLine(text.substr(start, i - start), pair ? Break::CrLf : text[i] == '\r' ? Break::Cr : Break::Lf));
    if (pair) ++i;
    start = i + 1;
  }
  lines.push_back(makeLine(text.substr(start), Break::None));
  return lines;
}

namespace {

constexpr std::string_view breakText(std::uint8_t kind) {
  constexpr std::string_view texts[] = {"", "\n", "\r", "\r\n"};
  return texts[kind];
}

}  // namespace

Document::Document(std::string_view text) { replaceAll(text); }

LineEdit Document::replaceAll(std::string_view text) {
  const std::size_t before = lines_.size();
  lines_ = splitLines(text);
  characters_ = 0;
  for (const Line& line : lines_) characters_ += line.characters;
  return {0, before, lines_.size()};
}

LineEdit Document::replace(Position start, Position end, std::string_view text) {
  if (lines_.empty()) return replaceAll(text);
  const std::size_t lastLine = lines_.size() - 1;
  auto clamp = [&](Position p) {
    if (p.line > lastLine) return std::pair{lastLine, lines_[lastLine].text.size()};
    return std::pair{p.line, byteOffset(p.line, p.character)};
  };
  auto [startLine, startByte] = clamp(start);
  auto [endLine, endByte] = clamp(end);
  if (endLine < startLine || (endLine == startLine && endByte < startByte)) {
    endLine = startLine;
    endByte = startByte;
  }
  // The lines are taken again from the text they stand for, their line
  // breaks with them: a CR before the edit or at its end may meet an LF and
  // become one line break with it. The line before is taken too where its
  // lone CR could meet an LF that the edit begins with or brings up.
  std::size_t first = startLine;
  if (startByte == 0 && first > 0 && lines_[first - 1].ends == Break::Cr) --first;
  const Break ends = lines_[endLine].ends;
  std::string joined;
  joined.reserve(startByte + text.size() + lines_[endLine].text.size() - endByte + 4 +
                 (first < startLine ? lines_[first].text.size() : 0));
  if (first < startLine) {
    joined += lines_[first].text;
    joined += '\r';
  }
  joined.append(lines_[startLine].text, 0, startByte);
  joined.append(text);
  joined.append(lines_[endLine].text, endByte);
  joined += breakText(static_cast<std::uint8_t>(ends));
  return replaceLines(first, endLine, joined, ends != Break::None);
}

// Lines first..last (inclusive) become the lines of `text`, which ends with
// the line break of the last where `endsWithBreak` says so.
LineEdit Document::replaceLines(std::size_t first, std::size_t last, std::string_view text, bool endsWithBreak) {
  std::vector<Line> added = splitLines(text);
  // What follows the last line break is the start of the line after, which
  // is kept as it is.
  if (endsWithBreak) added.pop_back();
  for (std::size_t i = first; i <= last; ++i) characters_ -= lines_[i].characters;
  for (const Line& line : added) characters_ += line.characters;
  const std::size_t removed = last - first + 1;
  // Lines kept in place are overwritten, so that a keystroke moves none.
  const std::size_t common = std::min(removed, added.size());
  std::move(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(common),
            lines_.begin() + static_cast<std::ptrdiff_t>(first));
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first + common);
  if (added.size() > removed)
    lines_.insert(at, std::make_move_iterator(added.begin() + static_cast<std::ptrdiff_t>(common)),
                  std::make_move_iterator(added.end()));
  else
    lines_.erase(at, at + static_cast<std::ptrdiff_t>(removed - common));
  return {first, removed, added.size()};
}

std::string Document::text() const {
  std::string all;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) all += '\n';
    all += lines_[i].text;
  }
  return all;
}

std::size_t Document::byteOffset(std::size_t index, std::size_t character) const {
  const Line& line = lines_[index];
  if (line.ascii) return std::min(character, line.text.size());
  std::size_t units = 0, i = 0;
  while (i < line.text.size()) {
    const int length = Utf8SequenceLength(static_cast<unsigned char>(line.text[i]));
    const std::size_t width = length == 4 ? 2 : 1;
    if (units + width > character) break;
    units += width;
    i = std::min(line.text.size(), i + static_cast<std::size_t>(length));
  }
  return i;
}

std::size_t Document::columnOfCharacter(std::size_t index, std::size_t n) const {
  const Line& line = lines_[index];
  if (line.ascii) return std::min(n, line.text.size());
  std::size_t units = 0, i = 0;
  for (std::size_t seen = 0; i < line.text.size() && seen < n; ++seen) {
    const int length = Utf8SequenceLength(static_cast<unsigned char>(line.text[i]));
    units += length == 4 ? 2 : 1;
    i += static_cast<std::size_t>(length);
  }
  return units;
}

std::size_t Document::columnCount(std::size_t index) const {
  return columnOfCharacter(index, lines_[index].characters);
}

}  // namespace kvalto::lsp
