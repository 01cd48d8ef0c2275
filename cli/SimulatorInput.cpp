#include "SimulatorInput.h"

#include "Ascii.h"
#include "Disassembler.h"
#include "IntelHex.h"
#include "MemoryCompile.h"
#include "Messages.h"
#include "ProgramInput.h"
#include "Terminal.h"
#include "TextLines.h"
#include "Warnings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Compiles the program text in memory, its warnings printed on the way.
LoadedImage compileText(InputFile& file, const KvaltosimOptions& options) {
  // A text longer than the limit is refused once the limit is read.
  std::size_t total = 0;
  kvalto::TextLines lines([&file, &total](char* buffer, std::size_t capacity) {
    const ssize_t n = file.read(buffer, capacity);
    if (n < 0) throwReadError(errno);
    total += static_cast<std::size_t>(n);
    if (total > MaxInputSize) throw TooLarge{};
    return static_cast<std::size_t>(n);
  });
  // The warnings are found on the compile's way through the lines.
  ProgramWarnings warnings(PrintableName(InputName(options)), options.chip.capacity, options.chip.name);
  WarnedLines warned(lines, warnings);
  kvalto::CompiledImage compiled =
      kvalto::CompileToMemory(options.warnings ? static_cast<kvalto::LineSource&>(warned) : lines);
  if (options.warnings) {
    // A warning quotes its line, whose control bytes must not reach a
    // terminal raw.
    const std::string found = warnings.finish();
    std::string text;
    for (std::size_t at = 0; at < found.size();) {
      const std::size_t end = std::min(found.find('\n', at), found.size());
      AppendQuotingControls(text, std::string_view(found).substr(at, end - at));
      text += '\n';
      at = end + 1;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return LoadedImage{std::move(compiled.bytes), std::move(compiled.lines)};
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
    std::fprintf(stderr, "kvaltosim: %s: more than %zu bytes of program text, more than any chip holds\n",
                 InputName(options).c_str(), MaxInputSize);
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
