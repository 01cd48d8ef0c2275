/*
 * Paces waits by std::chrono's steady clock, which a change of the system time does not move.
 */
#include "Bus.h"

#include <chrono>
#include <thread>

namespace kvalto::eeprom {

namespace {

class SteadyClock final : public Clock {
 public:
  std::uint64_t microseconds() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void sleep(std::uint64_t microseconds) override {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  }
};

}  // namespace

Clock& SystemClock() {
  // Built on the first call and shared by all later ones.
  static SteadyClock clock;
  return clock;
}

}  // namespace kvalto::eeprom
