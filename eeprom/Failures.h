// What kvalto-eeprom says of each failure, and its exit status: each
// failure its own.
#pragma once

#include "Bus.h"

#include <cstdint>
#include <string>

namespace kvalto::eeprom {

/// 0 for None; a status of its own for every other failure.
int ExitStatusOf(Failure failure);

/// The failure in words, naming the port and the device address where they
/// matter: "no chip answers at 0x50 on /dev/i2c-1".
std::string FailureText(Failure failure, const std::string& port, std::uint8_t address, const std::string& detail);

/// What to do about a port that may not be opened: the group that owns a
/// bus, the udev rule of the CH341A.
std::string PermissionHint(const std::string& port);

}  // namespace kvalto::eeprom
