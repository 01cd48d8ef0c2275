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
  bool formatGiven = false;
  std::optional<std::string> disassemble;  // the image to read back
  bool addresses = false;
  bool all = false;
};

std::optional<std::uint8_t> parseByte(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return kvalto::ConvertOperand(lowered);
}

// Reads the command line; nothing when it leaves nothing to compile.
std::optional<Options> parseArguments(kvaltoc::ArgumentReader& args) {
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
      options.eeprom = kvaltoc::EepromOption(args);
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
    return args.fail("a program that is not a regular file (" + kvaltoc::PrintableName(options.program) +
                     ") needs -o IMAGE");
  if (options.pad && !options.eeprom) return args.fail("--pad needs --eeprom, the chip whose size to fill");
  return options;
}

// The program, read once in chunks, from a file or from standard input, so
// that memory stays the same for any size. The listing and the warnings may
// need lines a second time (see Reporter); what cannot be read again (a
// pipe, a FIFO, a terminal) keeps in memory the bytes from the first line
// they may still need, and only once those grow past a bounded amount are
// they copied into a file of their own in $TMPDIR, to be read back from it.
class ProgramInput {
 public:
  ~ProgramInput() {
    if (fd_ > 0) ::close(fd_);
    if (copy_ >= 0) ::close(copy_);
  }
  /// Opens `path` ("-": standard input); on failure returns the host error
  /// number.
  int open(const std::string& path) {
    fd_ = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    // A folder opens but cannot be read; say so before any image is made.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    seekable_ = S_ISREG(st.st_mode);
    return 0;
  }
  int fd() const { return fd_; }
  /// Whether the program can be read again from any offset as it stands.
  bool seekable() const { return seekable_; }
  /// Whether an error came from reading the program rather than from the image.
  bool readFailed() const { return readFailed_; }

  /// The bytes before `offset` are not read again.
  void keepFrom(std::uint64_t offset) {
    if (offset > keepFrom_) keepFrom_ = offset;
  }
  /// Makes ready to read the program again from the offset last given to
  /// keepFrom: false when it cannot be, the copy it needs failing.
  bool prepareReread() {
    if (seekable_) return true;
    if (copy_ < 0 && copyError_ == 0) startCopy();
    return copy_ >= 0 && copyError_ == 0;
  }
  /// The host error number that stopped the copy part-way; 0 when none did.
  int copyError() const { return copy_ >= 0 ? copyError_ : 0; }
  /// Where the copy would have been made, for its errors.
  static std::string copyFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }

  kvalto::TextLines lines() {
    return kvalto::TextLines([this](char* buffer, std::size_t capacity) { return read(buffer, capacity); },
                             ChunkSize);
  }
  /// The program again from byte `offset`, read back from the file or the
  /// copy: where the copy failed part-way, up to its last whole line.
  kvalto::TextLines linesFrom(std::uint64_t offset) {
    const int fd = seekable_ ? fd_ : copy_;
    const std::uint64_t base = seekable_ ? 0 : copyBase_;
    const std::uint64_t end = !seekable_ && copyError_ ? copyWholeLines_ : UINT64_MAX;
    return kvalto::TextLines(
        [this, fd, base, end, offset](char* buffer, std::size_t capacity) mutable {
          if (offset >= end) return std::size_t{0};
          capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end - offset));
          const std::size_t n = readAt(fd, buffer, capacity, offset - base);
          offset += n;
          return n;
        },
        ChunkSize);
  }

 private:
  static constexpr std::size_t ChunkSize = kvalto::ProgramReadSize;
  // The bytes kept in memory for a second read before they go to a copy.
  static constexpr std::size_t MaxKeptBytes = 4 * 1024 * 1024;

  static int makeCopyFile() {
    const std::string dir = copyFolder();
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without nameless files: a name of its own, made with
    // O_EXCL and gone at once.
    std::string name = dir + "/kvaltoc-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
  }

  void startCopy() {
    copy_ = makeCopyFile();
    if (copy_ < 0) {
      copyError_ = errno ? errno : EIO;
      kept_ = std::string();
      return;
    }
    copyBase_ = keptFrom_;
    copyWholeLines_ = copyBase_;
    writeCopy(kept_.data(), kept_.size());
    kept_ = std::string();
  }

  std::size_t readAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
    for (;;) {
      const ssize_t n = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      readFailed_ = true;
      throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
    }
  }

  std::size_t read(char* buffer, std::size_t capacity) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readFailed_ = true;
        throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
      }
      if (!seekable_) keep(buffer, static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
  }

  void keep(const char* bytes, std::size_t n) {
    if (copy_ >= 0) return writeCopy(bytes, n);
    if (copyError_) return;  // nothing can be read again: nothing is kept
    const std::uint64_t unneeded = std::min<std::uint64_t>(keepFrom_ - std::min(keepFrom_, keptFrom_), kept_.size());
    if (unneeded > 0) {
      kept_.erase(0, static_cast<std::size_t>(unneeded));
      keptFrom_ += unneeded;
    }
    kept_.append(bytes, n);
    if (kept_.size() > MaxKeptBytes) startCopy();
  }

  void writeCopy(const char* bytes, std::size_t n) {
    while (copyError_ == 0 && n > 0) {
      const ssize_t written = ::write(copy_, bytes, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // The copy ends here; what it holds up to its last whole line can
        // still be read back.
        copyError_ = written < 0 ? errno : ENOSPC;
        return;
      }
      const auto* end = static_cast<const char*>(bytes) + written;
      for (const char* at = end; at > bytes; --at)
        if (at[-1] == '\n' || at[-1] == '\r') {
          copyWholeLines_ = copyBase_ + copied_ + static_cast<std::uint64_t>(at - bytes);
          break;
        }
      copied_ += static_cast<std::uint64_t>(written);
      bytes += written;
      n -= static_cast<std::size_t>(written);
    }
  }

  int fd_ = -1;
  bool seekable_ = false;
  bool readFailed_ = false;
  std::uint64_t keepFrom_ = 0;
  // Before a copy is made: the bytes from keptFrom_ on.
  std::string kept_;
  std::uint64_t keptFrom_ = 0;
  // The copy: the program from copyBase_ on, copied_ bytes of it.
  int copy_ = -1;
  int copyError_ = 0;
  std::uint64_t copyBase_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t copyWholeLines_ = 0;  // where its last whole line ends
};

