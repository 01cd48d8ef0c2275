// What each command does to the machine, as the step loop runs it: the
// opcodes decoded into one row each, the four registers packed into one
// word, and the LCD commands' effect on the display. Part of Simulator.cpp,
// kept apart so that the machine reads as its run loop; inline, so that the
// loop's look-ups and formulas stay in the loop. The decoding and the
// packing serve the model's rate, SimulatorCommandsPerS in bench/Targets.h
// (simulator_bench); ReferenceMachine.cpp is the same machine written
// plainly, one case a command, which the tests compare it with step by step.
#pragma once

#include "CommandTable.h"
#include "Lcd.h"
#include "Simulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvalto::internal {

// How the step loop dispatches a command. Every command that only changes
// a register, or only waits, is one Register command, run by one formula
// without a branch on the opcode; the others have their own code. The
// LCD's commands come last, its initialisations first among them: the step
// loop tests for them by range.
enum class Op : std::uint8_t {
  Unknown, Register, Stop, Reset, Goto,
  InitLcdD, InitLcdB, LcdOut, LcdClear, LcdLeft, LcdRight, LcdL1, LcdL2, LcdL3, LcdL4,
};

// The four registers as the step loop holds them: each in a 16-bit lane of
// a 64-bit word, so that a command changes one of them without a branch or
// a memory access, and a count's carry out of a byte falls into the lane's
// upper half, where the lane mask drops it.
enum Reg : std::uint8_t { PortD, PortB, DdrD, DdrB };

using Regs = std::uint64_t;

constexpr Regs lane(Reg reg, std::uint8_t value) { return Regs{value} << (16 * reg); }
inline constexpr Regs EveryLane = 0x0001000100010001;
inline constexpr Regs LaneBytes = 0x00FF00FF00FF00FF;

inline Regs packed(const PortState& p) {
  return lane(PortD, p.portd) | lane(PortB, p.portb) | lane(DdrD, p.ddrd) | lane(DdrB, p.ddrb);
}
inline PortState unpacked(Regs regs) {
  const auto byte = [regs](Reg reg) { return static_cast<std::uint8_t>(regs >> (16 * reg)); };
  return PortState{byte(PortD), byte(PortB), byte(DdrD), byte(DdrB)};
}

// What a command's operand byte stands for in its register formula.
enum Operand : std::uint8_t { NoOperand, DataByte, PinBit };

// The operand's value in every lane, by kind and byte: the byte itself, or
// the bit of a pin number (none for a pin above 7).
inline constexpr std::array<std::array<Regs, 256>, 3> OperandValues = [] {
  std::array<std::array<Regs, 256>, 3> values{};
  for (int byte = 0; byte < 256; ++byte) {
    values[DataByte][static_cast<std::size_t>(byte)] = static_cast<Regs>(byte) * EveryLane;
    if (byte < 8) values[PinBit][static_cast<std::size_t>(byte)] = (Regs{1} << byte) * EveryLane;
  }
  return values;
}();

// A decoded command. A Register command sets the registers to
//   ((((regs & and) | or) ^ xorMask) + add) & LaneBytes
// where, with the operand's value from its row of OperandValues, `and` is
// andMask less the value where clearMask has it, and `or` is orMask with
// the value where setMask has it; the
// masks leave the registers the command does not change alone. It waits
// the data byte times pauseUnitUs; a pin number above pinLimit is reported.
struct alignas(64) Decoded {
  Op op = Op::Unknown;
  std::uint8_t size = 1;
  Operand operand = NoOperand;
  std::uint8_t pinLimit = 0xFF;
  std::uint32_t pauseUnitUs = 0;
  Regs andMask = ~Regs{0};
  Regs orMask = 0;
  Regs xorMask = 0;
  Regs add = 0;
  Regs setMask = 0;
  Regs clearMask = 0;
};

