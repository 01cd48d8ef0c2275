// The simulator's pins and registers as a Value Change Dump, the waveform
// file that logic-analyser viewers open.
#pragma once

#include "Simulator.h"

#include <cstdint>
#include <ostream>

namespace kvalto {

/// Writes a VCD with a timescale of 1 us: the 16 pins PD0-PD7 and PB0-PB7
/// as one-bit wires (z while an input), and PORTD, PORTB, DDRD and DDRB as
/// 8-bit vectors. Attach it to a simulator as an observer after start().
/// It holds one run: after the simulator is reset, start a new writer.
class VcdWriter : public SimulatorObserver {
 public:
  explicit VcdWriter(std::ostream& out);

  /// Writes the header; the values of `ports` are those at `timeUs`. The
  /// changes at one time are folded into one, so the initial values are
  /// those after every command at `timeUs`.
  void start(const PortState& ports, std::uint64_t timeUs = 0);
  /// Writes a last timestamp so that viewers show the final values up to
  /// `endUs`. Nothing is written after it.
  void finish(std::uint64_t endUs);

  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override;

 private:
  void flush();

  std::ostream& out_;
  PortState written_;   // the values the file holds
  PortState pending_;   // the values at pendingTime_, not yet written
  std::uint64_t pendingTime_ = 0;
  std::uint64_t lastTime_ = 0;
  bool dumped_ = false;  // the initial values are written
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace kvalto
