// How TextLines finds its lines quickly: the common case of next(), and
// whole blocks of lines at a time for forEachLine, for the compile's rate,
// CompileMBps in bench/Targets.h (compile_bench). Part of TextLines.h, kept
// apart so that the class reads as its interface.
#pragma once

#include "TextLines.h"
#include "internal/LineBreaks.h"

namespace kvalto {

inline bool TextLines::next(std::string_view& line) {
  // The common case: a whole line, broken by CR, LF or CR LF, with its
  // read-ahead in memory.
  if (!done_ && end_ - pos_ >= LineReadAhead) {
    const char* from = data_ + pos_;
    const char* end = data_ + end_;
    const char* stop = firstBreak(from, end);
    const auto length = static_cast<std::size_t>(stop - from);
    if (stop != end && *stop != '\0' && length <= KeptLineLength) {
      std::size_t after = pos_ + length + 1;
      if (*stop == '\r' && after < end_) after += data_[after] == '\n';
      lineStart_ = pos_;
      pos_ = after;
      ++lineNumber_;
      line = std::string_view(from, length);
      return true;
    }
  }
  return slowNext(line);
}

inline TextLines::Breaks TextLines::breaksAt(const char* at) {
  static_assert(Block % internal::ScanWidth == 0, "a block is scanned whole");
  Breaks b;
  for (unsigned k = 0; k < Block / internal::ScanWidth; ++k) {
    const internal::BreakBits bits = internal::ScanBreaks(at + internal::ScanWidth * k);
    const unsigned shift = internal::ScanWidth * k;
    b.cr |= std::uint64_t{bits.cr} << shift;
    b.lf |= std::uint64_t{bits.lf} << shift;
    b.nul |= std::uint64_t{bits.nul} << shift;
  }
  return b;
}

template <bool Tracked, class F>
void TextLines::blockLines(F& f) {
  if (done_) return;
  const char* const data = data_;
  const std::size_t end = end_;
  std::size_t start = pos_;
  // Lines handed out and where the last began, kept here while untracked
  // and written back on the way out.
  std::size_t count = 0, last = lineStart_;
  const auto leave = [&] {
    pos_ = start;
    if constexpr (!Tracked) {
      lineNumber_ += count;
      lineStart_ = last;
    }
  };
  // Every line that ends in a block loaded begins at most a block before
  // the block's end, so its read-ahead is in memory.
  if (end - start < Block + LineReadAhead) return;
  // The ends of lines not yet handed out in the block at `base`; one bit
  // at each end whose break goes on into the next byte, the LF of a CR LF.
  std::size_t base = start;
  std::uint64_t ends = 0, longer = 0;
  bool loaded = false;
  for (;;) {
    while (ends == 0) {
      if (loaded) base += Block;
      loaded = true;
      if (base + Block + LineReadAhead > end) return leave();
      const Breaks b = breaksAt(data + base);
      if (b.nul != 0) return leave();
      const std::uint64_t joined = b.lf & b.cr << 1;
      ends = (b.cr | b.lf) & ~joined;
      // A CR in the block's last byte is joined by an LF in the next
      // block's first, which the read-ahead keeps in memory.
      longer = joined >> 1 | (b.cr >> 63 & std::uint64_t{data[base + Block] == '\n'}) << 63;
      // The LF of a CR LF that ended the block before is behind `start`.
      if (start > base) ends &= ~((std::uint64_t{1} << (start - base)) - 1);
    }
    const unsigned bit = static_cast<unsigned>(__builtin_ctzll(ends));
    ends &= ends - 1;
    const std::size_t stop = base + bit;
    const std::size_t length = stop - start;
    if (length > KeptLineLength) return leave();
    const std::size_t after = stop + 1 + (longer >> bit & 1);
    if constexpr (Tracked) {
      pos_ = after;
      lineStart_ = start;
      ++lineNumber_;
      f(std::string_view(data + start, length));
    } else {
      ++count;
      last = start;
      // The next line begins inside this block or the next one, whose
      // read-ahead is in the text.
      f(std::string_view(data + start, length), start, data + after);
    }
    start = after;
  }
}

inline const char* TextLines::firstBreak(const char* from, const char* end) {
  static_assert(LineReadAhead >= internal::ScanWidth, "a line's first scan stays inside its read-ahead");
  auto mask = internal::ScanBreaks(from).any();
  const auto left = static_cast<std::size_t>(end - from);
  if (left < internal::ScanWidth) mask &= (1U << left) - 1U;
  if (mask != 0) return from + __builtin_ctz(mask);
  if (left <= internal::ScanWidth) return end;
  return FindLineBreak(from + internal::ScanWidth, end);
}

}  // namespace kvalto