// An error as command-line tools report one: the tool, the file the error
// concerns, and the text the editor's error box shows.
void printError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "kvaltoc: %s: %s\n", kvaltoc::PrintableName(file).c_str(),
               kvaltoc::PrintableName(kvalto::ErrorBoxText(message)).c_str());
}

// The listing and the warnings, written in line order while the program is
// compiled. Only a goto needs more than its own line: whether its address
// starts a command is known once the image has grown past it. The output of
// the lines from such a goto on is held back until every goto among them is
// judged. When more is held than a bounded amount, the held output is
// dropped and, once the compile is done, those lines are read a second time;
// where they cannot be, what is held is written out at once, its gotos told
// as not checked.
class Reporter {
 public:
  /// The listing goes to `text`, the warnings to standard error.
  Reporter(const Options& options, std::string name, ProgramInput& input, std::FILE* text)
      : options_(options), name_(std::move(name)), input_(input), text_(text),
        keeps_(!input.seekable()), active_(options.warnings || options.listing) {
    if (options.eeprom) {
      capacity_ = options.eeprom->capacity;
      chip_ = options.eeprom->name;
    }
  }

  const kvalto::ImageMap& map() const { return map_; }
  std::size_t warnings() const { return warnings_; }

  /// One line of the compile, once its command is written: `offset` is
  /// where it stands in the image, `inputOffset` where in the program.
  void line(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset) {
    if (encoded) map_.commandAt(offset, encoded.count);
    if (keeps_) input_.keepFrom(heldEmpty() ? inputOffset : front().inputOffset);
    if (!active_ || reread_) return;
    if (!heldEmpty() && kvalto::JumpIsSettled(front().address, map_, capacity_)) settle(Settle::Settled);
    std::uint32_t jump = options_.warnings ? kvalto::JumpAddress(encoded) : kvalto::NoJump;
    // A jump back onto a command, the common one, has nothing to say.
    if (jump != kvalto::NoJump && kvalto::JumpIsSettled(jump, map_, capacity_) &&
        kvalto::JumpLands(jump, map_, capacity_))
      jump = kvalto::NoJump;
    const bool mayWarn = options_.warnings && kvalto::LineMayHaveFindings(text, encoded);
    if (jump == kvalto::NoJump && !mayWarn && !(options_.listing && encoded)) return;
    if (heldEmpty() && (jump == kvalto::NoJump || kvalto::JumpIsSettled(jump, map_, capacity_))) {
      out_.clear();
      err_.clear();
      // The output is made before emit views it: the order in which a
      // call's arguments are worked out is the compiler's own.
      const std::size_t warnings = describe(number, text, encoded, offset, jump, out_, err_);
      emit(out_, err_, warnings);
      return;
    }
    hold(number, text, encoded, offset, inputOffset, jump, mayWarn);
  }

