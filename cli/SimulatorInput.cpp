#include "SimulatorInput.h"

#include "Ascii.h"
#include "Disassembler.h"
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
#include <string_view>
#include <utility>

namespace kvalto::cli {

namespace {

struct TooLarge {};

void printError(const std::string& message) { PrintError("kvaltosim", message); }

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

// Compiles the program text in memory, read whole, and prints its warnings.
LoadedImage compileText(InputFile& file, const KvaltosimOptions& options) {
  std::string bytes;
  if (const int err = file.readAll(MaxInputSize, bytes)) throwReadError(err);
  if (bytes.size() > MaxInputSize) throw TooLarge{};
  kvalto::ProgramAnalysis analysis(options.chip.capacity, options.chip.name);
  analysis.resetText(std::move(bytes));
  if (options.warnings) {
    const std::string name = PrintableName(InputName(options));
    // A warning quotes its line, whose control bytes must not reach a
    // terminal raw.
    std::string found, text;
    for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
      for (const kvalto::Finding& finding : analysis.findings(i)) {
        found.clear();
        AppendWarning(found, name, i + 1, finding, analysis.text(i), analysis.chip());
        found.pop_back();  // its line end
        AppendQuotingControls(text, found);
        text += '\n';
      }
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  kvalto::ProgramImage image = kvalto::ImageOf(analysis);
  return LoadedImage{std::move(image.bytes), std::move(image.lines)};
}

}  // namespace

std::optional<LoadedImage> ReadSimulatorInput(const KvaltosimOptions& options) {
  InputFile file;
  if (const int err = file.open(options.input)) {
    // Standard input that is a folder fails as its first read does.
    if (err == EISDIR && options.input == "-") printError(cannotReadMessage(options.input, kvalto::SystemErrorDescription(err)));
    else printError(kvalto::CannotOpenFileMessage(options.input, err));
    return std::nullopt;
  }
  const bool programText = isProgramText(options.input);
  LoadedImage image;
  try {
    if (programText) {
      image = compileText(file, options);
    } else {
      std::string bytes;
      if (const int err = file.readAll(MaxInputSize, bytes)) throwReadError(err);
      IntelHexImage read = ImageFromFile(bytes, IsIntelHexName(options.input), options.chip.capacity);
      if (!read.error.empty()) {
        std::fputs(ImageErrorLine("kvaltosim", options.input, read).c_str(), stderr);
        return std::nullopt;
      }
      image.bytes = std::move(read.bytes);
      image.bytes.resize(kvalto::ProgramLength(image.bytes));
    }
  } catch (const TooLarge&) {
    std::fprintf(stderr, "kvaltosim: %s: %s\n", InputName(options).c_str(), kvalto::ProgramTooLargeText().c_str());
    return std::nullopt;
  } catch (const std::exception& e) {
    printError(cannotReadMessage(options.input, e.what()));
    return std::nullopt;
  }
  if (image.bytes.size() > options.chip.capacity) {
    std::fprintf(stderr, "kvaltosim: %s\n", NoFitText(image.bytes.size(), options.chip, MaxInputSize).c_str());
    return std::nullopt;
  }
  return image;
}

bool SetBreakpoints(kvalto::Simulator& sim, const KvaltosimOptions& options, const kvalto::LineMap& lines) {
  for (const BreakPlace& place : options.breaks) {
    if (place.isAddress) {
      sim.setBreakpoint(place.value);
      continue;
    }
    if (lines.empty()) {
      std::fprintf(stderr, "kvaltosim: --break %s: an image has no lines; give its address as @ADDR\n",
                   place.text.c_str());
      return false;
    }
    const auto at = std::find(lines.begin(), lines.end(), place.value);
    if (at == lines.end()) {
      std::fprintf(stderr, "kvaltosim: --break %s: line %u holds no command\n", place.text.c_str(), place.value);
      return false;
    }
    sim.setBreakpoint(static_cast<std::uint32_t>(at - lines.begin()));
  }
  return true;
}

}  // namespace kvalto::cli
