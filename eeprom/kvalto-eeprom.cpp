// kvalto-eeprom: burns an image into a 24Cxx chip and proves it, reads a
// chip back into an image, and tells which chips answer on a bus. The chip
// is reached through a Linux I2C bus, the CH341A USB programmer, or the
// at24 driver's eeprom file.

#include "Arguments.h"
#include "Ascii.h"
#include "Failures.h"
#include "ImageFiles.h"
#include "IntelHex.h"
#include "Ports.h"
#include "ProgramAnalysis.h"
#include "ProgramInput.h"
#include "Programmer.h"
#include "Terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace ee = kvalto::eeprom;
using kvalto::cli::ExitUsage;

constexpr const char* Tool = "kvalto-eeprom";
constexpr const char* Usage =
    "usage: kvalto-eeprom write IMAGE --chip 24Cxx [--port PORT] [--address 0x50]\n"
    "       kvalto-eeprom verify IMAGE --chip 24Cxx [--port PORT] [--address 0x50]\n"
    "       kvalto-eeprom read -o IMAGE --chip 24Cxx [--port PORT] [--address 0x50]\n"
    "       kvalto-eeprom detect [--port PORT]";

void printHelp() {
  std::printf(
      "%s\n\n"
      "Writes an image into a 24Cxx EEPROM and verifies it, reads a chip back, or\n"
      "tells which chips answer.\n\n"
      "  write IMAGE     write the image, page by page, and read every page back;\n"
      "                  pages that already hold it are not written again\n"
      "  verify IMAGE    compare the chip with the image\n"
      "  read -o IMAGE   read the whole chip into IMAGE (Intel HEX when named .hex)\n"
      "  detect          the ports found and the device addresses 0x50-0x57 that\n"
      "                  answer on each (on PORT alone with --port)\n\n"
      "IMAGE is a raw image (.bin), Intel HEX (.hex, .ihex), or a program text,\n"
      "compiled first as kvaltoc compiles it.\n\n"
      "  --chip CHIP     the chip: %s (required: the chip\n"
      "                  decides how its bytes are addressed)\n"
      "  --port PORT     /dev/i2c-N (a Linux I2C bus; the default is /dev/i2c-1), ch341a\n"
      "                  (the CH341A USB programmer), or the at24 driver's eeprom file\n"
      "                  (/sys/bus/i2c/devices/N-00AA/eeprom)\n"
      "  --address ADDR  the chip's device address, 0x50-0x57 (the default 0x50)\n"
      "  -o FILE         where read puts the image\n"
      "  -h, --help      this help\n"
      "  --version       the version\n\n"
      "Ctrl+C stops after the page in hand. Exit status: 0 every byte verified, 1 the\n"
      "chip does not hold the image, 2 bad command line, 3 no such port, 4 no\n"
      "permission, 5 not an I2C bus, 6 no chip answers, 7 write-protected, 8 the chip\n"
      "stopped answering, 9 the adapter was unplugged, 10 another port error, 11 the\n"
      "image does not fit the chip, 12 the image cannot be read, 130 interrupted.\n",
      Usage, ee::ChipTypeNames().c_str());
}

enum class Command { Write, Verify, Read, Detect };

// What parse hands on once its checks have passed: chip is set for every command but detect, image
// for write and verify, output for read. The functions below dereference these without testing
// them again.
struct Options {
  Command command;
  std::optional<std::string> image;
  std::optional<std::string> output;
  std::optional<ee::ChipType> chip;
  std::string port = "/dev/i2c-1";
  std::uint8_t address = ee::FirstDeviceAddress;
};

// The only thing the handler touches, of the type a signal handler may write. Bar looks at it
// after each page or block, so a page write is not cut short by the flag.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

