#include "Simulator.h"

#include "Compiler.h"
#include "ProgramAnalysis.h"
#include "ReportTexts.h"
#include "Vcd.h"
#include "internal/ReferenceMachine.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <set>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kvalto::EndReason;
using kvalto::LcdSize;
using kvalto::PinLevel;
using kvalto::ReportKind;
using kvalto::ShiftKind;
using kvalto::SimOptions;
using kvalto::Simulator;

// ---- Building programs and options ----

SimOptions options(std::initializer_list<std::pair<const char*, std::uint64_t>> changes = {}) {
  SimOptions o;
  for (const auto& [name, value] : changes) {
    const std::string n = name;
    if (n == "memory") o.memorySize = static_cast<std::uint32_t>(value);
    if (n == "commandTime") o.commandTimeUs = value;
    if (n == "steps") o.stepLimit = value;
    if (n == "until") o.timeLimitUs = value;
  }
  return o;
}

SimOptions lcdOptions(LcdSize size, ShiftKind shift = ShiftKind::Display) {
  SimOptions o;
  o.lcdSize = size;
  o.shift = shift;
  return o;
}

// A memory-sized image of erased bytes with some bytes set.
std::vector<std::uint8_t> erased(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  std::vector<std::uint8_t> image(size, 0xFF);
  for (const auto& [at, byte] : bytes) image[at] = byte;
  return image;
}

std::string repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct ExpectedReport {
  ReportKind kind;
  std::uint32_t address;
  std::uint32_t line;
};

// A run and the state it ends in, written with designated initialisers:
// what a row leaves out is 0, empty or the default options.
struct RunCase {
  const char* name;
  std::string source{};               // compiled as the editor compiles; or, when empty,
  std::vector<std::uint8_t> image{};  // these bytes
  SimOptions options{};
  EndReason end;
  std::uint32_t address = 0;
  std::uint8_t portd = 0, portb = 0, ddrd = 0, ddrb = 0;
  std::uint64_t timeUs = 0;
  std::vector<std::string> lcd{};  // rows, trailing spaces left off; empty to skip
  std::vector<ExpectedReport> reports{};
};

void load(Simulator& sim, const RunCase& c) {
  if (c.source.empty()) {
    sim.load(c.image);
    return;
  }
  kvalto::ProgramImage compiled = kvalto::ImageOfText(c.source);
  sim.load(std::move(compiled.bytes), std::move(compiled.lines));
}

void expectEndState(const Simulator& sim, const RunCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(sim.endReason(), c.end);
  EXPECT_EQ(sim.address(), c.address);
  EXPECT_EQ(sim.portD(), c.portd);
  EXPECT_EQ(sim.portB(), c.portb);
  EXPECT_EQ(sim.ddrD(), c.ddrd);
  EXPECT_EQ(sim.ddrB(), c.ddrb);
  EXPECT_EQ(sim.timeUs(), c.timeUs);
  if (!c.lcd.empty()) {
    std::vector<std::string> rows;
    for (const std::string& row : sim.lcdLines()) rows.push_back(rightTrimmed(row));
    EXPECT_EQ(rows, c.lcd);
  }
  ASSERT_EQ(sim.reports().size(), c.reports.size());
  for (std::size_t i = 0; i < c.reports.size(); ++i) {
    EXPECT_EQ(sim.reports()[i].kind, c.reports[i].kind) << sim.reports()[i].text;
    EXPECT_EQ(sim.reports()[i].address, c.reports[i].address) << sim.reports()[i].text;
    EXPECT_EQ(sim.reports()[i].line, c.reports[i].line) << sim.reports()[i].text;
  }
}

const std::vector<std::string> BlankLcd = {"", "", "", ""};

