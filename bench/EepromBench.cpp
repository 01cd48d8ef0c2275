// Bus time of writing a chip, under the chip model's clock: every bit on
// the wire at the bus speed, every write cycle and every wait of the
// driver's. A full 24C512 at 100 and 400 kHz beside what the work cannot
// do without: pages x (write cycle + the bytes a page needs on the wire:
// read before, written, read back); and a rewrite of the unchanged chip,
// which reads only.

#include "ChipModel.h"
#include "ChipPort.h"
#include "Programmer.h"
#include "Targets.h"

#include <cstdio>
#include <vector>

namespace {

namespace ee = kvalto::eeprom;
using kvalto::test::ChipModel;

// The bus as the model sees it, without a host between.
class ModelBus final : public ee::I2cBus {
 public:
  explicit ModelBus(ChipModel& chip) : chip_(chip) {}
  ee::BusResult transfer(std::span<ee::I2cMessage> messages) override {
    for (const ee::I2cMessage& m : messages) {
      chip_.start();
      if (!chip_.write(static_cast<std::uint8_t>(m.address << 1 | (m.read ? 1 : 0)))) {
        chip_.stop();
        return {ee::Failure::NoChip, {}};
      }
      for (std::size_t i = 0; i < m.length; ++i) {
        if (m.read) m.data[i] = chip_.read(i + 1 < m.length);
        else chip_.write(m.data[i]);
      }
    }
    chip_.stop();
    return {};
  }

 private:
  ChipModel& chip_;
};

// Seconds of `bits` at `hz`.
double wire(double bits, double hz) { return bits / hz; }

}  // namespace

int main() {
  const ee::ChipType type = *ee::FindChipType("24C512");
  const double pages = type.capacity / type.pageSize;
  std::vector<std::uint8_t> image(type.capacity);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 251);  // never FF
  const double target = bench::targets::EepromBusTimeVsFloor;
  int misses = 0;
  for (const std::uint32_t hz : {100000u, 400000u}) {
    ChipModel chip(type);
    chip.busHz = hz;
    ModelBus bus(chip);
    ee::I2cChip port(bus, type, 0x50, chip);
    const ee::Outcome written = ee::WriteImage(port, type, image);
    const double seconds = static_cast<double>(chip.nanoseconds()) / 1e9;
    // A byte is 9 bits, a start or a stop 1. A read of a page: start,
    // device and two address bytes, repeated start, device, the page,
    // stop; the page write: start, device, two address bytes, the page, stop.
    const double readBits = 2 + 9.0 * (3 + 1 + type.pageSize) + 1;
    const double writeBits = 1 + 9.0 * (3 + type.pageSize) + 1;
    const double floor = pages * (static_cast<double>(chip.writeCycleMicros) / 1e6 + wire(2 * readBits + writeBits, hz));
    const double ratio = seconds / floor;
    const bool ok = written.ok() && written.pagesWritten == pages && ratio <= target;
    misses += !ok;
    std::printf("eeprom: full 24C512 write at %3u kHz, bus time %7.3f s   floor %7.3f s   ratio %.3f   target <= %.2f   %s\n",
                hz / 1000, seconds, floor, ratio, target, ok ? "ok" : "MISS");
    std::printf("  (of the floor: write cycles %.3f s, page writes on the wire %.3f s, reads before and after %.3f s)\n",
                pages * static_cast<double>(chip.writeCycleMicros) / 1e6, pages * wire(writeBits, hz),
                pages * wire(2 * readBits, hz));

    // The same image again: no page written, the chip read once.
    const std::uint64_t cyclesBefore = chip.writeCycles;
    const std::uint64_t start = chip.nanoseconds();
    const ee::Outcome again = ee::WriteImage(port, type, image);
    const double rewrite = static_cast<double>(chip.nanoseconds() - start) / 1e9;
    const double readFloor = pages * wire(readBits, hz);
    const double rewriteRatio = rewrite / readFloor;
    const bool rewriteOk = again.ok() && again.pagesWritten == 0 && chip.writeCycles == cyclesBefore &&
                           rewriteRatio <= target;
    misses += !rewriteOk;
    std::printf("eeprom: rewrite of the unchanged 24C512 at %3u kHz, bus time %7.3f s   reads alone %7.3f s   ratio %.3f   "
                "target <= %.2f   %llu pages written   %s\n",
                hz / 1000, rewrite, readFloor, rewriteRatio, target,
                static_cast<unsigned long long>(chip.writeCycles - cyclesBefore), rewriteOk ? "ok" : "MISS");
  }
  return misses == 0 ? 0 : 1;
}