// `digits` is the least width, filled up with zeros: hex(0x1F, 4) gives "0x001F".
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// An empty result means the program ends at once with `status`, which need not be an error. The
// status starts as a usage error and becomes 0 only when every check has passed, so the early
// returns that do not set it report bad usage.
std::optional<Options> parse(int argc, char** argv, int& status) {
  static const kvalto::cli::ProgramAbout about{Tool, Usage, KVALTO_VERSION, printHelp};
  status = ExitUsage;
  const std::string word = argc > 1 ? argv[1] : "";
  Options options{};
  if (word == "write") options.command = Command::Write;
  else if (word == "verify") options.command = Command::Verify;
  else if (word == "read") options.command = Command::Read;
  else if (word == "detect") options.command = Command::Detect;
  else {
    // Help and the version without a command; anything else is a complaint.
    kvalto::cli::ArgumentReader args(about, argc, argv);
    if (!word.empty() && word[0] != '-') args.fail("unknown command " + word);
    else
      while (args.next()) args.unknownOption();
    // With no arguments at all the loop above has nothing to go through, and this line gives the
    // reason for the exit.
    if (args.completed()) std::fprintf(stderr, "%s: no command given\n", Tool);
    status = args.exitWithoutRun();
    return std::nullopt;
  }
  // Shifted by one, so that the command word takes the place of the program's name and is not read
  // as a file.
  kvalto::cli::ArgumentReader args(about, argc - 1, argv + 1);
  while (args.next()) {
    if (args.isOption("--chip")) {
      const auto value = args.value();
      // A missing value and an unknown chip both leave options.chip empty; the two messages below
      // tell them apart.
      options.chip = value ? ee::FindChipType(*value) : std::nullopt;
      const std::string known = ee::ChipTypeNames();
      if (!value) args.fail("--chip needs a chip: " + known);
      else if (!options.chip) args.fail("unknown chip " + *value + "; known: " + known);
    } else if (args.isOption("--port")) {
      const auto value = args.value();
      if (!value || value->empty()) args.fail("--port needs a port");
      else options.port = *value;
    } else if (args.isOption("--address")) {
      const auto value = args.value();
      char* end = nullptr;
      // Base 0 takes the prefix into account: 0x50, 80 and 0120 all mean the same address. The
      // tests below check for a value before they look at *end, and check the range before the
      // number is narrowed to a byte.
      const unsigned long a = value ? std::strtoul(value->c_str(), &end, 0) : 0;
      if (!value || value->empty() || *end != '\0' || a < ee::FirstDeviceAddress || a > ee::LastDeviceAddress)
        args.fail("--address needs a device address from 0x50 to 0x57");
      else options.address = static_cast<std::uint8_t>(a);
    } else if (args.isOption("-o")) {
      options.output = args.value();
      if (!options.output || options.output->empty()) args.fail("-o needs a file name");
    } else {
      args.unknownOption();
    }
  }
  // Wrong options have been reported by now, so the checks below see only a command line that was
  // read to its end.
  if (!args.completed()) {
    status = args.exitWithoutRun();
    return std::nullopt;
  }
  options.image = args.file();
  // Leaves `status` at the usage error set at the top; the returned nullopt becomes parse's empty
  // result.
  auto complain = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n%s\n", Tool, why.c_str(), Usage);
    return std::nullopt;
  };
  if (options.command != Command::Detect && !options.chip) return complain("--chip is required");
  if ((options.command == Command::Write || options.command == Command::Verify) && !options.image)
    return complain("no image given");
  if (options.command == Command::Read && !options.output) return complain("read needs -o IMAGE");
  if ((options.command == Command::Read || options.command == Command::Detect) && options.image)
    return complain("unexpected " + *options.image);
  // The address offered instead has the chip's block bits cleared: with a mask of 0x07, a given
  // 0x53 leads to 0x50.
  if (options.chip && !ee::DeviceAddressFits(*options.chip, options.address)) {
    std::string why = "a ";
    why += options.chip->name;
    why += " takes device address bits for its blocks: it answers at ";
    why += hex(options.address & ~options.chip->blockMask(), 2);
    return complain(why);
  }
  status = 0;
  return options;
}

// Writes out standard output; false, the reason told, when it fails.
bool flushedOutput() {
  // Standard output is buffered, so a full disk may show only here. Callers flush after their last
  // line and turn a failure into exit status 10.
  const auto error = kvalto::cli::FlushStandardOutput();
  if (error) kvalto::cli::PrintError(Tool, "standard output", *error);
  return !error;
}

