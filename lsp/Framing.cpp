#include "Framing.h"

#include "Ascii.h"

#include <algorithm>
#include <charconv>

namespace kvalto::lsp {

namespace {

// A header line longer than this is no header of the protocol; it is read
// past without being held.
constexpr std::size_t MaxHeaderLine = 8192;
constexpr std::size_t ChunkBytes = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

MessageReader::MessageReader(ReadChunk read, std::size_t maxBody) : read_(std::move(read)), maxBody_(maxBody) {}

bool MessageReader::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + ChunkBytes);
  const std::size_t got = read_(buffer_.data() + had, ChunkBytes);
  buffer_.resize(had + got);
  return got > 0;
}

// One header line without its line end (CR LF, or a lone LF); the part
// past MaxHeaderLine is dropped. False at the end of the input.
bool MessageReader::readLine(std::string& line) {
  line.clear();
  for (;;) {
    const std::size_t end = buffer_.find('\n', start_);
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    const std::size_t room = MaxHeaderLine - std::min(line.size(), MaxHeaderLine);
    line.append(buffer_, start_, std::min(stop - start_, room));
    if (end != std::string::npos) {
      start_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    start_ = buffer_.size();
    if (!fill()) return false;
  }
}

// Takes `length` bytes into `body`, or past them when `body` is null.
bool MessageReader::readBody(std::size_t length, std::string* body) {
  if (body) {
    body->clear();
    body->reserve(length);
  }
  while (length > 0) {
    if (start_ == buffer_.size() && !fill()) return false;
    const std::size_t take = std::min(length, buffer_.size() - start_);
    if (body) body->append(buffer_, start_, take);
    start_ += take;
    length -= take;
  }
  return true;
}

ReadResult MessageReader::next(std::string& body, std::string& problem) {
  std::string line;
  // Blank lines between messages are no header block.
  do {
    if (!readLine(line)) return ReadResult::End;
  } while (line.empty());

  bool haveLength = false, badLength = false;
  std::size_t length = 0;
  for (; !line.empty(); ) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && SameIgnoringAsciiCase(trimmed(std::string_view(line).substr(0, colon)), "Content-Length")) {
      const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      haveLength = error == std::errc() && end == value.data() + value.size() && !value.empty();
      badLength = !haveLength;
    }
    if (!readLine(line)) return ReadResult::End;
  }
  if (!haveLength) {
    problem = badLength ? "The Content-Length header holds no byte count" : "The message has no Content-Length header";
    return ReadResult::Malformed;
  }
  if (length > maxBody_) {
    if (!readBody(length, nullptr)) return ReadResult::End;
    problem = "The message is larger than " + std::to_string(maxBody_) + " bytes";
    return ReadResult::Malformed;
  }
  if (!readBody(length, &body)) return ReadResult::End;
  return ReadResult::Message;
}

std::string FramedMessage(std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed.append(body);
  return framed;
}

}  // namespace kvalto::lsp