// Runs to the end and checks the final state.
std::vector<RunCase> runCases() {
  return {
      // ---- Control ----
      {.name = "stop ends the run on itself", .source = "stop\n", .end = EndReason::Stop, .lcd = BlankLcd},
      {.name = "nop does nothing", .source = "nop\nnop\nstop\n", .end = EndReason::Stop, .address = 2},
      {.name = "goto jumps to its high byte then low byte", .source = "goto_0004\nincd\nincb\nstop\n",
       .end = EndReason::Stop, .address = 5, .portb = 1},
      {.name = "reset goes back to 0 keeping the registers", .source = "incd\npause_01\nreset\n",
       .options = options({{"until", 3500}}), .end = EndReason::TimeLimit, .address = 3, .portd = 4, .timeUs = 3500},

      // ---- Ports ----
      {.name = "config and write set the registers",
       .source = "configd_ff\nconfigb_0F\nportdwrite_a5\nportbwrite_3C\nstop\n", .end = EndReason::Stop, .address = 8,
       .portd = 0xA5, .portb = 0x3C, .ddrd = 0xFF, .ddrb = 0x0F},
      {.name = "all on, all off", .source = "allond\nallonb\nalloffd\nalloffb\nallond\nstop\n", .end = EndReason::Stop,
       .address = 5, .portd = 0xFF},
      {.name = "counting wraps modulo 256", .source = "portdwrite_ff\nincd\ndecb\nincb\nincb\nstop\n",
       .end = EndReason::Stop, .address = 6, .portb = 0x01},
      {.name = "decd from 0", .source = "decd\ndecd\nstop\n", .end = EndReason::Stop, .address = 2, .portd = 0xFE},
      {.name = "invert flips every bit", .source = "portdwrite_0f\ninvertd\ninvertb\nstop\n", .end = EndReason::Stop,
       .address = 4, .portd = 0xF0, .portb = 0xFF},
      {.name = "onpin and offpin change one bit",
       .source = "onpind_00\nonpind_07\nallonb\noffpinb_03\noffpind_00\nonpinb_03\nstop\n", .end = EndReason::Stop,
       .address = 11, .portd = 0x80, .portb = 0xFF},
      {.name = "a pin above 7 changes nothing and is reported",
       .source = "portdwrite_01\nonpind_08\noffpind_08\nonpinb_ff\noffpinb_09\nstop\n", .end = EndReason::Stop,
       .address = 10, .portd = 0x01,
       .reports = {{ReportKind::PinAboveSeven, 2, 2}, {ReportKind::PinAboveSeven, 4, 3},
                   {ReportKind::PinAboveSeven, 6, 4}, {ReportKind::PinAboveSeven, 8, 5}}},

      // ---- Time ----
      {.name = "pause waits milliseconds, 10xpause ten times as long",
       .source = "pause_64\n10xpause_0a\npause_00\nstop\n", .end = EndReason::Stop, .address = 6, .timeUs = 200000},
      {.name = "every command takes the command time, stop too", .source = "incd\npause_01\nstop\n",
       .options = options({{"commandTime", 7}}), .end = EndReason::Stop, .address = 3, .portd = 1, .timeUs = 1021},
      {.name = "a time limit cuts a pause short", .source = "portbwrite_01\n10xpause_ff\nportbwrite_02\nstop\n",
       .options = options({{"until", 1'000'000}}), .end = EndReason::TimeLimit, .address = 4, .portb = 1,
       .timeUs = 1'000'000},
      {.name = "a command at the time limit does not run", .source = "portbwrite_01\npause_01\nportbwrite_02\nstop\n",
       .options = options({{"until", 1000}}), .end = EndReason::TimeLimit, .address = 4, .portb = 1, .timeUs = 1000},
      {.name = "the step limit ends a run", .source = "incd\npause_01\ngoto_0000\n",
       .options = options({{"steps", 10}}), .end = EndReason::StepLimit, .address = 1, .portd = 4, .timeUs = 3000},
      {.name = "the last command's pause ends before the step limit ends the run",
       .source = "incd\npause_01\ngoto_0000\n", .options = options({{"steps", 11}}), .end = EndReason::StepLimit,
       .address = 3, .portd = 4, .timeUs = 4000},
      {.name = "a pause cut by the time limit when the steps run out", .source = "incd\npause_01\ngoto_0000\n",
       .options = options({{"steps", 11}, {"until", 3500}}), .end = EndReason::TimeLimit, .address = 3, .portd = 4,
       .timeUs = 3500},

      // ---- Memory ----
      {.name = "the erased memory past the image stops the run", .source = "incd\n", .end = EndReason::Report,
       .address = 1, .portd = 1, .reports = {{ReportKind::PastImageEnd, 1, 0}}},
      {.name = "an empty image stops at once", .source = "", .end = EndReason::Report,
       .reports = {{ReportKind::PastImageEnd, 0, 0}}},
      {.name = "a goto past the image lands in erased memory", .source = "goto_0100\n", .end = EndReason::Report,
       .address = 0x100, .reports = {{ReportKind::PastImageEnd, 0x100, 0}}},
      {.name = "an unknown opcode in the image stops the run", .source = "", .image = {0x0C, 0x1C, 0x0C},
       .end = EndReason::Report, .address = 1, .portd = 1, .reports = {{ReportKind::UnknownOpcode, 1, 0}}},
      {.name = "FF inside the image is an unknown opcode", .source = "", .image = {0x0C, 0xFF, 0x02},
       .end = EndReason::Report, .address = 1, .portd = 1, .reports = {{ReportKind::UnknownOpcode, 1, 0}}},
      {.name = "a goto address wraps at the chip's size", .source = "goto_0103\nstop\nincd\nstop\n",
       .options = options({{"memory", 256}}), .end = EndReason::Stop, .address = 3},
      // 03 00 7F jumps to a goto at the last byte, whose address bytes are
      // the first two of the memory: 0C 1B, masked to 1B, a stop.
      {.name = "a command at the chip's end reads its operands from the start", .source = "",
       .image = erased(128, {{0, 0x0C}, {1, 0x1B}, {2, 0x01}, {3, 0x03}, {4, 0x00}, {5, 0x7F}, {0x7F, 0x03},
                             {0x1B, 0x02}}),
       .options = options({{"memory", 128}}), .end = EndReason::Stop, .address = 0x1B, .portd = 1, .timeUs = 1000},
      {.name = "the address wraps from the chip's last byte to 0", .source = "",
       .image = erased(128, {{0, 0x1B}, {1, 0x01}, {2, 0x03}, {3, 0x00}, {4, 0x7F}, {0x7F, 0x0C}}),
       .options = options({{"memory", 128}, {"until", 2500}}), .end = EndReason::TimeLimit, .address = 2, .portd = 2,
       .timeUs = 2500},

      // ---- Loops in which no time passes ----
      {.name = "goto to itself", .source = "goto_0000\n", .end = EndReason::Report,
       .reports = {{ReportKind::NoTimeLoop, 0, 1}}},
      {.name = "a loop without a pause runs twice and is reported at its jump", .source = "incd\ngoto_0000\n",
       .end = EndReason::Report, .address = 1, .portd = 2, .reports = {{ReportKind::NoTimeLoop, 1, 2}}},
      {.name = "pause_00 takes no time", .source = "incb\npause_00\nreset\n", .end = EndReason::Report, .address = 3,
       .portb = 2, .reports = {{ReportKind::NoTimeLoop, 3, 3}}},
      {.name = "a loop of two jumps", .source = "goto_0006\nstop\nstop\nstop\ngoto_0000\n", .end = EndReason::Report,
       .address = 6, .reports = {{ReportKind::NoTimeLoop, 6, 5}}},
      {.name = "the wrap at the chip's end closes a loop", .source = repeat("nop", 128),
       .options = options({{"memory", 128}}), .end = EndReason::Report, .address = 127,
       .reports = {{ReportKind::NoTimeLoop, 127, 128}}},
      {.name = "a loop with time passing is no such loop", .source = "pause_01\ngoto_0000\n",
       .options = options({{"until", 5000}}), .end = EndReason::TimeLimit, .address = 2, .timeUs = 5000},
      {.name = "a command time makes every loop take time", .source = "goto_0000\n",
       .options = options({{"commandTime", 1}, {"steps", 1000}}), .end = EndReason::StepLimit, .timeUs = 1000},
      {.name = "a jump back that has run before with time passing since", .source = "incd\npause_01\ngoto_0006\nstop\n",
       .end = EndReason::Stop, .address = 6, .portd = 1, .timeUs = 1000},

      // ---- LCD ----
      {.name = "LCD commands before initialisation do nothing and are reported",
       .source = "lcdout_41\nlcdclear\nlcdleft\nlcdright\nlcdl1\nlcdl2\nlcdl3\nlcdl4\nstop\n", .end = EndReason::Stop,
       .address = 9, .lcd = BlankLcd,
       .reports = {{ReportKind::LcdNotInitialised, 0, 1}, {ReportKind::LcdNotInitialised, 2, 2},
                   {ReportKind::LcdNotInitialised, 3, 3}, {ReportKind::LcdNotInitialised, 4, 4},
                   {ReportKind::LcdNotInitialised, 5, 5}, {ReportKind::LcdNotInitialised, 6, 6},
                   {ReportKind::LcdNotInitialised, 7, 7}, {ReportKind::LcdNotInitialised, 8, 8}}},
      {.name = "lcdout writes character codes at the cursor", .source = "initlcdd\nlcdout_48\nlcdout_69\nstop\n",
       .end = EndReason::Stop, .address = 5, .lcd = {"Hi", "", "", ""}},
      {.name = "line starts of a 20x4",
       .source = "initlcdb\nlcdl4\nlcdout_44\nlcdl3\nlcdout_43\nlcdl2\nlcdout_42\nlcdl1\nlcdout_41\nstop\n",
       .end = EndReason::Stop, .address = 13, .lcd = {"A", "B", "C", "D"}},
      {.name = "line starts of a 16x4", .source = "initlcdd\nlcdl3\nlcdout_43\nlcdl4\nlcdout_44\nstop\n",
       .options = lcdOptions(LcdSize::Size16x4), .end = EndReason::Stop, .address = 7, .lcd = {"", "", "C", "D"}},
      {.name = "row 1 runs on into row 3", .source = "initlcdd\n" + repeat("lcdout_31", 20) + "lcdout_32\nstop\n",
       .end = EndReason::Stop, .address = 43, .lcd = {"11111111111111111111", "", "2", ""}},
      {.name = "the cursor runs from 27 to 40", .source = "initlcdd\n" + repeat("lcdout_2e", 40) + "lcdout_21\nstop\n",
       .options = lcdOptions(LcdSize::Size16x2), .end = EndReason::Stop, .address = 83,
       .lcd = {"................", "!"}},
      {.name = "a two-row display has no row 3 or 4", .source = "initlcdd\nlcdout_41\nlcdl3\nlcdl4\nlcdout_42\nstop\n",
       .options = lcdOptions(LcdSize::Size20x2), .end = EndReason::Stop, .address = 7, .lcd = {"AB", ""},
       .reports = {{ReportKind::NoSuchLcdRow, 3, 3}, {ReportKind::NoSuchLcdRow, 4, 4}}},
      // Rows 3 and 4 carry on rows 1 and 2 round the RAM's 40-byte lines, so
      // what a left shift takes out of row 1 or 2 comes in at the end of row 3 or 4.
      {.name = "lcdleft shifts the display; writing goes on at the cursor",
       .source = "initlcdd\nlcdout_41\nlcdout_42\nlcdout_43\nlcdleft\nlcdl2\nlcdout_5a\nstop\n", .end = EndReason::Stop,
       .address = 11, .lcd = {"BC", "", "                   A", "                   Z"}},
      {.name = "lcdright shifts the display the other way",
       .source = "initlcdd\nlcdout_41\nlcdout_42\nlcdright\nlcdright\nlcdleft\nlcdout_43\nstop\n",
       .end = EndReason::Stop, .address = 10, .lcd = {" ABC", "", "", ""}},
      {.name = "shifting moves the cursor when so set",
       .source = "initlcdd\nlcdout_41\nlcdout_42\nlcdout_43\nlcdleft\nlcdleft\nlcdout_78\nlcdright\nlcdout_79\nstop\n",
       .options = lcdOptions(LcdSize::Size20x4, ShiftKind::Cursor), .end = EndReason::Stop, .address = 14,
       .lcd = {"AxCy", "", "", ""}},
      {.name = "lcdclear clears, homes and undoes the shift",
       .source = "initlcdd\nlcdout_41\nlcdout_42\nlcdleft\nlcdclear\nlcdout_43\nstop\n", .end = EndReason::Stop,
       .address = 9, .lcd = {"C", "", "", ""}},
      {.name = "initialising again clears", .source = "initlcdd\nlcdout_41\ninitlcdb\nlcdout_42\nstop\n",
       .end = EndReason::Stop, .address = 6, .lcd = {"B", "", "", ""}},

      // ---- The LCD's port ----
      // Such a command changes its register; the LCD keeps what it holds.
      {.name = "after initlcdb every write to port B or DDRB is reported; the LCD stays",
       .source = "initlcdb\nlcdout_41\nconfigb_00\nportbwrite_FF\ninvertb\nincd\nlcdout_42\nstop\n",
       .end = EndReason::Stop, .address = 11, .portd = 1, .lcd = {"AB", "", "", ""},
       .reports = {{ReportKind::LcdPortWrite, 3, 3}, {ReportKind::LcdPortWrite, 5, 4},
                   {ReportKind::LcdPortWrite, 7, 5}}},
      {.name = "every kind of write to the LCD's port D, nop aside",
       .source = "initlcdd\nallond\nalloffd\nonpind_01\noffpind_01\ndecd\nportdwrite_05\nconfigd_ff\nnop\nincb\nstop\n",
       .end = EndReason::Stop, .address = 14, .portd = 0x05, .portb = 1, .ddrd = 0xFF,
       .reports = {{ReportKind::LcdPortWrite, 1, 2}, {ReportKind::LcdPortWrite, 2, 3}, {ReportKind::LcdPortWrite, 3, 4},
                   {ReportKind::LcdPortWrite, 5, 5}, {ReportKind::LcdPortWrite, 7, 6}, {ReportKind::LcdPortWrite, 8, 7},
                   {ReportKind::LcdPortWrite, 10, 8}}},
      {.name = "a port write in a loop is reported once", .source = "initlcdd\nincd\npause_01\ngoto_0001\n",
       .options = options({{"until", 5000}}), .end = EndReason::TimeLimit, .address = 4, .portd = 5, .timeUs = 5000,
       .reports = {{ReportKind::LcdPortWrite, 1, 2}}},
      {.name = "writes before the initialisation are the port's own",
       .source = "configd_ff\nportdwrite_0f\ninitlcdd\nlcdout_41\nstop\n", .end = EndReason::Stop, .address = 7,
       .portd = 0x0F, .ddrd = 0xFF, .lcd = {"A", "", "", ""}},
      {.name = "a write reached inside another command is reported too",
       .source = "initlcdd\ngoto_0005\nportbwrite_0C\nstop\n", .end = EndReason::Stop, .address = 6, .portd = 1,
       .reports = {{ReportKind::GotoIntoCommand, 1, 2}, {ReportKind::LcdPortWrite, 5, 3}}},
      // The run goes on past the last write reported, and the LCD moving to
      // the other port makes that port's writes count from then on.
      {.name = "moving the LCD to port B after every write to D is reported",
       .source = "initlcdd\nincd\ninitlcdb\nincb\nincd\nstop\n", .end = EndReason::Stop, .address = 5, .portd = 2,
       .portb = 1, .reports = {{ReportKind::LcdPortWrite, 1, 2}, {ReportKind::LcdPortWrite, 3, 4}}},
      {.name = "moving the LCD to a port written before", .source = "initlcdd\nincb\ninitlcdb\nincb\nstop\n",
       .end = EndReason::Stop, .address = 4, .portb = 2, .reports = {{ReportKind::LcdPortWrite, 3, 4}}},

      // ---- A goto into a command ----
      {.name = "a goto into a command is reported at the goto; the bytes there run",
       .source = "goto_0004\nportdwrite_0C\nstop\n", .end = EndReason::Stop, .address = 5, .portd = 1,
       .reports = {{ReportKind::GotoIntoCommand, 0, 1}}},
      {.name = "before the unknown opcode it lands on", .source = "incb\ngoto_0005\nlcdout_41\nstop\n",
       .end = EndReason::Report, .address = 5, .portb = 1,
       .reports = {{ReportKind::GotoIntoCommand, 1, 2}, {ReportKind::UnknownOpcode, 5, 3}}},
  };
}

