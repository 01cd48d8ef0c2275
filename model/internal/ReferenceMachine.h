// The interpreter written the plain way: one case of a switch per command,
// the registers as four bytes, the memory read through the address mask at
// every byte. It keeps no tables, no packed registers and no run loops; it
// is what Simulator is checked against, step by step, by the model's tests
// and its fuzz target, and what its speed is measured beside.
#pragma once

#include "Lcd.h"
#include "LineMap.h"
#include "Simulator.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvalto::internal {

/// A report as both machines make it, without its text.
struct ReportSeen {
  ReportKind kind;
  std::uint32_t address;
  std::uint32_t line;
  std::uint64_t timeUs;
  bool stopsRun;

  friend bool operator==(const ReportSeen&, const ReportSeen&) = default;
};

/// Everything a run shows of the machine between two commands.
struct MachineState {
  std::uint32_t address = 0;
  PortState ports;
  Lcd lcd;
  std::uint64_t timeUs = 0;
  std::uint64_t nextCommandUs = 0;
  std::uint64_t steps = 0;
  std::uint32_t lastCommand = Simulator::NoTarget;
  EndReason end = EndReason::Running;
  std::vector<ReportSeen> reports;

  friend bool operator==(const MachineState&, const MachineState&) = default;
};

/// The state of the fast model, in the reference's terms.
MachineState StateOf(const Simulator& simulator);

/// The first part of `fast` that is not as in `plain`, in words
/// ("ports: D 01 B 00 DDRD 00 DDRB 00, the reference D 02 ..."); empty when
/// the two are equal.
std::string FirstDifference(const MachineState& fast, const MachineState& plain);

class ReferenceMachine {
 public:
  /// Takes options as Simulator does; an image larger than the memory is
  /// cut to it (the tests and the fuzz target give no larger one).
  ReferenceMachine(const SimOptions& options, std::vector<std::uint8_t> image, LineMap lines = {});
  /// The image, its lines and the options `simulator` holds, from power on.
  static ReferenceMachine Beside(const Simulator& simulator);

  /// Runs one command, as Simulator::step() does. Returns whether the run
  /// goes on.
  bool step();
  const MachineState& state() const { return state_; }

 private:
  std::uint8_t byteAt(std::uint32_t address) const { return memory_[address & (options_.memorySize - 1)]; }
  /// Sets a register of `port`; a write to the port the LCD is on is reported.
  void write(std::uint8_t& reg, unsigned value, LcdPort port);
  /// Whether an LCD command other than an initialisation may run; reported
  /// when the LCD is not yet initialised.
  bool lcdReady();
  void moveToRow(int row);
  void report(ReportKind kind, std::uint32_t address);

  SimOptions options_;
  std::vector<std::uint8_t> memory_;  // memorySize bytes
  std::uint32_t imageSize_ = 0;
  LineMap lines_;
  std::vector<bool> commandStarts_;  // where the image's commands begin, followed from 0
  MachineState state_;
  std::set<std::pair<std::uint32_t, ReportKind>> reported_;  // the reports that do not stop, once each
  std::map<std::uint32_t, std::uint64_t> jumpedBackAt_;  // per address: when its command last went back
};

}  // namespace kvalto::internal
