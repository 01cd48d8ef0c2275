// Where a run stops must not depend on its speed: the window's paced run,
// in batches up to where the clock is, stops before the same command at the
// same time as kvaltosim's run in one go, and going on runs that command.

#include "RunPacing.h"

#include "ProgramAnalysis.h"
#include "ReportTexts.h"

#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using kvalto::PauseReason;
using kvalto::RunPacing;
using kvalto::Simulator;
using kvalto::SpeedRate;

enum class StopKind { Breakpoint, RunToCursor, Report };

struct StopCase {
  const char* name;
  std::string source;
  StopKind kind;
  std::uint32_t line;  // of the breakpoint or the cursor; none for a report
};

std::vector<StopCase> stopCases() {
  return {
      {"a breakpoint after a pause", "pause_32\nincd\nstop\n", StopKind::Breakpoint, 2},
      {"a breakpoint in a loop of pauses", "incd\npause_05\nincb\npause_03\ngoto_0000\n", StopKind::Breakpoint, 3},
      {"a breakpoint after a pause cut by many ticks", "pause_ff\npause_ff\nincd\nstop\n", StopKind::Breakpoint, 3},
      {"run to the cursor after a pause", "incd\npause_0a\nincb\npause_01\nstop\n", StopKind::RunToCursor, 3},
      {"run to the cursor in a loop", "incd\npause_05\nincb\npause_03\ngoto_0000\n", StopKind::RunToCursor, 4},
      {"a report before a pause", "initlcdd\nportdwrite_01\npause_0a\ninitlcdb\nstop\n", StopKind::Report, 0},
      {"a report after a pause", "pause_0a\nonpind_09\npause_14\nonpinb_0b\nstop\n", StopKind::Report, 0},
  };
}

struct Named {
  const char* name;
  SpeedRate rate;
};
constexpr Named Speeds[] = {
    {"0.01x", kvalto::SpeedRates[0]}, {"0.1x", kvalto::SpeedRates[1]},   {"1x", kvalto::SpeedRates[2]},
    {"10x", kvalto::SpeedRates[3]},   {"fastest", kvalto::SpeedRates[5]},
};

// Where a run stopped, as kvaltosim prints it and the window shows it.
struct Stop {
  PauseReason reason;
  std::uint32_t line;
  std::uint64_t timeUs;
  std::uint64_t steps;
  friend bool operator==(const Stop&, const Stop&) = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& s) {
  return out << "{reason " << static_cast<int>(s.reason) << ", line " << s.line << ", " << s.timeUs << " us, "
             << s.steps << " steps}";
}

// The line a stop shows: the reporting command's for a report, else the
// command the run stopped before.
Stop stopOf(const Simulator& sim) {
  const std::uint32_t address =
      sim.pauseReason() == PauseReason::Report ? sim.reports().back().address : sim.address();
  return {sim.pauseReason(), sim.lineAt(address), sim.timeUs(), sim.steps()};
}

// Runs that go on for ever after their stop end at a second.
kvalto::SimOptions limited() {
  kvalto::SimOptions options;
  options.timeLimitUs = 1'000'000;
  return options;
}

void setUp(Simulator& sim, const StopCase& c) {
  const kvalto::ProgramImage compiled = kvalto::ImageOfText(c.source);
  sim.load(compiled.bytes, compiled.lines);
  std::uint32_t address = 0;
  while (address < compiled.lines.size() && compiled.lines[address] != c.line) ++address;
  if (c.kind == StopKind::Breakpoint) sim.setBreakpoint(address);
  if (c.kind == StopKind::RunToCursor) sim.setTarget(address);
  sim.setStopOnReport(c.kind == StopKind::Report);
}

