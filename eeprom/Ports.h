// The ports a chip is reached through, opened by the name the user gives:
// "/dev/i2c-1" (a Linux I2C bus), "ch341a" (the CH341A USB programmer), or
// any other file (the at24 driver's eeprom file).
#pragma once

#include "Bus.h"
#include "ChipPort.h"
#include "ChipTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvalto::eeprom {

/// The port name of the CH341A programmer.
inline constexpr const char* Ch341aPortName = "ch341a";

enum class PortKind { I2cDev, Ch341a, At24File };

/// Which kind of port `name` names: "ch341a" in any case, a /dev/i2c-N
/// name, or else a file.
PortKind KindOfPort(const std::string& name);

/// An opened port with the chip on it.
struct OpenedPort {
  std::unique_ptr<I2cBus> bus;    ///< none for a file
  std::unique_ptr<ChipPort> chip;
  BusResult result;               ///< why it could not be opened
};

/// Opens the port and addresses the chip at `address` on it through
/// `clock`. For a file, the file must be as large as the chip.
OpenedPort OpenPort(const std::string& name, const ChipType& type, std::uint8_t address, Clock& clock = SystemClock());

/// Opens the bus alone, for detect; nothing for a file.
std::unique_ptr<I2cBus> OpenBus(const std::string& name, BusResult& result);

/// The ports found on this machine: /dev/i2c-N buses, "ch341a" when one is
/// plugged in, and the at24 driver's eeprom files.
std::vector<std::string> FindPorts();

/// Opens /dev/i2c-N (checks I2C_FUNCS for plain I2C transfers).
std::unique_ptr<I2cBus> OpenI2cDev(const std::string& path, BusResult& result);
/// Opens the first CH341A plugged in, at 100 kHz.
std::unique_ptr<I2cBus> OpenCh341a(BusResult& result);
/// Whether a CH341A is plugged in.
bool Ch341aPresent();
/// Opens the at24 driver's file of a chip of `type`.
std::unique_ptr<ChipPort> OpenAt24File(const std::string& path, const ChipType& type, BusResult& result);

/// The failure for a host error number from opening a port.
BusResult OpenFailure(int err);

}  // namespace kvalto::eeprom
