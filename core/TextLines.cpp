#include "TextLines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kvalto {

namespace {

constexpr std::array<bool, 256> makeStops() {
  std::array<bool, 256> stops{};
  stops['\r'] = stops['\n'] = stops['\0'] = true;
  return stops;
}
constexpr std::array<bool, 256> Stops = makeStops();

// Whether any byte of `word` is below 0x0E, the range that holds NUL, LF
// and CR (the classic "has less than" bit trick).
constexpr bool mayHoldStop(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  return ((word - ones * 0x0E) & ~word & highs) != 0;
}

// First CR, LF or NUL in [from, to), or `to`. Program text is mostly
// printable, so eight bytes at a time are skipped while none can be a stop.
const char* findStop(const char* from, const char* to) {
  while (to - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if (mayHoldStop(word)) break;
    from += 8;
  }
  return std::find_if(from, to, [](char c) { return Stops[static_cast<unsigned char>(c)]; });
}

}  // namespace

bool ListLines::nextLine(std::string_view& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

TextLines::TextLines(std::string_view text) : data_(text.data()), end_(text.size()) {}

TextLines::TextLines(ReadChunk read, std::size_t chunkSize)
    : read_(std::move(read)), chunk_(std::max<std::size_t>(chunkSize, 1)) {}

bool TextLines::refill() {
  if (!read_) return false;
  const std::size_t n = read_(chunk_.data(), chunk_.size());
  if (n == 0) return false;
  data_ = chunk_.data();
  pos_ = 0;
  end_ = n;
  return true;
}

void TextLines::keep(const char* from, std::size_t n) {
  const std::size_t room = KeptLineLength - std::min(line_.size(), KeptLineLength);
  if (n > room) cut_ = true;
  line_.append(from, std::min(n, room));
}

bool TextLines::nextLine(std::string_view& line) {
  if (done_) return false;
  line_.clear();
  cut_ = false;
  bool any = false;  // whether this line has begun: a break or a character
  for (;;) {
    if (pos_ == end_ && !refill()) {
      done_ = true;
      if (!any) return false;
      break;
    }
    if (skipLf_) {
      skipLf_ = false;
      if (data_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* from = data_ + pos_;
    const char* stop = findStop(from, data_ + end_);
    const auto length = static_cast<std::size_t>(stop - from);
    if (stop != data_ + end_ && !any && !read_ && length <= KeptLineLength) {
      // A whole line of a text in memory is handed out where it stands.
      pos_ += length + 1;
      if (*stop == '\0') {
        done_ = true;
        if (length == 0) return false;
      }
      skipLf_ = *stop == '\r';
      line = std::string_view(from, length);
      ++lineNumber_;
      return true;
    }
    keep(from, length);
    any = any || stop != from;
    pos_ = static_cast<std::size_t>(stop - data_);
    if (pos_ == end_) continue;
    const char c = data_[pos_++];
    if (c == '\0') {
      done_ = true;
      if (!any) return false;
      break;
    }
    skipLf_ = c == '\r';
    break;
  }
  line = line_;
  ++lineNumber_;
  return true;
}

std::string NormaliseLineBreaks(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 32);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      text.push_back(c);
      continue;
    }
    text += "\r\n";
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return text;
}

}  // namespace kvalto
