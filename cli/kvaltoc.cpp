// kvaltoc: the command-line compiler. Compiles a program text file into its
// image exactly as the editor's Compile command does, for build scripts and
// for programs kept under version control, and tells what the editor keeps
// quiet about: lines that hold no command but look like one, operands that
// give no byte, jumps that land nowhere, and whether the image fits its chip.

#include "Arguments.h"
#include "Compiler.h"
#include "ProgramAnalysis.h"
#include "ProgramLimits.h"
#include "Disassemble.h"
#include "ImageOutput.h"
#include "IoError.h"
#include "KvaltocOptions.h"
#include "Messages.h"
#include "ProgramInput.h"
#include "Reporter.h"
#include "SameFile.h"
#include "SignalGuard.h"
#include "Terminal.h"
#include "Warnings.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

using kvalto::cli::ExitIoError;
using kvalto::cli::ExitOk;
using kvalto::cli::ExitWarnings;
using kvalto::cli::Format;
using kvalto::cli::KvaltocOptions;

// How warnings name a program read from standard input.
constexpr const char* StandardInputName = "<stdin>";

void printError(const std::string& file, const std::string& message) { kvalto::cli::PrintError("kvaltoc", file, message); }

int compile(const KvaltocOptions& options) {
  const bool fromStandardInput = options.program == "-";
  const std::string name = fromStandardInput ? StandardInputName : options.program;
  kvalto::cli::InputFile program;
  if (const int err = program.open(options.program)) {
    printError(name, fromStandardInput
                         ? std::string("Cannot open file \"") + StandardInputName + "\". " + kvalto::SystemErrorDescription(err)
                         : kvalto::CannotOpenFileMessage(options.program, err));
    return ExitIoError;
  }
  // The program is read whole, before any output is made.
  std::string bytes;
  if (const int err = program.readAll(kvalto::MaxInputSize, bytes)) {
    printError(name, kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Read).what());
    return ExitIoError;
  }
  if (bytes.size() > kvalto::MaxInputSize) {
    std::fprintf(stderr, "kvaltoc: %s: %s\n", kvalto::cli::PrintableName(name).c_str(),
                 kvalto::ProgramTooLargeText().c_str());
    return ExitIoError;
  }

  // "-o -": the image goes to standard output, and whatever is printed
  // besides it to standard error.
  const bool toStandardOutput = options.image == "-";
  const std::string image = options.image.value_or(
      kvalto::ImageFileName(options.program, options.format == Format::Ihex ? ".hex" : ".bin"));
  const std::string imageName = toStandardOutput ? "standard output" : image;
  std::FILE* const text = toStandardOutput || kvalto::cli::IsStandardOutput(image) ? stderr : stdout;

  // The analysis keeps the text as its lines. It is left to the end of the
  // process, as compilers leave their trees: the exit gives all its pages
  // back at once, and freeing its rows one by one first took a twentieth
  // of the compile (KvaltocVsCat). Held here, it is no leak to a checker.
  static const kvalto::ProgramAnalysis* kept = nullptr;
  kept = new kvalto::ProgramAnalysis(kvalto::cli::AnalyseProgram(options, std::move(bytes)));
  const kvalto::ProgramAnalysis& analysis = *kept;

  kvalto::cli::ImageSink sink(options.format);
  std::size_t warnings = 0;
  try {
    // Whatever names lead there, "-", /dev/stdout or /proc/self/fd/1 included.
    if (kvalto::cli::WritesOver({image, STDOUT_FILENO}, {options.program, STDIN_FILENO}))
      throw kvalto::IoError(kvalto::IoCode::AccessDenied,
                            toStandardOutput ? "The image on standard output would replace its own program"
                                             : kvalto::ImageReplacesProgramMessage(image));
    if (toStandardOutput) sink.toDescriptor(STDOUT_FILENO);
    else sink.toFile(image);
    warnings = kvalto::cli::Reporter(options, kvalto::cli::PrintableName(name), text).report(analysis);
    // The image that does not fit its chip is the compile's failure, told
    // without the warnings too.
    if (!options.warnings && options.eeprom)
      std::fputs(kvalto::cli::PastChipEndError(kvalto::cli::PrintableName(name), analysis).c_str(), stderr);
    // The image in one piece (KvaltocVsCat, bench.sh).
    const std::vector<std::uint8_t> bytes = kvalto::ImageBytesOf(analysis);
    sink.add(bytes.data(), bytes.size());
    const std::uint64_t fill = options.eeprom ? options.eeprom->capacity : 0;
    sink.finish(options.pad && sink.size() < fill ? options.pad : std::nullopt, fill);
  } catch (const kvalto::IoError& e) {
    std::fflush(text);
    printError(imageName, e.what());
    return ExitIoError;
  }

  // A compile that fails leaves the image as it was, as a compiler leaves
  // no object behind: make sees the old one as out of date and builds again.
  const std::uint64_t size = analysis.imageSize();
  const bool fits = !options.eeprom || size <= options.eeprom->capacity;
  const bool warned = options.werror && warnings > 0;
  if (fits && !warned) {
    try {
      sink.commit();
    } catch (const kvalto::IoError& e) {
      std::fflush(text);
      printError(imageName, e.what());
      return ExitIoError;
    }
  }

  if (!options.quiet) {
    const auto commands = static_cast<std::int32_t>(analysis.commandCount());
    std::fprintf(text, "%s\n%s\n", kvalto::CompletionMessage(commands).c_str(),
                 kvalto::StatisticsMessage(commands, static_cast<std::int32_t>(analysis.programSize())).c_str());
    if (options.eeprom) std::fprintf(text, "%s\n", kvalto::cli::CapacityLine(*options.eeprom, size).c_str());
  }
  if (text == stdout) {
    if (const auto error = kvalto::cli::FlushStandardOutput()) {
      printError("standard output", *error);
      return ExitIoError;
    }
  }

  // The finding at the line where the image stops fitting has told why.
  if (!fits) return ExitIoError;
  if (warned) return ExitWarnings;
  return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes descriptor 1 or 2.
  kvalto::cli::OpenClosedStandardFiles();
  kvalto::cli::CatchEndingSignals();
  // Warnings are many on a program full of typos: they go out in blocks,
  // or a line at a time to a terminal, where they mingle with the listing.
  static char errorBuffer[64 * 1024];
  std::setvbuf(stderr, errorBuffer, ::isatty(STDERR_FILENO) ? _IOLBF : _IOFBF, sizeof errorBuffer);
  kvalto::cli::ArgumentReader args({"kvaltoc", kvalto::cli::KvaltocUsage, KVALTO_VERSION, kvalto::cli::PrintKvaltocHelp}, argc, argv);
  const std::optional<KvaltocOptions> options = kvalto::cli::ParseKvaltocArguments(args);
  if (!options) return args.exitWithoutRun();
  if (options->disassemble) {
    // "-o -" is standard output here too, where the text goes without -o.
    const std::optional<std::string> text = options->image == "-" ? std::nullopt : options->image;
    return kvalto::cli::DisassembleImage({*options->disassemble, text, options->addresses, options->all,
                                  options->warnings, options->werror, options->eeprom});
  }
  return compile(*options);
}
