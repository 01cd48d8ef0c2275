// Program text as a sequence of lines. A line break is CR LF, a lone CR or a
// lone LF; the text ends at its first NUL byte; a final empty line (after a
// closing line break) is not a line. The editor's loading and the
// command-line compiler split text by the same rule.
#pragma once

#include "LineReader.h"

#include <cstddef>
#include <cstdint>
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

/// First CR, LF or NUL in [from, to), or `to`; sixteen bytes at a time.
const char* FindLineBreak(const char* from, const char* to);

/// The lines of a text, read from memory or pulled in chunks from a stream,
/// so that a program of any length is read in constant memory. A line is
/// handed out where it stands in memory when it can be; only a line that
/// spans two chunks, or ends the text in memory, is copied. Every line
/// handed out may be read LineReadAhead bytes from its start (EncodeLine).
class TextLines final : public LineSource {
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
  explicit TextLines(ReadChunk read, std::size_t chunkSize = 256 * 1024);

  bool nextLine(std::string_view& line) override { return next(line); }

  /// nextLine without the virtual call, for the compile's own loop.
  bool next(std::string_view& line) {
    // The common case: a whole line inside the chunk, broken by CR, LF or
    // CR LF, with its read-ahead in memory.
    if (!(skipLf_ | done_) && (padded_ || end_ - pos_ >= LineReadAhead)) {
      const char* from = data_ + pos_;
      const char* end = data_ + end_;
      const char* stop = firstBreak(from, end);
      const auto length = static_cast<std::size_t>(stop - from);
      if (stop != end && *stop != '\0' && length <= KeptLineLength) {
        std::size_t after = pos_ + length + 1;
        if (*stop == '\r') {
          if (after == end_) skipLf_ = true;
          else after += data_[after] == '\n';
        }
        lineStart_ = consumed_ + pos_;
        pos_ = after;
        cut_ = false;
        ++lineNumber_;
        line = std::string_view(from, length);
        return true;
      }
    }
    return slowNext(line);
  }

  /// 1-based number of the line last handed out.
  std::size_t lineNumber() const { return lineNumber_; }
  /// Whether the line last handed out was longer than KeptLineLength.
  bool lineCut() const { return cut_; }
  /// Where the line last handed out begins in the text or stream, in bytes.
  std::uint64_t lineOffset() const { return lineStart_; }

 private:
  // FindLineBreak for a line whose read-ahead is in memory: most lines end
  // within their first sixteen bytes.
  static const char* firstBreak(const char* from, const char* end) {
#if defined(__SSE2__)
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(text, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(text, _mm_setzero_si128()))));
    const auto left = static_cast<std::size_t>(end - from);
    if (left < 16) mask &= (1U << left) - 1U;
    if (mask != 0) return from + __builtin_ctz(mask);
    if (left <= 16) return end;
    return FindLineBreak(from + 16, end);
#else
    return FindLineBreak(from, end);
#endif
  }

  bool slowNext(std::string_view& line);
  bool refill();
  void keep(const char* from, std::size_t n);

  ReadChunk read_;
  std::vector<char> chunk_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;  // bytes of the stream before the chunk in hand
  std::uint64_t lineStart_ = 0;
  bool padded_ = false;  // the chunk in hand has read-ahead room past its end
  bool skipLf_ = false;  // the last break was a CR: an LF right after it belongs to it
  bool done_ = false;
  bool cut_ = false;
  std::vector<char> line_;  // a line put together, with read-ahead room
  std::size_t lineLength_ = 0;
  std::size_t lineNumber_ = 0;
};

/// A file's bytes as the editor takes them: every CR LF, lone CR and lone LF
/// becomes one CR LF, and the text ends at the first NUL byte.
std::string NormaliseLineBreaks(std::string_view bytes);

}  // namespace kvalto