// The image to write or verify: raw, Intel HEX, or a program text compiled.
std::optional<std::vector<std::uint8_t>> readImage(const std::string& path, const ee::ChipType& chip) {
  kvalto::cli::InputFile file;
  std::string bytes;
  int err = file.open(path);
  if (!err) err = file.readAll(kvalto::cli::MaxInputSize, bytes);
  if (err) {
    kvalto::cli::PrintError(Tool, path, std::strerror(err));
    return std::nullopt;
  }
  const std::string lowered = kvalto::AsciiLowered(path);
  if (kvalto::cli::IsIntelHexName(path)) {
    // The capacity goes along as the limit for the addresses in the file; the error line is built
    // from the result itself.
    kvalto::cli::IntelHexImage read = kvalto::cli::ReadIntelHex(bytes, chip.capacity);
    if (!read.error.empty()) {
      std::fputs(kvalto::cli::ImageErrorLine(Tool, path, read).c_str(), stderr);
      return std::nullopt;
    }
    // A member of a local is not moved by a plain return, so without std::move the bytes would be
    // copied.
    return std::move(read.bytes);
  }
  // The lowered name lets .BIN count as raw too. Any name that is neither this nor Intel HEX is
  // taken as a program text.
  if (lowered.ends_with(".bin")) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  return kvalto::ImageOfText(std::move(bytes)).bytes;
}

// The progress bar on a terminal, as avrdude draws it.
class Bar {
 public:
  // Draws only when standard error is a terminal, so logs and pipes stay free of it. The clock
  // starts here, which is why callers make the bar after the port is open.
  Bar(const char* what) : what_(what), shown_(::isatty(STDERR_FILENO) == 1), started_(now()) {}
  // Serves as the Progress callback. The answer is given whether or not the bar is shown, since
  // this is how Ctrl+C stops the work.
  bool operator()(std::uint64_t done, std::uint64_t total) {
    if (shown_) {
      // An empty total counts as 100 percent and avoids a division by zero. Otherwise 64 of 256
      // bytes make 25 percent, drawn as 12 hashes and 38 spaces, always 50 columns together.
      const int percent = total ? static_cast<int>(done * 100 / total) : 100;
      const int hashes = percent / 2;
      std::fprintf(stderr, "\r%-8s | %s%s | %3d%% %6.2fs %llu/%llu bytes", what_, std::string(hashes, '#').c_str(),
                   std::string(50 - hashes, ' ').c_str(), percent, seconds(), static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total));
      std::fflush(stderr);
      drawn_ = true;
    }
    return !interrupted;
  }
  // Ends the bar's line so that later messages start on their own. Nothing is printed if no bar
  // was drawn, and a second call does nothing.
  void end() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }
  double seconds() const { return static_cast<double>(now() - started_) / 1e6; }

 private:
  static std::uint64_t now() { return ee::SystemClock().microseconds(); }
  const char* what_;
  bool shown_;
  bool drawn_ = false;
  std::uint64_t started_;
};

// Gives back the exit status that belongs to the failure, so that callers can tell the reason and
// return in one step.
int fail(const Options& o, ee::Failure failure, const std::string& detail = {}) {
  std::fprintf(stderr, "%s: %s\n", Tool, ee::FailureText(failure, o.port, o.address, detail).c_str());
  return ee::ExitStatusOf(failure);
}

