#include "Disassemble.h"

#include "Disassembler.h"
#include "EepromChips.h"
#include "FileReplacement.h"
#include "Hex.h"
#include "ImageOutput.h"
#include "IntelHex.h"
#include "IoError.h"
#include "KvaltocOptions.h"
#include "Messages.h"
#include "ProgramInput.h"
#include "SameFile.h"
#include "SignalGuard.h"
#include "Terminal.h"
#include "Warnings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kvalto::cli {

namespace {

// Where the text goes: standard output, or a file whose old text stays
// whole until the new one is complete.
class TextOutput {
 public:
  explicit TextOutput(const std::optional<std::string>& path) {
    try {
      if (path) file_.emplace(*path, kvalto::PipeTarget::WriteThrough);
    } catch (const kvalto::ReplacementError& e) {
      throw ReplacementIoError(e);
    }
  }
  void write(std::string_view text) {
    if (!file_) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return;
    }
    file_->write(text);
  }
  /// Throws IoError when what was written did not all arrive.
  void close() {
    if (file_) {
      // An ending signal waits until the new text is in place or the old
      // one is left as it was.
      const HeldSignals held;
      try {
        file_->commit();
      } catch (const kvalto::ReplacementError& e) {
        throw ReplacementIoError(e);
      }
      return;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      throw kvalto::IoErrorFromErrno(errno ? errno : EIO, kvalto::FileOperation::Write);
  }

 private:
  std::optional<kvalto::FileReplacement> file_;
};

// A warning, printed once all are known, in line order.
struct Warning {
  std::size_t line;
  std::size_t column;
  std::string text;  // what follows "warning: "
};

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
      std::fputs(ImageErrorLine("kvaltoc", request.image, read).c_str(), stderr);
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

  std::size_t unknown = 0;
  std::vector<Jump> jumps;
  std::vector<Warning> warnings;
  std::vector<bool> starts(image.size());  // which bytes start a command
  try {
    if (request.output && WritesOver({*request.output, STDOUT_FILENO}, {request.image, STDIN_FILENO}))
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
        starts[line.address] = true;
      } else {
        ++unknown;
        if (request.warnings)
          warnings.push_back({number, 1,
                              kvalto::Quoted(line.text) + ": " + kvalto::HexText(image[line.address], 2) + " at " +
                                  kvalto::HexText(line.address, 4) + " is no opcode; this line gives no byte"});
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
    const kvalto::JumpLanding landing = kvalto::JudgeJump(jump.target, image.size(), capacity,
                                                          [&](std::uint32_t address) { return starts[address]; });
    if (auto finding = kvalto::JumpFinding(landing, jump.target, image.size(), capacity)) {
      Warning warning{jump.line, finding->column, {}};
      AppendWarningText(warning.text, *finding, jump.text, chip.name);
      warnings.push_back(std::move(warning));
      ++jumpWarnings;
    }
  }
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  // A text on standard output has no file name for an editor to open: its
  // warnings name the line alone. A control byte of a name never reaches
  // the terminal.
  const std::string name = request.output ? PrintableName(*request.output) : std::string();
  for (const Warning& warning : warnings) {
    if (request.output)
      std::fprintf(stderr, "%s:%zu:%zu: warning: %s\n", name.c_str(), warning.line, warning.column,
                   warning.text.c_str());
    else
      std::fprintf(stderr, "kvaltoc: warning: line %zu of the text: %s\n", warning.line, warning.text.c_str());
  }
  if (unknown > 0 || (request.werror && jumpWarnings > 0)) return ExitWarnings;
  return ExitOk;
}

}  // namespace kvalto::cli
