// Program text as a sequence of lines. A line break is CR LF, a lone CR or a
// lone LF; the text ends at its first NUL byte; a final empty line (after a
// closing line break) is not a line. The editor's loading and the
// command-line compiler split text by the same rule.
#pragma once

#include "LineReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// Hands out the lines of a program one at a time.
class LineSource {
 public:
  virtual ~LineSource() = default;
  /// The next line, without its break; false after the last one. The view
  /// stays valid until the next call.
  virtual bool nextLine(std::string_view& line) = 0;
};

/// The lines of a list held in memory, each taken as it is.
class ListLines : public LineSource {
 public:
  explicit ListLines(const std::vector<std::string>& lines) : lines_(lines) {}
  bool nextLine(std::string_view& line) override;

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

/// First CR, LF or NUL in [from, to), or `to`; sixteen bytes at a time.
const char* FindLineBreak(const char* from, const char* to);
/// FindLineBreak a byte at a time: the rule the fast search keeps.
const char* FindLineBreakByByte(const char* from, const char* to);

/// The lines of a text in memory. A line is handed out where it stands in
/// the text when it can be; only a line too near the text's end for its
/// read-ahead, or cut at KeptLineLength, is copied. Every line handed out
/// may be read LineReadAhead bytes from its start (EncodeLine).
class TextLines final : public LineSource {
 public:
  /// A line is kept up to this many bytes; the compiler reads only the first
  /// few columns, and an endless line must not take endless memory.
  static constexpr std::size_t KeptLineLength = 64 * 1024;

  /// Lines of a text in memory; the text must outlive the reader.
  explicit TextLines(std::string_view text);

  bool nextLine(std::string_view& line) override { return next(line); }

  /// nextLine without the virtual call, for the compile's own loop.
  bool next(std::string_view& line);

  /// Hands every line that is left to `f`, in order, as next() would; a
  /// whole block of lines is found at a time, so that finding where one
  /// line ends does not wait for the line before it.
  template <class F>
  void forEachLine(F&& f) {
    std::string_view line;
    for (;;) {
      blockLines<true>(f);
      if (!next(line)) return;
      f(line);
    }
  }

  /// forEachLine handing `f` each line with where it begins in the text and
  /// where the next line begins, `f(line, offset, ahead)`: `ahead` points
  /// into the text, where the line after this one begins if there is one,
  /// when at least LineReadAhead bytes from there are in the text; else it
  /// is null. A loop can so start on the next line while it reads this one.
  /// lineNumber() and lineOffset() are not kept up to date inside `f`, so
  /// that nothing is stored a line but what `f` stores (FreshAnalysisMBps).
  template <class F>
  void forEachLineAt(F&& f) {
    std::string_view line;
    for (;;) {
      blockLines<false>(f);
      if (!next(line)) return;
      f(line, static_cast<std::size_t>(lineStart_), static_cast<const char*>(nullptr));
    }
  }

  /// 1-based number of the line last handed out.
  std::size_t lineNumber() const { return lineNumber_; }
  /// Where the line last handed out begins in the text, in bytes.
  std::uint64_t lineOffset() const { return lineStart_; }

 private:
  // Bytes read at a time when lines are found a block at a time.
  static constexpr std::size_t Block = 64;

  // The breaks in the block at `at`: CR, LF or NUL, one bit per byte.
  struct Breaks {
    std::uint64_t cr = 0, lf = 0, nul = 0;
  };
  static Breaks breaksAt(const char* at);
  // Hands out lines a block at a time for as long as nothing out of the
  // common way comes: a NUL, a line longer than KeptLineLength, the last
  // blocks of the text. Whatever stops it is left to next().
  // `Tracked`: the line number and offset are brought up to date before
  // each line is handed out, else only on the way out.
  template <bool Tracked, class F>
  void blockLines(F& f);
  // FindLineBreak for a line whose read-ahead is in memory: most lines end
  // within their first sixteen bytes.
  static const char* firstBreak(const char* from, const char* end);

  bool slowNext(std::string_view& line);

  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t lineStart_ = 0;
  bool done_ = false;
  // A line copied, with read-ahead room. Left unfilled when made: it is
  // rarely needed at all, so it costs no pages until it is used.
  std::unique_ptr<char[]> line_;
  std::size_t lineNumber_ = 0;
};

/// A file's bytes as the editor takes them: every CR LF, lone CR and lone LF
/// becomes one CR LF, and the text ends at the first NUL byte.
std::string NormaliseLineBreaks(std::string_view bytes);

}  // namespace kvalto

// Inline, for the compile's loop.
#include "internal/TextLinesBlocks.h"
