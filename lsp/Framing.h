// The base protocol of the language server: each message is a header block
// ("Content-Length: N", CR LF after each header, an empty line) followed by
// N bytes of JSON.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kvalto::lsp {

/// The largest message body taken in. A program the editor can hold,
/// sent with every character escaped, stays well below it; a larger body is
/// read past and reported, never held.
inline constexpr std::size_t MaxMessageBytes = 64 * 1024 * 1024;

/// What reading one message gave.
enum class ReadResult {
  Message,   ///< a whole body
  Malformed, ///< a header block without a usable Content-Length, or a body too large; skipped
  End        ///< the input ended (or failed) before a whole message
};

/// Reads framed messages from a byte source.
class MessageReader {
 public:
  /// Fills up to `capacity` bytes of `buffer` and returns how many; 0 at
  /// the end of the input or on an error.
  using ReadChunk = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  explicit MessageReader(ReadChunk read, std::size_t maxBody = MaxMessageBytes);

  /// Reads the next message into `body`; on Malformed, `problem` says why.
  ReadResult next(std::string& body, std::string& problem);
  /// Whether bytes read from the source are still to be taken: the next
  /// message may need no read.
  bool holdsInput() const { return start_ < buffer_.size(); }

 private:
  bool fill();
  bool readLine(std::string& line);
  bool readBody(std::size_t length, std::string* body);

  ReadChunk read_;
  std::size_t maxBody_;
  std::string buffer_;
  std::size_t start_ = 0;
};

/// `body` with its header block, ready to write.
std::string FramedMessage(std::string_view body);

}  // namespace kvalto::lsp
