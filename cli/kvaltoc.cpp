// kvaltoc: the command-line compiler. Compiles a program text file into its
// image exactly as the editor's Compile command does, for build scripts and
// for programs kept under version control, and tells what the editor keeps
// quiet about: lines that hold no command but look like one, operands that
// give no byte, jumps that land nowhere, and whether the image fits its chip.

#include "Arguments.h"
#include "Compiler.h"
#include "Cp1251.h"
#include "Disassemble.h"
#include "Eeprom.h"
#include "ImageFile.h"
#include "IntelHex.h"
#include "IoError.h"
#include "Messages.h"
#include "SignalGuard.h"
#include "Terminal.h"
#include "Warnings.h"
#include "KvaltocOptions.h"
#include "ProgramInput.h"
#include "Reporter.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using cli::Format;
using cli::Options;
using cli::printError;
using cli::ProgramInput;
using cli::Reporter;

constexpr int ExitOk = 0;
constexpr int ExitIoError = 1;
constexpr int ExitWarnings = 3;

// How warnings name a program read from standard input.
constexpr const char* StandardInputName = "<stdin>";

constexpr const char* Usage =
    "usage: kvaltoc [--listing] [-w | --werror] [--eeprom CHIP [--pad[=BYTE]]] [--format bin|ihex] [-o IMAGE] "
    "PROGRAM\n"
    "       kvaltoc --disassemble IMAGE [--addresses] [--all] [-w | --werror] [--eeprom CHIP] [-o PROGRAM]";

void printHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Compiles a KVALTO program text (one command per line, Windows-1251) into\n"
      "the image that is written into the 24Cxx EEPROM.\n"
      "\n"
      "The image is written next to the program: prog.kvalt gives prog.bin (or\n"
      "prog.hex with --format ihex). On success the completion and the\n"
      "statistics messages are printed. PROGRAM - reads the program from\n"
      "standard input; then, as for any program that is not a regular file (a\n"
      "pipe, a device), -o names the image.\n"
      "\n"
      "options:\n"
      "  -o IMAGE, --output IMAGE  write the image to IMAGE instead; - writes it to\n"
      "                            standard output, and the messages and the\n"
      "                            listing to standard error\n"
      "  --listing                 print, for every line that holds a command, its\n"
      "                            line number, its offset in the image (hex), its\n"
      "                            image bytes and the line itself, with the\n"
      "                            warnings in place\n"
      "  -w, --no-warnings         print no warnings\n"
      "  --werror                  exit with status 3 when any warning was printed\n"
      "                            (the image is written all the same)\n"
      "  --eeprom CHIP             the chip the image is for: %s\n"
      "                            (either case); prints the bytes used of its\n"
      "                            capacity, fails when the image does not fit, and\n"
      "                            warns of a goto past the capacity\n"
      "  --pad[=BYTE]              with --eeprom: fill the image up to the chip's\n"
      "                            size with BYTE, two hex digits (default FF, the\n"
      "                            erased state)\n"
      "  --format bin|ihex         a raw image (the default) or Intel HEX\n"
      "  --disassemble IMAGE       turn an image (raw, or Intel HEX when named .hex\n"
      "                            or .ihex) back into a program text, one command\n"
      "                            per line as the editor inserts it, written to\n"
      "                            standard output or to -o PROGRAM; the FF bytes\n"
      "                            at its end are erased memory and left out; a\n"
      "                            byte that is no opcode becomes a line such as\n"
      "                            \"byte_1C at 0007\", which gives no byte, and a\n"
      "                            warning, and the exit status is then 3\n"
      "  --addresses               with --disassemble: each command's address after\n"
      "                            it, where the compiler ignores the line, and a\n"
      "                            warning for a goto that lands nowhere\n"
      "  --all                     with --disassemble: keep the FF bytes at the end\n"
      "  -h, --help                show this help and exit\n"
      "  --version                 show the version and exit\n"
      "\n"
      "Warnings go to standard error as FILE:LINE:COL: warning: TEXT. They find lines\n"
      "that look like commands but hold none (INCD, \" incd\", puase_64, delay_64),\n"
      "operand bytes that are not two hex digits (pause_6), operands the line\n"
      "ends inside of, which shift every later address (onpinb_0), lines that\n"
      "merely begin with a mnemonic (stopwatch), and gotos that land past the\n"
      "image or inside a command. COL is the 1-based column of the part concerned.\n"
      "\n"
      "Errors go to standard error as kvaltoc: FILE: TEXT.\n"
      "\n"
      "exit status: 0 compiled, 1 a file could not be read or written or the\n"
      "image does not fit its chip, 2 bad usage, 3 warnings with --werror, or a\n"
      "byte that is no opcode with --disassemble\n",
      Usage, cli::EepromNames().c_str());
}


std::optional<std::uint8_t> parseByte(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return kvalto::ConvertOperand(lowered);
}

