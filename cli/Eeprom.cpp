#include "Eeprom.h"

#include "EepromChips.h"

#include <cstdio>

namespace kvaltoc {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace

std::optional<Eeprom> FindEeprom(std::string_view name) {
  for (const kvalto::EepromChip& chip : kvalto::EepromChips)
    if (sameIgnoringCase(name, chip.name)) return Eeprom{std::string(chip.name), chip.capacity};
  return std::nullopt;
}

std::vector<Eeprom> EepromChips() {
  std::vector<Eeprom> chips;
  for (const kvalto::EepromChip& chip : kvalto::EepromChips) chips.push_back(Eeprom{std::string(chip.name), chip.capacity});
  return chips;
}

std::string EepromNames() {
  std::string names;
  for (const kvalto::EepromChip& chip : kvalto::EepromChips) {
    if (!names.empty()) names += ", ";
    names += chip.name;
  }
  return names;
}

std::string CapacityLine(const Eeprom& chip, std::uint64_t used) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * static_cast<double>(used) / chip.capacity);
  return "EEPROM " + chip.name + ": " + std::to_string(used) + " of " + std::to_string(chip.capacity) +
         " bytes used (" + percent + ")";
}

}  // namespace kvaltoc
