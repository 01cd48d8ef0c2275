/*
 * Sends each read and page write as one bus transfer through polled(), which repeats it while the
 * chip is silent and a write cycle may be running. A page write returns without waiting and notes
 * when its cycle began; the next call does the waiting, and a read that succeeds ends it.
 */
#include "ChipPort.h"

#include <vector>

namespace kvalto::eeprom {

template <class Run>
BusResult I2cChip::polled(Run&& run) {
  for (;;) {
    BusResult result = run();
    if (result) {
      answered_ = true;
      return result;
    }
    if (result.failure != Failure::NoChip) return result;
    // Silent: in its write cycle, or gone. A chip that has answered before
    // and is past any write cycle stopped answering.
    if (!cycleRunning_ || clock_.microseconds() - cycleStarted_ >= WriteCycleLimitMicros) {
      cycleRunning_ = false;
      if (answered_) result.failure = Failure::StoppedAnswering;
      return result;
    }
    clock_.sleep(PollIntervalMicros);
  }
}

BusResult I2cChip::read(std::uint32_t offset, std::uint8_t* out, std::size_t length) {
  std::uint8_t word[2];
  const std::uint32_t wordBytes = WordAddressOf(type_, offset, word);
  const std::uint8_t device = DeviceAddressOf(type_, base_, offset);
  I2cMessage messages[2] = {{device, false, word, wordBytes}, {device, true, out, length}};
  BusResult result = polled([&] { return bus_.transfer(messages); });
  if (result) cycleRunning_ = false;
  return result;
}

BusResult I2cChip::writePage(std::uint32_t offset, const std::uint8_t* data, std::size_t length) {
  std::uint8_t word[2];
  const std::uint32_t wordBytes = WordAddressOf(type_, offset, word);
  // Word address and data go in one message: a second message would put a repeated start and the
  // device address between them.
  std::vector<std::uint8_t> bytes(word, word + wordBytes);
  bytes.insert(bytes.end(), data, data + length);
  I2cMessage message{DeviceAddressOf(type_, base_, offset), false, bytes.data(), bytes.size()};
  BusResult result = polled([&] { return bus_.transfer({&message, 1}); });
  if (result) {
    cycleRunning_ = true;
    // Taken after the transfer, since the chip starts its cycle at the Stop.
    cycleStarted_ = clock_.microseconds();
  }
  return result;
}

}  // namespace kvalto::eeprom
