// Numbers written in hex as the system shows them: capital digits, at least
// as many as asked for, more where the value needs them (as "%0*X").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvalto {

inline constexpr std::string_view HexDigitChars = "0123456789ABCDEF";

/// Appends `value` to `to` in hex with at least `digits` digits.
inline void AppendHex(std::string& to, std::uint64_t value, int digits) {
  int n = 1;
  while (n < 16 && value >> (4 * n) != 0) ++n;
  if (n < digits) n = digits;
  for (int shift = 4 * (n - 1); shift >= 0; shift -= 4)
    to += shift >= 64 ? '0' : HexDigitChars[(value >> shift) & 0xF];
}

/// `value` in hex with at least `digits` digits: HexText(0xF5, 4) is "00F5".
inline std::string HexText(std::uint64_t value, int digits) {
  std::string text;
  AppendHex(text, value, digits);
  return text;
}

}  // namespace kvalto
