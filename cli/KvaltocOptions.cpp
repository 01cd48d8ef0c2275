#include "KvaltocOptions.h"

#include "Ascii.h"
#include "LineReader.h"
#include "Terminal.h"

#include <cstdio>
#include <string_view>
#include <sys/stat.h>

namespace kvalto::cli {

const char* const KvaltocUsage =
    "usage: kvaltoc [--listing] [-q] [-w | --werror] [--eeprom CHIP [--pad[=BYTE]]] [--format bin|ihex] [-o IMAGE] "
    "PROGRAM\n"
    "       kvaltoc --disassemble [--addresses] [--all] [-w | --werror] [--eeprom CHIP] [-o PROGRAM] IMAGE";

void PrintKvaltocHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Compiles a KVALTO program text (one command per line, Windows-1251) into\n"
      "the image that is written into the 24Cxx EEPROM.\n"
      "\n"
      "The image is written next to the program: prog.kvalt gives prog.bin (or\n"
      "prog.hex with --format ihex). On success the completion and the\n"
      "statistics messages are printed. A run that fails (any exit status but\n"
      "0) leaves the image as it was, or absent. PROGRAM - reads the program\n"
      "from standard input; then, as for any program that is not a regular file\n"
      "(a pipe, a device), -o names the image.\n"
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
      "  --werror                  exit with status 3 when any warning was printed,\n"
      "                            and leave the image as it was\n"
      "  -q, --quiet               print no completion, statistics or capacity lines\n"
      "  --eeprom CHIP             the chip the image is for: %s\n"
      "                            (either case); prints the bytes used of its\n"
      "                            capacity, fails when the image does not fit, and\n"
      "                            warns of a goto past the capacity\n"
      "  --pad[=BYTE]              with --eeprom: fill the image up to the chip's\n"
      "                            size with BYTE, two hex digits (default FF, the\n"
      "                            erased state)\n"
      "  --format bin|ihex         a raw image (the default) or Intel HEX\n"
      "  --disassemble             turn the image IMAGE (raw, or Intel HEX when\n"
      "                            named .hex or .ihex) back into a program text,\n"
      "                            one command per line as the editor inserts it,\n"
      "                            written to standard output or to -o PROGRAM;\n"
      "                            the FF bytes at its end that no command needs as\n"
      "                            its operand are erased memory and left out; a\n"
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
      KvaltocUsage, EepromNames().c_str());
}

namespace {

// The --pad byte: two hex digits in either case, as an operand is written.
std::optional<std::uint8_t> parseByte(std::string_view text) {
  return kvalto::ConvertOperand(kvalto::AsciiLowered(text));
}

// Whether `path` names something other than a regular file or a folder: a
// pipe or a device, which has no name to put an image beside.
bool isNeitherFileNorFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<KvaltocOptions> ParseKvaltocArguments(ArgumentReader& args) {
  KvaltocOptions options;
  bool disassemble = false;
  while (args.next()) {
    if (args.is("--listing")) {
      options.listing = true;
    } else if (args.is("-w") || args.is("--no-warnings")) {
      options.warnings = false;
    } else if (args.is("--werror")) {
      options.werror = true;
    } else if (args.is("-q") || args.is("--quiet")) {
      options.quiet = true;
    } else if (args.is("-o") || args.isOption("--output")) {
      auto image = args.value();
      if (!image) return args.fail("-o needs a file name");
      options.image = *image;
    } else if (args.isOption("--eeprom")) {
      options.eeprom = EepromOption(args);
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
      // A mode: the image is the file named anywhere on the line, or the
      // option's own value as "--disassemble=IMAGE".
      disassemble = true;
      if (const auto image = args.inlineValue()) options.disassemble = *image;
    } else if (args.is("--addresses")) {
      options.addresses = true;
    } else if (args.is("--all")) {
      options.all = true;
    } else {
      return args.unknownOption();
    }
  }
  if (!args.completed()) return std::nullopt;
  // -w prints no warning for --werror to count.
  if (!options.warnings && options.werror) return args.fail("-w and --werror do not go together");
  if (disassemble) {
    if (const auto file = args.file()) {
      if (options.disassemble) return args.fail("--disassemble reads one image at a time");
      options.disassemble = *file;
    }
    if (!options.disassemble) return args.fail("--disassemble needs an image file");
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
  // /dev/stdin.bin or /dev/fd/63.bin is no place for an image.
  if (!options.image && options.program != "-" && isNeitherFileNorFolder(options.program))
    return args.fail("a program that is not a regular file (" + PrintableName(options.program) + ") needs -o IMAGE");
  if (options.pad && !options.eeprom) return args.fail("--pad needs --eeprom, the chip whose size to fill");
  return options;
}

}  // namespace kvalto::cli
