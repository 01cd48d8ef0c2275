// A 24Cxx chip as it behaves on the bus, byte by byte: the device address
// with its block bits, the word address, a page latch that wraps inside its
// page, the write cycle during which the chip acknowledges nothing, random,
// current-address and sequential reads rolling over at the end, the WP pin,
// a chip that is not there and one that stops answering. It keeps its own
// clock: every bit on the wire takes its time at the bus speed, and a
// driver's sleeps go on the same clock.
#pragma once

#include "Bus.h"
#include "ChipTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kvalto::test {

class ChipModel final : public kvalto::eeprom::Clock {
 public:
  ChipModel(const kvalto::eeprom::ChipType& type, std::uint8_t base = 0x50);

  // The bus, as the master drives it.
  void start();
  /// A byte from the master; whether the chip acknowledged it.
  bool write(std::uint8_t byte);
  /// A byte to the master, who acknowledges it when it wants another.
  std::uint8_t read(bool acknowledge);
  void stop();

  // The clock: the bus's time, and a driver's waits.
  std::uint64_t microseconds() override { return nanoseconds_ / 1000; }
  void sleep(std::uint64_t microseconds) override { nanoseconds_ += microseconds * 1000; }
  std::uint64_t nanoseconds() const { return nanoseconds_; }
  /// Real time instead, for a chip behind a program run on its own.
  bool realTime = false;

  kvalto::eeprom::ChipType type;
  std::uint8_t base;
  std::vector<std::uint8_t> memory;
  std::uint32_t busHz = 400000;
  std::uint64_t writeCycleMicros = 5000;
  bool writeProtected = false;  // the WP pin held high
  bool present = true;
  /// After this many write cycles the chip answers no more.
  std::optional<std::uint64_t> silentAfterCycles;
  /// Called as each write cycle starts, with its number from 1.
  std::function<void(std::uint64_t)> onWriteCycle;

  // What was seen.
  std::uint64_t writeCycles = 0;
  std::uint64_t bytesOnWire = 0;
  std::uint64_t largestPageWrite = 0;  // data bytes latched in one write

 private:
  enum class State { Idle, Device, WordHigh, WordLow, Data, Reading, Ignoring };
  bool busy();
  bool answers();
  void bits(std::uint64_t count);
  std::uint64_t now();

  State state_ = State::Idle;
  std::uint32_t pointer_ = 0;     // the address counter
  std::uint32_t block_ = 0;       // block bits of the device address, as an offset
  std::uint32_t high_ = 0;
  std::map<std::uint32_t, std::uint8_t> latch_;
  std::uint64_t latched_ = 0;
  std::uint64_t busyUntil_ = 0;   // ns
  std::uint64_t nanoseconds_ = 0;
};

}  // namespace kvalto::test
