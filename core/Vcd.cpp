#include "Vcd.h"

#include <array>
#include <string>

namespace kvalto {

namespace {

// Identifier codes: A-H the pins of port D, I-P those of port B, Q-T the
// four registers.
constexpr char PinId(int port, int bit) { return static_cast<char>('A' + 8 * port + bit); }
constexpr std::array<char, 4> RegisterIds = {'Q', 'R', 'S', 'T'};
constexpr std::array<const char*, 4> RegisterNames = {"PORTD", "PORTB", "DDRD", "DDRB"};

std::array<std::uint8_t, 4> registers(const PortState& p) { return {p.portd, p.portb, p.ddrd, p.ddrb}; }

char pinValue(std::uint8_t port, std::uint8_t ddr, int bit) {
  if (!((ddr >> bit) & 1)) return 'z';
  return ((port >> bit) & 1) ? '1' : '0';
}

// The values of every signal that differs between `from` and `to`, all of
// them when `all` is set.
void writeChanges(std::ostream& out, const PortState& from, const PortState& to, bool all) {
  const std::uint8_t ports[2][2] = {{from.portd, from.ddrd}, {from.portb, from.ddrb}};
  const std::uint8_t now[2][2] = {{to.portd, to.ddrd}, {to.portb, to.ddrb}};
  for (int port = 0; port < 2; ++port)
    for (int bit = 0; bit < 8; ++bit) {
      const char before = pinValue(ports[port][0], ports[port][1], bit);
      const char after = pinValue(now[port][0], now[port][1], bit);
      if (all || before != after) out << after << PinId(port, bit) << '\n';
    }
  const auto a = registers(from);
  const auto b = registers(to);
  for (std::size_t r = 0; r < 4; ++r) {
    if (!all && a[r] == b[r]) continue;
    out << 'b';
    for (int bit = 7; bit >= 0; --bit) out << (((b[r] >> bit) & 1) ? '1' : '0');
    out << ' ' << RegisterIds[r] << '\n';
  }
}

}  // namespace

VcdWriter::VcdWriter(std::ostream& out) : out_(out) {}

void VcdWriter::start(const PortState& ports, std::uint64_t timeUs) {
  out_ << "$version KVALTO simulator $end\n"
          "$timescale 1 us $end\n"
          "$scope module kvalto $end\n";
  for (int port = 0; port < 2; ++port)
    for (int bit = 0; bit < 8; ++bit)
      out_ << "$var wire 1 " << PinId(port, bit) << ' ' << (port == 0 ? "PD" : "PB") << bit << " $end\n";
  for (std::size_t r = 0; r < 4; ++r) out_ << "$var wire 8 " << RegisterIds[r] << ' ' << RegisterNames[r] << " $end\n";
  out_ << "$upscope $end\n"
          "$enddefinitions $end\n";
  pending_ = ports;
  pendingTime_ = timeUs;
  lastTime_ = timeUs;
  dumped_ = false;
  started_ = true;
  finished_ = false;
}

// Changes within one microsecond are folded into the last of them: a VCD
// gives each signal one value per timestamp.
void VcdWriter::portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) {
  (void)before;
  // Time runs forward in a VCD; a simulator reset starts a run the file
  // does not hold.
  if (!started_ || finished_ || timeUs < pendingTime_) return;
  if (timeUs != pendingTime_) flush();
  pending_ = after;
  pendingTime_ = timeUs;
}

void VcdWriter::flush() {
  if (!dumped_) {
    out_ << '#' << pendingTime_ << "\n$dumpvars\n";
    writeChanges(out_, pending_, pending_, true);
    out_ << "$end\n";
    written_ = pending_;
    lastTime_ = pendingTime_;
    dumped_ = true;
    return;
  }
  if (pending_ == written_) return;
  if (pendingTime_ != lastTime_) out_ << '#' << pendingTime_ << '\n';
  writeChanges(out_, written_, pending_, false);
  written_ = pending_;
  lastTime_ = pendingTime_;
}

void VcdWriter::finish(std::uint64_t endUs) {
  if (!started_ || finished_) return;
  flush();
  if (endUs > lastTime_) out_ << '#' << endUs << '\n';
  finished_ = true;
}

}  // namespace kvalto
