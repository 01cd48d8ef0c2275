// Program text as a sequence of lines. A line break is CR LF, a lone CR or a
// lone LF; the text ends at its first NUL byte; a final empty line (after a
// closing line break) is not a line. The editor's loading and the
// command-line compiler split text by the same rule.
#pragma once

#include <cstddef>
#include <functional>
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

/// The lines of a text, read from memory or pulled in chunks from a stream,
/// so that a program of any length is read in constant memory.
class TextLines : public LineSource {
 public:
  /// Fills `buffer` with up to `capacity` bytes and returns how many; 0 at
  /// the end of the stream. May throw to stop reading.
  using ReadChunk = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  /// A line is kept up to this many bytes; the compiler reads only the first
  /// few columns, and an endless line must not take endless memory.
  static constexpr std::size_t KeptLineLength = 64 * 1024;

  /// Lines of a text in memory; the text must outlive the reader.
  explicit TextLines(std::string_view text);
  /// Lines of a stream.
  explicit TextLines(ReadChunk read, std::size_t chunkSize = 64 * 1024);

  bool nextLine(std::string_view& line) override;
  /// 1-based number of the line last handed out.
  std::size_t lineNumber() const { return lineNumber_; }
  /// Whether the line last handed out was longer than KeptLineLength.
  bool lineCut() const { return cut_; }

 private:
  bool refill();
  void keep(const char* from, std::size_t n);

  ReadChunk read_;
  std::vector<char> chunk_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool skipLf_ = false;  // the last break was a CR: an LF right after it belongs to it
  bool done_ = false;
  bool cut_ = false;
  std::string line_;
  std::size_t lineNumber_ = 0;
};

/// A file's bytes as the editor takes them: every CR LF, lone CR and lone LF
/// becomes one CR LF, and the text ends at the first NUL byte.
std::string NormaliseLineBreaks(std::string_view bytes);

}  // namespace kvalto
