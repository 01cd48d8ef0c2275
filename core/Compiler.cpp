#include "Compiler.h"

#include "IoError.h"
#include "Messages.h"

#include <sys/stat.h>

namespace kvalto {

std::int32_t CommandCount = 0;
std::int32_t ProgramSize = 0;
ImageFile OutFile;

namespace {

constexpr std::string_view ProgramExtension = ".kvalt";

// Closes the image file on every way out of a compile; after an error the
// file is released so that the next compile can create it anew.
struct ReleaseOnExit {
  ~ReleaseOnExit() { OutFile.release(); }
};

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

void WriteHexByte(std::string_view text) {
  if (auto byte = ConvertOperand(text)) OutFile.writeByte(*byte);
}

void CompileProgramTo(LineSource& lines, const std::string& imagePath, CompileListener* listener) {
  OutFile.create(imagePath);
  ReleaseOnExit releaseOnExit;
  CommandCount = 0;
  ProgramSize = 0;
  std::string_view line;
  std::size_t lineNumber = 0;
  while (lines.nextLine(line)) {
    ++lineNumber;
    const LineCommand command = ReadLine(line);
    if (!command) continue;
    const auto offset = static_cast<std::uint32_t>(OutFile.bytesWritten());
    OutFile.writeByte(command.command->opcode);
    for (int b = 0; b < command.operandCount(); ++b)
      WriteHexByte(command.operands[static_cast<std::size_t>(b)].view());
    // Counted as the 32-bit counters of the original tool do, wrapping
    // rather than overflowing on a program of more than 2 GiB.
    CommandCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(CommandCount) + 1U);
    ProgramSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(ProgramSize) +
                                            static_cast<std::uint32_t>(command.command->size()));
    if (listener) {
      std::array<std::uint8_t, 3> bytes{};
      const int count = CommandBytes(command, bytes);
      listener->commandWritten(lineNumber, line, offset, bytes.data(), count);
    }
  }
  OutFile.close();
}

void CheckImageIsNotProgram(std::string_view programPath, const std::string& imagePath) {
  struct stat program {}, image {};
  if (::stat(std::string(programPath).c_str(), &program) != 0 || ::stat(imagePath.c_str(), &image) != 0) return;
  if (program.st_dev != image.st_dev || program.st_ino != image.st_ino) return;
  throw IoError(IoCode::AccessDenied, ImageReplacesProgramMessage(imagePath));
}

void CompileProgram(LineSource& lines, std::string_view programPath, CompileListener* listener) {
  const std::string image = ImageFileName(programPath);
  CheckImageIsNotProgram(programPath, image);
  CompileProgramTo(lines, image, listener);
}

void CompileProgram(const std::vector<std::string>& lines, std::string_view programPath) {
  ListLines source(lines);
  CompileProgram(source, programPath);
}

}  // namespace kvalto
