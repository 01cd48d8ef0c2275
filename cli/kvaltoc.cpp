// kvaltoc: the command-line compiler. Compiles a program text file into its
// image exactly as the editor's Compile command does, for build scripts and
// for programs kept under version control.

#include "Compiler.h"
#include "Cp1251.h"
#include "IoError.h"
#include "Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitIoError = 1;
constexpr int ExitUsage = 2;

constexpr const char* Usage = "usage: kvaltoc [--listing] [-o IMAGE] PROGRAM";

void printHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Compiles a KVALTO program text (one command per line, Windows-1251) into\n"
      "the raw image that is written into the 24Cxx EEPROM.\n"
      "\n"
      "The image is written next to the program: prog.kvalt gives prog.bin.\n"
      "On success the completion and the statistics messages are printed.\n"
      "\n"
      "options:\n"
      "  -o IMAGE, --output IMAGE  write the image to IMAGE instead\n"
      "  --listing                 print, for every line that holds a command, its\n"
      "                            line number, its offset in the image (hex), its\n"
      "                            image bytes and the line itself\n"
      "  -h, --help                show this help and exit\n"
      "  --version                 show the version and exit\n"
      "\n"
      "exit status: 0 compiled, 1 a file could not be read or written, 2 bad usage\n",
      Usage);
}

struct Options {
  std::string program;
  std::optional<std::string> image;
  bool listing = false;
};

// Parses the arguments; on bad usage prints why and returns nothing.
std::optional<Options> parseArguments(int argc, char** argv, bool& stop) {
  Options options;
  bool havePositional = false;
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!onlyPositional && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        onlyPositional = true;
      } else if (arg == "-h" || arg == "--help") {
        printHelp();
        stop = true;
        return std::nullopt;
      } else if (arg == "--version") {
        std::printf("kvaltoc (KVALTO) %s\n", KVALTO_VERSION);
        stop = true;
        return std::nullopt;
      } else if (arg == "--listing") {
        options.listing = true;
      } else if (arg == "-o" || arg == "--output") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "kvaltoc: %.*s needs a file name\n", static_cast<int>(arg.size()), arg.data());
          return std::nullopt;
        }
        options.image = argv[++i];
      } else if (arg.starts_with("--output=")) {
        options.image = std::string(arg.substr(9));
      } else {
        std::fprintf(stderr, "kvaltoc: unknown option %s\n", argv[i]);
        return std::nullopt;
      }
      continue;
    }
    if (havePositional) {
      std::fprintf(stderr, "kvaltoc: one program at a time\n");
      return std::nullopt;
    }
    options.program = arg;
    havePositional = true;
  }
  if (!havePositional) return std::nullopt;
  return options;
}

// Prints one listing row per command.
class Listing : public kvalto::CompileListener {
 public:
  void commandWritten(std::size_t lineNumber, std::string_view line, std::uint32_t offset,
                      const std::uint8_t* bytes, int count) override {
    char hex[3 * 3 + 1] = {};
    int at = 0;
    for (int i = 0; i < count; ++i)
      at += std::snprintf(hex + at, sizeof hex - static_cast<std::size_t>(at), i ? " %02X" : "%02X", bytes[i]);
    const std::string text = kvalto::Cp1251ToUtf8(line);
    std::printf("%6zu  %04X  %-8s  %s\n", lineNumber, static_cast<unsigned>(offset), hex, text.c_str());
  }
};

// The program file, read in chunks so that memory stays the same for any size.
class ProgramFile {
 public:
  ~ProgramFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  /// Opens `path`; on failure returns the host error number.
  int open(const std::string& path) {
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
      if (errno != EINTR) throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whether `path` names the file already open as `fd` (through a link, say):
// the image must never overwrite the program it is compiled from.
bool isSameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void printError(const std::string& message) {
  std::fprintf(stderr, "%s\n", kvalto::ErrorBoxText(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool stop = false;
  const std::optional<Options> options = parseArguments(argc, argv, stop);
  if (stop) return ExitOk;
  if (!options) {
    std::fprintf(stderr, "%s\n", Usage);
    return ExitUsage;
  }

  ProgramFile program;
  if (const int err = program.open(options->program)) {
    printError(kvalto::CannotOpenFileMessage(options->program, err));
    return ExitIoError;
  }
  const std::string image = options->image.value_or(kvalto::ImageFileName(options->program));
  if (isSameFile(program.fd(), image)) {
    printError("The image \"" + kvalto::ExpandFileName(image) + "\" would replace its own program");
    return ExitIoError;
  }

  kvalto::TextLines lines([&program](char* buffer, std::size_t capacity) { return program.read(buffer, capacity); });
  Listing listing;
  try {
    kvalto::CompileProgramTo(lines, image, options->listing ? &listing : nullptr);
  } catch (const kvalto::IoError& e) {
    std::fflush(stdout);
    printError(e.what());
    return ExitIoError;
  }
  std::printf("%s\n%s\n", kvalto::CompletionMessage(kvalto::CommandCount).c_str(),
              kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize).c_str());
  return std::fflush(stdout) == 0 ? ExitOk : ExitIoError;
}