  /// After the last line: judges what is held, or reads the lines whose
  /// output was dropped a second time. False when some of them could not
  /// be, which is then told.
  bool finish() {
    if (!active_) return true;
    settle(Settle::AtEnd);
    if (!reread_) return true;
    kvalto::TextLines lines = input_.linesFrom(reread_->inputOffset);
    std::string_view text;
    std::uint64_t offset = reread_->imageOffset;
    while (lines.next(text)) {
      const kvalto::EncodedLine encoded = kvalto::EncodeLine(text.data(), text.size());
      const std::size_t number = reread_->line + lines.lineNumber() - 1;
      const std::uint32_t jump = options_.warnings ? kvalto::JumpAddress(encoded) : kvalto::NoJump;
      const bool mayWarn = options_.warnings && kvalto::LineMayHaveFindings(text, encoded);
      if (jump != kvalto::NoJump || mayWarn || (options_.listing && encoded)) {
        out_.clear();
        err_.clear();
        const std::size_t warnings = describe(number, text, encoded, offset, jump, out_, err_, true);
        emit(out_, err_, warnings);
      }
      offset += encoded.count;
    }
    if (const int err = input_.copyError()) {
      std::fflush(text_);
      std::fprintf(stderr, "kvaltoc: %s: %s; the listing and the warnings of %s stop at line %zu\n",
                   kvaltoc::PrintableName(ProgramInput::copyFolder()).c_str(),
                   kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write).what(), name_.c_str(),
                   reread_->line + lines.lineNumber() - 1);
      return false;
    }
    return true;
  }

 private:
  // Held output is bounded by its bytes; a goto line held also keeps its text.
  static constexpr std::size_t MaxHeldBytes = 4 * 1024 * 1024;

  // The output of consecutive lines, the last of which may be a goto whose
  // finding is still open.
  // Its text stands in the shared buffers, up to its ends; a clean program
  // holds only the open gotos, so each is kept small.
  struct Held {
    std::uint64_t inputOffset;  // where its first line begins in the program
    std::uint64_t imageOffset;  // and in the image
    std::size_t line;           // its first line
    std::size_t outEnd = 0, errEnd = 0;
    std::size_t warnings = 0;     // in its output, up to its ends
    std::size_t pendingLine = 0;  // 0: no goto open
    std::uint32_t address = 0;    // the open goto's
    std::size_t textBegin = 0, textEnd = 0;  // the open goto's line, in heldText_
  };

  struct Reread {
    std::size_t line;
    std::uint64_t inputOffset;
    std::uint64_t imageOffset;
  };

  // The held output is a queue. What is held after the front is written
  // out once the front's goto is settled, and the front is always a goto
  // still open.
  bool heldEmpty() const { return held_.empty(); }
  Held& front() { return held_.front(); }
  void popFront() {
    held_.pop_front();
    if (held_.empty()) clearHeld();
  }
  void clearHeld() {
    held_.clear();
    heldOut_.clear();
    heldErr_.clear();
    heldText_.clear();
    outDone_ = errDone_ = 0;
  }

  // The listing and the warnings of one line; the finding about its goto
  // when `jump` is settled, or whatever it is once the image is whole.
  // Gives the number of warnings.
  std::size_t describe(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
                std::uint32_t jump, std::string& out, std::string& err, bool imageWhole = false) {
    found_.clear();
    // The line is read again only for its operands: one that holds no
    // command reads as none.
    if (options_.warnings && kvalto::LineMayHaveFindings(text, encoded))
      kvalto::LineFindings(text, encoded ? kvalto::ReadLine(text) : kvalto::LineCommand{}, found_);
    std::vector<kvalto::Finding>& found = found_;
    if (jump != kvalto::NoJump && (imageWhole || kvalto::JumpIsSettled(jump, map_, capacity_))) {
      if (auto finding = kvalto::JumpFindingAt(jump, map_, capacity_)) found.push_back(*finding);
    }
    if (options_.listing) {
      if (encoded) listCommand(number, text, encoded, offset, out);
      else if (!found.empty()) listLine(number, text, out);
    }
    for (const kvalto::Finding& finding : found) addWarning(number, finding, text, out, err);
    return found.size();
  }

  void listCommand(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                   std::uint64_t offset, std::string& out) const {
    const std::array<std::uint8_t, 4> bytes = encoded.bytes();
    char hex[3 * 3 + 1] = {};
    int at = 0;
    for (int i = 0; i < encoded.count; ++i)
      at += std::snprintf(hex + at, sizeof hex - static_cast<std::size_t>(at), i ? " %02X" : "%02X",
                          bytes[static_cast<std::size_t>(i)]);
    char head[64];
    std::snprintf(head, sizeof head, "%6zu  %04llX  %-8s  ", number, static_cast<unsigned long long>(offset), hex);
    out += head;
    appendLine(out, text);
    out += '\n';
  }

  static void listLine(std::size_t number, std::string_view text, std::string& out) {
    char head[64];
    std::snprintf(head, sizeof head, "%6zu  %4s  %-8s  ", number, "", "");
    out += head;
    appendLine(out, text);
    out += '\n';
  }

  // The line as the listing shows it, control bytes quoted.
  static void appendLine(std::string& out, std::string_view text) {
    if (kvaltoc::HoldsControl(text)) kvaltoc::AppendQuotingControls(out, kvalto::Cp1251ToUtf8(text));
    else out += kvalto::Cp1251ToUtf8(text);
  }

  // Quotes the control bytes of what `to` holds from `at` on, its line end
  // kept: a warning quotes its line, which must not reach a terminal raw.
  static void quoteFrom(std::string& to, std::size_t at) {
    const bool lineEnd = to.size() > at && to.back() == '\n';
    const std::string tail = to.substr(at, to.size() - at - (lineEnd ? 1 : 0));
    to.resize(at);
    kvaltoc::AppendQuotingControls(to, tail);
    if (lineEnd) to += '\n';
  }

  void addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text, std::string& out,
                  std::string& err) const {
    const bool quote = kvaltoc::HoldsControl(text);
    const std::size_t errAt = err.size();
    kvaltoc::AppendWarning(err, name_, number, finding, text, chip_);
    if (quote) quoteFrom(err, errAt);
    if (options_.listing) {
      out += "        warning: ";
      const std::size_t outAt = out.size();
      kvaltoc::AppendWarningText(out, finding, text, chip_);
      if (quote) quoteFrom(out, outAt);
      out += '\n';
    }
  }

  // Writes out the output of lines that holds `warnings` warnings.
  void emit(std::string_view out, std::string_view err, std::size_t warnings) {
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), text_);
    if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
    warnings_ += warnings;
  }

  void hold(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset, std::uint32_t jump, bool mayWarn) {
    if (heldErr_.capacity() < MaxHeldBytes) {
      // Room for all that may be held, taken at once: its pages are touched
      // only as the output grows into them, where a buffer that doubled as
      // it grew would copy the output over and touch every page anew, and
      // on a program full of typos that costs more than the findings.
      heldErr_.reserve(MaxHeldBytes);
      if (options_.listing) heldOut_.reserve(MaxHeldBytes);
    }
    if (heldEmpty() || held_.back().pendingLine != 0) {
      held_.push_back(Held{inputOffset, offset, number});
      held_.back().outEnd = heldOut_.size();
      held_.back().errEnd = heldErr_.size();
    }
    Held& held = held_.back();
    const bool open = jump != kvalto::NoJump && !kvalto::JumpIsSettled(jump, map_, capacity_);
    // A line that is only an open goto, the usual one held, has nothing to
    // say until its goto is settled.
    if (mayWarn || options_.listing || !open)
      held.warnings += describe(number, text, encoded, offset, jump, heldOut_, heldErr_);
    held.outEnd = heldOut_.size();
    held.errEnd = heldErr_.size();
    prefault(heldErr_, errReady_);
    if (options_.listing) prefault(heldOut_, outReady_);
    if (open) {
      held.pendingLine = number;
      held.address = jump;
      held.textBegin = heldText_.size();
      heldText_.append(text);
      held.textEnd = heldText_.size();
    }
    const std::size_t heldBytes =
        heldOut_.size() + heldErr_.size() + heldText_.size() + held_.size() * sizeof(Held);
    if (heldBytes <= MaxHeldBytes) return;
    if (input_.prepareReread()) dropHeld();
    else settle(Settle::GiveUp);
  }

  // The warning of a goto that could not be held until the image grew past
  // its address, as FILE:LINE:COL: warning: TEXT, at its address's column
  // as a goto's other findings are.
  void addUncheckedJump(std::size_t number, std::string_view text, std::uint32_t address, std::string& out,
                        std::string& err) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", address);
    std::string warning;
    kvalto::AppendQuoted(warning, text);
    warning += std::string(": whether address ") + hex +
               " starts a command is not checked: the output held back for it grew too large, and the program "
               "cannot be read a second time (no copy in $TMPDIR)";
    if (kvaltoc::HoldsControl(text)) warning = kvaltoc::QuoteControls(warning);
    const std::size_t separator = text.find('_');
    const std::size_t column = separator == std::string_view::npos ? 1 : separator + 2;
    err += name_ + ":" + std::to_string(number) + ":" + std::to_string(column) + ": warning: " + warning + "\n";
    if (options_.listing) out += "        warning: " + warning + "\n";
  }

  // The held buffers grow into room taken at once; the pages ahead of
  // them are made ready a block at a time, where each would otherwise cost
  // a fault of its own the first time it is written. `ready` is how far
  // they are.
  static void prefault(std::string& buffer, std::size_t& ready) {
    // Nothing is made ready before the buffer is used: a clean program
    // holds only its open gotos, and no warnings at all.
    if (buffer.empty() || buffer.size() + PrefaultAhead / 2 < ready) return;
    const std::size_t page = 4096;
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t from = (base + std::max(ready, buffer.size()) + page - 1) & ~(page - 1);
    const std::uintptr_t end = std::min<std::uintptr_t>(from + PrefaultAhead, (base + buffer.capacity()) & ~(page - 1));
#ifdef MADV_POPULATE_WRITE
    if (end > from) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
#endif
    ready = end > base ? end - base : ready;
  }

  // Gives up what is held; its lines are read again after the compile.
  void dropHeld() {
    const Held& first = front();
    reread_ = Reread{first.line, first.inputOffset, first.imageOffset};
    clearHeld();
  }

  enum class Settle {
    Settled,  // the gotos that are settled, up to the first still open
    AtEnd,    // all, the image being whole
    GiveUp,   // all, those still open told as not checked
  };

  // Judges the open gotos as `which` says and writes out what is held up
  // to the first one not judged.
  void settle(Settle which) {
    while (!heldEmpty()) {
      const Held& held = front();
      const bool open = held.pendingLine != 0 && !kvalto::JumpIsSettled(held.address, map_, capacity_);
      if (open && which == Settle::Settled) return;
      emit(std::string_view(heldOut_).substr(outDone_, held.outEnd - outDone_),
           std::string_view(heldErr_).substr(errDone_, held.errEnd - errDone_), held.warnings);
      outDone_ = held.outEnd;
      errDone_ = held.errEnd;
      if (held.pendingLine != 0) {
        const std::string_view text(heldText_.data() + held.textBegin, held.textEnd - held.textBegin);
        if (open && which == Settle::GiveUp) {
          out_.clear();
          err_.clear();
          addUncheckedJump(held.pendingLine, text, held.address, out_, err_);
          emit(out_, err_, 1);
        } else if (auto finding = kvalto::JumpFindingAt(held.address, map_, capacity_)) {
          out_.clear();
          err_.clear();
          addWarning(held.pendingLine, *finding, text, out_, err_);
          emit(out_, err_, 1);
        }
      }
      popFront();
    }
  }

  const Options& options_;
  const std::string name_;
  ProgramInput& input_;
  std::FILE* const text_;
  const bool keeps_;  // the program is kept for a second read as it is read
  const bool active_;
  std::optional<std::uint32_t> capacity_;
  std::string chip_;
  kvalto::ImageMap map_;
  std::size_t warnings_ = 0;
  std::string out_, err_;
  std::vector<kvalto::Finding> found_;
  // A deque, which grows and shrinks by blocks as gotos open and settle:
  // thousands of gotos may be open at once, and a vector would copy them
  // over and over as it grows.
  std::deque<Held> held_;
  std::string heldOut_, heldErr_, heldText_;
  std::size_t outDone_ = 0, errDone_ = 0;  // what of the buffers is written out
  std::size_t outReady_ = 0, errReady_ = 0;  // how far their pages are made ready
  static constexpr std::size_t PrefaultAhead = 256 * 1024;
  std::optional<Reread> reread_;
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
  kvaltoc::IntelHexWriter writer_;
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

  Reporter reporter(options, kvaltoc::PrintableName(name), program, text);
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
      kvaltoc::GuardImage(sink.descriptor());
    }
    kvalto::TextLines lines = program.lines();
    bool guarded = viaSink;
    kvalto::CompileTextTo(lines, viaSink ? "/dev/null" : image,
                          [&](std::size_t number, std::string_view line, const kvalto::EncodedLine& encoded,
                              std::uint64_t offset) {
                            // Until its first line the image is the old one whole.
                            if (!guarded) kvaltoc::GuardImage(kvalto::OutFile.descriptor());
                            guarded = true;
                            if (viaSink && encoded) sink.add(encoded.bytes().data(), static_cast<std::size_t>(encoded.count));
                            reporter.line(number, line, encoded, offset, lines.lineOffset());
                          });
    reported = reporter.finish();
    const kvalto::ImageMap& map = reporter.map();
    const bool padding = options.pad && map.size() < capacity;
    if (viaSink) sink.finish(padding ? options.pad : std::nullopt, capacity);
    else if (padding) appendPadding(image, *options.pad, capacity - map.size());
    kvaltoc::ReleaseImageGuard();
  } catch (const kvalto::IoError& e) {
    kvaltoc::ReleaseImageGuard();
    std::fflush(text);
    printError(program.readFailed() ? name : imageName, e.what());
    return ExitIoError;
  }

  const std::uint64_t size = reporter.map().size();
  std::fprintf(text, "%s\n%s\n", kvalto::CompletionMessage(kvalto::CommandCount).c_str(),
               kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize).c_str());
  if (options.eeprom) std::fprintf(text, "%s\n", kvaltoc::CapacityLine(*options.eeprom, size).c_str());
  if (text == stdout) {
    if (const auto error = kvaltoc::FlushStandardOutput()) {
      printError("standard output", *error);
      return ExitIoError;
    }
  }

  if (options.eeprom && size > capacity) {
    std::fprintf(stderr, "kvaltoc: %s: the image (%llu bytes) does not fit the %s (%llu bytes)\n",
                 kvaltoc::PrintableName(imageName).c_str(), static_cast<unsigned long long>(size),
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
  kvaltoc::OpenClosedStandardFiles();
  kvaltoc::CatchEndingSignals();
  // Warnings are many on a program full of typos: they go out in blocks,
  // or a line at a time to a terminal, where they mingle with the listing.
  static char errorBuffer[64 * 1024];
  std::setvbuf(stderr, errorBuffer, ::isatty(STDERR_FILENO) ? _IOLBF : _IOFBF, sizeof errorBuffer);
  kvaltoc::ArgumentReader args({"kvaltoc", Usage, KVALTO_VERSION, printHelp}, argc, argv);
  const std::optional<Options> options = parseArguments(args);
  if (!options) return args.exitWithoutRun();
  if (options->disassemble) {
    // "-o -" is standard output here too, where the text goes without -o.
    const std::optional<std::string> text = options->image == "-" ? std::nullopt : options->image;
    return kvaltoc::DisassembleImage({*options->disassemble, text, options->addresses, options->all,
                                      options->warnings, options->werror, options->eeprom});
  }
  return compile(*options);
}
