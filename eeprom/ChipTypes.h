// The 24Cxx family as the bus sees it: each chip's page size and how an
// offset is addressed, on the table of chips and capacities that the
// compiler and the simulator share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvalto::eeprom {

struct ChipType {
  std::string_view name;      ///< "24C512"
  std::uint32_t capacity;     ///< bytes
  std::uint32_t pageSize;     ///< bytes a page write takes at most
  std::uint32_t addressBytes; ///< word address bytes after the device address: 1 or 2
  /// The device address bits that select a 256-byte block (24C04: 1, 24C08:
  /// 3, 24C16: 7); 0 where the word address holds the whole offset.
  std::uint8_t blockMask() const {
    return addressBytes == 1 && capacity > 256 ? static_cast<std::uint8_t>(capacity / 256 - 1) : 0;
  }
};

/// The chip of that name in either letter case ("24c02"); nothing for an
/// unknown name.
std::optional<ChipType> FindChipType(std::string_view name);
/// "24C01, 24C02, ..., 24C512"
std::string ChipTypeNames();

/// The first and last device addresses a chip's select pins A0-A2 give.
inline constexpr std::uint8_t FirstDeviceAddress = 0x50;
inline constexpr std::uint8_t LastDeviceAddress = 0x57;

/// Whether `address` can select `chip`: in 0x50-0x57, and with the bits
/// the chip takes for its blocks clear (a 24C16 answers on all of 0x50-0x57).
bool DeviceAddressFits(const ChipType& chip, std::uint8_t address);

/// The device address of the byte at `offset`: `base` with the block bits.
inline std::uint8_t DeviceAddressOf(const ChipType& chip, std::uint8_t base, std::uint32_t offset) {
  return static_cast<std::uint8_t>(base | ((offset >> 8) & chip.blockMask()));
}

/// The word address bytes of `offset` as they go on the wire, high first;
/// returns how many.
inline std::uint32_t WordAddressOf(const ChipType& chip, std::uint32_t offset, std::uint8_t out[2]) {
  if (chip.addressBytes == 2) {
    out[0] = static_cast<std::uint8_t>(offset >> 8);
    out[1] = static_cast<std::uint8_t>(offset);
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(offset);
  return 1;
}

}  // namespace kvalto::eeprom
