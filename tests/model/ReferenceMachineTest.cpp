// The fast model against the plain interpreter beside it: random images,
// under every kind of option, run on both, and every state compared after
// every command and after every batch.
#include "internal/ReferenceMachine.h"

#include "CommandTable.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kvalto::LcdSize;
using kvalto::PortState;
using kvalto::ShiftKind;
using kvalto::SimOptions;
using kvalto::Simulator;
using kvalto::internal::FirstDifference;
using kvalto::internal::ReferenceMachine;
using kvalto::internal::StateOf;

// An image of `size` bytes, most of them commands with their operands, laid
// out as the compiler lays them: pins near 0 to 7, short pauses, jumps
// inside the image or just past it; now and then a byte that is no opcode.
std::vector<std::uint8_t> randomImage(std::mt19937& random, std::size_t size) {
  std::vector<std::uint8_t> image;
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  while (image.size() < size) {
    if (pick(40) == 0) {
      image.push_back(static_cast<std::uint8_t>(random()));
      continue;
    }
    const kvalto::Command& c = kvalto::CommandTable[pick(kvalto::CommandTable.size())];
    image.push_back(c.opcode);
    switch (c.kind) {
    case kvalto::OperandKind::None: break;
    case kvalto::OperandKind::Pin: image.push_back(static_cast<std::uint8_t>(pick(11))); break;
    case kvalto::OperandKind::Data:
      image.push_back(static_cast<std::uint8_t>(pick(4) == 0 ? random() : pick(3)));
      break;
    case kvalto::OperandKind::Address: {
      const unsigned target = pick(static_cast<unsigned>(size) + 8);
      image.push_back(static_cast<std::uint8_t>(target >> 8));
      image.push_back(static_cast<std::uint8_t>(target));
      break;
    }
    }
  }
  image.resize(size);
  return image;
}

struct OptionCase {
  const char* name;
  SimOptions options;
};

SimOptions with(std::uint32_t memory, LcdSize lcd, ShiftKind shift, std::uint64_t commandTimeUs,
                std::uint64_t timeLimitUs, std::uint64_t stepLimit = 3000) {
  SimOptions o;
  o.memorySize = memory;
  o.lcdSize = lcd;
  o.shift = shift;
  o.commandTimeUs = commandTimeUs;
  o.timeLimitUs = timeLimitUs;
  o.stepLimit = stepLimit;
  return o;
}

