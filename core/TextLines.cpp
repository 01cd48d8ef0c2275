#include "TextLines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvalto {

const char* FindLineBreak(const char* from, const char* to) {
  while (to - from >= std::ptrdiff_t{internal::ScanWidth}) {
    const std::uint32_t mask = internal::ScanBreaks(from).any();
    if (mask != 0) return from + __builtin_ctz(mask);
    from += internal::ScanWidth;
  }
  return FindLineBreakByByte(from, to);
}

const char* FindLineBreakByByte(const char* from, const char* to) {
  return std::find_if(from, to, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool ListLines::nextLine(std::string_view& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

TextLines::TextLines(std::string_view text)
    : data_(text.data()),
      end_(text.size()),
      line_(std::make_unique_for_overwrite<char[]>(KeptLineLength + LineReadAhead)) {}

TextLines::TextLines(ReadChunk read, std::size_t chunkSize)
    : read_(std::move(read)),
      chunk_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(chunkSize, 1) + Block)),
      chunkCapacity_(std::max<std::size_t>(chunkSize, 1)),
      line_(std::make_unique_for_overwrite<char[]>(KeptLineLength + LineReadAhead)) {}

bool TextLines::refill() {
  if (!read_) return false;
  consumed_ += end_;
  pos_ = end_ = 0;
  const std::size_t n = read_(chunk_.get(), chunkCapacity_);
  if (n == 0) return false;
  // The block after the chunk's end is read with it and masked off; it is
  // set all the same, so that nothing unset is ever looked at.
  std::memset(chunk_.get() + n, 0, Block);
  data_ = chunk_.get();
  padded_ = true;
  end_ = n;
  return true;
}

void TextLines::skipLf() {
  // The LF of a CR LF is passed over here when it is in the chunk, and at
  // the start of the next chunk otherwise.
  if (pos_ < end_) pos_ += data_[pos_] == '\n';
  else skipLf_ = true;
}

void TextLines::keep(const char* from, std::size_t n) {
  const std::size_t room = KeptLineLength - std::min(lineLength_, KeptLineLength);
  n = std::min(n, room);
  std::memcpy(line_.get() + lineLength_, from, n);
  lineLength_ += n;
}

bool TextLines::slowNext(std::string_view& line) {
  if (done_) return false;
  lineLength_ = 0;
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
    const char* stop = FindLineBreak(from, data_ + end_);
    const auto length = static_cast<std::size_t>(stop - from);
    if (!any) lineStart_ = consumed_ + pos_;
    if (stop != data_ + end_ && !any && length <= KeptLineLength && (padded_ || end_ - pos_ >= LineReadAhead)) {
      // A whole line is handed out where it stands.
      pos_ += length + 1;
      if (*stop == '\0') {
        done_ = true;
        if (length == 0) return false;
      }
      if (*stop == '\r') skipLf();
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
    if (c == '\r') skipLf();
    break;
  }
  // Nothing past the line's end may be taken for a part of it.
  std::memset(line_.get() + lineLength_, 0, LineReadAhead);
  line = std::string_view(line_.get(), lineLength_);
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
