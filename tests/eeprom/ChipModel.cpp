/*
 * Plays the chip's side of the bus as a state machine. After start() the device byte picks a write
 * or a read; a write goes on through the word address to the data, a read hands out memory from
 * the address counter. Data bytes gather in a latch and reach memory in stop(), which also begins
 * the write cycle. Bus calls move the model's own clock, but the write cycle is timed on the
 * steady clock when realTime is set.
 */
#include "ChipModel.h"

#include <chrono>

namespace kvalto::test {

ChipModel::ChipModel(const kvalto::eeprom::ChipType& t, std::uint8_t b)
    : type(t), base(b), memory(t.capacity, 0xFF) {}

std::uint64_t ChipModel::now() {
  if (realTime)
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  return nanoseconds_;
}

// At 400000 Hz a bit takes 2500 ns, so a byte with its acknowledge bit adds 22500 ns.
void ChipModel::bits(std::uint64_t count) { nanoseconds_ += count * 1000000000ull / busHz; }

bool ChipModel::busy() { return now() < busyUntil_; }

bool ChipModel::answers() {
  return present && !busy() && !(silentAfterCycles && writeCycles >= *silentAfterCycles);
}

void ChipModel::start() {
  bits(1);
  // A start with no stop before it drops what was latched. pointer_ stays, so a read can follow
  // the write that set its address.
  latch_.clear();
  latched_ = 0;
  state_ = State::Device;
}

bool ChipModel::write(std::uint8_t byte) {
  bits(9);
  ++bytesOnWire;
  switch (state_) {
    case State::Device: {
      const std::uint8_t device = byte >> 1;
      const std::uint8_t mask = type.blockMask();
      if (!answers() || (device & ~mask) != base) {
        state_ = State::Ignoring;
        return false;
      }
      // On a 24C16, 0xAE is device 0x57: it matches base 0x50, and block 7 becomes offset 0x700.
      block_ = static_cast<std::uint32_t>(device & mask) << 8;
      if (byte & 1) {
        state_ = State::Reading;
      } else {
        state_ = type.addressBytes == 2 ? State::WordHigh : State::WordLow;
      }
      return true;
    }
    case State::WordHigh:
      high_ = static_cast<std::uint32_t>(byte) << 8;
      state_ = State::WordLow;
      return true;
    case State::WordLow:
      // The mask works only for a capacity that is a power of two.
      pointer_ = (type.addressBytes == 2 ? high_ | byte : block_ | byte) & (type.capacity - 1);
      state_ = State::Data;
      return true;
    case State::Data: {
      // The latch holds one page; past its end the address wraps to the
      // page's start and overwrites what was latched there.
      const std::uint32_t page = pointer_ / type.pageSize * type.pageSize;
      latch_[pointer_] = byte;
      ++latched_;
      pointer_ = page + (pointer_ + 1 - page) % type.pageSize;
      return true;
    }
    case State::Reading:
    case State::Idle:
    case State::Ignoring: return false;
  }
  return false;
}

std::uint8_t ChipModel::read(bool acknowledge) {
  bits(9);
  ++bytesOnWire;
  if (state_ != State::Reading) return 0xFF;  // nobody drives the bus
  const std::uint8_t byte = memory[pointer_];
  pointer_ = (pointer_ + 1) % type.capacity;
  if (!acknowledge) state_ = State::Idle;
  return byte;
}

void ChipModel::stop() {
  bits(1);
  if (state_ == State::Data && !latch_.empty()) {
    // Bytes that wrapped and overwrote others count too, so a write longer than a page shows here.
    if (latched_ > largestPageWrite) largestPageWrite = latched_;
    // With WP high the chip takes the bytes and writes none of them.
    if (!writeProtected) {
      for (const auto& [at, byte] : latch_) memory[at] = byte;
      ++writeCycles;
      busyUntil_ = now() + writeCycleMicros * 1000;
      if (onWriteCycle) onWriteCycle(writeCycles);
    }
  }
  latch_.clear();
  state_ = State::Idle;
}

}  // namespace kvalto::test
