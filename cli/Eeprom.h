// The 24Cxx EEPROMs an image is written into, by capacity.
#pragma once

#include "EepromChips.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvalto::cli {

/// A chip of core's table.
using Eeprom = kvalto::EepromChip;

/// The chip of that name, in either letter case ("24c02"); nothing for an
/// unknown name.
std::optional<Eeprom> FindEeprom(std::string_view name);

/// The chips known, for the help text: "24C01, 24C02, ..., 24C512".
std::string EepromNames();

/// "EEPROM 24C02: 7 of 256 bytes used (2.7%)"
std::string CapacityLine(const Eeprom& chip, std::uint64_t used);

/// "the image (300 bytes) does not fit the 24C02 (256 bytes)"; a size past
/// `readLimit`, where an input was read no further, is "more than" that.
std::string NoFitText(std::uint64_t size, const Eeprom& chip, std::uint64_t readLimit = UINT64_MAX);

}  // namespace kvalto::cli
