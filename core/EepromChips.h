// The 24Cxx EEPROMs an image is burned into, by capacity: one table for the
// command-line tools and the simulator window.
#pragma once

#include "Ascii.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvalto {

struct EepromChip {
  std::string_view name;   ///< as the chip is sold: "24C512"
  std::uint32_t capacity;  ///< bytes, a power of two
};

/// Every chip known, smallest first.
inline constexpr std::array<EepromChip, 10> EepromChips{{
    {"24C01", 128},    {"24C02", 256},    {"24C04", 512},     {"24C08", 1024},    {"24C16", 2048},
    {"24C32", 4096},   {"24C64", 8192},   {"24C128", 16384},  {"24C256", 32768},  {"24C512", 65536},
}};

/// The chip the simulator assumes when none is chosen: the largest, which
/// holds any image.
inline constexpr EepromChip DefaultEepromChip = EepromChips.back();

/// The chip of that name, in either letter case ("24c02"); null for an
/// unknown name.
constexpr const EepromChip* FindEepromChip(std::string_view name) {
  for (const EepromChip& chip : EepromChips)
    if (SameIgnoringAsciiCase(name, chip.name)) return &chip;
  return nullptr;
}

/// The chips' names, smallest first, between commas: "24C01, 24C02, ...".
inline std::string EepromChipNames() {
  std::string names;
  for (const EepromChip& chip : EepromChips) {
    if (!names.empty()) names += ", ";
    names += chip.name;
  }
  return names;
}

}  // namespace kvalto
