#include "SimulatorInput.h"

#include "Ascii.h"
#include "CommandTable.h"
#include "Disassembler.h"
#include "Hex.h"
#include "IntelHex.h"
#include "Messages.h"
#include "ProgramAnalysis.h"
#include "ProgramInput.h"
#include "Terminal.h"
#include "Warnings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <span>
#include <string_view>
#include <utility>

namespace kvalto::cli {

namespace {

struct TooLarge {};

// An error about the input in the words of the editor's error box, named
// as the reports name it.
void printError(const KvaltosimOptions& options, const std::string& message) {
  PrintError("kvaltosim", InputName(options), message);
}

void printMessage(Severity severity, const std::string& file, std::size_t line, const std::string& text) {
  std::fputs(MessageLine("kvaltosim", severity, file, line, text).c_str(), stderr);
}

std::string cannotReadMessage(const std::string& path, const std::string& why) {
  return "Cannot read file \"" + kvalto::ExpandFileName(path) + "\". " + why;
}

// A read that failed, as kvaltosim tells it.
[[noreturn]] void throwReadError(int err) { throw std::runtime_error(kvalto::SystemErrorDescription(err)); }

// Whether the input is a program text rather than an image; standard input
// always is.
bool isProgramText(const std::string& path) {
  const std::string name = kvalto::AsciiLowered(path);
  return path == "-" || (!name.ends_with(".bin") && !IsIntelHexName(path));
}

// Whether bytes read from standard input are plainly an image, not a
// program text: a NUL, which no text the editor saves holds, or a quarter
// of them control bytes other than a tab or a line break, as the opcodes of
// any image are.
bool plainlyNotText(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return true;
  std::size_t controls = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) ++controls;
  }
  return !bytes.empty() && controls * 4 >= bytes.size();
}

// Compiles the program text in memory, read whole, and prints its warnings.
LoadedImage compileText(std::string bytes, const KvaltosimOptions& options) {
  if (bytes.size() > MaxInputSize) throw TooLarge{};
  kvalto::ProgramAnalysis analysis(options.chip.capacity, std::string(options.chip.name));
  analysis.resetText(std::move(bytes));
  const std::string name = PrintableName(InputName(options));
  if (options.warnings) {
    // A warning quotes its line, whose control bytes must not reach a
    // terminal raw.
    std::string found, text;
    for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
      for (const kvalto::Finding& finding : analysis.findings(i)) {
        found.clear();
        // An image past the chip's end is not run: an error.
        AppendWarning(found, name, i + 1, finding, analysis.text(i), analysis.chip(),
                      finding.kind == kvalto::FindingKind::PastChipEnd);
        found.pop_back();  // its line end
        AppendQuotingControls(text, found);
        text += '\n';
      }
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  } else {
    std::fputs(PastChipEndError(name, analysis).c_str(), stderr);
  }
  kvalto::ProgramImage image = kvalto::ImageOf(analysis);
  return LoadedImage{std::move(image.bytes), std::move(image.lines)};
}

}  // namespace