TEST(SimulatorTest, RunsProgramsToTheirEndState) {
  for (const RunCase& c : runCases()) {
    Simulator sim(c.options);
    load(sim, c);
    sim.runToEnd();
    expectEndState(sim, c);
  }
}

// The window runs a program in small batches from a timer: the end state
// must not depend on how the run is cut up.
TEST(SimulatorTest, BatchesAndStepsEndAsOneRunDoes) {
  for (const RunCase& c : runCases()) {
    Simulator batched(c.options);
    load(batched, c);
    std::uint64_t until = 0;
    while (batched.running()) batched.run(3, until += 700);
    expectEndState(batched, c);

    Simulator stepped(c.options);
    load(stepped, c);
    while (stepped.step()) {
    }
    expectEndState(stepped, c);
  }
}

// The plain interpreter beside the model reaches each case's end state by
// the same steps.
TEST(SimulatorTest, TheReferenceTakesEveryStepOfEveryCase) {
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    Simulator sim(c.options);
    load(sim, c);
    auto plain = kvalto::internal::ReferenceMachine::Beside(sim);
    std::string difference;
    for (bool goesOn = true; goesOn && difference.empty();) {
      goesOn = plain.step();
      sim.step();
      difference = kvalto::internal::FirstDifference(kvalto::internal::StateOf(sim), plain.state());
    }
    EXPECT_EQ(difference, "");
    expectEndState(sim, c);
  }
}

