// The simulator's pins and registers as a Value Change Dump, the waveform
// file that logic-analyser viewers open.
#pragma once

#include "Simulator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kvalto {

/// What the file holds.
enum class VcdFormat : std::uint8_t {
  /// The 16 pins PD0-PD7 and PB0-PB7 as one-bit wires (z while an input),
  /// and PORTD, PORTB, DDRD and DDRB as 8-bit vectors.
  Standard,
  /// One-bit wires only, as sigrok and PulseView read them: the pins PD0-PD7
  /// and PB0-PB7 (0 while an input), then the direction bits DDRD0-DDRD7
  /// and DDRB0-DDRB7.
  Sigrok,
};
/// "standard" or "sigrok"; nothing otherwise.
std::optional<VcdFormat> ParseVcdFormat(std::string_view name);

/// The timescales offered: 1, 10, 100 or 1000 microseconds, named "1us",
/// "10us", "100us", "1ms".
std::optional<std::uint32_t> ParseVcdTimescale(std::string_view name);

struct VcdOptions {
  VcdFormat format = VcdFormat::Standard;
  /// Every time is written in this unit, rounded down; the changes within
  /// one unit are folded into the last of them.
  std::uint32_t timescaleUs = 1;
  /// The window of the run the file holds: it begins with the values at
  /// fromUs and ends at toUs (or at the run's end before it).
  std::uint64_t fromUs = 0;
  std::uint64_t toUs = NoTimeLimit;
};

/// Writes a VCD of one run. Attach it to a simulator as an observer after
/// start(). After the simulator is reset, start a new writer.
class VcdWriter : public SimulatorObserver {
 public:
  explicit VcdWriter(std::ostream& out, const VcdOptions& options = {});
  ~VcdWriter() override;

  /// Writes the header; the values of `ports` are those at `timeUs`. The
  /// changes at one time are folded into one, so the initial values are
  /// those after every command at the window's start.
  void start(const PortState& ports, std::uint64_t timeUs = 0);
  /// Writes a last timestamp so that viewers show the final values up to
  /// `endUs` (the window's end, if sooner), and hands every byte to the
  /// stream. Nothing is written after it.
  void finish(std::uint64_t endUs);

  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override;

  /// The bytes written so far, whether or not handed to the stream yet.
  std::uint64_t bytesWritten() const { return handed_ + used_; }

 private:
  void flush();
  void writeChanges(const PortState& from, const PortState& to, bool all);
  void writeTime(std::uint64_t tick);
  void drain();

  std::ostream& out_;
  VcdOptions options_;
  void append(std::string_view text);

  // Written here, handed to the stream in large pieces; one flush never
  // writes more than the room kept past the drain mark.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t handed_ = 0;
  PortState written_;   // the values the file holds
  PortState pending_;   // the values at pendingTick_, not yet written
  std::uint64_t pendingTick_ = 0;
  std::uint64_t lastTick_ = 0;
  bool dumped_ = false;  // the initial values are written
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace kvalto
