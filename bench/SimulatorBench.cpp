// Speed of the interpreter model: a full 24C512 image of commands that runs
// through to the chip's end and wraps round to its start, over and over;
// first a random mix, the hardest for the processor to predict, then a
// typical program, as users write them.
#include "ProgramAnalysis.h"
#include "Simulator.h"
#include "Targets.h"
#include "Vcd.h"
#include "internal/ReferenceMachine.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <random>
#include <streambuf>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t op(std::string_view mnemonic) { return kvalto::CommandNamed(mnemonic).opcode; }

// The random mix: every command that lets the run go on, drawn at random in
// the shares real programs have (mostly port commands, some LCD output, a
// pause now and then so that time passes on every round), in no order a
// processor can predict.
std::vector<std::uint8_t> makeRandomMix() {
  std::mt19937 random(42);
  std::vector<std::uint8_t> image = {op("initlcdd")};
  const std::uint8_t common[] = {op("incd"),  op("incb"),    op("decd"),    op("decb"),
                                 op("invertd"), op("invertb"), op("allond"), op("allonb"),
                                 op("alloffd"), op("alloffb"), op("nop")};
  const std::uint8_t withData[] = {op("configd"), op("configb"), op("portdwrite"), op("portbwrite"), op("lcdout")};
  const std::uint8_t withPin[] = {op("onpind"), op("onpinb"), op("offpind"), op("offpinb")};
  const std::uint8_t lcd[] = {op("lcdclear"), op("lcdleft"), op("lcdright"), op("lcdl1"),
                              op("lcdl2"),    op("lcdl3"),   op("lcdl4")};
  constexpr std::size_t Size = 65536;
  while (image.size() + 3 <= Size) {
    const unsigned pick = random() % 100;
    if (pick < 50) {
      image.push_back(common[random() % std::size(common)]);
    } else if (pick < 75) {
      image.push_back(withData[random() % std::size(withData)]);
      image.push_back(static_cast<std::uint8_t>(random()));
    } else if (pick < 93) {
      image.push_back(withPin[random() % std::size(withPin)]);
      image.push_back(static_cast<std::uint8_t>(random() % 8));
    } else if (pick < 99) {
      image.push_back(lcd[random() % std::size(lcd)]);
    } else {
      image.push_back(op("pause"));
      image.push_back(0x01);
    }
  }
  image.resize(Size, op("nop"));  // nop up to the end
  return image;
}

// The typical program, as users write them: a running light with a counter
// and a line of text, over and over to the chip's end.
std::vector<std::uint8_t> makeTypicalProgram() {
  const std::string block =
      "configd_ff\nconfigb_ff\ninitlcdd\nportdwrite_01\npause_01\nportdwrite_02\nportdwrite_04\n"
      "portdwrite_08\nincb\nonpinb_07\noffpinb_00\ninvertd\nlcdl1\nlcdout_48\nlcdout_69\nlcdout_21\n"
      "lcdl2\nlcdout_30\nlcdright\nlcdleft\nalloffd\nallonb\nnop\n";
  std::vector<std::uint8_t> image;
  const std::vector<std::uint8_t> bytes = kvalto::ImageOfText(block).bytes;
  while (image.size() + bytes.size() <= 65536) image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(65536, 0x00);
  return image;
}

kvalto::Simulator makeSimulator(const std::vector<std::uint8_t>& image) {
  kvalto::SimOptions options;
  options.stepLimit = 0;
  kvalto::Simulator sim(options);
  sim.load(image);
  return sim;
}

// Runs the model over its image in batches of ten million commands.
void runWhole(benchmark::State& state, kvalto::Simulator sim) {
  std::uint64_t commands = 0;
  for (auto _ : state) {
    commands += sim.run(10'000'000);
    if (!sim.running()) state.SkipWithError("the run ended");
  }
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.counters["target_per_s"] = bench::targets::SimulatorCommandsPerS;
}