std::optional<LoadedImage> ReadSimulatorInput(const KvaltosimOptions& options) {
  InputFile file;
  if (const int err = file.open(options.input)) {
    // Standard input that is a folder fails as its first read does.
    if (err == EISDIR && options.input == "-")
      printError(options, cannotReadMessage(options.input, kvalto::SystemErrorDescription(err)));
    else printError(options, kvalto::CannotOpenFileMessage(options.input, err));
    return std::nullopt;
  }
  LoadedImage image;
  bool programText = false;
  try {
    std::string bytes;
    if (const int err = file.readAll(MaxInputSize, bytes)) throwReadError(err);
    programText = !options.image && isProgramText(options.input);
    if (programText && options.input == "-" && plainlyNotText(bytes)) {
      // As `kvaltoc -o - p.kvalt | kvaltosim -` sends it.
      std::fprintf(stderr, "kvaltosim: note: <stdin> holds no program text; it is run as an image (--image says so)\n");
      programText = false;
    }
    if (programText) {
      image = compileText(std::move(bytes), options);
    } else {
      IntelHexImage read = ImageFromFile(bytes, IsIntelHexName(options.input), options.chip.capacity);
      if (!read.error.empty()) {
        std::fputs(ImageErrorLine("kvaltosim", options.input, read).c_str(), stderr);
        return std::nullopt;
      }
      image.bytes = std::move(read.bytes);
      image.bytes.resize(kvalto::ProgramLength(image.bytes));
    }
  } catch (const TooLarge&) {
    printMessage(Severity::Error, InputName(options), 0, kvalto::ProgramTooLargeText());
    return std::nullopt;
  } catch (const std::exception& e) {
    printError(options, cannotReadMessage(options.input, e.what()));
    return std::nullopt;
  }
  if (image.bytes.size() > options.chip.capacity) {
    // A program text has told it already, at the line where it stops fitting.
    if (!programText) printMessage(Severity::Error, InputName(options), 0, NoFitText(image.bytes.size(), options.chip, MaxInputSize));
    return std::nullopt;
  }
  return image;
}

namespace {

// Why a run never stops at `address` of the image, or nothing where a
// command starts there: with a program text, the line and the command it is
// inside of.
std::optional<std::string> notACommandStart(const LoadedImage& image, std::uint32_t address) {
  const std::vector<std::uint8_t>& bytes = image.bytes;
  if (address >= bytes.size())
    return "address " + kvalto::HexText(address, 4) + " is past the end of the image (" +
           Counted(bytes.size(), "byte", "bytes") + ")";
  if (!image.lines.empty()) {
    const kvalto::LineMap& lines = image.lines;
    if (address == 0 || lines[address - 1] != lines[address]) return std::nullopt;
    std::size_t start = address, end = address;
    while (start > 0 && lines[start - 1] == lines[address]) --start;
    while (end < lines.size() && lines[end] == lines[address]) ++end;
    std::string command = kvalto::DisassembleText(std::span(bytes).subspan(start, end - start));
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    return "address " + kvalto::HexText(address, 4) + " is inside the command of line " +
           std::to_string(lines[address]) + ", " + command + " at " + kvalto::HexText(start, 4);
  }
  std::size_t at = 0;
  while (at < address) {
    const kvalto::Command* command = kvalto::FindCommandByOpcode(bytes[at]);
    at += command ? static_cast<std::size_t>(command->size()) : 1;
  }
  if (at == address) return std::nullopt;
  return "no command of the image starts at " + kvalto::HexText(address, 4);
}

}  // namespace

bool SetBreakpoints(kvalto::Simulator& sim, const KvaltosimOptions& options, const LoadedImage& image) {
  const kvalto::LineMap& lines = image.lines;
  for (const BreakPlace& place : options.breaks) {
    if (place.isAddress) {
      // Of a program text every command start is known: a break elsewhere
      // is a slip. An image is read from its first byte on, and a jump may
      // land where that reading does not: a warning, and the break is kept.
      if (const auto why = notACommandStart(image, place.value)) {
        if (!lines.empty()) {
          printMessage(Severity::Error, InputName(options), 0, "--break " + place.text + ": " + *why);
          return false;
        }
        printMessage(Severity::Warning, InputName(options), 0,
                     "--break " + place.text + ": " + *why + "; only a jump there would stop the run");
      }
      sim.setBreakpoint(place.value);
      continue;
    }
    if (lines.empty()) {
      printMessage(Severity::Error, InputName(options), 0, "--break " + place.text + ": an image has no lines; give its address as @ADDR");
      return false;
    }
    const auto at = std::find(lines.begin(), lines.end(), place.value);
    if (at == lines.end()) {
      printMessage(Severity::Error, InputName(options), 0, "--break " + place.text + ": line " + std::to_string(place.value) + " holds no command");
      return false;
    }
    sim.setBreakpoint(static_cast<std::uint32_t>(at - lines.begin()));
  }
  return true;
}

}  // namespace kvalto::cli