TEST(SimulatorTest, ReportTextsNameTheLandingAndThePort) {
  Simulator sim;
  const kvalto::ProgramImage compiled = kvalto::ImageOfText("incb\ngoto_0005\nlcdout_41\nstop\n");
  sim.load(compiled.bytes, compiled.lines);
  sim.runToEnd();
  ASSERT_FALSE(sim.reports().empty());
  EXPECT_EQ(sim.reports()[0].text, "goto 0005 lands inside lcdout_41 at 0004 (line 3)");
  EXPECT_EQ(sim.commandContaining(5), 4U);
  EXPECT_EQ(sim.commandContaining(4), 4U);
  EXPECT_EQ(sim.commandContaining(0x100), 0x100U) << "past the image";

  sim.load(kvalto::ImageOfText("initlcdb\nportbwrite_ff\nstop\n").bytes);
  sim.runToEnd();
  ASSERT_EQ(sim.reports().size(), 1U);
  EXPECT_EQ(sim.reports()[0].text, "portbwrite: port B belongs to the LCD since initlcdb; the LCD is unchanged");
  for (int bit = 0; bit < 8; ++bit) {
    EXPECT_EQ(sim.pinB(bit), PinLevel::Lcd) << "the LCD's bus, not inputs";
    EXPECT_EQ(sim.pinD(bit), PinLevel::Input);
  }
  // After a reset the port is free until the next initialisation, which
  // makes the write a report again; on the other port it is none.
  sim.reset();
  EXPECT_EQ(sim.pinB(0), PinLevel::Input);
  sim.runToEnd();
  EXPECT_EQ(sim.reports().size(), 1U);
  sim.load(kvalto::ImageOfText("initlcdb\nportbwrite_ff\ninitlcdd\nportbwrite_00\nportdwrite_01\nstop\n").bytes);
  sim.runToEnd();
  ASSERT_EQ(sim.reports().size(), 2U);
  EXPECT_EQ(sim.reports()[0].address, 1U);
  EXPECT_EQ(sim.reports()[1].address, 6U) << "portdwrite once the LCD is on port D";
}

// ---- Pausing where the user asks ----

struct Pause {
  kvalto::PauseReason reason;
  std::uint32_t address;
  std::uint64_t steps;
  friend bool operator==(const Pause&, const Pause&) = default;
};

std::ostream& operator<<(std::ostream& out, const Pause& p) {
  return out << "{" << static_cast<int>(p.reason) << ", " << p.address << ", " << p.steps << "}";
}

struct PauseCase {
  const char* name;
  std::string source;
  std::vector<std::uint32_t> breakpoints;
  std::uint32_t target;
  bool stopOnReport;
  SimOptions options;
  std::vector<Pause> pauses;  // each pause in turn, going on after each
  EndReason end;
  std::uint32_t endAddress;
};

std::vector<PauseCase> pauseCases() {
  using P = kvalto::PauseReason;
  constexpr std::uint32_t none = Simulator::NoTarget;
  const SimOptions d;
  const SimOptions until2500 = options({{"until", 2500}});
  return {
      {"a breakpoint pauses before its command on every pass", "incd\npause_01\ngoto_0000\n", {1}, none, false,
       until2500, {{P::Breakpoint, 1, 1}, {P::Breakpoint, 1, 4}, {P::Breakpoint, 1, 7}}, EndReason::TimeLimit, 3},
      {"at address 0, before the first command", "incd\nstop\n", {0}, none, false, d, {{P::Breakpoint, 0, 0}},
       EndReason::Stop, 1},
      {"two breakpoints in turn", "incd\nincd\nincd\nstop\n", {1, 2}, none, false, d,
       {{P::Breakpoint, 1, 1}, {P::Breakpoint, 2, 2}}, EndReason::Stop, 3},
      {"an operand's address is never reached", "portdwrite_05\nstop\n", {1}, none, false, d, {}, EndReason::Stop, 2},
      {"a goto's landing", "goto_0004\nincd\nincb\nstop\n", {4}, none, false, d, {{P::Breakpoint, 4, 1}},
       EndReason::Stop, 5},
      {"the target pauses once", "incd\npause_01\ngoto_0000\n", {}, 1, false, until2500, {{P::Target, 1, 1}},
       EndReason::TimeLimit, 3},
      {"a breakpoint on the way to the target", "incd\nincd\nincd\nstop\n", {1}, 2, false, d,
       {{P::Breakpoint, 1, 1}, {P::Target, 2, 2}}, EndReason::Stop, 3},
      {"a target on a breakpoint pauses once there", "incd\nincd\nstop\n", {1}, 1, false, d, {{P::Breakpoint, 1, 1}},
       EndReason::Stop, 2},
      {"a report pauses after its command", "onpind_09\nincd\nlcdout_41\nstop\n", {}, none, true, d,
       {{P::Report, 2, 1}, {P::Report, 5, 3}}, EndReason::Stop, 5},
      {"a repeated report pauses only the first time", "onpind_09\npause_01\ngoto_0000\n", {}, none, true, until2500,
       {{P::Report, 2, 1}}, EndReason::TimeLimit, 4},
      {"a breakpoint just after a report adds no second pause", "onpind_09\nincd\nstop\n", {2}, none, true, d,
       {{P::Report, 2, 1}}, EndReason::Stop, 3},
      {"a report that ends the run is no pause", "incd\n", {}, none, true, d, {}, EndReason::Report, 1},
      {"without stopping on reports, reports do not pause", "onpind_09\nstop\n", {}, none, false, d, {},
       EndReason::Stop, 2},
  };
}

void setUp(Simulator& sim, const PauseCase& c) {
  kvalto::ProgramImage compiled = kvalto::ImageOfText(c.source);
  sim.load(std::move(compiled.bytes), std::move(compiled.lines));
  for (std::uint32_t address : c.breakpoints) sim.setBreakpoint(address);
  sim.setTarget(c.target);
  sim.setStopOnReport(c.stopOnReport);
}

TEST(SimulatorTest, PausesAtBreakpointsTheTargetAndReports) {
  for (const PauseCase& c : pauseCases()) {
    SCOPED_TRACE(c.name);
    // Whole runs, as kvaltosim goes, and single steps, as the step button.
    for (const bool stepwise : {false, true}) {
      SCOPED_TRACE(stepwise ? "stepwise" : "whole runs");
      Simulator sim(c.options);
      setUp(sim, c);
      std::vector<Pause> pauses;
      for (int guard = 0; sim.running() && guard < 1000; ++guard) {
        stepwise ? static_cast<void>(sim.step()) : sim.runToEnd();
        if (sim.paused()) pauses.push_back({sim.pauseReason(), sim.address(), sim.steps()});
      }
      EXPECT_EQ(pauses, c.pauses);
      EXPECT_EQ(sim.endReason(), c.end);
      EXPECT_EQ(sim.address(), c.endAddress);
      EXPECT_FALSE(sim.paused()) << "an ended run is not paused";
    }
  }
}

