#include "Simulator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace kvalto {

namespace {

// What a command does, as the step loop dispatches on it.
enum class Op : std::uint8_t {
  Unknown, Nop, Reset, Stop, Goto,
  AllOnD, AllOnB, AllOffD, AllOffB, ConfigD, ConfigB, WriteD, WriteB,
  IncD, IncB, DecD, DecB, InvertD, InvertB, OnPinD, OnPinB, OffPinD, OffPinB,
  Pause10, Pause, InitLcdD, InitLcdB, LcdOut, LcdClear, LcdLeft, LcdRight,
  LcdL1, LcdL2, LcdL3, LcdL4,
};

struct Semantics {
  std::string_view mnemonic;
  Op op;
};

// Each command's meaning by its mnemonic; opcodes and sizes come from the
// command table, so the model decodes exactly what the compiler encodes.
constexpr std::array<Semantics, 34> SemanticsTable{{
    {"stop", Op::Stop},         {"reset", Op::Reset},       {"nop", Op::Nop},
    {"goto", Op::Goto},         {"allond", Op::AllOnD},     {"allonb", Op::AllOnB},
    {"alloffd", Op::AllOffD},   {"alloffb", Op::AllOffB},   {"configd", Op::ConfigD},
    {"configb", Op::ConfigB},   {"portdwrite", Op::WriteD}, {"portbwrite", Op::WriteB},
    {"incd", Op::IncD},         {"incb", Op::IncB},         {"decd", Op::DecD},
    {"decb", Op::DecB},         {"invertd", Op::InvertD},   {"invertb", Op::InvertB},
    {"onpind", Op::OnPinD},     {"onpinb", Op::OnPinB},     {"offpind", Op::OffPinD},
    {"offpinb", Op::OffPinB},   {"10xpause", Op::Pause10},  {"pause", Op::Pause},
    {"initlcdd", Op::InitLcdD}, {"initlcdb", Op::InitLcdB}, {"lcdout", Op::LcdOut},
    {"lcdclear", Op::LcdClear}, {"lcdleft", Op::LcdLeft},   {"lcdright", Op::LcdRight},
    {"lcdl1", Op::LcdL1},       {"lcdl2", Op::LcdL2},       {"lcdl3", Op::LcdL3},
    {"lcdl4", Op::LcdL4},
}};

constexpr Op opOf(std::string_view mnemonic) {
  for (const Semantics& s : SemanticsTable)
    if (s.mnemonic == mnemonic) return s.op;
  return Op::Unknown;
}

struct Decoded {
  Op op = Op::Unknown;
  std::uint8_t size = 1;
};

constexpr std::array<Decoded, 256> makeOpcodeTable() {
  std::array<Decoded, 256> table{};
  for (const Command& c : CommandTable)
    table[c.opcode] = Decoded{opOf(c.mnemonic), static_cast<std::uint8_t>(c.size())};
  return table;
}

constexpr std::array<Decoded, 256> OpcodeTable = makeOpcodeTable();

constexpr bool everyCommandHasMeaning() {
  for (const Command& c : CommandTable)
    if (OpcodeTable[c.opcode].op == Op::Unknown) return false;
  return true;
}
static_assert(everyCommandHasMeaning());

std::string hexByte(std::uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

constexpr std::uint8_t bitOf(std::uint8_t pin) { return static_cast<std::uint8_t>(1U << pin); }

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

Simulator::Simulator(const SimOptions& options) : lcd_(options.lcdSize) { setOptions(options); }

void Simulator::setOptions(const SimOptions& options) {
  const std::uint32_t size = options.memorySize;
  if (size < 128 || size > 65536 || (size & (size - 1)) != 0)
    throw std::invalid_argument("the memory size must be a power of two from 128 to 65536 bytes");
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
  lines.resize(imageSize_, 0);
  lines_ = std::move(lines);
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
  end_ = EndReason::Running;
  reports_.clear();
  std::fill(reportedAt_.begin(), reportedAt_.end(), 0);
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

void Simulator::report(ReportKind kind, std::uint32_t address, std::string text) {
  const bool stops = kind == ReportKind::UnknownOpcode || kind == ReportKind::PastImageEnd ||
                     kind == ReportKind::NoTimeLoop;
  if (!stops) {
    // A command in a loop would report on every pass; once is enough.
    const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
    if (reportedAt_[address] & bit) return;
    reportedAt_[address] |= bit;
  }
  if (reports_.size() >= MaxReports && !stops) return;
  reports_.push_back(Report{kind, address, lineAt(address), time_, std::move(text), stops});
  for (SimulatorObserver* observer : observers_) observer->reported(reports_.back());
}

bool Simulator::step() {
  run(1);
  return running();
}

void Simulator::runToEnd() {
  while (running()) run(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t Simulator::run(std::uint64_t maxSteps, std::uint64_t untilUs) {
  if (!running()) return 0;
  return observers_.empty() ? runLoop<false>(maxSteps, untilUs) : runLoop<true>(maxSteps, untilUs);
}

// The step loop keeps the state it touches on every command in locals, so
// that the byte stores to the ports need not be taken as stores to anything
// else; it writes them back before it calls out of the loop and at its end.
template <bool Observed>
std::uint64_t Simulator::runLoop(std::uint64_t maxSteps, std::uint64_t untilUs) {
  const std::uint64_t limitLeft = options_.stepLimit == 0 ? std::numeric_limits<std::uint64_t>::max()
                                                          : options_.stepLimit - std::min(steps_, options_.stepLimit);
  const std::uint64_t budget = std::min(maxSteps, limitLeft);
  const std::uint64_t until = std::min(untilUs, options_.timeLimitUs);
  const std::uint64_t commandTime = options_.commandTimeUs;
  const ShiftKind shiftKind = options_.shift;
  const std::uint8_t* const memory = memory_.data();
  std::uint64_t* const backJumpTime = backJumpTime_.data();
  const std::uint32_t mask = mask_;

  std::uint32_t address = address_;
  std::uint64_t ready = readyAt_;
  PortState ports = ports_;
  std::uint64_t done = 0;
  bool ended = false;

  // Brings the members up to date for code outside the loop; `now` is the
  // time at which the command in hand started.
  const auto sync = [&](std::uint64_t now) {
    address_ = address;
    ports_ = ports;
    time_ = now;
    readyAt_ = ready;
  };
  const auto reportHere = [&](std::uint64_t now, ReportKind kind, std::string text) {
    sync(now);
    report(kind, address, std::move(text));
  };
  const auto lcdReady = [&](std::uint64_t now, std::string_view mnemonic) {
    if (lcd_.initialised()) return true;
    reportHere(now, ReportKind::LcdNotInitialised,
               std::string(mnemonic) + " before initlcdd or initlcdb: the LCD does nothing");
    return false;
  };
  const auto lcdTold = [&](std::uint64_t now) {
    if constexpr (Observed) {
      sync(now);
      for (SimulatorObserver* observer : observers_) observer->lcdChanged(now);
    }
  };

  while (done < budget && ready < until) {
    const std::uint8_t opcode = memory[address];
    const Decoded decoded = OpcodeTable[opcode];
    const std::uint64_t start = ready;
    const std::uint8_t data = memory[address + 1];
    [[maybe_unused]] const PortState before = ports;
    std::uint32_t next = address + decoded.size;
    ready += commandTime;

    switch (decoded.op) {
    case Op::Unknown:
      sync(start);
      if (address >= imageSize_)
        report(ReportKind::PastImageEnd, address, "past the end of the image (erased byte " + hexByte(opcode) + ")");
      else
        report(ReportKind::UnknownOpcode, address, "unknown opcode " + hexByte(opcode));
      endRun(EndReason::Report);
      ended = true;
      break;
    case Op::Nop: break;
    case Op::Stop:
      next = address;
      endRun(EndReason::Stop);
      ended = true;
      break;
    case Op::Reset: next = 0; break;
    case Op::Goto: next = (std::uint32_t{data} << 8) | memory[address + 2]; break;
    case Op::AllOnD: ports.portd = 0xFF; break;
    case Op::AllOnB: ports.portb = 0xFF; break;
    case Op::AllOffD: ports.portd = 0x00; break;
    case Op::AllOffB: ports.portb = 0x00; break;
    case Op::ConfigD: ports.ddrd = data; break;
    case Op::ConfigB: ports.ddrb = data; break;
    case Op::WriteD: ports.portd = data; break;
    case Op::WriteB: ports.portb = data; break;
    case Op::IncD: ++ports.portd; break;
    case Op::IncB: ++ports.portb; break;
    case Op::DecD: --ports.portd; break;
    case Op::DecB: --ports.portb; break;
    case Op::InvertD: ports.portd = static_cast<std::uint8_t>(~ports.portd); break;
    case Op::InvertB: ports.portb = static_cast<std::uint8_t>(~ports.portb); break;
    case Op::OnPinD:
    case Op::OnPinB:
    case Op::OffPinD:
    case Op::OffPinB: {
      if (data > 7) {
        reportHere(start, ReportKind::PinAboveSeven,
                   std::string(FindCommandByOpcode(opcode)->mnemonic) + ": pin " + hexByte(data) +
                       " is above 7; the port is unchanged");
        break;
      }
      std::uint8_t& port = (decoded.op == Op::OnPinD || decoded.op == Op::OffPinD) ? ports.portd : ports.portb;
      if (decoded.op == Op::OnPinD || decoded.op == Op::OnPinB)
        port |= bitOf(data);
      else
        port &= static_cast<std::uint8_t>(~bitOf(data));
      break;
    }
    case Op::Pause: ready += std::uint64_t{data} * 1000; break;
    case Op::Pause10: ready += std::uint64_t{data} * 10000; break;
    case Op::InitLcdD:
    case Op::InitLcdB:
      lcd_.initialise(decoded.op == Op::InitLcdD ? LcdPort::D : LcdPort::B);
      lcdTold(start);
      break;
    case Op::LcdOut:
      if (!lcdReady(start, "lcdout")) break;
      lcd_.write(data);
      lcdTold(start);
      break;
    case Op::LcdClear:
      if (!lcdReady(start, "lcdclear")) break;
      lcd_.clear();
      lcdTold(start);
      break;
    case Op::LcdLeft:
    case Op::LcdRight:
      if (!lcdReady(start, decoded.op == Op::LcdLeft ? "lcdleft" : "lcdright")) break;
      if (decoded.op == Op::LcdLeft)
        lcd_.shiftLeft(shiftKind);
      else
        lcd_.shiftRight(shiftKind);
      lcdTold(start);
      break;
    case Op::LcdL1:
    case Op::LcdL2:
    case Op::LcdL3:
    case Op::LcdL4: {
      static constexpr std::string_view RowCommands[] = {"lcdl1", "lcdl2", "lcdl3", "lcdl4"};
      const int row = static_cast<int>(decoded.op) - static_cast<int>(Op::LcdL1);
      const std::string_view mnemonic = RowCommands[row];
      if (!lcdReady(start, mnemonic)) break;
      if (!lcd_.moveToRow(row)) {
        reportHere(start, ReportKind::NoSuchLcdRow,
                   std::string(mnemonic) + " on a " + std::string(LcdSizeName(lcd_.size())) + " LCD: it has no row " +
                       std::to_string(row + 1) + "; the cursor stays");
        break;
      }
      lcdTold(start);
      break;
    }
    }
    if (ended) {
      ready = start;
      if (end_ == EndReason::Stop) {
        // The stop itself ran; its time has passed.
        ready = start + commandTime;
        ++done;
      }
      break;
    }

    if constexpr (Observed) {
      if (!(ports == before)) {
        sync(start);
        for (SimulatorObserver* observer : observers_) observer->portsChanged(start, before, ports);
      }
    }
    next &= mask;
    // A loop in which no time passes runs forever at one instant. Control
    // flow depends on the address alone, so such a loop takes some backward
    // jump (a goto, reset or the wrap at the memory's end) twice with the
    // clock unchanged, and no other run does.
    if (next <= address) {
      if (backJumpTime[address] == ready + 1) {
        // The command has run; the run stops on it, the report naming it.
        ++done;
        reportHere(start, ReportKind::NoTimeLoop, "a loop in which no time passes");
        endRun(EndReason::Report);
        ended = true;
        break;
      }
      backJumpTime[address] = ready + 1;
    }
    address = next;
    ++done;
  }

  steps_ += done;
  address_ = address;
  ports_ = ports;
  readyAt_ = ready;
  time_ = std::max(time_, std::min(ready, until));
  if (!ended && running()) {
    // A batch that stops short of the time limit leaves the rest of the
    // wait to the next one.
    if (ready >= options_.timeLimitUs && untilUs >= options_.timeLimitUs)
      endRun(EndReason::TimeLimit);
    else if (options_.stepLimit != 0 && steps_ >= options_.stepLimit)
      endRun(EndReason::StepLimit);
  }
  return done;
}

}  // namespace kvalto
