#include "ChipTypes.h"

#include "EepromChips.h"

namespace kvalto::eeprom {

namespace {

// Page sizes and word address widths by capacity, as the datasheets of the
// family give them.
ChipType typeOf(const kvalto::EepromChip& chip) {
  const std::uint32_t c = chip.capacity;
  const std::uint32_t page = c <= 256 ? 8 : c <= 2048 ? 16 : c <= 8192 ? 32 : c <= 32768 ? 64 : 128;
  return ChipType{chip.name, c, page, c <= 2048 ? 1u : 2u};
}

}  // namespace

std::optional<ChipType> FindChipType(std::string_view name) {
  if (const kvalto::EepromChip* chip = kvalto::FindEepromChip(name)) return typeOf(*chip);
  return std::nullopt;
}

std::string ChipTypeNames() { return kvalto::EepromChipNames(); }

bool DeviceAddressFits(const ChipType& chip, std::uint8_t address) {
  return address >= FirstDeviceAddress && address <= LastDeviceAddress && (address & chip.blockMask()) == 0;
}

}  // namespace kvalto::eeprom