TEST(SimulatorTest, APauseIsTheTimeOfTheCommandItIsBefore) {
  Simulator sim;
  sim.load(kvalto::ImageOfText("pause_05\nincd\nstop\n").bytes);
  sim.setBreakpoint(2);
  sim.runToEnd();
  ASSERT_EQ(sim.pauseReason(), kvalto::PauseReason::Breakpoint);
  EXPECT_EQ(sim.timeUs(), 5000U);
  EXPECT_EQ(sim.portD(), 0) << "the command has not run";
  EXPECT_EQ(sim.run(0), 0U);
  EXPECT_EQ(sim.run(1), 1U) << "a bound of no steps does not use up the pause";
  EXPECT_EQ(sim.portD(), 1);
}

TEST(SimulatorTest, BreakpointsStayOverResetAndLoadAndWrapAtTheMemory) {
  Simulator sim(options({{"memory", 256}}));
  sim.setBreakpoint(0x105);
  EXPECT_TRUE(sim.hasBreakpoint(5));
  sim.setBreakpoint(7);
  sim.setBreakpoint(7);
  EXPECT_EQ(sim.breakpoints(), (std::vector<std::uint32_t>{5, 7}));
  sim.load(kvalto::ImageOfText("nop\n").bytes);
  sim.reset();
  EXPECT_EQ(sim.breakpoints(), (std::vector<std::uint32_t>{5, 7}));
  sim.setOptions(options({{"memory", 128}}));
  EXPECT_EQ(sim.breakpoints(), (std::vector<std::uint32_t>{5, 7})) << "kept by a change of chip";
  sim.setBreakpoint(5, false);
  EXPECT_EQ(sim.breakpoints(), (std::vector<std::uint32_t>{7}));
  sim.clearBreakpoints();
  EXPECT_TRUE(sim.breakpoints().empty());
}

// A stop that ends past the batch's bound ends the run at its end, as a
// run in one go does; the time limit still bounds it.
TEST(SimulatorTest, AStopEndsTheRunAtItsEndWhereverTheBatchEnds) {
  const struct {
    std::uint64_t commandTime;
    std::uint64_t timeLimit;
    std::uint64_t end;
  } cases[] = {
      {1000, kvalto::NoTimeLimit, 2000},
      {kvalto::MaxCommandTimeUs, kvalto::NoTimeLimit, 2 * kvalto::MaxCommandTimeUs},
      {1000, 1500, 1500},
  };
  const kvalto::ProgramImage compiled = kvalto::ImageOfText("incd\nstop\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandTime);
    kvalto::SimOptions options;
    options.commandTimeUs = c.commandTime;
    options.timeLimitUs = c.timeLimit;
    Simulator whole(options);
    whole.load(compiled.bytes);
    whole.runToEnd();
    EXPECT_EQ(whole.timeUs(), c.end);
    Simulator batched(options);
    batched.load(compiled.bytes);
    // Batches a third of a command long: each command ends past a bound.
    const std::uint64_t batch = c.commandTime / 3 + 1;
    for (std::uint64_t until = batch; batched.running(); until += batch) batched.run(100, until);
    EXPECT_EQ(batched.timeUs(), c.end);
    EXPECT_EQ(batched.endReason(), whole.endReason());
  }
}

TEST(SimulatorTest, ABatchBoundCutsAPauseThatGoesOnInTheNextBatch) {
  Simulator sim;
  kvalto::ProgramImage compiled = kvalto::ImageOfText("pause_0a\nincd\nstop\n");
  sim.load(compiled.bytes, compiled.lines);
  EXPECT_EQ(sim.run(100, 4000), 1U);
  EXPECT_TRUE(sim.running());
  EXPECT_EQ(sim.timeUs(), 4000U);
  EXPECT_EQ(sim.nextCommandUs(), 10000U);
  EXPECT_EQ(sim.address(), 2U);
  EXPECT_EQ(sim.run(100, 9999), 0U);
  EXPECT_EQ(sim.timeUs(), 9999U);
  EXPECT_EQ(sim.run(100, 10001), 2U);
  EXPECT_EQ(sim.portD(), 1);
  EXPECT_EQ(sim.endReason(), EndReason::Stop);
  EXPECT_EQ(sim.timeUs(), 10000U);
  EXPECT_EQ(sim.steps(), 3U);
  EXPECT_EQ(sim.run(100), 0U) << "a run that has ended stays ended";
}

TEST(SimulatorTest, PinLevelsFollowTheDirectionBits) {
  Simulator sim;
  sim.load(kvalto::ImageOfText("configd_0f\nportdwrite_35\nconfigb_80\nallonb\nstop\n").bytes);
  EXPECT_EQ(sim.pinD(0), PinLevel::Input) << "every pin is an input at power on";
  sim.runToEnd();
  const PinLevel d[8] = {PinLevel::High,  PinLevel::Low,   PinLevel::High,  PinLevel::Low,
                         PinLevel::Input, PinLevel::Input, PinLevel::Input, PinLevel::Input};
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(sim.pinD(bit), d[bit]) << bit;
  for (int bit = 0; bit < 7; ++bit) EXPECT_EQ(sim.pinB(bit), PinLevel::Input) << bit;
  EXPECT_EQ(sim.pinB(7), PinLevel::High);
}

TEST(SimulatorTest, ResetGoesBackToPowerOnWithTheSameImage) {
  Simulator sim;
  const kvalto::ProgramImage compiled = kvalto::ImageOfText("configd_ff\ninitlcdd\nlcdout_41\nonpind_09\nstop\n");
  sim.load(compiled.bytes, compiled.lines);
  sim.runToEnd();
  ASSERT_EQ(sim.reports().size(), 1U);
  sim.reset();
  EXPECT_TRUE(sim.running());
  EXPECT_EQ(sim.address(), 0U);
  EXPECT_EQ(sim.ddrD(), 0);
  EXPECT_FALSE(sim.lcd().initialised());
  EXPECT_TRUE(sim.reports().empty());
  sim.runToEnd();
  EXPECT_EQ(sim.reports().size(), 1U) << "a report once made is made again after a reset";
  EXPECT_EQ(rightTrimmed(sim.lcdLines()[0]), "A");
}

TEST(SimulatorTest, ARepeatedReportIsListedOnce) {
  Simulator sim(options({{"until", 1'000'000}}));
  const kvalto::ProgramImage compiled = kvalto::ImageOfText("onpind_08\nlcdout_41\npause_01\ngoto_0000\n");
  sim.load(compiled.bytes, compiled.lines);
  sim.runToEnd();
  ASSERT_EQ(sim.reports().size(), 2U);
  EXPECT_EQ(sim.reports()[0].text, "onpind: pin 08 is above 7; the port is unchanged");
  EXPECT_EQ(sim.reports()[1].text, "lcdout before initlcdd or initlcdb: the LCD does nothing");
  EXPECT_EQ(sim.reports()[1].line, 2U);
  EXPECT_FALSE(sim.reports()[1].stopsRun);
}

