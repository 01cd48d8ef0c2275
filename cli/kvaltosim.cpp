// kvaltosim: runs a program on the model of the interpreter and tells what
// the microcontroller would show, before the EEPROM is burned: the ports,
// the LCD, the time, and the places where the program does what the
// interpreter cannot do as meant. With --vcd it writes the pins as a
// waveform that logic-analyser viewers open.

#include "Arguments.h"
#include "DescriptorStream.h"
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
#include <fcntl.h>
#include <ostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using kvalto::cli::ExitOk;
using kvalto::cli::ExitReport;
using kvalto::cli::KvaltosimOptions;

void printError(const std::string& file, const std::string& message) {
  kvalto::cli::PrintError("kvaltosim", file, message);
}

int simulate(const KvaltosimOptions& options) {
  const std::optional<kvalto::cli::LoadedImage> image = kvalto::cli::ReadSimulatorInput(options);
  if (!image) return ExitReport;

  kvalto::Simulator sim(options.sim);
  sim.load(image->bytes, image->lines);
  if (!kvalto::cli::SetBreakpoints(sim, options, *image)) return kvalto::cli::ExitUsage;
  sim.setStopOnReport(options.stopOnReport);

  // "--vcd -": the waveform goes to standard output, and the texts and the
  // JSON that would go there to standard error.
  const bool vcdToStandardOutput = options.vcd == "-";
  const std::string vcdName = vcdToStandardOutput ? "standard output" : options.vcd.value_or("");
  int vcdFd = -1;
  std::optional<kvalto::cli::DescriptorBuffer> vcdBuffer;
  std::optional<std::ostream> vcdStream;
  std::optional<kvalto::VcdWriter> vcd;
  if (options.vcd) {
    // The waveform never takes the place of the program it shows, whatever
    // names lead to it.
    if (kvalto::cli::WritesOver({*options.vcd, STDOUT_FILENO}, {options.input, STDIN_FILENO})) {
      printError(vcdName, "The waveform \"" + (vcdToStandardOutput ? vcdName : kvalto::ExpandFileName(*options.vcd)) +
                              "\" would replace its own program");
      return ExitReport;
    }
    if (vcdToStandardOutput) {
      std::fflush(stdout);
      vcdFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
      if (vcdFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        kvalto::cli::PrintError("kvaltosim", vcdName, kvalto::SystemErrorDescription(errno));
        return ExitReport;
      }
    } else {
      vcdFd = ::open(options.vcd->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (vcdFd < 0) {
        printError(vcdName, kvalto::CannotCreateFileMessage(*options.vcd, errno));
        return ExitReport;
      }
    }
    vcdBuffer.emplace(vcdFd);
    vcdStream.emplace(&*vcdBuffer);
    vcd.emplace(*vcdStream, options.vcdOptions);
    vcd->start(sim.ports(), sim.timeUs());
    sim.addObserver(&*vcd);
  }

  if (options.trace)
    kvalto::cli::RunTraced(sim, options);
  else
    sim.runToEnd();

  if (vcd) {
    vcd->finish(sim.timeUs());
    vcdStream->flush();
    int err = vcdBuffer->error();
    if (::close(vcdFd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
      printError(vcdName, "Cannot write file \"" + (vcdToStandardOutput ? vcdName : kvalto::ExpandFileName(*options.vcd)) +
                              "\". " + kvalto::SystemErrorDescription(err));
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
    std::fputs(kvalto::cli::MessageLine("kvaltosim", kvalto::cli::Severity::Note, {}, 0,
                                        "the run ended after " + kvalto::cli::Counted(sim.steps(), "command", "commands") +
                                            ", its step limit; --steps sets it")
                   .c_str(),
               stderr);
  if (const auto error = kvalto::cli::FlushStandardOutput()) {
    printError("standard output", *error);
    return ExitReport;
  }
  return sim.endReason() == kvalto::EndReason::Report || sim.pauseReason() == kvalto::PauseReason::Report ? ExitReport
                                                                                                         : ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  kvalto::cli::OpenClosedStandardFiles();
  // The help and the end state go out in one write, so that a failing
  // standard output is told with its reason when it is flushed.
  static char outputBuffer[64 * 1024];
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  kvalto::cli::ArgumentReader args({"kvaltosim", kvalto::cli::KvaltosimUsage, KVALTO_VERSION, kvalto::cli::PrintKvaltosimHelp}, argc, argv);
  const std::optional<KvaltosimOptions> options = kvalto::cli::ParseKvaltosimArguments(args);
  if (!options) return args.exitWithoutRun();
  return simulate(*options);
}
