#include "Eeprom.h"


#include <algorithm>
#include <cstdio>

namespace kvalto::cli {

std::optional<Eeprom> FindEeprom(std::string_view name) {
  if (const kvalto::EepromChip* chip = kvalto::FindEepromChip(name)) return *chip;
  return std::nullopt;
}

std::string EepromNames() { return kvalto::EepromChipNames(); }

std::string CapacityLine(const Eeprom& chip, std::uint64_t used) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * static_cast<double>(used) / chip.capacity);
  return "EEPROM " + std::string(chip.name) + ": " + std::to_string(used) + " of " + std::to_string(chip.capacity) +
         " bytes used (" + percent + ")";
}

std::string NoFitText(std::uint64_t size, const Eeprom& chip, std::uint64_t readLimit) {
  return "the image (" + std::string(size > readLimit ? "more than " : "") + std::to_string(std::min(size, readLimit)) +
         " bytes) does not fit the " + std::string(chip.name) + " (" + std::to_string(chip.capacity) + " bytes)";
}

}  // namespace kvalto::cli