TEST(SimulatorTest, ReportsStopBeingKeptAtTheirLimitButTheRunGoesOn) {
  Simulator sim;
  sim.load(kvalto::ImageOfText(repeat("onpinb_0c", 1200) + "incb\nstop\n").bytes);
  sim.runToEnd();
  EXPECT_EQ(sim.reports().size(), Simulator::MaxReports);
  EXPECT_EQ(sim.endReason(), EndReason::Stop);
  EXPECT_EQ(sim.portB(), 1);
}

TEST(SimulatorTest, TheCursorCellFollowsTheShiftAndLeavesTheView) {
  struct Case {
    std::string program;
    LcdSize size;
    std::optional<std::array<int, 2>> cell;
  };
  const Case cases[] = {
      {"lcdout_41\nlcdout_42", LcdSize::Size20x4, std::array<int, 2>{0, 2}},
      {"lcdout_41\nlcdout_42\nlcdleft", LcdSize::Size20x4, std::array<int, 2>{0, 1}},
      {"lcdl4\nlcdout_41", LcdSize::Size20x4, std::array<int, 2>{3, 1}},
      {"lcdl2\nlcdright", LcdSize::Size16x2, std::array<int, 2>{1, 1}},
      {"lcdl2\nlcdleft", LcdSize::Size16x2, std::nullopt},
      {"lcdout_41\nlcdl1\nlcdleft", LcdSize::Size20x4, std::array<int, 2>{2, 19}},
      {"lcdout_41\nlcdl1\nlcdleft", LcdSize::Size16x4, std::nullopt},
      // the last column in view, and one past it
      {repeat("lcdout_41", 15), LcdSize::Size16x2, std::array<int, 2>{0, 15}},
      {repeat("lcdout_41", 16), LcdSize::Size16x2, std::nullopt},
      {repeat("lcdout_41", 16), LcdSize::Size16x4, std::array<int, 2>{2, 0}},
      {repeat("lcdout_41", 20), LcdSize::Size20x4, std::array<int, 2>{2, 0}},
      {"lcdl2\n" + repeat("lcdout_41", 16), LcdSize::Size16x2, std::nullopt},
  };
  for (const Case& c : cases) {
    Simulator sim(lcdOptions(c.size));
    sim.load(kvalto::ImageOfText(std::string("initlcdd\n") + c.program + "\nstop\n").bytes);
    sim.runToEnd();
    EXPECT_EQ(sim.lcd().cursorCell(), c.cell) << c.program;
  }
  Simulator sim;
  sim.load(kvalto::ImageOfText("initlcdd\nlcdout_00\nlcdout_e0\nstop\n").bytes);
  sim.runToEnd();
  const std::vector<std::uint8_t> codes = sim.lcd().rowCodes(0);
  ASSERT_EQ(codes.size(), 20U);
  EXPECT_EQ(codes[0], 0x00);
  EXPECT_EQ(codes[1], 0xE0);
  EXPECT_EQ(codes[2], 0x20) << "the RAM is spaces after initialisation";
}

TEST(SimulatorTest, ReportTextsNameWhatHappened) {
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {{0x1C}, "unknown opcode 1C"},
      {{0x00}, "past the end of the image (erased byte FF)"},
      {{0x03, 0x00, 0x00}, "a loop in which no time passes"},
  };
  for (const auto& [image, text] : cases) {
    Simulator sim;
    sim.load(image);
    sim.runToEnd();
    ASSERT_EQ(sim.reports().size(), 1U);
    EXPECT_EQ(sim.reports()[0].text, text);
    EXPECT_TRUE(sim.reports()[0].stopsRun);
  }
}

