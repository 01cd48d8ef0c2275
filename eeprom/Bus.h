// What a chip is reached through: an I2C bus that runs a transfer of
// messages (a Linux bus or the CH341A), or a file that holds the chip's
// bytes (the at24 driver's). And the clock that paces the wait for a write
// cycle to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kvalto::eeprom {

/// Why an operation on the chip or its port did not go through.
enum class Failure {
  None,
  NoSuchPort,        ///< no bus, no programmer plugged in, no file of that name
  NoPermission,      ///< the port is there and may not be opened
  NotI2c,            ///< the bus cannot run plain I2C transfers
  NoChip,            ///< nothing acknowledges the device address
  StoppedAnswering,  ///< the chip answered and then no longer did
  Unplugged,         ///< the adapter went away in the middle
  PortError,         ///< any other failure of the port, its text in `detail`
  WriteProtected,    ///< every byte written reads back as it was
  Mismatch,          ///< bytes read back differ from the image
  Interrupted,       ///< stopped on request after a whole page
  TooLarge,          ///< the image is larger than the chip
  BadImage,          ///< the image could not be read or compiled
};

/// One message of a transfer, as Linux's i2c_msg: bytes to a device or
/// from it. A transfer's messages are joined by repeated starts.
struct I2cMessage {
  std::uint8_t address;  ///< 7-bit device address
  bool read;
  std::uint8_t* data;
  std::size_t length;
};

struct BusResult {
  /// None; NoChip when the device address was not acknowledged (a busy chip
  /// in its write cycle, or none there); Unplugged; PortError.
  Failure failure = Failure::None;
  std::string detail;  ///< the host's words for a PortError
  explicit operator bool() const { return failure == Failure::None; }
};

class I2cBus {
 public:
  virtual ~I2cBus() = default;
  /// Runs the messages as one transfer: start, each message, stop.
  virtual BusResult transfer(std::span<I2cMessage> messages) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t microseconds() = 0;
  virtual void sleep(std::uint64_t microseconds) = 0;
};

/// The host's monotonic clock.
Clock& SystemClock();

}  // namespace kvalto::eeprom
