// A chip's bytes, however they are reached: through an I2C bus, where this
// side addresses the chip and waits out its write cycles, or through the
// at24 driver's file, where the kernel does.
#pragma once

#include "Bus.h"
#include "ChipTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvalto::eeprom {

class ChipPort {
 public:
  virtual ~ChipPort() = default;
  /// Reads `length` bytes from `offset`; the caller keeps a read within one
  /// 256-byte block.
  virtual BusResult read(std::uint32_t offset, std::uint8_t* out, std::size_t length) = 0;
  /// Writes bytes that all lie in one page. The next read or write waits
  /// for the write cycle to end.
  virtual BusResult writePage(std::uint32_t offset, const std::uint8_t* data, std::size_t length) = 0;
};

/// How long a chip may stay in its write cycle before it is taken as gone:
/// 10 ms at worst by the datasheets, with room, as Linux's at24 driver waits.
inline constexpr std::uint64_t WriteCycleLimitMicros = 25000;
/// The pause between two polls of a chip in its write cycle.
inline constexpr std::uint64_t PollIntervalMicros = 100;

/// A chip at device address `base` on `bus`. A chip that does not
/// acknowledge its address while a write cycle may be running is asked
/// again (acknowledge polling) until WriteCycleLimitMicros have passed.
class I2cChip final : public ChipPort {
 public:
  I2cChip(I2cBus& bus, const ChipType& type, std::uint8_t base, Clock& clock = SystemClock())
      : bus_(bus), type_(type), base_(base), clock_(clock) {}

  BusResult read(std::uint32_t offset, std::uint8_t* out, std::size_t length) override;
  BusResult writePage(std::uint32_t offset, const std::uint8_t* data, std::size_t length) override;

 private:
  template <class Run>
  BusResult polled(Run&& run);

  I2cBus& bus_;
  const ChipType type_;
  const std::uint8_t base_;
  Clock& clock_;
  bool answered_ = false;          // the chip has acknowledged once
  bool cycleRunning_ = false;      // a write may still be in its cycle
  std::uint64_t cycleStarted_ = 0;
};

}  // namespace kvalto::eeprom