// The smallest memory wraps and its gotos land inside commands; no command
// time finds the loops in which no time passes; a two-row display has no
// rows 3 and 4; the time limit falls inside pauses.
const std::vector<OptionCase>& optionCases() {
  static const std::vector<OptionCase> cases = {
      {"128 bytes, no command time", with(128, LcdSize::Size20x4, ShiftKind::Display, 0, kvalto::NoTimeLimit)},
      {"128 bytes, 16x2, cursor shift, 1 us", with(128, LcdSize::Size16x2, ShiftKind::Cursor, 1, kvalto::NoTimeLimit)},
      {"256 bytes, 20x2, a time limit", with(256, LcdSize::Size20x2, ShiftKind::Display, 0, 7'500)},
      {"1 KiB, 16x4, 3 us, a time limit", with(1024, LcdSize::Size16x4, ShiftKind::Cursor, 3, 40'000)},
      {"64 KiB, no step limit", with(65536, LcdSize::Size20x4, ShiftKind::Display, 0, 200'000, 0)},
      {"a step limit of 1", with(128, LcdSize::Size20x4, ShiftKind::Display, 2, kvalto::NoTimeLimit, 1)},
      {"a time limit of 0", with(128, LcdSize::Size20x4, ShiftKind::Display, 0, 0)},
  };
  return cases;
}

constexpr int ProgramsPerOption = 60;

// Records each change of the ports as the model tells it.
struct PortChanges : kvalto::SimulatorObserver {
  struct Change {
    std::uint64_t timeUs;
    PortState before, after;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override {
    changes.push_back({timeUs, before, after});
  }
};

TEST(ReferenceMachineTest, EveryStepOfRandomProgramsIsTheReferencesStep) {
  std::mt19937 random(20261230);
  for (const OptionCase& o : optionCases()) {
    SCOPED_TRACE(o.name);
    for (int program = 0; program < ProgramsPerOption; ++program) {
      const std::vector<std::uint8_t> image =
          randomImage(random, 1 + random() % std::min<std::uint32_t>(o.options.memorySize, 300));
      SCOPED_TRACE("program " + std::to_string(program));
      Simulator sim(o.options);
      sim.load(image);
      PortChanges heard;
      sim.addObserver(&heard);
      ReferenceMachine plain(o.options, image);
      std::vector<PortChanges::Change> expected;
      std::string difference;
      const std::uint64_t most = o.options.stepLimit != 0 ? o.options.stepLimit : 100'000;
      for (std::uint64_t n = 0; difference.empty() && n <= most; ++n) {
        const PortState before = plain.state().ports;
        const std::uint64_t start = plain.state().nextCommandUs;
        const bool plainGoesOn = plain.step();
        if (plain.state().ports != before) expected.push_back({start, before, plain.state().ports});
        const bool fastGoesOn = sim.step();
        difference = FirstDifference(StateOf(sim), plain.state());
        if (difference.empty() && fastGoesOn != plainGoesOn) difference = "whether the run goes on";
        if (!fastGoesOn && !plainGoesOn) break;
        if (!difference.empty()) difference = "after step " + std::to_string(n + 1) + ": " + difference;
      }
      ASSERT_EQ(difference, "");
      EXPECT_FALSE(sim.running()) << "every run here ends within its limits";
      EXPECT_EQ(heard.changes, expected) << "the ports' changes as the observers hear them";
    }
  }
}

// Batches of every length, with breakpoints, a target and the pauses after
// reports: each loop of the model, its state carried over many commands, is
// compared with as many of the reference's steps.
TEST(ReferenceMachineTest, EveryBatchEndsInTheReferencesState) {
  std::mt19937 random(7);
  for (const OptionCase& o : optionCases()) {
    SCOPED_TRACE(o.name);
    for (int program = 0; program < ProgramsPerOption; ++program) {
      const std::vector<std::uint8_t> image =
          randomImage(random, 1 + random() % std::min<std::uint32_t>(o.options.memorySize, 300));
      SCOPED_TRACE("program " + std::to_string(program));
      Simulator sim(o.options);
      sim.load(image);
      PortChanges heard;
      if (program % 2) sim.addObserver(&heard);
      if (program % 3 == 1) sim.setStopOnReport(true);
      if (program % 4 >= 2) {
        for (int i = 0; i < 3; ++i) sim.setBreakpoint(static_cast<std::uint32_t>(random() % image.size()));
        sim.setTarget(static_cast<std::uint32_t>(random() % image.size()));
      }
      ReferenceMachine plain(o.options, image);
      for (int batch = 0; sim.running() && batch < 4 * 3000; ++batch) {
        const std::uint64_t done = sim.run(1 + random() % (batch % 5 == 0 ? 500 : 9));
        for (std::uint64_t n = 0; n < done; ++n) plain.step();
        // A batch of no commands that ends the run ends it for the reference too.
        if (!sim.running() && plain.state().end == kvalto::EndReason::Running) plain.step();
        const std::string difference = FirstDifference(StateOf(sim), plain.state());
        ASSERT_EQ(difference, "") << "after batch " << batch << " of " << done << " commands";
      }
      EXPECT_FALSE(sim.running());
    }
  }
}

// More reports than the model keeps: the reference drops the same ones.
TEST(ReferenceMachineTest, TheReportsPastTheLimitAreTheSameOnes) {
  std::vector<std::uint8_t> image;
  for (std::size_t i = 0; i < Simulator::MaxReports + 100; ++i) image.insert(image.end(), {0x12, 0x09});  // onpind_09
  image.insert(image.end(), {0x1B, 0x00, 0x08, 0x03, 0x00, 0x00});  // pause_00, alloffd, goto_0000
  SimOptions o;
  o.stepLimit = 3 * image.size();
  Simulator sim(o);
  sim.load(image);
  sim.runToEnd();
  ReferenceMachine plain = ReferenceMachine::Beside(sim);
  while (plain.step()) {
  }
  EXPECT_EQ(sim.reports().size(), Simulator::MaxReports + 1) << "the last one stops the run";
  EXPECT_EQ(FirstDifference(StateOf(sim), plain.state()), "");
}

}  // namespace
