// kvaltosim: runs a program on the model of the interpreter and tells what
// the microcontroller would show, before the EEPROM is burned: the ports,
// the LCD, the time, and the places where the program does what the
// interpreter cannot do as meant. With --vcd it writes the pins as a
// waveform that logic-analyser viewers open.

#include "Arguments.h"
#include "Compiler.h"
#include "IoError.h"
#include "KvaltosimOptions.h"
#include "Messages.h"
#include "SameFile.h"
#include "Simulator.h"
#include "SimulatorInput.h"
#include "SimulatorOutput.h"
#include "Terminal.h"
#include "Vcd.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using kvalto::cli::ExitOk;
using kvalto::cli::ExitReport;
using kvalto::cli::KvaltosimOptions;

void printError(const std::string& message) { kvalto::cli::PrintError("kvaltosim", message); }

int simulate(const KvaltosimOptions& options) {
  const std::optional<kvalto::cli::LoadedImage> image = kvalto::cli::ReadSimulatorInput(options);
  if (!image) return ExitReport;

  kvalto::Simulator sim(options.sim);
  sim.load(image->bytes, image->lines);
  if (!kvalto::cli::SetBreakpoints(sim, options, image->lines)) return kvalto::cli::ExitUsage;
  sim.setStopOnReport(options.stopOnReport);

  std::ofstream vcdFile;
  std::optional<kvalto::VcdWriter> vcd;
  if (options.vcd) {
    // The waveform never takes the place of the program it shows, whatever
    // links lead to it.
    if (kvalto::cli::WritesOver({*options.vcd, STDOUT_FILENO}, {options.input, STDIN_FILENO})) {
      printError("The waveform \"" + kvalto::ExpandFileName(*options.vcd) + "\" would replace its own program");
      return ExitReport;
    }
    vcdFile.open(*options.vcd, std::ios::binary | std::ios::trunc);
    if (!vcdFile) {
      printError(kvalto::CannotCreateFileMessage(*options.vcd, errno));
      return ExitReport;
    }
    vcd.emplace(vcdFile, options.vcdOptions);
    vcd->start(sim.ports(), sim.timeUs());
    sim.addObserver(&*vcd);
  }

  if (options.trace)
    kvalto::cli::RunTraced(sim, options);
  else
    sim.runToEnd();

  if (vcd) {
    vcd->finish(sim.timeUs());
    vcdFile.close();
    if (!vcdFile) {
      printError("Cannot write file \"" + kvalto::ExpandFileName(*options.vcd) + "\"");
      return ExitReport;
    }
  }

  if (options.json) {
    kvalto::cli::PrintJson(sim);
  } else {
    kvalto::cli::PrintReports(sim, options);
    kvalto::cli::PrintState(sim, options);
  }
  if (sim.endReason() == kvalto::EndReason::StepLimit && !options.json)
    std::fprintf(stderr, "kvaltosim: the run ended after %llu commands, its step limit; --steps sets it\n",
                 static_cast<unsigned long long>(sim.steps()));
  if (const auto error = kvalto::cli::FlushStandardOutput()) {
    printError("standard output: " + *error);
    return ExitReport;
  }
  return sim.endReason() == kvalto::EndReason::Report || sim.pauseReason() == kvalto::PauseReason::Report ? ExitReport
                                                                                                         : ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  kvalto::cli::OpenClosedStandardFiles();
  kvalto::cli::ArgumentReader args({"kvaltosim", kvalto::cli::KvaltosimUsage, KVALTO_VERSION, kvalto::cli::PrintKvaltosimHelp}, argc, argv);
  const std::optional<KvaltosimOptions> options = kvalto::cli::ParseKvaltosimArguments(args);
  if (!options) return args.exitWithoutRun();
  return simulate(*options);
}
