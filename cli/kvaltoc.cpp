// kvaltoc: the command-line compiler. Compiles a program text file into its
// image exactly as the editor's Compile command does, for build scripts and
// for programs kept under version control, and tells what the editor keeps
// quiet about: lines that hold no command but look like one, operands that
// give no byte, jumps that land nowhere, and whether the image fits its chip.

#include "Compiler.h"
#include "Cp1251.h"
#include "Eeprom.h"
#include "ImageFile.h"
#include "IntelHex.h"
#include "IoError.h"
#include "Messages.h"
#include "Warnings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitIoError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitWarnings = 3;

constexpr const char* Usage =
    "usage: kvaltoc [--listing] [-w | --werror] [--eeprom CHIP [--pad[=BYTE]]] [--format bin|ihex] [-o IMAGE] "
    "PROGRAM";

void printHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Compiles a KVALTO program text (one command per line, Windows-1251) into\n"
      "the image that is written into the 24Cxx EEPROM.\n"
      "\n"
      "The image is written next to the program: prog.kvalt gives prog.bin (or\n"
      "prog.hex with --format ihex). On success the completion and the\n"
      "statistics messages are printed.\n"
      "\n"
      "options:\n"
      "  -o IMAGE, --output IMAGE  write the image to IMAGE instead\n"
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
      "  -h, --help                show this help and exit\n"
      "  --version                 show the version and exit\n"
      "\n"
      "Warnings go to standard error as FILE:LINE: warning: TEXT. They find lines\n"
      "that look like commands but hold none (INCD, \" incd\", puase_64, delay_64),\n"
      "operand bytes that are not two hex digits (pause_6), lines that merely\n"
      "begin with a mnemonic (stopwatch), and gotos that land past the image or\n"
      "inside a command.\n"
      "\n"
      "Errors go to standard error as kvaltoc: FILE: TEXT.\n"
      "\n"
      "exit status: 0 compiled, 1 a file could not be read or written or the\n"
      "image does not fit its chip, 2 bad usage, 3 warnings with --werror\n",
      Usage, kvaltoc::EepromNames().c_str());
}

enum class Format { Bin, Ihex };

struct Options {
  std::string program;
  std::optional<std::string> image;
  bool listing = false;
  bool warnings = true;
  bool werror = false;
  std::optional<kvaltoc::Eeprom> eeprom;
  std::optional<std::uint8_t> pad;
  Format format = Format::Bin;
};

std::optional<std::uint8_t> parseByte(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return kvalto::ConvertOperand(lowered);
}

// Parses the arguments; on bad usage says why and returns nothing. `done` is
// set when the arguments asked only for help or the version.
std::optional<Options> parseArguments(int argc, char** argv, bool& done) {
  Options options;
  bool havePositional = false;
  bool onlyPositional = false;
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "kvaltoc: %s\n", why.c_str());
    return std::optional<Options>();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option's value: "--name=value" or the next argument.
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return std::string(arg.substr(name.size() + 1));
      if (arg != name || i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    const auto isOption = [&](std::string_view name) {
      return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
    };
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      if (havePositional) return fail("one program at a time");
      options.program = arg;
      havePositional = true;
    } else if (arg == "--") {
      onlyPositional = true;
    } else if (arg == "-h" || arg == "--help") {
      printHelp();
      done = true;
      return std::nullopt;
    } else if (arg == "--version") {
      std::printf("kvaltoc (KVALTO) %s\n", KVALTO_VERSION);
      done = true;
      return std::nullopt;
    } else if (arg == "--listing") {
      options.listing = true;
    } else if (arg == "-w" || arg == "--no-warnings") {
      options.warnings = false;
    } else if (arg == "--werror") {
      options.werror = true;
    } else if (arg == "-o" || isOption("--output")) {
      auto image = value(arg == "-o" ? "-o" : "--output");
      if (!image) return fail("-o needs a file name");
      options.image = *image;
    } else if (isOption("--eeprom")) {
      const auto name = value("--eeprom");
      if (!name) return fail("--eeprom needs a chip: " + kvaltoc::EepromNames());
      options.eeprom = kvaltoc::FindEeprom(*name);
      if (!options.eeprom) return fail("unknown chip " + *name + "; known: " + kvaltoc::EepromNames());
    } else if (arg == "--pad") {
      options.pad = 0xFF;
    } else if (arg.starts_with("--pad=")) {
      options.pad = parseByte(arg.substr(6));
      if (!options.pad) return fail("--pad takes a byte as two hex digits, such as FF or 00");
    } else if (isOption("--format")) {
      const auto format = value("--format");
      if (format == "bin") options.format = Format::Bin;
      else if (format == "ihex") options.format = Format::Ihex;
      else return fail("--format is bin or ihex");
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }
  if (!havePositional) return std::nullopt;
  if (options.pad && !options.eeprom) return fail("--pad needs --eeprom, the chip whose size to fill");
  return options;
}

