// kvaltoc: the command-line compiler. Compiles a program text file into its
// image exactly as the editor's Compile command does, for build scripts and
// for programs kept under version control, and tells what the editor keeps
// quiet about: lines that hold no command but look like one, operands that
// give no byte, jumps that land nowhere, and whether the image fits its chip.

#include "Arguments.h"
#include "Compiler.h"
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

#include <cstdio>
#include <optional>
#include <string>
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
  kvalto::cli::ProgramInput program;
  if (const int err = program.open(options.program)) {
    printError(name, fromStandardInput
                         ? std::string("Cannot open file \"") + StandardInputName + "\". " + kvalto::SystemErrorDescription(err)
                         : kvalto::CannotOpenFileMessage(options.program, err));
    return ExitIoError;
  }
  // "-o -": the image goes to standard output, and whatever is printed
  // besides it to standard error.
  const bool toStandardOutput = options.image == "-";
  const std::string image = options.image.value_or(
      kvalto::ImageFileName(options.program, options.format == Format::Ihex ? ".hex" : ".bin"));
  const std::string imageName = toStandardOutput ? "standard output" : image;
  std::FILE* const text = toStandardOutput || kvalto::cli::IsStandardOutput(image) ? stderr : stdout;

  kvalto::cli::Reporter reporter(options, kvalto::cli::PrintableName(name), program, text);
  const bool viaSink = toStandardOutput || options.format == Format::Ihex;
  kvalto::cli::ImageSink sink(options.format);
  const std::uint64_t capacity = options.eeprom ? options.eeprom->capacity : 0;
  bool reported = true;
  try {
    // Whatever names lead there, "-", /dev/stdout or /proc/self/fd/1 included.
    if (kvalto::cli::WritesOver({image, STDOUT_FILENO}, {options.program, STDIN_FILENO}))
      throw kvalto::IoError(kvalto::IoCode::AccessDenied,
                            toStandardOutput ? "The image on standard output would replace its own program"
                                             : kvalto::ImageReplacesProgramMessage(image));
    if (toStandardOutput) {
      sink.toDescriptor(STDOUT_FILENO);
    } else if (viaSink) {
      sink.toFile(image);
      kvalto::cli::GuardImage(sink.descriptor());
    }
    kvalto::TextLines lines = program.lines();
    bool guarded = viaSink;
    kvalto::CompileTextTo(lines, viaSink ? "/dev/null" : image,
                          [&](std::size_t number, std::string_view line, const kvalto::EncodedLine& encoded,
                              std::uint64_t offset) {
                            // Until its first line the image is the old one whole.
                            if (!guarded) kvalto::cli::GuardImage(kvalto::OutFile.descriptor());
                            guarded = true;
                            if (viaSink && encoded) sink.add(encoded.bytes().data(), static_cast<std::size_t>(encoded.count));
                            reporter.line(number, line, encoded, offset, lines.lineOffset());
                          });
    reported = reporter.finish();
    const kvalto::ImageMap& map = reporter.map();
    const bool padding = options.pad && map.size() < capacity;
    if (viaSink) sink.finish(padding ? options.pad : std::nullopt, capacity);
    else if (padding) kvalto::cli::AppendPadding(image, *options.pad, capacity - map.size());
    kvalto::cli::ReleaseImageGuard();
  } catch (const kvalto::IoError& e) {
    kvalto::cli::ReleaseImageGuard();
    std::fflush(text);
    printError(program.readFailed() ? name : imageName, e.what());
    return ExitIoError;
  }

  const std::uint64_t size = reporter.map().size();
  std::fprintf(text, "%s\n%s\n", kvalto::CompletionMessage(kvalto::CommandCount).c_str(),
               kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize).c_str());
  if (options.eeprom) std::fprintf(text, "%s\n", kvalto::cli::CapacityLine(*options.eeprom, size).c_str());
  if (text == stdout) {
    if (const auto error = kvalto::cli::FlushStandardOutput()) {
      printError("standard output", *error);
      return ExitIoError;
    }
  }

  if (options.eeprom && size > capacity) {
    std::fprintf(stderr, "kvaltoc: %s: %s\n", kvalto::cli::PrintableName(imageName).c_str(),
                 kvalto::cli::NoFitText(size, *options.eeprom).c_str());
    return ExitIoError;
  }
  if (!reported) return ExitIoError;
  if (options.werror && reporter.warnings() > 0) return ExitWarnings;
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
