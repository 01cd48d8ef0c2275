/*
 * Runs a program image one command at a time with plain, direct code, and compares the outcome
 * with that of a Simulator. Beside builds the machine from a simulator's image, line map and
 * options; step then carries out one command on state_ and returns whether the run goes on.
 * StateOf copies a simulator into the same MachineState form, so FirstDifference can put two
 * states side by side and name the first field that disagrees. Within a step, the clock is set
 * first and the address moved last, because the reports made in between read both.
 */
#include "internal/ReferenceMachine.h"

#include "CommandTable.h"
#include "Hex.h"

#include <algorithm>

namespace kvalto::internal {

namespace {

// Being constexpr, it lets the switch in step use mnemonics as case labels; two mnemonics with one
// opcode would then fail to compile.
constexpr std::uint8_t opcodeOf(std::string_view mnemonic) { return CommandNamed(mnemonic).opcode; }

std::string portsText(const PortState& p) {
  return "D " + HexText(p.portd, 2) + " B " + HexText(p.portb, 2) + " DDRD " + HexText(p.ddrd, 2) + " DDRB " +
         HexText(p.ddrb, 2);
}

std::string lcdText(const Lcd& lcd) {
  std::string text = "port " + std::to_string(static_cast<int>(lcd.port())) + " cursor " +
                     HexText(lcd.cursorAddress(), 2) + " shift " + std::to_string(lcd.displayShift()) + " RAM";
  for (std::uint8_t code : lcd.ram()) text += ' ' + HexText(code, 2);
  return text;
}

std::string reportText(const ReportSeen& r) {
  return std::string(ReportKindName(r.kind)) + " at " + HexText(r.address, 4) + " line " + std::to_string(r.line) +
         " time " + std::to_string(r.timeUs) + (r.stopsRun ? " stops" : " goes on");
}

}  // namespace

// Reports are cut down to the five fields the reference also records; the rest of a Report is not
// compared.
MachineState StateOf(const Simulator& simulator) {
  MachineState s;
  s.address = simulator.address();
  s.ports = simulator.ports();
  s.lcd = simulator.lcd();
  s.timeUs = simulator.timeUs();
  s.nextCommandUs = simulator.nextCommandUs();
  s.steps = simulator.steps();
  s.lastCommand = simulator.lastCommandAddress();
  s.end = simulator.endReason();
  for (const Report& r : simulator.reports())
    s.reports.push_back(ReportSeen{r.kind, r.address, r.line, r.timeUs, r.stopsRun});
  return s;
}

// Returns the empty string for equal states. Otherwise only the first mismatch is told, in the
// fixed order of the checks.
std::string FirstDifference(const MachineState& fast, const MachineState& plain) {
  const auto differs = [](const std::string& what, const std::string& a, const std::string& b) {
    return what + ": " + a + ", the reference " + b;
  };
  const auto number = [](auto n) { return std::to_string(n); };
  if (fast.end != plain.end)
    return differs("end", std::string(EndReasonName(fast.end)) + " " + number(static_cast<int>(fast.end)),
                   std::string(EndReasonName(plain.end)) + " " + number(static_cast<int>(plain.end)));
  if (fast.address != plain.address) return differs("address", HexText(fast.address, 4), HexText(plain.address, 4));
  if (fast.ports != plain.ports) return differs("ports", portsText(fast.ports), portsText(plain.ports));
  if (fast.timeUs != plain.timeUs) return differs("time", number(fast.timeUs), number(plain.timeUs));
  if (fast.nextCommandUs != plain.nextCommandUs)
    return differs("next command", number(fast.nextCommandUs), number(plain.nextCommandUs));
  if (fast.steps != plain.steps) return differs("steps", number(fast.steps), number(plain.steps));
  if (fast.lastCommand != plain.lastCommand)
    return differs("last command", number(fast.lastCommand), number(plain.lastCommand));
  if (!(fast.lcd == plain.lcd)) return differs("LCD", lcdText(fast.lcd), lcdText(plain.lcd));
  // The shared part of the two lists is compared before their lengths, so a wrong report in the
  // middle is shown itself, and a mere surplus at the end as two counts.
  for (std::size_t i = 0; i < std::min(fast.reports.size(), plain.reports.size()); ++i)
    if (fast.reports[i] != plain.reports[i])
      return differs("report " + number(i), reportText(fast.reports[i]), reportText(plain.reports[i]));
  if (fast.reports.size() != plain.reports.size())
    return differs("reports", number(fast.reports.size()), number(plain.reports.size()));
  return {};
}

ReferenceMachine::ReferenceMachine(const SimOptions& options, std::vector<std::uint8_t> image, LineMap lines)
    : options_(options), memory_(std::move(image)), lines_(std::move(lines)) {
  if (memory_.size() > options_.memorySize) memory_.resize(options_.memorySize);
  // Taken after the cut to memorySize and before the fill with FF, so it counts program bytes
  // only. Later checks use it to tell the image from erased memory.
  imageSize_ = static_cast<std::uint32_t>(memory_.size());
  memory_.resize(options_.memorySize, 0xFF);
  lines_.resize(imageSize_, 0);
  commandStarts_.assign(imageSize_, false);
  // Walks the image from 0 by command length: a three-byte command at 0 marks 0 and then 3,
  // leaving 1 and 2 false. An unknown opcode counts as one byte.
  for (std::uint32_t at = 0; at < imageSize_;) {
    commandStarts_[at] = true;
    const Command* command = FindCommandByOpcode(memory_[at]);
    at += command ? static_cast<std::uint32_t>(command->size()) : 1;
  }
  state_.lcd = Lcd(options_.lcdSize);
}

// Only image, lines and options are taken over, not the simulator's address, ports or clock, so a
// simulator already under way is not matched in its progress.
ReferenceMachine ReferenceMachine::Beside(const Simulator& simulator) {
  std::vector<std::uint8_t> image;
  LineMap lines;
  for (std::uint32_t a = 0; a < simulator.imageSize(); ++a) {
    image.push_back(simulator.memoryAt(a));
    lines.push_back(simulator.lineAt(a));
  }
  return ReferenceMachine(simulator.options(), std::move(image), std::move(lines));
}

// Kinds that stop the run skip both the duplicate check and the cap, so the report that ends a run
// is recorded even when the list is full. Others are kept once per address and kind, however often
// a loop passes there.
void ReferenceMachine::report(ReportKind kind, std::uint32_t address) {
  const bool stops =
      kind == ReportKind::UnknownOpcode || kind == ReportKind::PastImageEnd || kind == ReportKind::NoTimeLoop;
  if (!stops) {
    if (!reported_.insert({address, kind}).second) return;
    if (state_.reports.size() >= Simulator::MaxReports) return;
  }
  const std::uint32_t line = address < lines_.size() ? lines_[address] : 0;
  state_.reports.push_back(ReportSeen{kind, address, line, state_.timeUs, stops});
}

// The cast keeps the low eight bits, which makes counting wrap: FF + 1 gives 00, and 00 - 1 gives
// FF. The register changes even when the LCD holds the port; the report is all that is added.
void ReferenceMachine::write(std::uint8_t& reg, unsigned value, LcdPort port) {
  reg = static_cast<std::uint8_t>(value);
  if (state_.lcd.port() == port) report(ReportKind::LcdPortWrite, state_.address);
}

bool ReferenceMachine::lcdReady() {
  if (state_.lcd.initialised()) return true;
  report(ReportKind::LcdNotInitialised, state_.address);
  return false;
}

// The order matters: an uninitialised display gives its own report and the row is not tried, so
// one command never makes both reports.
void ReferenceMachine::moveToRow(int row) {
  if (lcdReady() && !state_.lcd.moveToRow(row)) report(ReportKind::NoSuchLcdRow, state_.address);
}

bool ReferenceMachine::step() {
  MachineState& s = state_;
  if (s.end != EndReason::Running) return false;
  // Ends the run before a command starts, as with a time limit of 0. After a completed command the
  // check at the end of the step has already done this.
  if (s.nextCommandUs >= options_.timeLimitUs) {
    s.end = EndReason::TimeLimit;
    s.timeUs = std::max(s.timeUs, options_.timeLimitUs);
    return false;
  }
  const std::uint32_t at = s.address;
  const std::uint8_t opcode = byteAt(at);
  const std::uint8_t data = byteAt(at + 1);
  PortState& p = s.ports;
  // Reports made during the command carry its start time.
  s.timeUs = s.nextCommandUs;
  std::uint32_t next = at + 1;
  std::uint64_t waitUs = 0;

  switch (opcode) {
  case opcodeOf("stop"):
    // Takes its time; the address stays on it.
    ++s.steps;
    s.lastCommand = at;
    s.nextCommandUs += options_.commandTimeUs;
    // Only the visible clock is held to the limit; nextCommandUs may lie beyond it, and the end is
    // still Stop.
    s.timeUs = std::min(s.nextCommandUs, options_.timeLimitUs);
    s.end = EndReason::Stop;
    return false;
  // Moves the address only: ports, LCD and clock keep their values.
  case opcodeOf("reset"): next = 0; break;
  case opcodeOf("nop"): break;
  case opcodeOf("goto"):
    next = std::uint32_t{data} << 8 | byteAt(at + 2);
    // A goto of the image's own commands into the middle of one of them.
    if (at < imageSize_ && commandStarts_[at]) {
      // Wrapped just as the address will be below, so the check sees the real landing: with 2048
      // bytes of memory, goto 0900 is checked at 0100.
      const std::uint32_t target = next & (options_.memorySize - 1);
      if (target < imageSize_ && !commandStarts_[target]) report(ReportKind::GotoIntoCommand, at);
    }
    break;
  case opcodeOf("allond"): write(p.portd, 0xFF, LcdPort::D); break;
  case opcodeOf("allonb"): write(p.portb, 0xFF, LcdPort::B); break;
  case opcodeOf("alloffd"): write(p.portd, 0x00, LcdPort::D); break;
  case opcodeOf("alloffb"): write(p.portb, 0x00, LcdPort::B); break;
  case opcodeOf("configd"): write(p.ddrd, data, LcdPort::D), next = at + 2; break;
  case opcodeOf("configb"): write(p.ddrb, data, LcdPort::B), next = at + 2; break;
  case opcodeOf("portdwrite"): write(p.portd, data, LcdPort::D), next = at + 2; break;
  case opcodeOf("portbwrite"): write(p.portb, data, LcdPort::B), next = at + 2; break;
  case opcodeOf("incd"): write(p.portd, p.portd + 1U, LcdPort::D); break;
  case opcodeOf("incb"): write(p.portb, p.portb + 1U, LcdPort::B); break;
  case opcodeOf("decd"): write(p.portd, p.portd - 1U, LcdPort::D); break;
  case opcodeOf("decb"): write(p.portb, p.portb - 1U, LcdPort::B); break;
  case opcodeOf("invertd"): write(p.portd, ~p.portd & 0xFFU, LcdPort::D); break;
  case opcodeOf("invertb"): write(p.portb, ~p.portb & 0xFFU, LcdPort::B); break;
  // A pin above 7 leaves the register alone, but the operand is still skipped and the command
  // still takes its time. Pin 3 sets bit 08.
  case opcodeOf("onpind"):
    if (data > 7) report(ReportKind::PinAboveSeven, at);
    else write(p.portd, p.portd | 1U << data, LcdPort::D);
    next = at + 2;
    break;
  case opcodeOf("onpinb"):
    if (data > 7) report(ReportKind::PinAboveSeven, at);
    else write(p.portb, p.portb | 1U << data, LcdPort::B);
    next = at + 2;
    break;
  case opcodeOf("offpind"):
    if (data > 7) report(ReportKind::PinAboveSeven, at);
    else write(p.portd, p.portd & ~(1U << data), LcdPort::D);
    next = at + 2;
    break;
  case opcodeOf("offpinb"):
    if (data > 7) report(ReportKind::PinAboveSeven, at);
    else write(p.portb, p.portb & ~(1U << data), LcdPort::B);
    next = at + 2;
    break;
  // An operand of 5 waits 50,000 microseconds, on top of the command's own time.
  case opcodeOf("10xpause"): waitUs = data * 10'000ULL, next = at + 2; break;
  case opcodeOf("pause"): waitUs = data * 1'000ULL, next = at + 2; break;
  case opcodeOf("initlcdd"): s.lcd.initialise(LcdPort::D); break;
  case opcodeOf("initlcdb"): s.lcd.initialise(LcdPort::B); break;
  case opcodeOf("lcdout"):
    if (lcdReady()) s.lcd.write(data);
    // Skipped even when the LCD is not ready, or the character would be run as an opcode.
    next = at + 2;
    break;
  case opcodeOf("lcdclear"):
    if (lcdReady()) s.lcd.clear();
    break;
  case opcodeOf("lcdleft"):
    if (lcdReady()) s.lcd.shiftLeft(options_.shift);
    break;
  case opcodeOf("lcdright"):
    if (lcdReady()) s.lcd.shiftRight(options_.shift);
    break;
  case opcodeOf("lcdl1"): moveToRow(0); break;
  case opcodeOf("lcdl2"): moveToRow(1); break;
  case opcodeOf("lcdl3"): moveToRow(2); break;
  case opcodeOf("lcdl4"): moveToRow(3); break;
  default:
    // No command: the run stops on it, and it takes no time.
    report(at >= imageSize_ ? ReportKind::PastImageEnd : ReportKind::UnknownOpcode, at);
    // Steps, lastCommand and nextCommandUs stay as the previous command left them.
    s.end = EndReason::Report;
    return false;
  }

  // The mask works as a remainder only while memorySize is a power of two. Running off the last
  // address leads to 0, which counts as a jump back below.
  next &= options_.memorySize - 1;
  ++s.steps;
  s.lastCommand = at;
  s.nextCommandUs += options_.commandTimeUs + waitUs;
  // Where a command goes on to depends on its address alone: a jump back
  // taken twice at one instant is a loop in which no time passes.
  if (next <= at) {
    // With a command time of 0, a goto to itself stores its instant on the first pass and finds
    // the same one on the second, which ends the run. Any time spent in between makes the instants
    // differ.
    const auto [last, first] = jumpedBackAt_.try_emplace(at, s.nextCommandUs);
    if (!first && last->second == s.nextCommandUs) {
      report(ReportKind::NoTimeLoop, at);
      // The jump is already counted in steps and lastCommand, but the address stays on it.
      s.end = EndReason::Report;
      s.timeUs = std::min(s.nextCommandUs, options_.timeLimitUs);
      return false;
    }
    last->second = s.nextCommandUs;
  }
  s.address = next;
  s.timeUs = std::min(s.nextCommandUs, options_.timeLimitUs);
  // The time limit wins when one command reaches both limits; a stepLimit of 0 means none.
  if (s.nextCommandUs >= options_.timeLimitUs)
    s.end = EndReason::TimeLimit;
  else if (options_.stepLimit != 0 && s.steps >= options_.stepLimit)
    s.end = EndReason::StepLimit;
  return s.end == EndReason::Running;
}

}  // namespace kvalto::internal