// The program file, read in chunks so that memory stays the same for any size.
class ProgramFile {
 public:
  ~ProgramFile() { close(); }
  /// Opens `path` from its start; on failure returns the host error number.
  int open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    // A folder opens but cannot be read; say so before any image is made.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return 0;
  }
  std::size_t read(char* buffer, std::size_t capacity) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      readFailed_ = true;
      throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
    }
  }
  /// Whether an error came from reading the program rather than from the image.
  bool readFailed() const { return readFailed_; }
  kvalto::TextLines lines() {
    return kvalto::TextLines([this](char* buffer, std::size_t capacity) { return read(buffer, capacity); });
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool readFailed_ = false;
};

// An error as command-line tools report one: the tool, the file the error
// concerns, and the text the editor's error box shows.
void printError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "kvaltoc: %s: %s\n", file.c_str(), kvalto::ErrorBoxText(message).c_str());
}

// Notes where each command of the image starts, for the jump warnings.
class MapListener : public kvalto::CompileListener {
 public:
  explicit MapListener(kvaltoc::ImageMap& map) : map_(map) {}
  void commandWritten(std::size_t, std::string_view, std::uint32_t offset, const std::uint8_t*, int count) override {
    map_.commandAt(offset, count);
  }

 private:
  kvaltoc::ImageMap& map_;
};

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

// Turns the raw image at `raw` into Intel HEX at `hex`, `padTo` bytes of
// `pad` filling it up where given.
void writeIntelHex(const std::string& raw, const std::string& hex, std::optional<std::uint8_t> pad,
                   std::uint64_t padTo) {
  const int in = ::open(raw.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
  struct CloseIn {
    int fd;
    ~CloseIn() { ::close(fd); }
  } closeIn{in};
  kvalto::ImageFile out;
  out.create(hex);
  kvaltoc::IntelHexWriter writer;
  std::string text;
  std::uint8_t chunk[16 * 1024];
  std::uint64_t total = 0;
  const auto emit = [&](const std::uint8_t* bytes, std::size_t n) {
    text.clear();
    writer.write(bytes, n, text);
    for (char c : text) out.writeByte(static_cast<std::uint8_t>(c));
    total += n;
  };
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
    if (n == 0) break;
    emit(chunk, static_cast<std::size_t>(n));
  }
  if (pad) {
    std::memset(chunk, *pad, sizeof chunk);
    while (total < padTo) emit(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(padTo - total, sizeof chunk)));
  }
  text.clear();
  writer.finish(text);
  for (char c : text) out.writeByte(static_cast<std::uint8_t>(c));
  out.close();
}

