#include "RunPacing.h"

#include <algorithm>
#include <chrono>

namespace kvalto {

namespace {

// A batch of commands is sized to take about a millisecond: doubled while
// it takes less than half of one, halved once it takes more than two.
constexpr std::int64_t ShortBatchNs = 500'000;
constexpr std::int64_t LongBatchNs = 2'000'000;

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RunPacing::RunPacing(Clock clock) : clock_(clock ? std::move(clock) : Clock(steadyNs)) {}

void RunPacing::start(const Simulator& sim, SpeedRate rate) {
  rate_ = rate;
  startNs_ = clock_();
  startUs_ = sim.timeUs();
}

bool RunPacing::tick(Simulator& sim) {
  const std::int64_t tickStart = clock_();
  if (rate_.fastest()) {
    runFor(sim, NoTimeLimit, tickStart);
  } else {
    const auto elapsedUs = static_cast<std::uint64_t>(std::max<std::int64_t>(tickStart - startNs_, 0) / 1000);
    const std::uint64_t target = startUs_ + elapsedUs * rate_.numerator / rate_.denominator;
    runFor(sim, target, tickStart);
    if (sim.running() && !sim.paused() && target > sim.timeUs() + MaxLagUs * rate_.numerator / rate_.denominator)
      start(sim, rate_);
  }
  return !sim.running() || sim.paused();
}

// Runs the model in batches until `untilUs` or the tick's budget is spent.
void RunPacing::runFor(Simulator& sim, std::uint64_t untilUs, std::int64_t tickStartNs) {
  std::uint64_t ran = 0;
  do {
    const std::int64_t batchStart = clock_();
    ran = sim.run(batch_, untilUs);
    if (ran < batch_ || sim.paused()) break;
    const std::int64_t took = clock_() - batchStart;
    if (took < ShortBatchNs) batch_ = std::min(batch_ * 2, MaxBatch);
    else if (took > LongBatchNs) batch_ = std::max<std::uint64_t>(batch_ / 2, 1);
  } while (sim.running() && clock_() - tickStartNs < TickBudgetNs);
}

}  // namespace kvalto
