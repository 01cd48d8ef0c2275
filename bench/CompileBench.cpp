// Speed of the compile core on a large generated program: every command, with
// good and bad operands, remarks and empty lines mixed in.
#include "Compiler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string makeProgram(std::size_t lines) {
  std::mt19937 random(1234);
  std::string text;
  const char* remarks[] = {"; blink the led on port D", "", "INCD", " pause_64", "delay_64"};
  for (std::size_t i = 0; i < lines; ++i) {
    const auto& c = kvalto::CommandTable[random() % kvalto::CommandTable.size()];
    switch (random() % 8) {
    case 0: text += remarks[random() % std::size(remarks)]; break;
    case 1: text += std::string(c.mnemonic) + "_G1"; break;  // operand that does not convert
    default:
      text += c.mnemonic;
      if (c.operandBytes() > 0) text += "_";
      for (int b = 0; b < c.operandBytes(); ++b) text += "3f";
    }
    text += "\r\n";
  }
  return text;
}

void BM_CompileProgram(benchmark::State& state) {
  const std::string text = makeProgram(static_cast<std::size_t>(state.range(0)));
  const std::string program = "/tmp/kvalto-bench-" + std::to_string(::getpid()) + ".kvalt";
  for (auto _ : state) {
    kvalto::TextLines lines(text);
    kvalto::CompileProgram(lines, program);
    benchmark::DoNotOptimize(kvalto::ProgramSize);
  }
  ::unlink(kvalto::ImageFileName(program).c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["target_MB_per_s"] = 200;
}
BENCHMARK(BM_CompileProgram)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
