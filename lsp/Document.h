// A program text as the client holds it: UTF-8 lines, positions in UTF-16
// code units, and the edits the client sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::lsp {

/// A place in a document: a line and a column in UTF-16 code units.
struct Position {
  std::size_t line = 0;
  std::size_t character = 0;
};

/// The lines an edit replaced: `removed` lines from `first` on gave way to
/// `added` lines.
struct LineEdit {
  std::size_t first = 0;
  std::size_t removed = 0;
  std::size_t added = 0;
};

/// The text of one open document, split into lines at CR LF, lone CR and
/// lone LF, as the editor splits a program file.
class Document {
 public:
  explicit Document(std::string_view text);

  /// Replaces the text from `start` to `end` with `text`. Positions past a
  /// line's end stand for its end, lines past the last for the text's end;
  /// an end before the start is taken as the start.
  LineEdit replace(Position start, Position end, std::string_view text);
  /// Replaces the whole text.
  LineEdit replaceAll(std::string_view text);

  std::size_t lineCount() const { return lines_.size(); }
  /// A line's UTF-8 text without its line end.
  const std::string& line(std::size_t index) const { return lines_[index].text; }
  /// The whole text, lines joined by LF.
  std::string text() const;

  /// The byte offset in line `index` that UTF-16 column `character` stands
  /// at; a column inside a character stands at the character's start.
  std::size_t byteOffset(std::size_t index, std::size_t character) const;
  /// The UTF-16 column of the `n`-th character (code point) of a line; past
  /// the last, the line's length.
  std::size_t columnOfCharacter(std::size_t index, std::size_t n) const;
  /// A line's length in UTF-16 code units.
  std::size_t columnCount(std::size_t index) const;

  /// The length the text has as a program file: a byte a character, two a
  /// line break.
  std::size_t fileLength() const { return characters_ + 2 * (lines_.size() - 1); }

 private:
  // The line break that ends a line: a CR and an LF that an edit brings
  // together become one, as they are in the client's text.
  enum class Break : std::uint8_t { None, Lf, Cr, CrLf };
  struct Line {
    std::string text;
    std::size_t characters = 0;  // code points
    bool ascii = true;
    Break ends = Break::None;
  };
  static Line makeLine(std::string_view text, Break ends);
  static std::vector<Line> splitLines(std::string_view text);
  LineEdit replaceLines(std::size_t first, std::size_t last, std::string_view text, bool endsWithBreak);

  std::vector<Line> lines_;
  std::size_t characters_ = 0;
};

/// Code units of one UTF-8 sequence that starts with `lead`: 1, 2, 3 or 4.
inline int Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC0 ? 2 : 1;
}

}  // namespace kvalto::lsp
