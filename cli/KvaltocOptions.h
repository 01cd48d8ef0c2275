// kvaltoc's command line: its options, its help, and what it gives.
#pragma once

#include "Arguments.h"
#include "Eeprom.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvalto::cli {

/// kvaltoc's exit statuses besides ExitOk and ExitUsage: a file could not be
/// read or written, or the image does not fit its chip.
inline constexpr int ExitIoError = 1;
/// Warnings with --werror, or a byte that is no opcode with --disassemble.
inline constexpr int ExitWarnings = 3;

enum class Format { Bin, Ihex };

struct KvaltocOptions {
  std::string program;
  std::optional<std::string> image;
  bool listing = false;
  bool warnings = true;
  bool werror = false;
  bool quiet = false;  // no completion, statistics or capacity lines
  std::optional<Eeprom> eeprom;
  std::optional<std::uint8_t> pad;
  Format format = Format::Bin;
  bool formatGiven = false;
  std::optional<std::string> disassemble;  // the image to read back
  bool addresses = false;
  bool all = false;
};

/// The usage lines, printed after a complaint.
extern const char* const KvaltocUsage;

/// Prints the help for -h and --help.
void PrintKvaltocHelp();

/// Reads the command line; nothing when it leaves nothing to compile, the
/// reader having complained or answered.
std::optional<KvaltocOptions> ParseKvaltocArguments(ArgumentReader& args);

}  // namespace kvalto::cli
