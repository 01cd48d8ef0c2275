#include "Simulator.h"

#include "Hex.h"
#include "ReportTexts.h"
#include "internal/CommandSemantics.h"

#include <algorithm>
#include <stdexcept>

namespace kvalto {

using namespace internal;

namespace {

std::string hexByte(std::uint8_t byte) { return HexText(byte, 2); }

constexpr std::uint8_t reportBit(ReportKind kind) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind)); }
constexpr std::uint8_t LcdPortWriteBit = reportBit(ReportKind::LcdPortWrite);

constexpr std::uint8_t BreakpointBit = 1;
constexpr std::uint8_t TargetBit = 2;

// A loop in which no time passes runs forever at one instant. Control flow
// depends on the address alone, so such a loop takes some backward jump (a
// goto, reset or the wrap at the memory's end) twice with the clock
// unchanged, and no other run does. Called for each backward jump with the
// clock after its command: true when the jump was last taken at that same
// instant, else the instant is kept for the next time.
bool jumpsBackInNoTime(std::uint64_t* backJumpTime, std::uint32_t address, std::uint64_t ready) {
  std::uint64_t& taken = backJumpTime[address];
  if (taken == ready + 1) [[unlikely]]
    return true;
  taken = ready + 1;
  return false;
}

}  // namespace

std::string_view EndReasonName(EndReason reason) {
  switch (reason) {
  case EndReason::Running: return "running";
  case EndReason::Stop: return "stop";
  case EndReason::TimeLimit:
  case EndReason::StepLimit: return "limit";
  case EndReason::Report: return "report";
  }
  return "running";
}

std::string_view ReportKindName(ReportKind kind) {
  switch (kind) {
  case ReportKind::UnknownOpcode: return "unknown_opcode";
  case ReportKind::PastImageEnd: return "past_image_end";
  case ReportKind::NoTimeLoop: return "no_time_loop";
  case ReportKind::PinAboveSeven: return "pin_above_7";
  case ReportKind::LcdNotInitialised: return "lcd_not_initialised";
  case ReportKind::NoSuchLcdRow: return "no_such_lcd_row";
  case ReportKind::LcdPortWrite: return "lcd_port_write";
  case ReportKind::GotoIntoCommand: return "goto_into_command";
  }
  return "unknown";
}

Simulator::Simulator(const SimOptions& options) : lcd_(options.lcdSize) { setOptions(options); }

void Simulator::setOptions(const SimOptions& options) {
  const std::uint32_t size = options.memorySize;
  constexpr std::uint32_t Smallest = EepromChips.front().capacity, Largest = EepromChips.back().capacity;
  if (size < Smallest || size > Largest || (size & (size - 1)) != 0)
    throw std::invalid_argument("the memory size must be a power of two from " + std::to_string(Smallest) + " to " +
                                std::to_string(Largest) + " bytes");
  if (imageSize_ > size)
    throw std::length_error("the image of " + std::to_string(imageSize_) + " bytes does not fit in " +
                            std::to_string(size) + " bytes");
  std::vector<std::uint8_t> image(memory_.begin(), memory_.begin() + imageSize_);
  options_ = options;
  load(std::move(image), std::move(lines_));
}

void Simulator::load(std::vector<std::uint8_t> image, LineMap lines) {
  const std::uint32_t size = options_.memorySize;
  if (image.size() > size)
    throw std::length_error("the image of " + std::to_string(image.size()) + " bytes does not fit in " +
                            std::to_string(size) + " bytes");
  imageSize_ = static_cast<std::uint32_t>(image.size());
  mask_ = size - 1;
  // The erased memory after the image, and its first two bytes once more,
  // so that a command at the very end reads its operands without wrapping.
  image.resize(size + 2, 0xFF);
  image[size] = image[0];
  image[size + 1] = image[1 % size];
  memory_ = std::move(image);
  nextAddress_.resize(size);
  for (std::uint32_t address = 0; address < size; ++address)
    nextAddress_[address] = static_cast<std::uint16_t>((address + OpcodeSizes[memory_[address]]) & mask_);
  slowAt_.assign(size, 0);
  slowCount_ = 0;
  markedPort_ = LcdPort::None;
  lines.resize(imageSize_, 0);
  lines_ = std::move(lines);
  if (breakAt_.size() != size) {
    const std::vector<std::uint32_t> kept = breakpoints();
    const std::uint32_t target = target_;
    breakAt_.assign(size, 0);
    breakpointCount_ = 0;
    target_ = NoTarget;
    for (std::uint32_t address : kept) setBreakpoint(address);
    setTarget(target);
  }
  findSplitGotos();
  reportedAt_.assign(size, 0);
  backJumpTime_.assign(size, 0);
  reset();
}