// Both languages from the report's own data, never from what the model
// holds by the time the text is shown: by the end of the LCD's case the
// LCD is on port B, the write reported was to port D.
TEST(SimulatorTest, ReportsCarryTheirDataAndGiveBothTextsFromIt) {
  const struct {
    const char* source;
    kvalto::SimOptions options;
    const char* english;
    const char* russian;
  } cases[] = {
      {"initlcdd\nportdwrite_01\npause_0A\ninitlcdb\nstop\n", {},
       "portdwrite: port D belongs to the LCD since initlcdd; the LCD is unchanged",
       "порт D занят ЖКИ (initlcdd): регистр изменён, ЖКИ не изменился"},
      {"initlcdb\nallonb\ninitlcdd\nstop\n", {}, "allonb: port B belongs to the LCD since initlcdb; the LCD is unchanged",
       "порт B занят ЖКИ (initlcdb): регистр изменён, ЖКИ не изменился"},
      {"onpind_0c\nstop\n", {}, "onpind: pin 0C is above 7; the port is unchanged",
       "номер пина 0C больше 7, порт не изменён"},
      {"lcdl1\nstop\n", {}, "lcdl1 before initlcdd or initlcdb: the LCD does nothing",
       "команда ЖКИ до initlcdd или initlcdb не выполнена"},
      {"initlcdd\nlcdl4\nstop\n", lcdOptions(LcdSize::Size16x2),
       "lcdl4 on a 16x2 LCD: it has no row 4; the cursor stays", "у ЖКИ 16x2 нет строки 4, команда не выполнена"},
      {"incb\ngoto_0005\nlcdout_41\nstop\n", {}, "goto 0005 lands inside lcdout_41 at 0004 (line 3)",
       "goto 0005 попадает внутрь команды по адресу 0004 (строка 3)"},
      {"incd\n", {}, "past the end of the image (erased byte FF)",
       "выполнение дошло до конца программы (стёртая память FF), выполнение остановлено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Simulator sim(c.options);
    const kvalto::ProgramImage compiled = kvalto::ImageOfText(c.source);
    sim.load(compiled.bytes, compiled.lines);
    sim.runToEnd();
    ASSERT_FALSE(sim.reports().empty());
    const kvalto::Report& report = sim.reports().front();
    EXPECT_EQ(report.text, c.english);
    EXPECT_EQ(kvalto::ReportText(report, kvalto::TextLanguage::English), c.english);
    EXPECT_EQ(kvalto::ReportText(report, kvalto::TextLanguage::Russian), c.russian);
  }
  const std::vector<std::uint8_t> unknown{0x1C};
  Simulator sim;
  sim.load(unknown);
  sim.runToEnd();
  ASSERT_EQ(sim.reports().size(), 1U);
  EXPECT_EQ(kvalto::ReportText(sim.reports()[0], kvalto::TextLanguage::Russian),
            "неизвестный код команды 1C, выполнение остановлено");
}

TEST(SimulatorTest, CharacterRomsDrawTheCodes) {
  struct RomCase {
    kvalto::CharRom rom;
    const char* program;
    const char* row;
  };
  const RomCase cases[] = {
      {kvalto::CharRom::A00, "lcdout_5c\nlcdout_7e\nlcdout_b1\nlcdout_e0\nlcdout_ff", "¥→ｱα█"},
      {kvalto::CharRom::A02, "lcdout_5c\nlcdout_7e\nlcdout_c4\nlcdout_80", "\\~ÄБ"},
      {kvalto::CharRom::Cyrillic, "lcdout_50\nlcdout_a8\nlcdout_b8\nlcdout_42\nlcdout_bf", "PПиBт"},
  };
  for (const RomCase& c : cases) {
    SimOptions o;
    o.rom = c.rom;
    Simulator sim(o);
    sim.load(kvalto::ImageOfText(std::string("initlcdd\n") + c.program + "\nstop\n").bytes);
    sim.runToEnd();
    EXPECT_EQ(rightTrimmed(sim.lcdLines()[0]), c.row) << kvalto::CharRomName(c.rom);
  }
}

TEST(SimulatorTest, RefusesAnImageLargerThanTheChipAndABadSize) {
  Simulator sim(options({{"memory", 128}}));
  EXPECT_THROW(sim.load(std::vector<std::uint8_t>(129, 0)), std::length_error);
  EXPECT_NO_THROW(sim.load(std::vector<std::uint8_t>(128, 0)));
  EXPECT_THROW(sim.setOptions(options({{"memory", 64}})), std::invalid_argument);
  EXPECT_THROW(sim.setOptions(options({{"memory", 1000}})), std::invalid_argument);
  EXPECT_THROW(sim.setOptions(options({{"memory", 131072}})), std::invalid_argument);
  EXPECT_EQ(sim.memorySize(), 128U);
}

TEST(SimulatorTest, NewOptionsKeepTheImage) {
  Simulator sim;
  sim.load(kvalto::ImageOfText("lcdl3\nstop\n").bytes);
  sim.setOptions(lcdOptions(LcdSize::Size16x2));
  EXPECT_EQ(sim.imageSize(), 2U);
  EXPECT_EQ(sim.lcd().rows(), 2);
  EXPECT_EQ(sim.commandAt(0)->mnemonic, "lcdl3");
}

// ---- Observers and the waveform ----

struct Recorder : kvalto::SimulatorObserver {
  std::vector<std::string> events;
  void portsChanged(std::uint64_t t, const kvalto::PortState& before, const kvalto::PortState& after) override {
    char text[64];
    std::snprintf(text, sizeof text, "%llu D%02X>%02X B%02X>%02X", static_cast<unsigned long long>(t), before.portd,
                  after.portd, before.portb, after.portb);
    events.push_back(text);
  }
  void lcdChanged(std::uint64_t t) override { events.push_back(std::to_string(t) + " lcd"); }
  void reported(const kvalto::Report& r) override { events.push_back(std::to_string(r.timeUs) + " " + r.text); }
};

TEST(SimulatorTest, ObserversHearOfRealChangesAtTheTimeOfTheCommand) {
  Simulator sim;
  Recorder recorder;
  sim.addObserver(&recorder);
  sim.load(kvalto::ImageOfText("portdwrite_01\npause_01\nportdwrite_01\nincb\npause_02\ninitlcdd\nonpind_08\nstop\n").bytes);
  sim.runToEnd();
  // Writing the value a port holds is no change.
  const std::vector<std::string> expected = {
      "0 D00>01 B00>00",
      "1000 D01>01 B00>01",
      "3000 lcd",
      "3000 onpind: pin 08 is above 7; the port is unchanged",
  };
  EXPECT_EQ(recorder.events, expected);

  sim.removeObserver(&recorder);
  sim.reset();
  sim.runToEnd();
  EXPECT_EQ(recorder.events.size(), 4U);
}

TEST(SimulatorTest, VcdHoldsTheHeaderAndTheFoldedChanges) {
  std::ostringstream out;
  kvalto::VcdWriter vcd(out);
  Simulator sim;
  sim.addObserver(&vcd);
  // At time 0 DDRD becomes 03 and PORTD 01 then 02: only the last counts.
  sim.load(kvalto::ImageOfText("configd_03\nportdwrite_01\nportdwrite_02\npause_05\nincd\nconfigd_01\npause_01\nstop\n").bytes);
  vcd.start(sim.ports(), sim.timeUs());
  sim.runToEnd();
  vcd.finish(sim.timeUs());
  const std::string text = out.str();
  ASSERT_EQ(text.find("$version"), 0U);
  const std::string& header = text;
  EXPECT_NE(header.find("$timescale 1 us $end"), std::string::npos);
  EXPECT_NE(header.find("$var wire 1 A PD0 $end"), std::string::npos);
  EXPECT_NE(header.find("$var wire 1 P PB7 $end"), std::string::npos);
  EXPECT_NE(header.find("$var wire 8 T DDRB $end"), std::string::npos);
  const std::string body = header.substr(header.find("$enddefinitions $end\n") + 21);
  EXPECT_EQ(body,
            "#0\n$dumpvars\n"
            "0A\n1B\nzC\nzD\nzE\nzF\nzG\nzH\n"
            "zI\nzJ\nzK\nzL\nzM\nzN\nzO\nzP\n"
            "b00000010 Q\nb00000000 R\nb00000011 S\nb00000000 T\n"
            "$end\n"
            "#5000\n1A\nzB\nb00000011 Q\nb00000001 S\n"
            "#6000\n");
}

// ---- The image the simulator runs ----

class ProgramImageTest : public testing_support::ScratchDirTest {};

// The image a text's analysis makes, which the simulator runs, is the file
// the compile writes, and each byte knows its line.
TEST_F(ProgramImageTest, GivesTheBytesCompileWritesAndTheLineOfEachByte) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> lines;
  };
  const Case cases[] = {
      {"incd\r\n\r\ngoto_00F5\r\npause_64\r\nstop", {1, 3, 3, 3, 4, 4, 5}},
      {"goto_F5\nstop\n", {1, 1, 2}},
      {"pause_G1\rINCD\r incd\rlcdout_41 remark\n", {1, 4, 4}},
      {"stopwatch\n\n\nnopx\n", {1, 4}},
      {"", {}},
      {std::string("portdwrite_0a\nincd\0stop\n", 24), {1, 1, 2}},
  };
  for (const Case& c : cases) {
    kvalto::ProgramAnalysis analysis;
    analysis.resetText(c.text);
    const kvalto::ProgramImage image = kvalto::ImageOf(analysis);
    EXPECT_EQ(image.lines, c.lines) << c.text;

    kvalto::CommandCount = -1;
    kvalto::ProgramSize = -1;
    kvalto::TextLines lines(c.text);
    kvalto::CompileProgramTo(lines, path("image.bin"));
    EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.end()), testing_support::readFile(path("image.bin")))
        << c.text;
    EXPECT_EQ(static_cast<std::int32_t>(analysis.commandCount()), kvalto::CommandCount) << c.text;
    EXPECT_EQ(static_cast<std::int32_t>(analysis.programSize()), kvalto::ProgramSize) << c.text;
  }
}

// Simulating is no compile: the Information command's counts stay those
// of the last compile.
TEST_F(ProgramImageTest, LeavesTheInformationCountsAlone) {
  kvalto::CommandCount = 12;
  kvalto::ProgramSize = 17;
  const kvalto::ProgramImage image = kvalto::ImageOfText("incd\nstop\n");
  EXPECT_EQ(image.bytes.size(), 2U);
  EXPECT_EQ(kvalto::CommandCount, 12);
  EXPECT_EQ(kvalto::ProgramSize, 17);
}

// ---- Waveforms: formats, timescales and windows ----

