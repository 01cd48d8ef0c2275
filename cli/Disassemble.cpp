#include "Disassemble.h"

#include "Disassembler.h"
#include "EepromChips.h"
#include "Hex.h"
#include "ImageFile.h"
#include "IntelHex.h"
#include "IoError.h"
#include "KvaltocOptions.h"
#include "Messages.h"
#include "ProgramInput.h"
#include "Terminal.h"
#include "Warnings.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kvalto::cli {

namespace {

// How warnings name a text written to standard output.
constexpr const char* StandardOutputName = "<stdout>";

// Where the text goes: a file created anew, or standard output.
class TextOutput {
 public:
  explicit TextOutput(const std::optional<std::string>& path) : toFile_(path.has_value()) {
    if (toFile_) file_.create(*path);
  }
  void write(std::string_view text) {
    if (!toFile_) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return;
    }
    for (char c : text) file_.writeByte(static_cast<std::uint8_t>(c));
  }
  /// Throws IoError when what was written did not all arrive.
  void close() {
    if (toFile_) {
      file_.close();
      return;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      throw kvalto::IoErrorFromErrno(errno ? errno : EIO, kvalto::FileOperation::Write);
  }

 private:
  const bool toFile_;
  kvalto::ImageFile file_;
};

bool sameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A goto line to judge once the whole image is known.
struct Jump {
  std::size_t line;
  std::uint32_t target;
  std::string text;
};

}  // namespace

int DisassembleImage(const DisassembleRequest& request) {
  const Eeprom chip = request.eeprom.value_or(
      Eeprom{std::string(kvalto::DefaultEepromChip.name), kvalto::DefaultEepromChip.capacity});
  InputFile input;
  if (const int err = input.open(request.image)) {
    PrintError("kvaltoc", request.image, kvalto::CannotOpenFileMessage(request.image, err));
    return ExitIoError;
  }
  std::vector<std::uint8_t> image;
  {
    std::string bytes;
    if (const int err = input.readAll(MaxInputSize, bytes)) {
      PrintError("kvaltoc", request.image, kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Read).what());
      return ExitIoError;
    }
    IntelHexImage read = ImageFromFile(bytes, request.image != "-" && IsIntelHexName(request.image), chip.capacity);
    if (!read.error.empty()) {
      PrintError("kvaltoc", request.image, read.error);
      return ExitIoError;
    }
    image = std::move(read.bytes);
  }
  const std::size_t length = request.all ? image.size() : kvalto::ProgramLength(image);
  if (length > chip.capacity) {
    std::fprintf(stderr, "kvaltoc: %s: %s\n", PrintableName(request.image).c_str(),
                 NoFitText(length, chip, MaxInputSize).c_str());
    return ExitIoError;
  }
  image.resize(length);

  // The name as warnings print it: a control byte in it never reaches the terminal.
  const std::string name = PrintableName(request.output.value_or(StandardOutputName));
  std::size_t unknown = 0;
  std::vector<Jump> jumps;
  kvalto::ImageMap map;
  try {
    if (request.output && sameFile(request.image, *request.output))
      throw kvalto::IoError(kvalto::IoCode::AccessDenied,
                            "The program text \"" + kvalto::ExpandFileName(*request.output) +
                                "\" would replace its own image");
    TextOutput out(request.output);
    std::size_t number = 0;
    kvalto::DisassemblyOptions options;
    options.addresses = request.addresses;
    options.keepErased = true;  // the erased end is cut off above
    kvalto::Disassemble(image, options, [&](const kvalto::DisassembledLine& line) {
      ++number;
      out.write(line.text);
      out.write("\r\n");
      if (line.command) {
        map.commandAt(line.address, line.count);
      } else {
        map.bytesAt(line.address, line.count);
        ++unknown;
        if (request.warnings)
          std::fprintf(stderr, "%s:%zu:1: warning: %s: %s at %s is no opcode; this line gives no byte\n", name.c_str(),
                       number, kvalto::Quoted(line.text).c_str(), kvalto::HexText(image[line.address], 2).c_str(),
                       kvalto::HexText(line.address, 4).c_str());
      }
      if (request.addresses && request.warnings && line.jump != kvalto::NoJumpTarget)
        jumps.push_back(Jump{number, line.jump, std::string(line.text)});
    });
    out.close();
  } catch (const kvalto::IoError& e) {
    std::fflush(stdout);
    PrintError("kvaltoc", request.output.value_or("standard output"), e.what());
    return ExitIoError;
  }

  // A jump is judged against the image as read, whose commands stand where
  // the text's addresses say.
  const std::optional<std::uint32_t> capacity =
      request.eeprom ? std::optional<std::uint32_t>(chip.capacity) : std::nullopt;
  std::size_t jumpWarnings = 0;
  for (const Jump& jump : jumps) {
    if (auto finding = kvalto::JumpFindingAt(jump.target, map, capacity)) {
      std::string warning;
      AppendWarning(warning, name, jump.line, *finding, jump.text, chip.name);
      std::fputs(warning.c_str(), stderr);
      ++jumpWarnings;
    }
  }
  if (unknown > 0 || (request.werror && jumpWarnings > 0)) return ExitWarnings;
  return ExitOk;
}

}  // namespace kvalto::cli