void Simulator::reset() {
  address_ = 0;
  ports_ = PortState{};
  lcd_ = Lcd(options_.lcdSize);
  time_ = 0;
  readyAt_ = 0;
  steps_ = 0;
  lastCommand_ = NoTarget;
  end_ = EndReason::Running;
  pause_ = PauseReason::None;
  pausedAt_ = NoTarget;
  reportPauseDue_ = false;
  reports_.clear();
  std::fill(reportedAt_.begin(), reportedAt_.end(), 0);
  if (markedPort_ != LcdPort::None) markLcdPort(LcdPort::None);
  std::fill(backJumpTime_.begin(), backJumpTime_.end(), 0);
  for (SimulatorObserver* observer : observers_) observer->wasReset();
}

std::uint32_t Simulator::lineAt(std::uint32_t address) const {
  address &= mask_;
  return address < lines_.size() ? lines_[address] : 0;
}

const Command* Simulator::commandAt(std::uint32_t address) const { return FindCommandByOpcode(memoryAt(address)); }

std::vector<std::string> Simulator::lcdLines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < lcd_.rows(); ++row) lines.push_back(lcd_.rowText(row, options_.rom));
  return lines;
}

void Simulator::addObserver(SimulatorObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void Simulator::removeObserver(SimulatorObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Simulator::endRun(EndReason reason) { end_ = reason; }

void Simulator::setBreakpoint(std::uint32_t address, bool on) {
  std::uint8_t& at = breakAt_[address & mask_];
  if (((at & BreakpointBit) != 0) == on) return;
  at ^= BreakpointBit;
  on ? ++breakpointCount_ : --breakpointCount_;
}

void Simulator::clearBreakpoints() {
  for (std::uint8_t& at : breakAt_) at &= static_cast<std::uint8_t>(~BreakpointBit);
  breakpointCount_ = 0;
}

bool Simulator::hasBreakpoint(std::uint32_t address) const { return (breakAt_[address & mask_] & BreakpointBit) != 0; }

std::vector<std::uint32_t> Simulator::breakpoints() const {
  std::vector<std::uint32_t> addresses;
  if (breakpointCount_ == 0) return addresses;
  for (std::uint32_t address = 0; address < breakAt_.size(); ++address)
    if (breakAt_[address] & BreakpointBit) addresses.push_back(address);
  return addresses;
}

void Simulator::setTarget(std::uint32_t address) {
  if (target_ != NoTarget) breakAt_[target_] &= static_cast<std::uint8_t>(~TargetBit);
  target_ = address == NoTarget ? NoTarget : address & mask_;
  if (target_ != NoTarget) breakAt_[target_] |= TargetBit;
}

void Simulator::setStopOnReport(bool on) {
  stopOnReport_ = on;
  if (!on) reportPauseDue_ = false;
}

// Marks each goto of the image that lands inside a command, following the
// commands from address 0 as the compiler laid them out.
void Simulator::findSplitGotos() {
  std::vector<std::uint8_t> starts(imageSize_, 0);
  for (std::uint32_t address = 0; address < imageSize_; address += OpcodeSizes[memory_[address]]) starts[address] = 1;
  for (std::uint32_t address = 0; address < imageSize_; ++address) {
    if (!starts[address] || OpcodeTable[memory_[address]].op != Op::Goto) continue;
    const std::uint32_t target = ((std::uint32_t{memory_[address + 1]} << 8) | memory_[address + 2]) & mask_;
    if (target < imageSize_ && !starts[target]) slowAt_[address] = 1, ++slowCount_;
  }
}

// The commands that write the LCD's port go the slow way until each is
// reported; those of any other port, or with no LCD, the fast way. Only
// the commands a run reaches are marked: where a command goes on to
// depends on its address alone, so every run from power on follows one
// path, from address 0 to a stop or to a command it has run before. Bytes
// off that path (operands, most of all) never run, and once every write on
// it is reported the loop no longer looks at slowAt_.
void Simulator::markLcdPort(LcdPort port) {
  const Regs lanes = lcdLanesOf(port);
  std::vector<bool> seen(nextAddress_.size(), false);
  for (std::uint32_t address = 0; !seen[address];) {
    const std::uint32_t at = address;
    seen[at] = true;
    const std::uint8_t opcode = memory_[at];
    const Op op = OpcodeTable[opcode].op;
    if (op == Op::Goto)
      address = ((std::uint32_t{memory_[at + 1]} << 8) | memory_[at + 2]) & mask_;
    else if (op == Op::Reset)
      address = 0;
    else if (op == Op::Unknown || op == Op::Stop)
      break;
    else
      address = nextAddress_[at];
    if (op != Op::Register) continue;
    const bool slow = (OpcodeTouches[opcode] & lanes) != 0 && !(reportedAt_[at] & LcdPortWriteBit);
    if (slowAt_[at] == slow) continue;
    slowAt_[at] = slow;
    slow ? ++slowCount_ : --slowCount_;
  }
  markedPort_ = port;
}

void Simulator::gotoIntoCommand(std::uint32_t target) {
  if (reportedAt_[address_] & reportBit(ReportKind::GotoIntoCommand)) return;
  Report report = reportOf(ReportKind::GotoIntoCommand, address_);
  report.target = target;
  report.splitAddress = commandContaining(target);
  const std::uint8_t opcode = memory_[report.splitAddress];
  report.splitCommand = FindCommandByOpcode(opcode)->mnemonic;
  for (int b = 1; b < OpcodeSizes[opcode]; ++b) {
    if (b == 1) report.splitCommand += '_';
    report.splitCommand += hexByte(memory_[report.splitAddress + static_cast<std::uint32_t>(b)]);
  }
  report.splitLine = lineAt(report.splitAddress);
  addReport(std::move(report));
}

std::uint32_t Simulator::commandContaining(std::uint32_t address) const {
  address &= mask_;
  if (address >= imageSize_) return address;
  std::uint32_t start = 0;
  for (std::uint32_t at = 0; at <= address; at += OpcodeSizes[memory_[at]]) start = at;
  return start;
}

void Simulator::lcdPortWrite() {
  if (slowAt_[address_]) slowAt_[address_] = 0, --slowCount_;
  Report report = reportOf(ReportKind::LcdPortWrite, address_);
  report.port = lcd_.port();
  addReport(std::move(report));
}

// A report of the command at `address` with the data every kind has.
Report Simulator::reportOf(ReportKind kind, std::uint32_t address) const {
  Report report;
  report.kind = kind;
  report.address = address;
  report.line = lineAt(address);
  report.timeUs = time_;
  report.stopsRun = ReportStopsRun(kind);
  report.opcode = memory_[address];
  report.operand = memory_[address + 1];
  if (const Command* command = FindCommandByOpcode(report.opcode)) report.command = command->mnemonic;
  return report;
}

void Simulator::addReport(Report report) {
  const ReportKind kind = report.kind;
  const std::uint32_t address = report.address;
  if (!report.stopsRun) {
    // A command in a loop would report on every pass; once is enough.
    const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
    if (reportedAt_[address] & bit) return;
    reportedAt_[address] |= bit;
  }
  if (reports_.size() >= MaxReports && !report.stopsRun) return;
  report.text = ReportText(report, TextLanguage::English);
  if (stopOnReport_ && !report.stopsRun) reportPauseDue_ = true;
  reports_.push_back(std::move(report));
  for (SimulatorObserver* observer : observers_) observer->reported(reports_.back());
}

bool Simulator::step() {
  run(1);
  return running();
}

void Simulator::runToEnd() {
  while (running()) {
    run(std::numeric_limits<std::uint64_t>::max());
    if (paused()) return;
  }
}

std::uint64_t Simulator::run(std::uint64_t maxSteps, std::uint64_t untilUs) {
  pause_ = PauseReason::None;
  if (!running()) return 0;
  const bool watched = breakpointCount_ != 0 || target_ != NoTarget || stopOnReport_;
  if (watched && (reportPauseDue_ || (breakAt_[address_] && pausedAt_ != address_)) && maxSteps != 0 &&
      readyAt_ < std::min(untilUs, options_.timeLimitUs)) {
    // The batch begins before a command it is to stop at, one the last
    // batch reached only before the time it starts.
    pauseBefore(address_);
    time_ = readyAt_;
    return 0;
  }
  // The loop is chosen for what the batch needs; a loop leaves early, as
  // if its batch were over, when what it needs changes (an LCD initialised
  // makes writes to its port slow, the last of them reported makes none).
  std::uint64_t done = 0;
  do {
    switchLoop_ = false;
    using Loop = std::uint64_t (Simulator::*)(std::uint64_t, std::uint64_t);
    static constexpr Loop Loops[2][2][2] = {
        {{&Simulator::runLoop<false, false, false>, &Simulator::runLoop<false, false, true>},
         {&Simulator::runLoop<false, true, false>, &Simulator::runLoop<false, true, true>}},
        {{&Simulator::runLoop<true, false, false>, &Simulator::runLoop<true, false, true>},
         {&Simulator::runLoop<true, true, false>, &Simulator::runLoop<true, true, true>}},
    };
    done += (this->*Loops[!observers_.empty()][watched][slowCount_ != 0])(maxSteps - done, untilUs);
  } while (switchLoop_ && running() && !paused() && done < maxSteps);
  if (!running()) pause_ = PauseReason::None;
  return done;
}

// Every stop of a run is taken here, before the command at `address`, at
// the time it would start: a report's, a breakpoint's and the target's. A
// breakpoint there counts as stopped at: going on runs its command.
void Simulator::pauseBefore(std::uint32_t address) {
  if (reportPauseDue_)
    pause_ = PauseReason::Report;
  else
    pause_ = (breakAt_[address] & BreakpointBit) ? PauseReason::Breakpoint : PauseReason::Target;
  reportPauseDue_ = false;
  pausedAt_ = breakAt_[address] ? address : NoTarget;
  if (target_ == address) setTarget(NoTarget);
}

void Simulator::pinAboveSeven() {
  addReport(reportOf(ReportKind::PinAboveSeven, address_));
}

void Simulator::tellPortsChanged(const PortState& before) {
  for (SimulatorObserver* observer : observers_) observer->portsChanged(time_, before, ports_);
}

// What the step loop leaves to the slow way: stop, the unknown opcodes, and
// the LCD commands that change nothing and are reported. True when the
// command ends the run.
bool Simulator::stopUnknownOrIdleLcd(std::uint8_t opcode) {
  const Op op = OpcodeTable[opcode].op;
  if (op == Op::Unknown) {
    addReport(reportOf(address_ >= imageSize_ ? ReportKind::PastImageEnd : ReportKind::UnknownOpcode, address_));
    endRun(EndReason::Report);
    return true;
  }
  if (op == Op::Stop) {
    endRun(EndReason::Stop);
    return true;
  }
  if (!lcd_.initialised()) {
    addReport(reportOf(ReportKind::LcdNotInitialised, address_));
    return false;
  }
  Report report = reportOf(ReportKind::NoSuchLcdRow, address_);
  report.lcdSize = lcd_.size();
  report.row = static_cast<std::uint8_t>(static_cast<int>(op) - static_cast<int>(Op::LcdL1) + 1);
  addReport(std::move(report));
  return false;
}

// Attaches the LCD to a port; the writes to that port go the slow way
// until each is reported.
void Simulator::initialiseLcd(LcdPort port) {
  lcd_.initialise(port);
  if (markedPort_ != port) markLcdPort(port);
}

// The step loop keeps its state in locals, which the compiler holds in
// registers; before a slow path, and once more at its end, it commits them
// to the members.
template <bool Observed, bool WatchesStops, bool Slow>
std::uint64_t Simulator::runLoop(std::uint64_t maxSteps, std::uint64_t untilUs) {
  const std::uint64_t limitLeft = options_.stepLimit == 0 ? std::numeric_limits<std::uint64_t>::max()
                                                          : options_.stepLimit - std::min(steps_, options_.stepLimit);
  const std::uint64_t budget = std::min(maxSteps, limitLeft);
  const std::uint64_t until = std::min(untilUs, options_.timeLimitUs);
  // Set to 0 to leave the loop after the command, for another loop.
  std::uint64_t loopUntil = until;
  const std::uint64_t commandTime = options_.commandTimeUs;
  const ShiftKind shiftKind = options_.shift;
  const std::uint8_t* const memory = memory_.data();
  const std::uint16_t* const nextAddress = nextAddress_.data();
  [[maybe_unused]] const std::uint8_t* const slowAt = slowAt_.data();
  std::uint64_t* const backJumpTime = backJumpTime_.data();
  [[maybe_unused]] const std::uint8_t* const breakAt = breakAt_.data();
  const std::uint32_t mask = mask_;

  std::uint32_t address = address_;
  std::uint64_t ready = readyAt_;
  Regs regs = packed(ports_);
  std::uint32_t last = lastCommand_;
  std::uint64_t left = budget;
  bool ended = false;
  // The members brought up to date, the clock at `time`.
  const auto commit = [&](std::uint64_t time) {
    address_ = address, ports_ = unpacked(regs), time_ = time, readyAt_ = ready;
  };

  while (left != 0 && ready < loopUntil) {
    const std::uint8_t opcode = memory[address];
    const Decoded& decoded = OpcodeTable[opcode];
    const std::uint8_t data = memory[address + 1];
    [[maybe_unused]] const Regs before = regs;
    const std::uint8_t slow = Slow ? slowAt[address] : 0;
    std::uint32_t next = nextAddress[address];

    if (decoded.op == Op::Register) [[likely]] {
      const Regs value = OperandValues[decoded.operand][data];
      // clearMask is set only where andMask is: the XOR clears the bit.
      const Regs andMask = decoded.andMask ^ (value & decoded.clearMask);
      const Regs orMask = decoded.orMask | (value & decoded.setMask);
      regs = ((((regs & andMask) | orMask) ^ decoded.xorMask) + decoded.add) & LaneBytes;
      // One rarely taken branch for both slow cases: a pin above 7, and a
      // write to the port the LCD is on not yet reported at this address.
      if ((data > decoded.pinLimit) | slow) [[unlikely]] {
        commit(ready);
        if (data > decoded.pinLimit) {
          pinAboveSeven();
        } else {
          lcdPortWrite();
          if (slowCount_ == 0) loopUntil = 0, switchLoop_ = true;
        }
        if (WatchesStops && reportPauseDue_) loopUntil = 0;
      }
    } else if (decoded.op == Op::Goto) {
      next = ((std::uint32_t{data} << 8) | memory[address + 2]) & mask;
      if (Slow && slow) [[unlikely]] {
        commit(ready);
        gotoIntoCommand(next);
        if (WatchesStops && reportPauseDue_) loopUntil = 0;
      }
    } else if (decoded.op == Op::Reset) {
      next = 0;
    } else if (runsOnLcd(decoded.op, lcd_)) {
      if (decoded.op <= Op::InitLcdB) {
        initialiseLcd(decoded.op == Op::InitLcdD ? LcdPort::D : LcdPort::B);
        if ((slowCount_ != 0) != Slow) loopUntil = 0, switchLoop_ = true;
      } else {
        runOnDisplay(lcd_, decoded.op, data, shiftKind);
      }
      if constexpr (Observed) {
        commit(ready);
        for (SimulatorObserver* observer : observers_) observer->lcdChanged(ready);
      }
    } else {
      commit(ready);
      if (stopUnknownOrIdleLcd(opcode)) {
        if (end_ == EndReason::Stop) {
          // The stop has run and taken its time; the address stays on it.
          ready += commandTime;
          --left;
          last = address;
        }
        ended = true;
        break;
      }
      if (WatchesStops && reportPauseDue_) loopUntil = 0;
    }

    if constexpr (Observed) {
      if (regs != before) {
        commit(ready);
        tellPortsChanged(unpacked(before));
      }
    }
    const std::uint64_t start = ready;
    ready += commandTime + std::uint64_t{data} * decoded.pauseUnitUs;
    if (next <= address && jumpsBackInNoTime(backJumpTime, address, ready)) [[unlikely]] {
      // The command has run; the run stops on it, the report naming it.
      --left;
      last = address;
      commit(start);
      addReport(reportOf(ReportKind::NoTimeLoop, address));
      endRun(EndReason::Report);
      ended = true;
      break;
    }
    last = address;
    address = next;
    --left;
    // A stop before the next command, a report's or a breakpoint's, is
    // taken when the batch reaches the time that command starts; a batch
    // that ends sooner leaves it to the next, which takes it at its start.
    if constexpr (WatchesStops) {
      if (breakAt[address] | reportPauseDue_) [[unlikely]] {
        if (ready < until) {
          commit(ready);
          pauseBefore(address);
        }
        break;
      }
    }
  }

  const std::uint64_t done = budget - left;
  lastCommand_ = last;
  // Once its command has run, a breakpoint the run paused at counts again.
  if (done != 0 && !paused()) pausedAt_ = NoTarget;
  steps_ += done;
  // A stop ends the run once it has taken its time, even past the batch's
  // bound: no batch follows to take the rest.
  const bool stopped = ended && end_ == EndReason::Stop;
  commit(std::max(time_, std::min(ready, stopped ? options_.timeLimitUs : until)));
  if (!ended && running()) {
    // A batch that stops short of the time limit leaves the rest of the
    // wait to the next one; a run out of steps has nothing left but its
    // last wait, which ends at the time limit if that comes first.
    const bool outOfSteps = options_.stepLimit != 0 && steps_ >= options_.stepLimit;
    if (ready >= options_.timeLimitUs && (untilUs >= options_.timeLimitUs || outOfSteps)) {
      endRun(EndReason::TimeLimit);
      time_ = std::max(time_, options_.timeLimitUs);
    } else if (outOfSteps) {
      endRun(EndReason::StepLimit);
      time_ = std::max(time_, ready);
    }
  }
  return done;
}

}  // namespace kvalto