constexpr Decoded other(Op op) { return Decoded{.op = op}; }
constexpr Decoded setTo(Reg reg, std::uint8_t value) {
  return Decoded{.op = Op::Register, .andMask = ~lane(reg, 0xFF), .orMask = lane(reg, value)};
}

constexpr Decoded write(Reg reg) {
  return Decoded{.op = Op::Register, .operand = DataByte, .andMask = ~lane(reg, 0xFF), .setMask = lane(reg, 0xFF)};
}
constexpr Decoded add(Reg reg, std::uint8_t n) { return Decoded{.op = Op::Register, .add = lane(reg, n)}; }
constexpr Decoded invert(Reg reg) { return Decoded{.op = Op::Register, .xorMask = lane(reg, 0xFF)}; }
constexpr Decoded pinOn(Reg reg) {
  return Decoded{.op = Op::Register, .operand = PinBit, .pinLimit = 7, .setMask = lane(reg, 0xFF)};
}
constexpr Decoded pinOff(Reg reg) {
  return Decoded{.op = Op::Register, .operand = PinBit, .pinLimit = 7, .clearMask = lane(reg, 0xFF)};
}
constexpr Decoded wait(std::uint32_t unitUs) { return Decoded{.op = Op::Register, .pauseUnitUs = unitUs}; }

struct Semantics {
  std::string_view mnemonic;
  Decoded decoded;
};

