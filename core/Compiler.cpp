#include "Compiler.h"

#include "IoError.h"

namespace kvalto {

std::int32_t CommandCount = 0;
std::int32_t ProgramSize = 0;
ImageFile OutFile;

namespace {

constexpr std::string_view ProgramExtension = ".kvalt";

}  // namespace

std::string ImageFileName(std::string_view programPath, std::string_view imageExtension) {
  std::string image;
  if (programPath.ends_with(ProgramExtension)) {
    image = programPath.substr(0, programPath.size() - ProgramExtension.size());
  } else {
    const std::size_t nameStart = programPath.rfind('/') + 1;  // npos + 1 is 0
    const std::size_t dot = programPath.rfind('.');
    // A period that opens the name (".hidden") begins no extension.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    image = programPath.substr(0, hasExtension ? dot : programPath.size());
  }
  image += imageExtension;
  if (image == programPath) image = std::string(programPath) + std::string(imageExtension);
  return image;
}

void WriteHexByte(std::string_view text) {
  if (auto byte = ConvertOperand(text)) OutFile.writeByte(*byte);
}

void CompileProgramTo(LineSource& lines, const std::string& imagePath, CompileListener* listener) {
  const auto tell = [listener](std::size_t lineNumber, std::string_view line, const EncodedLine& encoded,
                               std::uint64_t offset) {
    if (!listener || !encoded) return;
    const std::array<std::uint8_t, 4> bytes = encoded.bytes();
    listener->commandWritten(lineNumber, line, static_cast<std::uint32_t>(offset), bytes.data(), encoded.count);
  };
  // Text lines have the read-ahead that lets a line be read in one load;
  // the lines of any other source are read with nothing past their end.
  if (auto* text = dynamic_cast<TextLines*>(&lines)) detail::compileLines(*text, imagePath, tell);
  else detail::compileLines(lines, imagePath, tell);
}

void CompileProgram(LineSource& lines, std::string_view programPath, CompileListener* listener) {
  CompileProgramTo(lines, ImageFileName(programPath), listener);
}

void CompileProgram(const std::vector<std::string>& lines, std::string_view programPath) {
  ListLines source(lines);
  CompileProgram(source, programPath);
}

}  // namespace kvalto