void BM_RunRandomMix(benchmark::State& state) { runWhole(state, makeSimulator(makeRandomMix())); }
BENCHMARK(BM_RunRandomMix)->Unit(benchmark::kMillisecond);

void BM_RunTypicalProgram(benchmark::State& state) { runWhole(state, makeSimulator(makeTypicalProgram())); }
BENCHMARK(BM_RunTypicalProgram)->Unit(benchmark::kMillisecond);

// The plain interpreter the model is checked against, on the same mix, a
// command a step: what the model's decoded table, packed registers and run
// loops gain. No target; the model's own is SimulatorCommandsPerS.
void BM_ReferenceRandomMix(benchmark::State& state) {
  kvalto::SimOptions options;
  options.stepLimit = 0;
  kvalto::internal::ReferenceMachine plain(options, makeRandomMix());
  std::uint64_t commands = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10'000'000; ++i) plain.step();
    commands += 10'000'000;
    if (plain.state().end != kvalto::EndReason::Running) state.SkipWithError("the run ended");
  }
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceRandomMix)->Unit(benchmark::kMillisecond);

// With breakpoints set every command is checked against them: one at the
// start, where every lap round the chip pauses, and some in operands that
// are never reached.
void BM_RunFullImageWithBreakpoints(benchmark::State& state) {
  kvalto::Simulator sim = makeSimulator(makeRandomMix());
  for (std::uint32_t address : {0U, 0x1000U, 0x8000U, 0xC000U}) sim.setBreakpoint(address);
  std::uint64_t commands = 0;
  for (auto _ : state) {
    for (std::uint64_t left = 10'000'000; left > 0 && sim.running();) {
      const std::uint64_t done = sim.run(left);
      left -= done;
      commands += done;
    }
    if (!sim.running()) state.SkipWithError("the run ended");
  }
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.counters["target_per_s"] = bench::targets::SimulatorCommandsPerS;
}
BENCHMARK(BM_RunFullImageWithBreakpoints)->Unit(benchmark::kMillisecond);

// The same with a waveform being written, as kvaltosim --vcd does.
void BM_RunFullImageWithVcd(benchmark::State& state) {
  kvalto::Simulator sim = makeSimulator(makeRandomMix());
  std::ostringstream out;
  kvalto::VcdWriter vcd(out);
  vcd.start(sim.ports());
  sim.addObserver(&vcd);
  std::uint64_t commands = 0;
  for (auto _ : state) {
    commands += sim.run(1'000'000);
    out.str({});
  }
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunFullImageWithVcd)->Unit(benchmark::kMillisecond);

// A stream that only counts what it is given, as a fast file would take it.
class CountingBuffer : public std::streambuf {
 public:
  std::uint64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<std::uint64_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
};

// The 1 ms loop users write most, a blinking port, with the waveform writer
// listening: every loop changes a pin.
void runLoopWithVcd(benchmark::State& state, kvalto::VcdFormat format) {
  kvalto::SimOptions options;
  options.stepLimit = 0;
  kvalto::Simulator sim(options);
  sim.load(kvalto::ImageOfText("configb_ff\ninvertb\npause_01\ngoto_0002\n").bytes);
  CountingBuffer buffer;
  std::ostream out(&buffer);
  kvalto::VcdWriter vcd(out, {format});
  vcd.start(sim.ports());
  sim.addObserver(&vcd);
  std::uint64_t commands = 0;
  for (auto _ : state) commands += sim.run(10'000'000);
  vcd.finish(sim.timeUs());
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.counters["target_per_s"] = bench::targets::SimulatorWithVcdCommandsPerS;
}

void BM_RunOneMsLoopWithVcd(benchmark::State& state) { runLoopWithVcd(state, kvalto::VcdFormat::Standard); }
BENCHMARK(BM_RunOneMsLoopWithVcd)->Unit(benchmark::kMillisecond);

void BM_RunOneMsLoopWithSigrokVcd(benchmark::State& state) { runLoopWithVcd(state, kvalto::VcdFormat::Sigrok); }
BENCHMARK(BM_RunOneMsLoopWithSigrokVcd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
