// kvaltosim: runs a program on the model of the interpreter and tells what
// the microcontroller would show, before the EEPROM is burned: the ports,
// the LCD, the time, and the places where the program does what the
// interpreter cannot do as meant. With --vcd it writes the pins as a
// waveform that logic-analyser viewers open.

#include "Arguments.h"
#include "Ascii.h"
#include "CharRom.h"
#include "Cp1251.h"
#include "Eeprom.h"
#include "Hex.h"
#include "IntelHex.h"
#include "IoError.h"
#include "Lcd.h"
#include "MemoryCompile.h"
#include "Messages.h"
#include "Compiler.h"
#include "Simulator.h"
#include "Terminal.h"
#include "Vcd.h"
#include "Warnings.h"
#include "KvaltosimOptions.h"
#include "SimulatorOutput.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using cli::BreakPlace;
using cli::InputName;
using cli::Options;
using cli::PrintJson;
using cli::PrintReports;
using cli::PrintState;
using cli::RunTraced;

constexpr int ExitOk = 0;
constexpr int ExitReport = 1;

constexpr const char* Usage =
    "usage: kvaltosim [--eeprom CHIP] [--lcd SIZE] [--shift display|cursor] [--rom A00|A02|cyrillic]\n"
    "                 [--command-time TIME] [--until TIME] [--steps N] [--break LINE|@ADDR]...\n"
    "                 [--stop-on-report] [--trace] [--vcd FILE [--vcd-format standard|sigrok]\n"
    "                 [--timescale 1us|10us|100us|1ms] [--vcd-from TIME] [--vcd-to TIME]] [--json] [-w]\n"
    "                 PROGRAM.kvalt | IMAGE.bin | IMAGE.hex | -";

void printHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Runs a KVALTO program on a model of the interpreter and prints what the\n"
      "microcontroller shows at the end: the ports as bits and the LCD's lines.\n"
      "\n"
      "The input is a program text (compiled in memory exactly as the editor's\n"
      "Compile does, so that every report names its line), a raw image (.bin) or\n"
      "an Intel HEX image (.hex) as kvaltoc writes them. Trailing FF bytes of an\n"
      "image are taken as erased memory.\n"
      "\n"
      "The model's choices where the interpreter's command descriptions are silent:\n"
      "  --eeprom CHIP        the chip, whose size the addresses wrap at: %s\n"
      "                       (default 24C512)\n"
      "  --lcd SIZE           16x2, 20x2, 16x4 or 20x4 (default 20x4)\n"
      "  --shift KIND         what lcdleft and lcdright move: display (default) or\n"
      "                       cursor\n"
      "  --rom ROM            the LCD's character ROM: A00 (default), A02 or cyrillic\n"
      "  --command-time TIME  the time every command takes besides its pause\n"
      "                       (default 0, at most 3600s)\n"
      "\n"
      "The run ends at a stop, at a report that stops it (an unknown opcode, the\n"
      "erased memory past the image, a loop in which no time passes), or at a limit:\n"
      "  --until TIME         end when the time reaches TIME; without --steps there\n"
      "                       is then no step limit (a loop in which no time passes\n"
      "                       still ends the run)\n"
      "  --steps N            end after N commands (default 10000000)\n"
      "  --break LINE|@ADDR   end before the command of program line LINE, or at\n"
      "                       image address ADDR (hex: @00F5), runs; repeatable\n"
      "  --stop-on-report     end at the first command that reports anything\n"
      "TIME is a number with a unit: us (the default), ms, s, min or h, with\n"
      "decimals if need be (1500, 250ms, 1.5s, 2min, 0.25h).\n"
      "\n"
      "output:\n"
      "  --trace              print a line for every command: its time, address,\n"
      "                       line, the command and what it changed (to standard\n"
      "                       error with --json)\n"
      "  --vcd FILE           write a Value Change Dump of the pins PD0-PD7 and\n"
      "                       PB0-PB7 (z while an input) and of PORTD, PORTB, DDRD\n"
      "                       and DDRB\n"
      "  --vcd-format FORMAT  standard (the default, as above) or sigrok: one-bit\n"
      "                       wires only, PD0-PD7, PB0-PB7 (0 while an input) and\n"
      "                       DDRD0-DDRD7, DDRB0-DDRB7, which sigrok and PulseView\n"
      "                       read\n"
      "  --timescale UNIT     1us (the default), 10us, 100us or 1ms; times are\n"
      "                       rounded down to it\n"
      "  --vcd-from TIME, --vcd-to TIME\n"
      "                       write only that window of the run\n"
      "  --json               print the end state as one JSON object: time_us,\n"
      "                       steps, address, line (0 when unknown), the registers,\n"
      "                       pins (PD7..PD0 then PB7..PB0: 0, 1 or z), lcd, end\n"
      "                       (stop, limit, break, report) with limit (time or\n"
      "                       steps) beside a limit, and the reports with their\n"
      "                       kind and time_us\n"
      "  -w, --no-warnings    print no warnings about the program text\n"
      "  -h, --help           show this help and exit\n"
      "  --version            show the version and exit\n"
      "\n"
      "Reports go to standard error as FILE:LINE: ADDRESS: TEXT. Before the run, a\n"
      "program text's warnings go there as kvaltoc prints them,\n"
      "FILE:LINE:COL: warning: TEXT. The file - is the program text read from\n"
      "standard input.\n"
      "\n"
      "exit status: 0 the run ended at a stop, a limit or a break, 1 a report\n"
      "stopped it or a file could not be read or written, 2 bad usage\n",
      Usage, cli::EepromNames().c_str());
}

