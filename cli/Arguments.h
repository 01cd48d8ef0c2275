// The command lines of kvaltoc and kvaltosim, read alike: options ("-w",
// "--listing", "--eeprom CHIP" or "--eeprom=CHIP") and one file name, in any
// order; "--" makes every argument after it a file name, and "-" alone is
// one. -h, --help and --version are answered on the way.
#pragma once

#include "Eeprom.h"

#include <optional>
#include <string>
#include <string_view>

namespace kvalto::cli {

/// Exit status of a run that went as asked.
inline constexpr int ExitOk = 0;
/// Exit status of a command line that cannot be used.
inline constexpr int ExitUsage = 2;

/// What a program tells of itself on its command line.
struct ProgramAbout {
  const char* name;     ///< "kvaltoc": the prefix of its complaints
  const char* usage;    ///< the usage line(s), printed after a complaint
  const char* version;  ///< printed for --version, after the name
  void (*printHelp)();  ///< prints the help for -h and --help
};

/// Steps through a command line, one option at a time:
///
///   ArgumentReader args(About, argc, argv);
///   while (args.next()) {
///     if (args.is("--trace")) trace = true;
///     else if (args.isOption("--vcd")) { ... args.value() ... }
///     else return args.unknownOption();
///   }
class ArgumentReader {
 public:
  ArgumentReader(const ProgramAbout& about, int argc, char** argv);

  /// Moves to the next option, taking file names on the way. False at the
  /// end, after a complaint, and once help or the version is printed.
  bool next();
  /// Whether the option in hand is `name` itself.
  bool is(std::string_view name);
  /// Whether the option in hand is `name` or "name=VALUE".
  bool isOption(std::string_view name);
  /// The value of the option last matched: what follows its "=", or else
  /// the next argument, which is then used up. Nothing when there is none.
  std::optional<std::string> value();
  /// What follows the "=" of the option last matched, if it has one.
  std::optional<std::string> inlineValue() const;

  /// Prints "NAME: WHY" to standard error; reading ends there.
  std::nullopt_t fail(const std::string& why);
  /// Complains of the option in hand as unknown.
  std::nullopt_t unknownOption() { return fail("unknown option " + std::string(option_)); }

  /// The file name, once reading has ended without a complaint; nothing
  /// when none was given or reading ended early.
  std::optional<std::string> file() const;
  /// Whether reading ended without a complaint, help or the version.
  bool completed() const { return state_ == State::Reading; }
  /// The exit status for a command line that leaves nothing to run: 0 once
  /// help or the version is printed; otherwise the usage is printed, and it
  /// is ExitUsage.
  int exitWithoutRun() const;

 private:
  enum class State { Reading, Failed, Answered };

  const ProgramAbout about_;
  const int argc_;
  char** const argv_;
  int at_ = 0;
  std::string_view option_;
  std::size_t matched_ = 0;  // the length of the name last matched
  bool onlyFiles_ = false;
  std::optional<std::string> file_;
  State state_ = State::Reading;
};

/// The chip of the --eeprom option in hand; complains and gives nothing when
/// its value is missing or names no chip.
std::optional<Eeprom> EepromOption(ArgumentReader& args);

}  // namespace kvalto::cli
