#include "KvaltosimOptions.h"

#include "Ascii.h"
#include "CharRom.h"
#include "Lcd.h"

#include <cstdio>

namespace kvalto::cli {

const char* const KvaltosimUsage =
    "usage: kvaltosim [--eeprom CHIP] [--lcd SIZE] [--shift display|cursor] [--rom A00|A02|cyrillic]\n"
    "                 [--command-time TIME] [--until TIME] [--steps N] [--break LINE|@ADDR]...\n"
    "                 [--stop-on-report] [--trace] [--vcd FILE [--vcd-format standard|sigrok]\n"
    "                 [--timescale 1us|10us|100us|1ms] [--vcd-from TIME] [--vcd-to TIME]] [--json] [-w]\n"
    "                 [--image] PROGRAM.kvalt | IMAGE.bin | IMAGE.hex | -";

void PrintKvaltosimHelp() {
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
      "                       and DDRB; - writes it to standard output, and what\n"
      "                       would go there to standard error\n"
      "  --vcd-format FORMAT  standard (the default, as above) or sigrok: one-bit\n"
      "                       wires only, PD0-PD7, PB0-PB7 (0 while an input) and\n"
      "                       DDRD0-DDRD7, DDRB0-DDRB7, which sigrok and PulseView\n"
      "                       read\n"
      "  --timescale UNIT     1us (the default), 10us, 100us or 1ms; times are\n"
      "                       rounded down to it\n"
      "  --vcd-from TIME, --vcd-to TIME\n"
      "                       write only that window of the run\n"
      "                       (these four go with --vcd)\n"
      "  --json               print the end state as one JSON object: time_us,\n"
      "                       steps, address, line (null when unknown), the\n"
      "                       registers,\n"
      "                       pins (PD7..PD0 then PB7..PB0: 0, 1 or z), lcd, end\n"
      "                       (stop, limit, break, report), limit (time, steps or\n"
      "                       null), and the reports with their\n"
      "                       kind and time_us\n"
      "  --image              read the input as a raw image whatever its name;\n"
      "                       standard input that holds a NUL or many control\n"
      "                       bytes is read so without it, with a note\n"
      "  -w, --no-warnings    print no warnings about the program text\n"
      "  -h, --help           show this help and exit\n"
      "  --version            show the version and exit\n"
      "\n"
      "Reports go to standard error as compilers write theirs,\n"
      "FILE:LINE: note|warning|error: at ADDRESS: TEXT: a note where the command\n"
      "changes nothing, a warning where it does other than it seems to, an error\n"
      "where the run stops; without a line, as\n"
      "kvaltosim: note|warning: FILE: at ADDRESS: TEXT (an error without its word).\n"
      "Before the run, a program text's warnings go there as kvaltoc prints them,\n"
      "FILE:LINE:COL: warning: TEXT. The file - is the program text read from\n"
      "standard input.\n"
      "\n"
      "exit status: 0 the run ended at a stop, a limit or a break, 1 a report\n"
      "stopped it or a file could not be read or written, 2 bad usage\n",
      KvaltosimUsage, EepromNames().c_str());
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!kvalto::IsAsciiDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> ParseTime(std::string_view text) {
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
  const auto value = ParseCount(whole.empty() && !fraction.empty() ? "0" : whole);
  if (!value || *value > UINT64_MAX / unit) return std::nullopt;
  std::uint64_t us = *value * unit;
  // The fraction's digits, each a tenth of the one before; what is left
  // over below a microsecond is an error.
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  for (char c : fraction) {
    if (!kvalto::IsAsciiDigit(c)) return std::nullopt;
    // Nine digits count: past them a digit other than 0 is below a
    // microsecond in every unit, and the products stay within 64 bits.
    if (denominator == 1'000'000'000) {
      if (c != '0') return std::nullopt;
      continue;
    }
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

std::optional<BreakPlace> ParseBreak(std::string_view text) {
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
  const auto line = ParseCount(text);
  if (!line || *line == 0 || *line > UINT32_MAX) return std::nullopt;
  place.value = static_cast<std::uint32_t>(*line);
  return place;
}

namespace {

// The value of the option in hand read by `parse` into `into`; false, having
// complained with `refusal`, when it does not read.
template <typename Parse, typename Value>
bool take(ArgumentReader& args, Parse parse, Value& into, const char* refusal) {
  const auto value = parse(args.value().value_or(""));
  if (!value) {
    args.fail(refusal);
    return false;
  }
  into = *value;
  return true;
}

}  // namespace

std::optional<KvaltosimOptions> ParseKvaltosimArguments(ArgumentReader& args) {
  KvaltosimOptions options;
  kvalto::SimOptions& sim = options.sim;
  kvalto::VcdOptions& vcd = options.vcdOptions;
  const char* vcdOption = nullptr;  // the last option that shapes the waveform
  while (args.next()) {
    bool taken = true;
    if (args.is("--trace")) {
      options.trace = true;
    } else if (args.is("--json")) {
      options.json = true;
    } else if (args.is("--image")) {
      options.image = true;
    } else if (args.is("-w") || args.is("--no-warnings")) {
      options.warnings = false;
    } else if (args.isOption("--eeprom")) {
      const auto chip = EepromOption(args);
      if (!chip) return std::nullopt;
      options.chip = *chip;
      sim.memorySize = chip->capacity;
    } else if (args.isOption("--lcd")) {
      taken = take(args, kvalto::ParseLcdSize, sim.lcdSize, "--lcd takes 16x2, 20x2, 16x4 or 20x4");
    } else if (args.isOption("--shift")) {
      taken = take(args, kvalto::ParseShiftKind, sim.shift, "--shift takes display or cursor");
    } else if (args.isOption("--rom")) {
      taken = take(args, kvalto::ParseCharRom, sim.rom, "--rom takes A00, A02 or cyrillic");
    } else if (args.isOption("--command-time")) {
      taken = take(args, ParseTime, sim.commandTimeUs, "--command-time takes a time such as 20, 20us, 5ms or 1s");
      // Longer would let the time run past its 64 bits within a run.
      if (taken && sim.commandTimeUs > kvalto::MaxCommandTimeUs)
        return args.fail("--command-time is at most 3600s, an hour a command");
    } else if (args.isOption("--until")) {
      taken = take(args, ParseTime, sim.timeLimitUs, "--until takes a time such as 1500, 250ms or 2s");
    } else if (args.isOption("--steps")) {
      const auto steps = ParseCount(args.value().value_or(""));
      if (!steps || *steps == 0) return args.fail("--steps takes a number of commands above 0");
      sim.stepLimit = *steps;
      options.stepsGiven = true;
    } else if (args.isOption("--break")) {
      options.breaks.emplace_back();
      taken = take(args, ParseBreak, options.breaks.back(),
                   "--break takes a program line (12) or an image address (@00F5)");
    } else if (args.is("--stop-on-report")) {
      options.stopOnReport = true;
    } else if (args.isOption("--vcd-format")) {
      vcdOption = "--vcd-format";
      taken = take(args, kvalto::ParseVcdFormat, vcd.format, "--vcd-format takes standard or sigrok");
    } else if (args.isOption("--timescale")) {
      vcdOption = "--timescale";
      taken = take(args, kvalto::ParseVcdTimescale, vcd.timescaleUs, "--timescale takes 1us, 10us, 100us or 1ms");
    } else if (args.isOption("--vcd-from")) {
      vcdOption = "--vcd-from";
      taken = take(args, ParseTime, vcd.fromUs, "--vcd-from takes a time such as 0, 250ms or 1.5s");
    } else if (args.isOption("--vcd-to")) {
      vcdOption = "--vcd-to";
      taken = take(args, ParseTime, vcd.toUs, "--vcd-to takes a time such as 250ms, 1.5s or 2min");
    } else if (args.isOption("--vcd")) {
      const std::string file = args.value().value_or("");
      if (file.empty()) return args.fail("--vcd needs a file name");
      options.vcd = file;
    } else {
      return args.unknownOption();
    }
    if (!taken) return std::nullopt;
  }
  if (!args.completed()) return std::nullopt;
  // An option that would do nothing is as likely a slip as a wish.
  if (vcdOption && !options.vcd) return args.fail(std::string(vcdOption) + " goes with --vcd, which it shapes");
  const std::optional<std::string> input = args.file();
  if (!input) return std::nullopt;
  options.input = *input;
  // A time to reach says how long to run: the step limit would cut it short.
  if (sim.timeLimitUs != kvalto::NoTimeLimit && !options.stepsGiven) sim.stepLimit = 0;
  if (vcd.toUs <= vcd.fromUs) return args.fail("--vcd-to must come after --vcd-from");
  return options;
}

}  // namespace kvalto::cli