// Reads the program a second time, now that the whole image is known, and
// prints the listing and the warnings in line order. Returns how many
// warnings were printed.
std::size_t reportLines(ProgramFile& program, const Options& options, const kvaltoc::ImageMap& map) {
  std::size_t warnings = 0;
  kvalto::TextLines lines = program.lines();
  std::string_view line;
  std::uint64_t offset = 0;
  const std::optional<std::uint32_t> capacity =
      options.eeprom ? std::optional<std::uint32_t>(options.eeprom->capacity) : std::nullopt;
  const std::string chip = options.eeprom ? options.eeprom->name : std::string();
  while (lines.nextLine(line)) {
    const kvalto::LineCommand read = kvalto::ReadLine(line);
    std::vector<std::string> found;
    if (options.warnings) {
      found = kvaltoc::LineWarnings(line, read);
      if (auto jump = kvaltoc::JumpWarning(line, read, map, capacity, chip)) found.push_back(*jump);
    }
    if (options.listing && read) {
      std::array<std::uint8_t, 3> bytes{};
      const int count = kvalto::CommandBytes(read, bytes);
      char hex[3 * 3 + 1] = {};
      int at = 0;
      for (int i = 0; i < count; ++i)
        at += std::snprintf(hex + at, sizeof hex - static_cast<std::size_t>(at), i ? " %02X" : "%02X",
                            bytes[static_cast<std::size_t>(i)]);
      std::printf("%6zu  %04llX  %-8s  %s\n", lines.lineNumber(), static_cast<unsigned long long>(offset), hex,
                  kvalto::Cp1251ToUtf8(line).c_str());
      offset += static_cast<std::uint64_t>(count);
    } else if (options.listing && !found.empty()) {
      std::printf("%6zu  %4s  %-8s  %s\n", lines.lineNumber(), "", "", kvalto::Cp1251ToUtf8(line).c_str());
    }
    for (const std::string& text : found) {
      std::fprintf(stderr, "%s:%zu: warning: %s\n", options.program.c_str(), lines.lineNumber(), text.c_str());
      if (options.listing) std::printf("%6s  warning: %s\n", "", text.c_str());
      ++warnings;
    }
  }
  return warnings;
}

// A raw image beside the Intel HEX file, removed when done.
struct TemporaryFile {
  std::string path;
  ~TemporaryFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

int compile(const Options& options) {
  ProgramFile program;
  if (const int err = program.open(options.program)) {
    printError(options.program, kvalto::CannotOpenFileMessage(options.program, err));
    return ExitIoError;
  }
  const std::string image = options.image.value_or(
      kvalto::ImageFileName(options.program, options.format == Format::Ihex ? ".hex" : ".bin"));

  kvaltoc::ImageMap map;
  MapListener listener(map);
  TemporaryFile raw;
  const std::uint64_t capacity = options.eeprom ? options.eeprom->capacity : 0;
  try {
    kvalto::CheckImageIsNotProgram(options.program, image);
    if (options.format == Format::Ihex) {
      std::string name = image + ".XXXXXX";
      const int fd = ::mkstemp(name.data());
      if (fd < 0) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Create);
      ::close(fd);
      raw.path = name;
    }
    kvalto::TextLines lines = program.lines();
    kvalto::CompileProgramTo(lines, raw.path.empty() ? image : raw.path, &listener);
    const bool padding = options.pad && map.size() < capacity;
    if (options.format == Format::Ihex) writeIntelHex(raw.path, image, padding ? options.pad : std::nullopt, capacity);
    else if (padding) appendPadding(image, *options.pad, capacity - map.size());
  } catch (const kvalto::IoError& e) {
    std::fflush(stdout);
    printError(program.readFailed() ? options.program : image, e.what());
    return ExitIoError;
  }

  std::size_t warnings = 0;
  if (options.warnings || options.listing) {
    if (const int err = program.open(options.program)) {
      printError(options.program, kvalto::CannotOpenFileMessage(options.program, err));
      return ExitIoError;
    }
    try {
      warnings = reportLines(program, options, map);
    } catch (const kvalto::IoError& e) {
      printError(options.program, e.what());
      return ExitIoError;
    }
  }

  std::printf("%s\n%s\n", kvalto::CompletionMessage(kvalto::CommandCount).c_str(),
              kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize).c_str());
  if (options.eeprom) std::printf("%s\n", kvaltoc::CapacityLine(*options.eeprom, map.size()).c_str());
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    printError("standard output", kvalto::IoErrorFromErrno(errno ? errno : EIO, kvalto::FileOperation::Write).what());
    return ExitIoError;
  }

  if (options.eeprom && map.size() > capacity) {
    std::fprintf(stderr, "kvaltoc: %s: the image (%llu bytes) does not fit the %s (%llu bytes)\n", image.c_str(),
                 static_cast<unsigned long long>(map.size()), options.eeprom->name.c_str(),
                 static_cast<unsigned long long>(capacity));
    return ExitIoError;
  }
  if (options.werror && warnings > 0) return ExitWarnings;
  return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  bool done = false;
  const std::optional<Options> options = parseArguments(argc, argv, done);
  if (done) return ExitOk;
  if (!options) {
    std::fprintf(stderr, "%s\n", Usage);
    return ExitUsage;
  }
  return compile(*options);
}