// Each command's meaning, row by row in the command list's order; each row
// names its command, and the names are checked against the list. Opcodes
// and sizes come from the command table, so the model decodes exactly what
// the compiler encodes.
inline constexpr std::array<Semantics, CommandTable.size()> SemanticsTable{{
    {"stop", other(Op::Stop)},
    {"reset", other(Op::Reset)},
    {"nop", add(PortD, 0)},
    {"goto", other(Op::Goto)},
    {"allond", setTo(PortD, 0xFF)},
    {"allonb", setTo(PortB, 0xFF)},
    {"alloffd", setTo(PortD, 0x00)},
    {"alloffb", setTo(PortB, 0x00)},
    {"configd", write(DdrD)},
    {"configb", write(DdrB)},
    {"portdwrite", write(PortD)},
    {"portbwrite", write(PortB)},
    {"incd", add(PortD, 1)},
    {"incb", add(PortB, 1)},
    {"decd", add(PortD, 0xFF)},
    {"decb", add(PortB, 0xFF)},
    {"invertd", invert(PortD)},
    {"invertb", invert(PortB)},
    {"onpind", pinOn(PortD)},
    {"onpinb", pinOn(PortB)},
    {"offpind", pinOff(PortD)},
    {"offpinb", pinOff(PortB)},
    {"10xpause", wait(10'000)},
    {"pause", wait(1'000)},
    {"initlcdd", other(Op::InitLcdD)},
    {"initlcdb", other(Op::InitLcdB)},
    {"lcdout", other(Op::LcdOut)},
    {"lcdclear", other(Op::LcdClear)},
    {"lcdleft", other(Op::LcdLeft)},
    {"lcdright", other(Op::LcdRight)},
    {"lcdl1", other(Op::LcdL1)},
    {"lcdl2", other(Op::LcdL2)},
    {"lcdl3", other(Op::LcdL3)},
    {"lcdl4", other(Op::LcdL4)},
}};

constexpr bool semanticsFollowTheCommandList() {
  for (const Command& c : CommandTable)
    if (SemanticsTable[static_cast<std::size_t>(c.position)].mnemonic != c.mnemonic) return false;
  return true;
}
static_assert(semanticsFollowTheCommandList(), "a row of SemanticsTable is not the command at its position");

constexpr Decoded decodedOf(const Command& command) {
  Decoded d = SemanticsTable[static_cast<std::size_t>(command.position)].decoded;
  d.size = static_cast<std::uint8_t>(command.size());
  return d;
}

constexpr std::array<Decoded, 256> makeOpcodeTable() {
  std::array<Decoded, 256> table{};
  for (const Command& c : CommandTable) table[c.opcode] = decodedOf(c);
  return table;
}

inline constexpr std::array<Decoded, 256> OpcodeTable = makeOpcodeTable();

static_assert(sizeof(Decoded) == 64, "one cache line a command");

// Every lane of a register each command writes, 0xFF in each: for finding
// the writes to the LCD's port.
inline constexpr std::array<Regs, 256> OpcodeTouches = [] {
  std::array<Regs, 256> touches{};
  for (std::size_t op = 0; op < 256; ++op) {
    const Decoded& d = OpcodeTable[op];
    if (d.op != Op::Register) continue;
    const Regs written = ~d.andMask | d.orMask | d.xorMask | d.add | d.setMask | d.clearMask;
    for (std::uint8_t reg = PortD; reg <= DdrB; ++reg)
      if ((written >> (16 * reg)) & 0xFFFF) touches[op] |= lane(static_cast<Reg>(reg), 0xFF);
  }
  return touches;
}();

// The sizes alone, for the loop's chain from one address to the next.
inline constexpr std::array<std::uint8_t, 256> OpcodeSizes = [] {
  std::array<std::uint8_t, 256> sizes{};
  for (std::size_t op = 0; op < 256; ++op) sizes[op] = OpcodeTable[op].size;
  return sizes;
}();

constexpr bool everyCommandHasMeaning() {
  for (const Command& c : CommandTable)
    if (OpcodeTable[c.opcode].op == Op::Unknown) return false;
  return true;
}
static_assert(everyCommandHasMeaning());

constexpr bool clearingKeepsToItsMask() {
  for (const Decoded& d : OpcodeTable)
    if ((d.clearMask & ~d.andMask) != 0) return false;
  return true;
}
static_assert(clearingKeepsToItsMask());

// The lanes of the port the LCD is on and of its direction register.
constexpr Regs lcdLanesOf(LcdPort port) {
  switch (port) {
  case LcdPort::D: return lane(PortD, 0xFF) | lane(DdrD, 0xFF);
  case LcdPort::B: return lane(PortB, 0xFF) | lane(DdrB, 0xFF);
  case LcdPort::None: break;
  }
  return 0;
}

// Whether the step loop runs an LCD command itself: an initialisation, or
// any other on an initialised display but lcdl3 and lcdl4 on one of two
// rows. The rest are reported and go the slow way. Both this and
// runOnDisplay are inlined into the step loop by force, for the model's
// rate on the random mix (SimulatorCommandsPerS in bench/Targets.h,
// simulator_bench's BM_RunRandomMix), where a call for the LCD's tenth of
// the commands would cost a few per cent; static, the step loop's own.
// ReferenceMachine runs the same commands plainly, and the tests hold the
// two together.
[[gnu::always_inline]] static inline bool runsOnLcd(Op op, const Lcd& lcd) {
  return op >= Op::InitLcdD && (lcd.initialised() || op <= Op::InitLcdB) && (op < Op::LcdL3 || lcd.rows() > 2);
}

// Runs an LCD command other than an initialisation on the display, in the
// step loop, as above.
[[gnu::always_inline]] static inline void runOnDisplay(Lcd& lcd, Op op, std::uint8_t data, ShiftKind shift) {
  switch (op) {
  case Op::LcdOut: lcd.write(data); break;
  case Op::LcdClear: lcd.clear(); break;
  case Op::LcdLeft: lcd.shiftLeft(shift); break;
  case Op::LcdRight: lcd.shiftRight(shift); break;
  case Op::LcdL1: lcd.moveToRow(0); break;
  case Op::LcdL2: lcd.moveToRow(1); break;
  case Op::LcdL3: lcd.moveToRow(2); break;
  case Op::LcdL4: lcd.moveToRow(3); break;
  default: break;
  }
}

}  // namespace kvalto::internal
