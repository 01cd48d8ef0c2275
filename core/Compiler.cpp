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
  if (text && listener) detail::compileLines(*text, imagePath, tell, pipes);
  else if (text) detail::compileLines(*text, imagePath, silent, pipes);
  else detail::compileLines(lines, imagePath, tell, pipes);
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