// Reads the command line; nothing when it leaves nothing to compile.
std::optional<Options> parseArguments(cli::ArgumentReader& args) {
  Options options;
  while (args.next()) {
    if (args.is("--listing")) {
      options.listing = true;
    } else if (args.is("-w") || args.is("--no-warnings")) {
      options.warnings = false;
    } else if (args.is("--werror")) {
      options.werror = true;
    } else if (args.is("-o") || args.isOption("--output")) {
      auto image = args.value();
      if (!image) return args.fail("-o needs a file name");
      options.image = *image;
    } else if (args.isOption("--eeprom")) {
      options.eeprom = cli::EepromOption(args);
      if (!options.eeprom) return std::nullopt;
    } else if (args.isOption("--pad")) {
      const std::optional<std::string> byte = args.inlineValue();
      options.pad = byte ? parseByte(*byte) : std::optional<std::uint8_t>(0xFF);
      if (!options.pad) return args.fail("--pad takes a byte as two hex digits, such as FF or 00");
    } else if (args.isOption("--format")) {
      const auto format = args.value();
      if (format == "bin") options.format = Format::Bin;
      else if (format == "ihex") options.format = Format::Ihex;
      else return args.fail("--format is bin or ihex");
      options.formatGiven = true;
    } else if (args.isOption("--disassemble")) {
      auto image = args.value();
      if (!image) return args.fail("--disassemble needs an image file");
      options.disassemble = *image;
    } else if (args.is("--addresses")) {
      options.addresses = true;
    } else if (args.is("--all")) {
      options.all = true;
    } else {
      return args.unknownOption();
    }
  }
  if (options.disassemble) {
    if (!args.completed()) return std::nullopt;
    if (args.file()) return args.fail("--disassemble reads an image, not a program");
    if (options.listing || options.pad || options.formatGiven)
      return args.fail("--listing, --pad and --format do not go with --disassemble");
    return options;
  }
  if (options.addresses || options.all) return args.fail("--addresses and --all go with --disassemble");
  const std::optional<std::string> program = args.file();
  if (!program) return std::nullopt;
  options.program = *program;
  if (options.program == "-" && !options.image)
    return args.fail("a program read from standard input (-) needs -o IMAGE");
  // A pipe or a device has no name to put an image beside: /dev/stdin.bin
  // or /dev/fd/63.bin is no place for one.
  struct stat st {};
  if (!options.image && options.program != "-" && ::stat(options.program.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    return args.fail("a program that is not a regular file (" + cli::PrintableName(options.program) +
                     ") needs -o IMAGE");
  if (options.pad && !options.eeprom) return args.fail("--pad needs --eeprom, the chip whose size to fill");
  return options;
}


// Appends `count` bytes of `value` to the image file at `path`.
void appendPadding(const std::string& path, std::uint8_t value, std::uint64_t count) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Write);
  std::string block(64 * 1024, static_cast<char>(value));
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    const ssize_t written = ::write(fd, block.data(), n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int err = written < 0 ? errno : ENOSPC;
      ::close(fd);
      throw kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write);
    }
    count -= static_cast<std::uint64_t>(written);
  }
  if (::close(fd) != 0) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Close);
}

// The image where the compile does not write it itself: as Intel HEX, or
// to standard output. The compile then writes its raw bytes to /dev/null,
// and each command's bytes come here as its line is compiled, so that no
// scratch file is made anywhere.
class ImageSink {
 public:
  explicit ImageSink(Format format) : intelHex_(format == Format::Ihex) {}
  /// Writes to descriptor 1 as it stands, wherever it leads.
  void toStandardOutput() { toStandardOutput_ = true; }
  /// Creates `path` as the compile creates its image.
  void toFile(const std::string& path) { file_.create(path); }
  int descriptor() const { return file_.descriptor(); }

  void add(const std::uint8_t* bytes, std::size_t count) {
    total_ += count;
    if (!intelHex_) return put(reinterpret_cast<const char*>(bytes), count);
    text_.clear();
    writer_.write(bytes, count, text_);
    put(text_.data(), text_.size());
  }
  /// Fills the image with `pad` up to `padTo` bytes where given, and ends it.
  void finish(std::optional<std::uint8_t> pad, std::uint64_t padTo) {
    if (pad) {
      std::uint8_t chunk[16 * 1024];
      std::memset(chunk, *pad, sizeof chunk);
      while (total_ < padTo) add(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(padTo - total_, sizeof chunk)));
    }
    if (intelHex_) {
      text_.clear();
      writer_.finish(text_);
      put(text_.data(), text_.size());
    }
    if (toStandardOutput_) writeOut();
    else file_.close();
  }

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;

  void put(const char* bytes, std::size_t count) {
    if (!toStandardOutput_) {
      for (std::size_t i = 0; i < count; ++i) file_.writeByte(static_cast<std::uint8_t>(bytes[i]));
      return;
    }
    buffer_.append(bytes, count);
    if (buffer_.size() >= BufferSize) writeOut();
  }

  void writeOut() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw kvalto::IoErrorFromErrno(n < 0 ? errno : ENOSPC, kvalto::FileOperation::Write);
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  const bool intelHex_;
  bool toStandardOutput_ = false;
  kvalto::ImageFile file_;
  cli::IntelHexWriter writer_;
  std::string text_, buffer_;
  std::uint64_t total_ = 0;
};