// The window's run: ticks of the timer, 10 ms of the clock apart, each
// taking a little of the clock itself; the run going on after each stop.
class PacedRun {
 public:
  PacedRun(Simulator& sim, SpeedRate rate)
      : sim_(sim), pacing_([this] { return nowNs_ += 20'000; }), rate_(rate) {}

  std::optional<Stop> runToStop() {
    sim_.passBreakpointHere();
    pacing_.start(sim_, rate_);
    const std::int64_t startNs = nowNs_;
    const std::uint64_t startUs = sim_.timeUs();
    for (int tick = 0; tick < 2'000'000; ++tick) {
      nowNs_ += std::int64_t{RunPacing::RealTimeTickMs} * 1'000'000;
      if (!pacing_.tick(sim_)) continue;
      // A stop is shown once the clock has reached it, not before.
      if (!rate_.fastest() && sim_.running()) {
        EXPECT_GE(static_cast<std::uint64_t>(nowNs_ - startNs) / 1000 * rate_.numerator / rate_.denominator,
                  sim_.timeUs() - startUs);
      }
      return sim_.paused() ? std::optional(stopOf(sim_)) : std::nullopt;
    }
    ADD_FAILURE() << "the run neither stopped nor ended";
    return std::nullopt;
  }

 private:
  Simulator& sim_;
  std::int64_t nowNs_ = 0;
  RunPacing pacing_;
  SpeedRate rate_;
};

// kvaltosim's answer: "end:    break before 0002, line 2" and
// "time:   50000 us, 1 commands".
Stop kvaltosimStop(const std::filesystem::path& dir, const StopCase& c) {
  std::ofstream(dir / "p.kvalt") << c.source;
  std::vector<std::string> args{"p.kvalt", "--until", "10s"};
  if (c.kind == StopKind::Report) args.emplace_back("--stop-on-report");
  else args.insert(args.end(), {"--break", std::to_string(c.line)});
  const testing_support::Outcome run = testing_support::runProgram(dir, KVALTOSIM_PATH, args);
  Stop stop{c.kind == StopKind::Report       ? PauseReason::Report
            : c.kind == StopKind::Breakpoint ? PauseReason::Breakpoint
                                             : PauseReason::Target,
            0, 0, 0};
  const std::size_t line = run.out.find(", line ", run.out.find("end:"));
  const std::size_t time = run.out.find("time:");
  EXPECT_NE(line, std::string::npos) << run.out << run.err;
  EXPECT_NE(time, std::string::npos) << run.out << run.err;
  if (line == std::string::npos || time == std::string::npos) return stop;
  stop.line = static_cast<std::uint32_t>(std::stoul(run.out.substr(line + 7)));
  stop.timeUs = std::stoull(run.out.substr(time + 5));
  const std::size_t commands = run.out.find(" command", time);
  const std::size_t count = run.out.rfind(' ', commands - 1);
  stop.steps = std::stoull(run.out.substr(count + 1, commands - count - 1));
  return stop;
}

class RunPacingTest : public testing_support::ScratchDirTest {};

TEST_F(RunPacingTest, EverySpeedStopsWhereKvaltosimStopsAndGoesOnPastIt) {
  for (const StopCase& c : stopCases()) {
    SCOPED_TRACE(c.name);
    const Stop expected = kvaltosimStop(dir_, c);
    // After the stop, a run in one go gives the next stop or the end.
    Simulator whole(limited());
    setUp(whole, c);
    whole.runToEnd();
    ASSERT_EQ(stopOf(whole), expected);
    whole.passBreakpointHere();
    whole.runToEnd();
    const std::optional<Stop> wholeNext = whole.paused() ? std::optional(stopOf(whole)) : std::nullopt;

    for (const Named& speed : Speeds) {
      SCOPED_TRACE(speed.name);
      Simulator sim(limited());
      setUp(sim, c);
      PacedRun run(sim, speed.rate);
      EXPECT_EQ(run.runToStop(), std::optional(expected));
      EXPECT_EQ(run.runToStop(), wholeNext) << "going on runs the command stopped before";
      EXPECT_EQ(sim.timeUs(), whole.timeUs());
      EXPECT_EQ(sim.steps(), whole.steps());
    }
  }
}

}  // namespace
