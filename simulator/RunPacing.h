// How a run keeps pace with the clock: at a rate of real time the model is
// run in batches up to the time the clock has reached, as fast as it goes
// otherwise, in ticks short enough for a window to stay responsive. Where
// a run stops is the model's to decide, at every speed alike; the pacing
// only decides when the window shows it. No window here: the window calls
// tick() from its timer, the tests from a clock of their own.
#pragma once

#include "Simulator.h"

#include <cstdint>
#include <functional>

namespace kvalto {

/// The model's time per second of the clock; {0, 1} for as fast as it goes.
struct SpeedRate {
  std::uint64_t numerator;
  std::uint64_t denominator;
  bool fastest() const { return numerator == 0; }
};

/// The speeds of the window's list, in its order: a hundredth and a tenth
/// of real time, real time, ten and a hundred times, as fast as it goes.
inline constexpr SpeedRate SpeedRates[] = {{1, 100}, {1, 10}, {1, 1}, {10, 1}, {100, 1}, {0, 1}};

class RunPacing {
 public:
  /// Nanoseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;
  /// The clock's tick, in milliseconds, for the timer that calls tick().
  static constexpr int RealTimeTickMs = 10;
  static constexpr int FastestTickMs = 0;
  /// The model's share of one tick, so that clicks and painting never wait
  /// longer than this.
  static constexpr std::int64_t TickBudgetNs = 5'000'000;
  /// A model behind the clock by more than this (in model time at real
  /// time) runs on from where it is rather than racing to catch up.
  static constexpr std::uint64_t MaxLagUs = 250'000;
  static constexpr std::uint64_t MaxBatch = 1'000'000;

  /// With no clock given, the steady clock.
  explicit RunPacing(Clock clock = {});

  /// The run goes on at `rate` from the model's time now.
  void start(const Simulator& sim, SpeedRate rate);
  SpeedRate rate() const { return rate_; }
  int tickMs() const { return rate_.fastest() ? FastestTickMs : RealTimeTickMs; }

  /// Runs the model up to where the clock is now, or for a tick's budget.
  /// Returns whether the run is over or paused: the window then stops its
  /// timer and shows where.
  bool tick(Simulator& sim);

 private:
  void runFor(Simulator& sim, std::uint64_t untilUs, std::int64_t tickStartNs);

  Clock clock_;
  SpeedRate rate_{1, 1};
  std::int64_t startNs_ = 0;        // the clock when the run (or its speed) began
  std::uint64_t startUs_ = 0;       // the model's time then
  std::uint64_t batch_ = 1000;      // commands per call of the model
};

}  // namespace kvalto
