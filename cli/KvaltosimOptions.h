// kvaltosim's command line: its options, its help, and what it gives.
#pragma once

#include "Arguments.h"
#include "Eeprom.h"
#include "EepromChips.h"
#include "Simulator.h"
#include "Vcd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::cli {

/// kvaltosim's exit status for a run a report stopped, or a file that could
/// not be read or written.
inline constexpr int ExitReport = 1;

/// A place to stop before: a program line, or an image address.
struct BreakPlace {
  bool isAddress = false;
  std::uint32_t value = 0;
  std::string text;  // as given
};

struct KvaltosimOptions {
  std::string input;
  std::vector<BreakPlace> breaks;
  bool stopOnReport = false;
  bool stepsGiven = false;
  kvalto::VcdOptions vcdOptions;
  Eeprom chip = kvalto::DefaultEepromChip;
  kvalto::SimOptions sim;
  bool trace = false;
  bool json = false;
  std::optional<std::string> vcd;
  bool warnings = true;
  bool image = false;  // the input is a raw image whatever its name
};

/// The input's name in messages.
inline std::string InputName(const KvaltosimOptions& options) {
  return options.input == "-" ? "<stdin>" : options.input;
}

/// The usage lines, printed after a complaint.
extern const char* const KvaltosimUsage;

/// Prints the help for -h and --help.
void PrintKvaltosimHelp();

/// A count in decimal digits, within 64 bits.
std::optional<std::uint64_t> ParseCount(std::string_view text);
/// "1500", "1500us", "250ms", "1.5s", "2min", "0.25h": microseconds. A
/// fraction finer than a microsecond is refused.
std::optional<std::uint64_t> ParseTime(std::string_view text);
/// "12" (a program line) or "@00F5" (an image address in hex).
std::optional<BreakPlace> ParseBreak(std::string_view text);

/// Reads the command line; nothing when it leaves nothing to run, the
/// reader having complained or answered.
std::optional<KvaltosimOptions> ParseKvaltosimArguments(ArgumentReader& args);

}  // namespace kvalto::cli
