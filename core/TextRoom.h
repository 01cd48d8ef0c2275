// A text written straight into room its writer has made large enough: a
// program full of typos has a warning on most lines, and appending each
// part of one to a string checks the string's capacity and calls a copy for
// every part, where a part of known length is a few stores
// (KvaltocTyposVsCat).
#pragma once

#include "Hex.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvalto {

/// Where the next byte of a text goes. Nothing is checked: whoever makes
/// the room counts what the text can take at most.
struct TextRoom {
  char* at;

  void put(char c) { *at++ = c; }
  void put(std::string_view part) {
    // The parts of a warning are short: a part of up to 16 bytes is copied
    // by two loads and two stores that may overlap, not by a call. A
    // literal's length is known, and the branches fold away.
    const char* const from = part.data();
    const std::size_t size = part.size();
    if (size >= 8 && size <= 16) {
      copyOverlapping<std::uint64_t>(from, size);
    } else if (size >= 4 && size < 8) {
      copyOverlapping<std::uint32_t>(from, size);
    } else if (size > 16) {
      std::memcpy(at, from, size);
    } else {
      for (std::size_t i = 0; i < size; ++i) at[i] = from[i];
    }
    at += size;
  }
  /// `value` in decimal: at most 20 bytes. Two digits at a time from a
  /// table: a warning has its line number and its column.
  void putUnsigned(std::uint64_t value) {
    // The digits from the value's bits (1233 / 4096 is just under log10 2),
    // one too few at most: a power of ten tells.
    const std::size_t log = static_cast<std::size_t>(std::bit_width(value | 1)) * 1233 >> 12;
    const std::size_t digits = log + (value >= PowersOfTen[log]);
    char* const end = at + digits;
    char* p = end;
    while (value >= 100) {
      p -= 2;
      std::memcpy(p, DigitPairs + 2 * (value % 100), 2);
      value /= 100;
    }
    if (value >= 10) std::memcpy(p - 2, DigitPairs + 2 * value, 2);
    else p[-1] = static_cast<char>('0' + value);
    at = end;
  }
  /// `value` in hex with at least `digits` digits, as AppendHex writes it:
  /// at most 16 bytes, or `digits` where that is more.
  void putHex(std::uint64_t value, int digits) {
    int n = 1;
    while (n < 16 && value >> (4 * n) != 0) ++n;
    if (n < digits) n = digits;
    for (int shift = 4 * (n - 1); shift >= 0; shift -= 4)
      *at++ = shift >= 64 ? '0' : HexDigitChars[(value >> shift) & 0xF];
  }

 private:
  // The first and the last sizeof(Word) bytes of a part of 1 to 2 words.
  template <class Word>
  void copyOverlapping(const char* from, std::size_t size) {
    Word first, last;
    std::memcpy(&first, from, sizeof first);
    std::memcpy(&last, from + size - sizeof last, sizeof last);
    std::memcpy(at, &first, sizeof first);
    std::memcpy(at + size - sizeof last, &last, sizeof last);
  }

  static constexpr std::array<std::uint64_t, 20> PowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
      p = power;
      power *= 10;  // wraps after the last, unused
    }
    return powers;
  }();
  static constexpr char DigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
};

}  // namespace kvalto