// Says how a write or a verify ended.
int report(const Options& o, const ee::Outcome& outcome, std::size_t size, double seconds) {
  const bool writing = o.command == Command::Write;
  using kvalto::cli::Counted;
  const std::string what = Counted(size, "byte", "bytes");
  if (outcome.ok()) {
    // The page count may be 0 here: a chip that already held the image is verified without a
    // single write.
    if (writing)
      std::printf("%s: %s written and verified in %.2f s (%s written)\n", o.chip->name.data(), what.c_str(), seconds,
                  Counted(outcome.pagesWritten, "page", "pages").c_str());
    else
      std::printf("%s: %s verified in %.2f s\n", o.chip->name.data(), what.c_str(), seconds);
    return flushedOutput() ? 0 : 10;
  }
  // Handled apart from the other failures, because the chip was never written and the counts below
  // would say nothing.
  if (outcome.failure == ee::Failure::TooLarge) {
    std::fprintf(stderr, "%s: the image (%zu bytes) does not fit the %s (%u bytes); nothing was written\n", Tool,
                 size, o.chip->name.data(), o.chip->capacity);
    return ee::ExitStatusOf(outcome.failure);
  }
  const int status = fail(o, outcome.failure, outcome.detail);
  // Set for a write-protected chip as well as for a plain mismatch, and also when the port failed
  // after a wrong byte had been seen.
  if (outcome.first)
    std::fprintf(stderr, "%s: first mismatch at %s: expected %s, found %s; %s\n", Tool,
                 hex(outcome.first->address, 4).c_str(), hex(outcome.first->expected, 2).c_str(),
                 hex(outcome.first->found, 2).c_str(), Counted(outcome.mismatches, "byte differs", "bytes differ").c_str());
  // These three failures do not come from a port call, so failedAt was never set for them. NoChip
  // is left out below as well: when nothing answers, an address inside the chip tells the user
  // nothing.
  const bool portFailed = outcome.failure != ee::Failure::Mismatch && outcome.failure != ee::Failure::Interrupted &&
                          outcome.failure != ee::Failure::WriteProtected;
  if (portFailed && outcome.failure != ee::Failure::NoChip)
    std::fprintf(stderr, "%s: at %s\n", Tool, hex(outcome.failedAt, 4).c_str());
  // Verified bytes include those on pages that already matched, so they can far outnumber the
  // bytes sent.
  if (writing)
    std::fprintf(stderr, "%s: %llu of %s written and verified, %s sent in %s\n", Tool,
                 static_cast<unsigned long long>(outcome.verified), what.c_str(),
                 Counted(outcome.written, "byte", "bytes").c_str(),
                 Counted(outcome.pagesWritten, "page write", "page writes").c_str());
  else
    std::fprintf(stderr, "%s: %llu of %s verified\n", Tool, static_cast<unsigned long long>(outcome.verified),
                 what.c_str());
  return status;
}

// The image is read and measured before the port is opened, so a bad file or one too large never
// disturbs the chip.
int writeOrVerify(const Options& o) {
  const auto image = readImage(*o.image, *o.chip);
  // readImage has already told the reason; only the status is left to give.
  if (!image) return ee::ExitStatusOf(ee::Failure::BadImage);
  // Refused before the port is opened.
  if (image->size() > o.chip->capacity) {
    ee::Outcome refused;
    refused.failure = ee::Failure::TooLarge;
    return report(o, refused, image->size(), 0);
  }
  // `port` owns both the bus and the chip and has to outlive the work below.
  ee::OpenedPort port = ee::OpenPort(o.port, *o.chip, o.address);
  if (!port.chip) return fail(o, port.result.failure, port.result.detail);
  Bar bar(o.command == Command::Write ? "Writing" : "Reading");
  // std::function copies what it is given. The reference keeps the drawing state in this `bar`, so
  // that end() knows whether a line is open.
  const ee::Outcome outcome = o.command == Command::Write ? ee::WriteImage(*port.chip, *o.chip, *image, 0, std::ref(bar))
                                                          : ee::VerifyImage(*port.chip, *o.chip, *image, 0, std::ref(bar));
  bar.end();
  return report(o, outcome, image->size(), bar.seconds());
}

// Collects the whole chip in memory first and touches the output file only after a complete read,
// so a failed or interrupted read leaves an older image as it was.
int read(const Options& o) {
  ee::OpenedPort port = ee::OpenPort(o.port, *o.chip, o.address);
  if (!port.chip) return fail(o, port.result.failure, port.result.detail);
  std::vector<std::uint8_t> bytes;
  Bar bar("Reading");
  const ee::Outcome outcome = ee::ReadChip(*port.chip, *o.chip, bytes, std::ref(bar));
  bar.end();
  if (!outcome.ok()) {
    // Held back so that the second line, with the count of bytes read, can still follow the
    // reason.
    const int status = fail(o, outcome.failure, outcome.detail);
    std::fprintf(stderr, "%s: %zu of %u bytes read; %s not written\n", Tool, bytes.size(), o.chip->capacity,
                 o.output->c_str());
    return status;
  }
  // A value here is the error text; an empty result means the file is saved.
  if (const auto error = ee::SaveImageFile(*o.output, bytes)) {
    kvalto::cli::PrintError(Tool, *o.output, *error);
    return 10;
  }
  std::printf("%s: %u bytes read into %s in %.2f s\n", o.chip->name.data(), o.chip->capacity, o.output->c_str(),
              bar.seconds());
  return flushedOutput() ? 0 : 10;
}