// Whether `path` names the file that standard output is open on.
bool isStandardOutput(const std::string& path) {
  struct stat named {}, out {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

int compile(const Options& options) {
  const bool fromStandardInput = options.program == "-";
  const std::string name = fromStandardInput ? StandardInputName : options.program;
  ProgramInput program;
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
  std::FILE* const text = toStandardOutput || isStandardOutput(image) ? stderr : stdout;

  Reporter reporter(options, cli::PrintableName(name), program, text);
  const bool viaSink = toStandardOutput || options.format == Format::Ihex;
  ImageSink sink(options.format);
  const std::uint64_t capacity = options.eeprom ? options.eeprom->capacity : 0;
  bool reported = true;
  try {
    if (!toStandardOutput) kvalto::CheckImageIsNotProgram(fromStandardInput ? "/dev/stdin" : options.program, image);
    if (toStandardOutput) {
      sink.toStandardOutput();
    } else if (viaSink) {
      sink.toFile(image);
      cli::GuardImage(sink.descriptor());
    }
    kvalto::TextLines lines = program.lines();
    bool guarded = viaSink;
    kvalto::CompileTextTo(lines, viaSink ? "/dev/null" : image,
                          [&](std::size_t number, std::string_view line, const kvalto::EncodedLine& encoded,
                              std::uint64_t offset) {
                            // Until its first line the image is the old one whole.
                            if (!guarded) cli::GuardImage(kvalto::OutFile.descriptor());
                            guarded = true;
                            if (viaSink && encoded) sink.add(encoded.bytes().data(), static_cast<std::size_t>(encoded.count));
                            reporter.line(number, line, encoded, offset, lines.lineOffset());
                          });
    reported = reporter.finish();
    const kvalto::ImageMap& map = reporter.map();
    const bool padding = options.pad && map.size() < capacity;
    if (viaSink) sink.finish(padding ? options.pad : std::nullopt, capacity);
    else if (padding) appendPadding(image, *options.pad, capacity - map.size());
    cli::ReleaseImageGuard();
  } catch (const kvalto::IoError& e) {
    cli::ReleaseImageGuard();
    std::fflush(text);
    printError(program.readFailed() ? name : imageName, e.what());
    return ExitIoError;
  }

  const std::uint64_t size = reporter.map().size();
  std::fprintf(text, "%s\n%s\n", kvalto::CompletionMessage(kvalto::CommandCount).c_str(),
               kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize).c_str());
  if (options.eeprom) std::fprintf(text, "%s\n", cli::CapacityLine(*options.eeprom, size).c_str());
  if (text == stdout) {
    if (const auto error = cli::FlushStandardOutput()) {
      printError("standard output", *error);
      return ExitIoError;
    }
  }

  if (options.eeprom && size > capacity) {
    std::fprintf(stderr, "kvaltoc: %s: the image (%llu bytes) does not fit the %s (%llu bytes)\n",
                 cli::PrintableName(imageName).c_str(), static_cast<unsigned long long>(size),
                 options.eeprom->name.c_str(), static_cast<unsigned long long>(capacity));
    return ExitIoError;
  }
  if (!reported) return ExitIoError;
  if (options.werror && reporter.warnings() > 0) return ExitWarnings;
  return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes descriptor 1 or 2.
  cli::OpenClosedStandardFiles();
  cli::CatchEndingSignals();
  // Warnings are many on a program full of typos: they go out in blocks,
  // or a line at a time to a terminal, where they mingle with the listing.
  static char errorBuffer[64 * 1024];
  std::setvbuf(stderr, errorBuffer, ::isatty(STDERR_FILENO) ? _IOLBF : _IOFBF, sizeof errorBuffer);
  cli::ArgumentReader args({"kvaltoc", Usage, KVALTO_VERSION, printHelp}, argc, argv);
  const std::optional<Options> options = parseArguments(args);
  if (!options) return args.exitWithoutRun();
  if (options->disassemble) {
    // "-o -" is standard output here too, where the text goes without -o.
    const std::optional<std::string> text = options->image == "-" ? std::nullopt : options->image;
    return cli::DisassembleImage({*options->disassemble, text, options->addresses, options->all,
                                      options->warnings, options->werror, options->eeprom});
  }
  return compile(*options);
}
