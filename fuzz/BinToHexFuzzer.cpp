// BinToHex on arbitrary texts, against the arithmetic it stands for.
#include "BitText.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bits(reinterpret_cast<const char*>(data), size);
  const std::string hex = kvalto::BinToHex(bits);
  if (bits == "0") return hex == "0" ? 0 : (std::abort(), 0);
  if (bits.find_first_not_of("01") != std::string::npos) {
    if (hex != "0") std::abort();
    return 0;
  }
  if (hex.size() != (bits.size() + 3) / 4) std::abort();
  // Each digit is the value of its group of four bits, counted from the right.
  for (std::size_t d = 0; d < hex.size(); ++d) {
    int value = 0;
    for (int b = 0; b < 4; ++b) {
      const std::size_t fromRight = (hex.size() - 1 - d) * 4 + static_cast<std::size_t>(3 - b);
      const bool one = fromRight < bits.size() && bits[bits.size() - 1 - fromRight] == '1';
      value = value * 2 + (one ? 1 : 0);
    }
    if (hex[d] != "0123456789ABCDEF"[value]) std::abort();
  }
  return 0;
}
