#include "BitText.h"

#include "Hex.h"

#include <array>

namespace kvalto {

char BinToHexDigit(std::string_view group, bool& error) {
  static constexpr std::array<std::string_view, 16> Groups{
      "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
      "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (group == Groups[i]) return HexDigitChars[i];
  error = true;
  return '?';
}

std::string BinToHex(std::string_view bits) {
  bool error = false;
  if (bits == "0") return "0";
  std::string padded((4 - bits.size() % 4) % 4, '0');
  padded += bits;
  std::string hex;
  hex.reserve(padded.size() / 4);
  for (std::size_t at = 0; at < padded.size(); at += 4)
    hex.push_back(BinToHexDigit(std::string_view(padded).substr(at, 4), error));
  return error ? "0" : hex;
}

}  // namespace kvalto
