#include "Compiler.h"

#include "IoError.h"
#include "Messages.h"

#include <sys/stat.h>

#include <type_traits>

namespace kvalto {

std::int32_t CommandCount = 0;
std::int32_t ProgramSize = 0;
ImageFile OutFile;

namespace {

constexpr std::string_view ProgramExtension = ".kvalt";

// The counts of a compile in hand, kept out of memory while the loop runs
// and stored on every way out, an I/O error included.
struct Counts {
  std::uint32_t commands = 0;
  std::uint32_t size = 0;
  // Counted as 32-bit counters, wrapping rather than overflowing on a
  // program of more than 2 GiB.
  ~Counts() {
    CommandCount = static_cast<std::int32_t>(commands);
    ProgramSize = static_cast<std::int32_t>(size);
  }
};

// Closes the image file on every way out of a compile; after an error the
// file is released so that the next compile can create it anew.
struct ReleaseOnExit {
  ~ReleaseOnExit() { OutFile.release(); }
};

template <class Lines, class OnLine>
void compileLines(Lines& lines, const std::string& imagePath, OnLine& onLine, PipeImage pipes = PipeImage::Wait) {
  OutFile.create(imagePath, pipes);
  ReleaseOnExit releaseOnExit;
  Counts counts;
  // Counted in locals, which can stay in registers, and handed to `counts`
  // on every way out.
  std::uint32_t commands = 0, size = 0;
  std::size_t lineNumber = 0;
  const auto compileLine = [&](std::string_view line, const EncodedLine& encoded) {
    ++lineNumber;
    const std::uint64_t offset = OutFile.bytesWritten();
    if (encoded) {
      // A failing write throws here, before the command is counted.
      OutFile.writeWord(encoded.word, encoded.count);
      ++commands;
      size += encoded.size;
    }
    onLine(lineNumber, line, encoded, offset);
  };
  try {
    if constexpr (std::is_same_v<Lines, TextLines>) {
      lines.forEachLine([&](std::string_view line) { compileLine(line, EncodeLine(line.data(), line.size())); });
    } else {
      std::string_view line;
      while (lines.nextLine(line)) compileLine(line, EncodeLine(line));
    }
  } catch (...) {
    counts.commands = commands;
    counts.size = size;
    throw;
  }
  counts.commands = commands;
  counts.size = size;
  OutFile.close();
}

}  // namespace

std::string ImageFileName(std::string_view programPath, std::string_view imageExtension) {
  const std::size_t nameStart = programPath.rfind('/') + 1;  // npos + 1 is 0
  // A period that opens the name (".hidden", ".kvalt") begins no extension.
  const std::size_t dot = programPath.ends_with(ProgramExtension) ? programPath.size() - ProgramExtension.size()
                                                                   : programPath.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
  std::string image(programPath.substr(0, hasExtension ? dot : programPath.size()));
  image += imageExtension;
  if (image == programPath) image = std::string(programPath) + std::string(imageExtension);
  return image;
}

void CompileProgramTo(LineSource& lines, const std::string& imagePath, CompileListener* listener,
                      PipeImage pipes) {
  const auto tell = [listener](std::size_t lineNumber, std::string_view line, const EncodedLine& encoded,
                               std::uint64_t offset) {
    if (!listener || !encoded) return;
    const std::array<std::uint8_t, 4> bytes = encoded.bytes();
    listener->commandWritten(lineNumber, line, static_cast<std::uint32_t>(offset), bytes.data(), encoded.count);
  };
  const auto silent = [](std::size_t, std::string_view, const EncodedLine&, std::uint64_t) {};
  // Text lines have the read-ahead that lets a line be read in one load;
  // the lines of any other source are read with nothing past their end.
  // Without a listener, the loop has nothing to tell.
  auto* text = dynamic_cast<TextLines*>(&lines);
  if (text && listener) compileLines(*text, imagePath, tell, pipes);
  else if (text) compileLines(*text, imagePath, silent, pipes);
  else compileLines(lines, imagePath, tell, pipes);
}

void CheckImageIsNotProgram(std::string_view programPath, const std::string& imagePath) {
  struct stat program {}, image {};
  if (::stat(std::string(programPath).c_str(), &program) != 0 || ::stat(imagePath.c_str(), &image) != 0) return;
  if (program.st_dev != image.st_dev || program.st_ino != image.st_ino) return;
  throw IoError(IoCode::AccessDenied, ImageReplacesProgramMessage(imagePath));
}

void CompileProgram(LineSource& lines, std::string_view programPath, CompileListener* listener, PipeImage pipes) {
  const std::string image = ImageFileName(programPath);
  CheckImageIsNotProgram(programPath, image);
  CompileProgramTo(lines, image, listener, pipes);
}

void CompileProgram(const std::vector<std::string>& lines, std::string_view programPath) {
  ListLines source(lines);
  CompileProgram(source, programPath);
}

}  // namespace kvalto