enum class InputKind { Program, Raw, IntelHex };


// A count in decimal digits, within 64 bits.
std::optional<std::uint64_t> parseCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// "1500", "1500us", "250ms", "1.5s", "2min", "0.25h": microseconds. A
// fraction finer than a microsecond is refused.
std::optional<std::uint64_t> parseTime(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    std::uint64_t us;
  };
  // Longer suffixes first: "ms" and "us" before "s", "min" before none.
  constexpr Unit units[] = {{"min", 60'000'000}, {"us", 1}, {"ms", 1000}, {"h", 3'600'000'000}, {"s", 1'000'000}};
  std::uint64_t unit = 1;
  for (const Unit& u : units)
    if (text.ends_with(u.suffix)) {
      text.remove_suffix(u.suffix.size());
      unit = u.us;
      break;
    }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  const auto value = parseCount(whole.empty() && !fraction.empty() ? "0" : whole);
  if (!value || *value > UINT64_MAX / unit) return std::nullopt;
  std::uint64_t us = *value * unit;
  // The fraction's digits, each a tenth of the one before; what is left
  // over below a microsecond is an error.
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  for (char c : fraction) {
    // Nine digits at most: a fraction finer than that is below a
    // microsecond in every unit, and the products stay within 64 bits.
    if (c < '0' || c > '9' || denominator == 1'000'000'000) return std::nullopt;
    numerator = numerator * 10 + static_cast<std::uint64_t>(c - '0');
    denominator *= 10;
  }
  if (numerator != 0) {
    const std::uint64_t part = numerator * unit;
    if (part % denominator != 0) return std::nullopt;
    const std::uint64_t extra = part / denominator;
    if (us > UINT64_MAX - extra) return std::nullopt;
    us += extra;
  }
  return us;
}

// "12" (a program line) or "@00F5" (an image address in hex).
std::optional<BreakPlace> parseBreak(std::string_view text) {
  BreakPlace place;
  place.text = std::string(text);
  if (text.starts_with('@')) {
    text.remove_prefix(1);
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint32_t address = 0;
    for (char c : text) {
      const int digit = kvalto::HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      address = address * 16 + static_cast<std::uint32_t>(digit);
    }
    place.isAddress = true;
    place.value = address;
    return place;
  }
  const auto line = parseCount(text);
  if (!line || *line == 0 || *line > UINT32_MAX) return std::nullopt;
  place.value = static_cast<std::uint32_t>(*line);
  return place;
}

InputKind inputKind(std::string_view path) {
  const std::string name = kvalto::AsciiLowered(path);
  if (path == "-") return InputKind::Program;
  if (name.ends_with(".bin")) return InputKind::Raw;
  if (name.ends_with(".hex") || name.ends_with(".ihex")) return InputKind::IntelHex;
  return InputKind::Program;
}

// Reads the command line; nothing when it leaves nothing to run.
std::optional<Options> parseArguments(cli::ArgumentReader& args) {
  Options options;
  while (args.next()) {
    if (args.is("--trace")) {
      options.trace = true;
    } else if (args.is("--json")) {
      options.json = true;
    } else if (args.is("-w") || args.is("--no-warnings")) {
      options.warnings = false;
    } else if (args.isOption("--eeprom")) {
      const auto chip = cli::EepromOption(args);
      if (!chip) return std::nullopt;
      options.chip = *chip;
      options.sim.memorySize = chip->capacity;
    } else if (args.isOption("--lcd")) {
      const auto size = kvalto::ParseLcdSize(args.value().value_or(""));
      if (!size) return args.fail("--lcd takes 16x2, 20x2, 16x4 or 20x4");
      options.sim.lcdSize = *size;
    } else if (args.isOption("--shift")) {
      const auto kind = kvalto::ParseShiftKind(args.value().value_or(""));
      if (!kind) return args.fail("--shift takes display or cursor");
      options.sim.shift = *kind;
    } else if (args.isOption("--rom")) {
      const auto rom = kvalto::ParseCharRom(args.value().value_or(""));
      if (!rom) return args.fail("--rom takes A00, A02 or cyrillic");
      options.sim.rom = *rom;
    } else if (args.isOption("--command-time")) {
      const auto time = parseTime(args.value().value_or(""));
      if (!time) return args.fail("--command-time takes a time such as 20, 20us, 5ms or 1s");
      // Longer would let the time run past its 64 bits within a run.
      if (*time > kvalto::MaxCommandTimeUs) return args.fail("--command-time is at most 3600s, an hour a command");
      options.sim.commandTimeUs = *time;
    } else if (args.isOption("--until")) {
      const auto time = parseTime(args.value().value_or(""));
      if (!time) return args.fail("--until takes a time such as 1500, 250ms or 2s");
      options.sim.timeLimitUs = *time;
    } else if (args.isOption("--steps")) {
      const auto steps = parseCount(args.value().value_or(""));
      if (!steps || *steps == 0) return args.fail("--steps takes a number of commands above 0");
      options.sim.stepLimit = *steps;
      options.stepsGiven = true;
    } else if (args.isOption("--break")) {
      const auto place = parseBreak(args.value().value_or(""));
      if (!place) return args.fail("--break takes a program line (12) or an image address (@00F5)");
      options.breaks.push_back(*place);
    } else if (args.is("--stop-on-report")) {
      options.stopOnReport = true;
    } else if (args.isOption("--vcd-format")) {
      const auto format = kvalto::ParseVcdFormat(args.value().value_or(""));
      if (!format) return args.fail("--vcd-format takes standard or sigrok");
      options.vcdOptions.format = *format;
    } else if (args.isOption("--timescale")) {
      const auto scale = kvalto::ParseVcdTimescale(args.value().value_or(""));
      if (!scale) return args.fail("--timescale takes 1us, 10us, 100us or 1ms");
      options.vcdOptions.timescaleUs = *scale;
    } else if (args.isOption("--vcd-from")) {
      const auto time = parseTime(args.value().value_or(""));
      if (!time) return args.fail("--vcd-from takes a time such as 0, 250ms or 1.5s");
      options.vcdOptions.fromUs = *time;
    } else if (args.isOption("--vcd-to")) {
      const auto time = parseTime(args.value().value_or(""));
      if (!time) return args.fail("--vcd-to takes a time such as 250ms, 1.5s or 2min");
      options.vcdOptions.toUs = *time;
    } else if (args.isOption("--vcd")) {
      const std::string file = args.value().value_or("");
      if (file.empty()) return args.fail("--vcd needs a file name");
      options.vcd = file;
    } else {
      return args.unknownOption();
    }
  }
  const std::optional<std::string> input = args.file();
  if (!input) return std::nullopt;
  options.input = *input;
  // A time to reach says how long to run: the step limit would cut it short.
  if (options.sim.timeLimitUs != kvalto::NoTimeLimit && !options.stepsGiven) options.sim.stepLimit = 0;
  if (options.vcdOptions.toUs <= options.vcdOptions.fromUs)
    return args.fail("--vcd-to must come after --vcd-from");
  return options;
}

void printError(const std::string& message) {
  std::fprintf(stderr, "kvaltosim: %s\n", cli::PrintableName(kvalto::ErrorBoxText(message)).c_str());
}

// An input file, opened for reading; a folder is refused at once.
class InputFile {
 public:
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  /// 0, or the host error number.
  int open(const std::string& path) {
    if (path == "-") {
      fd_ = ::dup(0);
      if (fd_ < 0) return errno;
      return 0;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return 0;
  }
  /// Up to `capacity` bytes; 0 at the end. Throws std::runtime_error.
  std::size_t read(char* buffer, std::size_t capacity) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::runtime_error(kvalto::SystemErrorDescription(errno));
    }
  }
  /// The whole file, or its first `limit` bytes and one more.
  std::string readAll(std::size_t limit) {
    std::string bytes;
    char chunk[64 * 1024];
    while (bytes.size() <= limit) {
      const std::size_t n = read(chunk, sizeof chunk);
      if (n == 0) break;
      bytes.append(chunk, n);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
};

// More than any chip holds, even as Intel HEX with FF padding: the input is
// read no further.
constexpr std::size_t MaxInputSize = 16 * 1024 * 1024;

struct TooLarge {};

struct LoadedImage {
  std::vector<std::uint8_t> bytes;
  kvalto::LineMap lines;
};

// Reads the input into an image; on failure says why and returns nothing.
std::optional<LoadedImage> readInput(const Options& options) {
  InputFile file;
  if (const int err = file.open(options.input)) {
    printError(kvalto::CannotOpenFileMessage(options.input, err));
    return std::nullopt;
  }
  LoadedImage image;
  try {
    switch (inputKind(options.input)) {
    case InputKind::Program: {
      // A text longer than the limit is refused once the limit is read.
      std::size_t total = 0;
      kvalto::TextLines lines([&file, &total](char* buffer, std::size_t capacity) {
        const std::size_t n = file.read(buffer, capacity);
        total += n;
        if (total > MaxInputSize) throw TooLarge{};
        return n;
      });
      // The warnings are found on the compile's way through the lines.
      cli::ProgramWarnings warnings(cli::PrintableName(InputName(options)), options.chip.capacity,
                                        options.chip.name);
      cli::WarnedLines warned(lines, warnings);
      kvalto::CompiledImage compiled =
          kvalto::CompileToMemory(options.warnings ? static_cast<kvalto::LineSource&>(warned) : lines);
      if (options.warnings) {
        // A warning quotes its line, whose control bytes must not reach a
        // terminal raw.
        const std::string found = warnings.finish();
        std::string text;
        for (std::size_t at = 0; at < found.size();) {
          const std::size_t end = std::min(found.find('\n', at), found.size());
          cli::AppendQuotingControls(text, std::string_view(found).substr(at, end - at));
          text += '\n';
          at = end + 1;
        }
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
      image.bytes = std::move(compiled.bytes);
      image.lines = std::move(compiled.lines);
      break;
    }
    case InputKind::Raw: {
      const std::string bytes = file.readAll(MaxInputSize);
      image.bytes.assign(bytes.begin(), bytes.end());
      break;
    }
    case InputKind::IntelHex: {
      const std::string text = file.readAll(MaxInputSize);
      cli::IntelHexImage hex = cli::ReadIntelHex(text, options.chip.capacity);
      if (!hex.error.empty()) {
        printError(options.input + ": " + hex.error);
        return std::nullopt;
      }
      image.bytes = std::move(hex.bytes);
      break;
    }
    }
  } catch (const TooLarge&) {
    std::fprintf(stderr, "kvaltosim: %s: more than %zu bytes of program text, more than any chip holds\n",
                 InputName(options).c_str(), MaxInputSize);
    return std::nullopt;
  } catch (const std::exception& e) {
    printError("Cannot read file \"" + kvalto::ExpandFileName(options.input) + "\". " + e.what());
    return std::nullopt;
  }
  if (inputKind(options.input) != InputKind::Program)
    while (!image.bytes.empty() && image.bytes.back() == 0xFF) image.bytes.pop_back();
  if (image.bytes.size() > options.chip.capacity) {
    std::fprintf(stderr, "kvaltosim: the image (%s%zu bytes) does not fit the %s (%u bytes)\n",
                 image.bytes.size() > MaxInputSize ? "more than " : "", std::min(image.bytes.size(), MaxInputSize),
                 options.chip.name.c_str(), options.chip.capacity);
    return std::nullopt;
  }
  return image;
}


// The --break places as addresses; false, having said why, for a line that
// holds no command or a line of an image, which has none.
bool setBreakpoints(kvalto::Simulator& sim, const Options& options, const kvalto::LineMap& lines) {
  for (const BreakPlace& place : options.breaks) {
    if (place.isAddress) {
      sim.setBreakpoint(place.value);
      continue;
    }
    if (lines.empty()) {
      std::fprintf(stderr, "kvaltosim: --break %s: an image has no lines; give its address as @ADDR\n", place.text.c_str());
      return false;
    }
    const auto at = std::find(lines.begin(), lines.end(), place.value);
    if (at == lines.end()) {
      std::fprintf(stderr, "kvaltosim: --break %s: line %u holds no command\n", place.text.c_str(), place.value);
      return false;
    }
    sim.setBreakpoint(static_cast<std::uint32_t>(at - lines.begin()));
  }
  return true;
}

int simulate(const Options& options) {
  const std::optional<LoadedImage> image = readInput(options);
  if (!image) return ExitReport;

  kvalto::Simulator sim(options.sim);
  sim.load(image->bytes, image->lines);
  if (!setBreakpoints(sim, options, image->lines)) return cli::ExitUsage;
  sim.setStopOnReport(options.stopOnReport);

  std::ofstream vcdFile;
  std::optional<kvalto::VcdWriter> vcd;
  if (options.vcd) {
    // The waveform never takes the place of the program it shows, whatever
    // links lead to it.
    try {
      kvalto::CheckImageIsNotProgram(options.input, *options.vcd);
    } catch (const kvalto::IoError&) {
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
    RunTraced(sim, options);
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
    PrintJson(sim);
  } else {
    PrintReports(sim, options);
    PrintState(sim, options);
  }
  if (sim.endReason() == kvalto::EndReason::StepLimit && !options.json)
    std::fprintf(stderr, "kvaltosim: the run ended after %llu commands, its step limit; --steps sets it\n",
                 static_cast<unsigned long long>(sim.steps()));
  if (const auto error = cli::FlushStandardOutput()) {
    printError("standard output: " + *error);
    return ExitReport;
  }
  return sim.endReason() == kvalto::EndReason::Report || sim.pauseReason() == kvalto::PauseReason::Report ? ExitReport
                                                                                                         : ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  cli::OpenClosedStandardFiles();
  cli::ArgumentReader args({"kvaltosim", Usage, KVALTO_VERSION, printHelp}, argc, argv);
  const std::optional<Options> options = parseArguments(args);
  if (!options) return args.exitWithoutRun();
  return simulate(*options);
}