std::string vcdBody(const std::string& source, const kvalto::VcdOptions& vcdOptions, std::uint64_t commandTimeUs) {
  std::ostringstream out;
  Simulator sim(options({{"commandTime", commandTimeUs}}));
  sim.load(kvalto::ImageOfText(source).bytes);
  {
    kvalto::VcdWriter vcd(out, vcdOptions);
    sim.addObserver(&vcd);
    vcd.start(sim.ports(), sim.timeUs());
    sim.runToEnd();
    vcd.finish(sim.timeUs());
    sim.removeObserver(&vcd);
  }
  const std::string text = out.str();
  return text.substr(text.find("$enddefinitions $end\n") + 21);
}

TEST(SimulatorTest, VcdFormatsTimescalesAndWindows) {
  using kvalto::VcdFormat;
  const std::string folded = "configd_03\nportdwrite_01\nportdwrite_02\npause_05\nincd\nconfigd_01\npause_01\nstop\n";
  // With a command time of 500 us: configd 0, onpind 500, offpind 1000,
  // onpind 1500, stop 2000, the end 2500.
  const std::string halves = "configd_01\nonpind_00\noffpind_00\nonpind_00\nstop\n";
  const std::string standardInputs = "zB\nzC\nzD\nzE\nzF\nzG\nzH\nzI\nzJ\nzK\nzL\nzM\nzN\nzO\nzP\n";
  const std::string standardRegs = " Q\nb00000000 R\nb00000001 S\nb00000000 T\n$end\n";
  struct Case {
    const char* name;
    std::string source;
    std::uint64_t commandTimeUs;
    kvalto::VcdOptions vcd;
    std::string body;
  };
  const Case cases[] = {
      {"sigrok: one-bit wires, 0 for an input, the direction bits apart", folded, 0, {VcdFormat::Sigrok},
       "#0\n$dumpvars\n0a\n1b\n0c\n0d\n0e\n0f\n0g\n0h\n1q\n1r\n0s\n0t\n0u\n0v\n0w\n0x\n"
       "0i\n0j\n0k\n0l\n0m\n0n\n0o\n0p\n0y\n0z\n0A\n0B\n0C\n0D\n0E\n0F\n$end\n"
       "#5000\n1a\n0b\n0r\n#6000\n"},
      {"a timescale of 1 ms folds the changes within a millisecond", halves, 500, {VcdFormat::Standard, 1000},
       "#0\n$dumpvars\n1A\n" + standardInputs + "b00000001" + standardRegs + "#2\n"},
      {"a window starts with the values at its start", halves, 500, {VcdFormat::Standard, 1, 1000, 2000},
       "#1000\n$dumpvars\n0A\n" + standardInputs + "b00000000" + standardRegs + "#1500\n1A\nb00000001 Q\n#2000\n"},
      {"a change after the window is left out", halves, 500, {VcdFormat::Standard, 1, 0, 1200},
       "#0\n$dumpvars\n0A\n" + standardInputs + "b00000000" + standardRegs +
           "#500\n1A\nb00000001 Q\n#1000\n0A\nb00000000 Q\n#1200\n"},
      {"a timescale of 10 us rounds times down", halves, 500, {VcdFormat::Sigrok, 10, 1000},
       "#100\n$dumpvars\n0a\n0b\n0c\n0d\n0e\n0f\n0g\n0h\n1q\n0r\n0s\n0t\n0u\n0v\n0w\n0x\n"
       "0i\n0j\n0k\n0l\n0m\n0n\n0o\n0p\n0y\n0z\n0A\n0B\n0C\n0D\n0E\n0F\n$end\n#150\n1a\n#250\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(vcdBody(c.source, c.vcd, c.commandTimeUs), c.body) << c.name;

  std::ostringstream out;
  kvalto::VcdWriter vcd(out, {VcdFormat::Sigrok, 100});
  vcd.start({});
  vcd.finish(0);
  EXPECT_NE(out.str().find("$timescale 100 us $end"), std::string::npos);
  EXPECT_NE(out.str().find("$var wire 1 F DDRB7 $end"), std::string::npos);
  EXPECT_EQ(out.str().find("wire 8"), std::string::npos) << "no vectors for sigrok";
}

// Records when each of the 32 one-bit signals of the sigrok form changes.
struct Toggles : kvalto::SimulatorObserver {
  std::set<std::pair<int, std::uint64_t>> at;  // (signal, time)
  static std::array<int, 32> bitsOf(const kvalto::PortState& p) {
    std::array<int, 32> bits{};
    for (int bit = 0; bit < 8; ++bit) {
      bits[static_cast<std::size_t>(bit)] = (p.portd & p.ddrd) >> bit & 1;
      bits[static_cast<std::size_t>(8 + bit)] = (p.portb & p.ddrb) >> bit & 1;
      bits[static_cast<std::size_t>(16 + bit)] = p.ddrd >> bit & 1;
      bits[static_cast<std::size_t>(24 + bit)] = p.ddrb >> bit & 1;
    }
    return bits;
  }
  void portsChanged(std::uint64_t t, const kvalto::PortState& before, const kvalto::PortState& after) override {
    const auto a = bitsOf(before), b = bitsOf(after);
    for (int i = 0; i < 32; ++i)
      if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) at.insert({i, t});
  }
};

// sigrok-cli as Debian 12 ships it (libsigrok 0.5.2) reads one-bit values
// only; it must read the whole capture back, each toggle where the model
// made it.
class SigrokTest : public testing_support::ScratchDirTest {};

TEST_F(SigrokTest, ReadsTheSigrokFormBackWithEveryToggle) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is not installed";
  const std::string vcdPath = path("run.vcd");
  {
    std::ofstream file(vcdPath, std::ios::binary);
    Simulator sim(options({{"until", 20'000}}));
    sim.load(kvalto::ImageOfText("configd_0f\nconfigb_81\nportdwrite_05\npause_01\nportdwrite_0a\nallonb\npause_02\n"
                                 "configd_03\ninvertb\npause_01\ngoto_0004\n")
                 .bytes);
    Toggles toggles;
    kvalto::VcdWriter vcd(file, {kvalto::VcdFormat::Sigrok});
    sim.addObserver(&toggles);
    sim.addObserver(&vcd);
    vcd.start(sim.ports(), sim.timeUs());
    sim.runToEnd();
    vcd.finish(sim.timeUs());
    sim.removeObserver(&vcd);
    file.close();

    const std::string command = "sigrok-cli -I vcd -i '" + vcdPath + "' -O csv";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string csv;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) csv.append(chunk, n);
    ASSERT_EQ(::pclose(pipe), 0) << csv;

    std::istringstream lines(csv);
    std::string line;
    std::vector<std::string> samples;
    while (std::getline(lines, line))
      if (!line.empty() && (line[0] == '0' || line[0] == '1')) samples.push_back(line);
    ASSERT_GE(samples.size(), 19'000U) << "the whole capture, a sample a microsecond";
    std::set<std::pair<int, std::uint64_t>> read;
    for (std::size_t t = 1; t < samples.size(); ++t)
      for (int i = 0; i < 32; ++i)
        if (samples[t][static_cast<std::size_t>(2 * i)] != samples[t - 1][static_cast<std::size_t>(2 * i)])
          read.insert({i, t});
    // Changes at time 0 are the initial values, no toggle.
    std::erase_if(toggles.at, [](const auto& toggle) { return toggle.second == 0; });
    ASSERT_FALSE(toggles.at.empty());
    EXPECT_EQ(read, toggles.at);
  }
}

}  // namespace
