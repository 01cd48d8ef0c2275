/*
 * Splits text into lines and rewrites line breaks as CR LF, with CR LF counted as one break and
 * NUL as the text's end. TextLines walks a buffer it does not own: slowNext finds the break, moves
 * pos_ past it and hands out a view of the text or a padded copy. Once done_ is set, slowNext
 * returns false.
 */
#include "TextLines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvalto {

const char* FindLineBreak(const char* from, const char* to) {
  while (to - from >= std::ptrdiff_t{internal::ScanWidth}) {
    const std::uint32_t mask = internal::ScanBreaks(from).any();
    // The lowest set bit is the earliest break: a mask of binary 100100 gives from + 2.
    if (mask != 0) return from + __builtin_ctz(mask);
    from += internal::ScanWidth;
  }
  // Fewer than ScanWidth bytes remain, and a full scan would read past `to`.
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

bool TextLines::slowNext(std::string_view& line) {
  if (done_ || pos_ == end_) {
    done_ = true;
    return false;
  }
  const char* from = data_ + pos_;
  const char* stop = FindLineBreak(from, data_ + end_);
  const auto length = static_cast<std::size_t>(stop - from);
  const bool readAhead = end_ - pos_ >= LineReadAhead;
  lineStart_ = pos_;
  if (stop == data_ + end_) {
    done_ = true;  // the last line, without a break
  } else {
    pos_ += length + 1;
    if (*stop == '\0') {
      done_ = true;
      // A NUL right after a break ends the text without adding an empty line.
      if (length == 0) return false;
    } else if (*stop == '\r' && pos_ < end_ && data_[pos_] == '\n') {
      ++pos_;
    }
  }
  ++lineNumber_;
  if (readAhead && length <= KeptLineLength) {
    // A whole line is handed out where it stands.
    line = std::string_view(from, length);
    return true;
  }
  const std::size_t kept = std::min(length, KeptLineLength);
  std::memcpy(line_.get(), from, kept);
  // Nothing past the line's end may be taken for a part of it.
  std::memset(line_.get() + kept, 0, LineReadAhead);
  line = std::string_view(line_.get(), kept);
  return true;
}

std::string NormaliseLineBreaks(std::string_view bytes) {
  // Without a NUL, find gives npos and min keeps the whole size.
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
    // The LF of a CR LF is skipped, but LF CR still makes two breaks.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return text;
}

}  // namespace kvalto