// The EEPROM addresses that answer a one-byte read on `bus`.
std::string answering(ee::I2cBus& bus) {
  std::string text;
  for (unsigned a = ee::FirstDeviceAddress; a <= ee::LastDeviceAddress; ++a) {
    std::uint8_t byte;
    // One message with room for one byte: the chip only has to acknowledge and send, and the byte
    // itself is not used.
    ee::I2cMessage m{static_cast<std::uint8_t>(a), true, &byte, 1};
    if (!bus.transfer({&m, 1})) continue;
    // The first answer brings the opening words and later ones a space, as in "chips answer at
    // 0x50 0x51". Text still empty after the loop therefore means that none answered.
    text += text.empty() ? "chips answer at " : " ";
    text += hex(a, 2);
  }
  return text.empty() ? std::string("no chip answers at 0x50-0x57") : text;
}

// Goes through all the ports even when one fails. The status is that of the last failure, and a
// later port that works does not clear it.
int detect(const Options& o, bool portGiven) {
  std::vector<std::string> ports = portGiven ? std::vector<std::string>{o.port} : ee::FindPorts();
  if (ports.empty()) {
    // Finding nothing is an answer and not an error, so the status stays 0 unless the output
    // fails.
    std::printf("no I2C bus, CH341A programmer or at24 chip file found\n");
    return flushedOutput() ? 0 : 10;
  }
  int status = 0;
  for (const std::string& port : ports) {
    if (ee::KindOfPort(port) == ee::PortKind::At24File) {
      // A chip's file is only checked for being there; it is not opened, and no address is tried
      // on it.
      if (::access(port.c_str(), F_OK) != 0) {
        // fail names the port from the options, so it gets a copy that holds the port being tried
        // instead of the one given or the default.
        Options failed = o;
        failed.port = port;
        status = fail(failed, ee::Failure::NoSuchPort);
        continue;
      }
      std::printf("%s: a chip's file of the at24 driver\n", port.c_str());
      continue;
    }
    ee::BusResult result;
    const auto bus = ee::OpenBus(port, result);
    if (!bus) {
      Options failed = o;
      failed.port = port;
      // Standard error is not held back as standard output may be; flushing first keeps the lines
      // in the order of the ports.
      std::fflush(stdout);
      status = fail(failed, result.failure, result.detail);
      continue;
    }
    std::printf("%s: %s%s\n", port.c_str(), ee::KindOfPort(port) == ee::PortKind::Ch341a ? "CH341A plugged in, " : "",
                answering(*bus).c_str());
  }
  // Lost output outweighs any port's failure, since the list itself is what was asked for.
  if (!flushedOutput()) return 10;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  kvalto::cli::OpenClosedStandardFiles();
  int status = 0;
  const std::optional<Options> options = parse(argc, argv, status);
  if (!options) return status;
  // Zeroed flags leave SA_RESTART off, so a blocking system call may return early with EINTR when
  // a signal comes. Until the handlers are set, Ctrl+C simply ends the program.
  struct sigaction action{};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // options->port holds a default, so it cannot tell whether the user chose a port. The arguments
  // are searched again for detect, which looks at every port found unless one was named; the
  // prefix also matches --port=NAME.
  bool portGiven = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--port")) portGiven = true;
  switch (options->command) {
    case Command::Write:
    case Command::Verify: return writeOrVerify(*options);
    case Command::Read: return read(*options);
    case Command::Detect: return detect(*options, portGiven);
  }
  return 0;
}
