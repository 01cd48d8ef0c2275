#include "Vcd.h"

#include <array>
#include <bit>
#include <cstring>
#include <charconv>
#include <string>

namespace kvalto {

namespace {

// Identifier codes of the standard file: A-H the pins of port D, I-P those
// of port B, Q-T the four registers. The sigrok file: a-p the pins, then
// q-z and A-F the direction bits.
constexpr char PinId(int port, int bit) { return static_cast<char>('A' + 8 * port + bit); }
constexpr std::array<char, 4> RegisterIds = {'Q', 'R', 'S', 'T'};
constexpr std::array<const char*, 4> RegisterNames = {"PORTD", "PORTB", "DDRD", "DDRB"};
constexpr char SigrokId(int index) { return index < 26 ? static_cast<char>('a' + index) : static_cast<char>('A' + index - 26); }

std::array<std::uint8_t, 4> registers(const PortState& p) { return {p.portd, p.portb, p.ddrd, p.ddrb}; }

// Handed to the stream once this much is written; a flush writes far less
// than the room past it.
constexpr std::size_t BufferSize = 256 * 1024;
constexpr std::size_t Room = 4096;

}  // namespace

std::optional<VcdFormat> ParseVcdFormat(std::string_view name) {
  if (name == "standard") return VcdFormat::Standard;
  if (name == "sigrok") return VcdFormat::Sigrok;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseVcdTimescale(std::string_view name) {
  if (name == "1us") return 1;
  if (name == "10us") return 10;
  if (name == "100us") return 100;
  if (name == "1ms") return 1000;
  return std::nullopt;
}

VcdWriter::VcdWriter(std::ostream& out, const VcdOptions& options)
    : out_(out), options_(options), buffer_(std::make_unique<char[]>(BufferSize + Room)) {
  if (options_.timescaleUs == 0) options_.timescaleUs = 1;
}

VcdWriter::~VcdWriter() { drain(); }

void VcdWriter::drain() {
  if (used_ == 0) return;
  out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
  handed_ += used_;
  used_ = 0;
}

void VcdWriter::append(std::string_view text) {
  if (used_ + text.size() > BufferSize) drain();
  if (text.size() > BufferSize) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    handed_ += text.size();
    return;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void VcdWriter::start(const PortState& ports, std::uint64_t timeUs) {
  const std::uint32_t scale = options_.timescaleUs;
  std::string header = "$version KVALTO simulator $end\n$timescale ";
  header += scale == 1000 ? "1 ms" : std::to_string(scale) + " us";
  header += " $end\n$scope module kvalto $end\n";
  if (options_.format == VcdFormat::Sigrok) {
    const char* names[4] = {"PD", "PB", "DDRD", "DDRB"};
    for (int group = 0; group < 4; ++group)
      for (int bit = 0; bit < 8; ++bit)
        header += std::string("$var wire 1 ") + SigrokId(8 * group + bit) + ' ' + names[group] + std::to_string(bit) +
                   " $end\n";
  } else {
    for (int port = 0; port < 2; ++port)
      for (int bit = 0; bit < 8; ++bit)
        header += std::string("$var wire 1 ") + PinId(port, bit) + ' ' + (port == 0 ? "PD" : "PB") +
                   std::to_string(bit) + " $end\n";
    for (std::size_t r = 0; r < 4; ++r)
      header += std::string("$var wire 8 ") + RegisterIds[r] + ' ' + RegisterNames[r] + " $end\n";
  }
  header += "$upscope $end\n$enddefinitions $end\n";
  append(header);
  pending_ = ports;
  pendingTick_ = std::max(timeUs, options_.fromUs) / scale;
  lastTick_ = pendingTick_;
  dumped_ = false;
  started_ = true;
  finished_ = false;
}

// Changes within one unit of the timescale are folded into the last of
// them: a VCD gives each signal one value per timestamp. Changes before
// the window only set the values it begins with.
void VcdWriter::portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) {
  (void)before;
  if (!started_ || finished_ || timeUs > options_.toUs) return;
  const std::uint64_t tick = std::max(timeUs, options_.fromUs) / options_.timescaleUs;
  // Time runs forward in a VCD; a simulator reset starts a run the file
  // does not hold.
  if (tick < pendingTick_) return;
  if (tick != pendingTick_) flush();
  pending_ = after;
  pendingTick_ = tick;
}

void VcdWriter::writeTime(std::uint64_t tick) {
  char* const start = buffer_.get() + used_;
  start[0] = '#';
  char* end = std::to_chars(start + 1, start + 22, tick).ptr;
  *end++ = '\n';
  used_ += static_cast<std::size_t>(end - start);
}

void VcdWriter::flush() {
  if (used_ > BufferSize) drain();
  if (!dumped_) {
    writeTime(pendingTick_);
    append("$dumpvars\n");
    writeChanges(pending_, pending_, true);
    append("$end\n");
    written_ = pending_;
    lastTick_ = pendingTick_;
    dumped_ = true;
    return;
  }
  if (pending_ == written_) return;
  if (pendingTick_ != lastTick_) writeTime(pendingTick_);
  writeChanges(written_, pending_, false);
  written_ = pending_;
  lastTick_ = pendingTick_;
}

// The values of every signal that differs between `from` and `to`, all of
// them when `all` is set.
void VcdWriter::writeChanges(const PortState& from, const PortState& to, bool all) {
  const std::uint8_t oldPort[2] = {from.portd, from.portb}, oldDdr[2] = {from.ddrd, from.ddrb};
  const std::uint8_t newPort[2] = {to.portd, to.portb}, newDdr[2] = {to.ddrd, to.ddrb};
  char* p = buffer_.get() + used_;
  const auto put = [&p](char value, char id) {
    p[0] = value;
    p[1] = id;
    p[2] = '\n';
    p += 3;
  };
  if (options_.format == VcdFormat::Sigrok) {
    for (int port = 0; port < 2; ++port) {
      const auto level = static_cast<std::uint8_t>(newPort[port] & newDdr[port]);
      const std::uint8_t pins = all ? 0xFF : static_cast<std::uint8_t>(level ^ (oldPort[port] & oldDdr[port]));
      const std::uint8_t dirs = all ? 0xFF : static_cast<std::uint8_t>(newDdr[port] ^ oldDdr[port]);
      for (unsigned bits = pins; bits != 0; bits &= bits - 1) {
        const int bit = std::countr_zero(bits);
        put(((level >> bit) & 1) ? '1' : '0', SigrokId(8 * port + bit));
      }
      for (unsigned bits = dirs; bits != 0; bits &= bits - 1) {
        const int bit = std::countr_zero(bits);
        put(((newDdr[port] >> bit) & 1) ? '1' : '0', SigrokId(16 + 8 * port + bit));
      }
    }
    used_ = static_cast<std::size_t>(p - buffer_.get());
    return;
  }
  for (int port = 0; port < 2; ++port) {
    // A pin that stays an input while its port bit changes stays z.
    const std::uint8_t changed =
        all ? 0xFF
            : static_cast<std::uint8_t>((((oldPort[port] ^ newPort[port]) & (oldDdr[port] | newDdr[port]))) |
                                        (oldDdr[port] ^ newDdr[port]));
    for (unsigned bits = changed; bits != 0; bits &= bits - 1) {
      const int bit = std::countr_zero(bits);
      put(PinLevelChar(PinLevelOf(newPort[port], newDdr[port], bit)), PinId(port, bit));
    }
  }
  const auto a = registers(from);
  const auto b = registers(to);
  for (std::size_t r = 0; r < 4; ++r) {
    if (!all && a[r] == b[r]) continue;
    p[0] = 'b';
    for (int bit = 7; bit >= 0; --bit) p[8 - bit] = ((b[r] >> bit) & 1) ? '1' : '0';
    p[9] = ' ';
    p[10] = RegisterIds[r];
    p[11] = '\n';
    p += 12;
  }
  used_ = static_cast<std::size_t>(p - buffer_.get());
}

void VcdWriter::finish(std::uint64_t endUs) {
  if (!started_ || finished_) return;
  flush();
  const std::uint64_t endTick = std::min(endUs, options_.toUs) / options_.timescaleUs;
  if (endTick > lastTick_) writeTime(endTick);
  finished_ = true;
  drain();
  out_.flush();
}

}  // namespace kvalto
