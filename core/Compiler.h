// The compile: program lines in, image file out, with the two counts that
// the Information command reports.
#pragma once

#include "ImageFile.h"
#include "LineReader.h"
#include "TextLines.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// Commands in the last compile that got past creating its file.
extern std::int32_t CommandCount;
/// Sum of the sizes of those commands, in bytes, whether or not every
/// operand converted.
extern std::int32_t ProgramSize;
/// The image file while a compile writes it.
extern ImageFile OutFile;

/// Told of each command as the compile writes it, with its place in the
/// image and its bytes.
class CompileListener {
 public:
  virtual ~CompileListener() = default;
  /// `lineNumber` counts from 1; `offset` is where the command's first byte
  /// stands in the image; `bytes` holds `count` bytes as written.
  virtual void commandWritten(std::size_t lineNumber, std::string_view line, std::uint32_t offset,
                              const std::uint8_t* bytes, int count) = 0;
};

/// The image file's path for a program path: ".kvalt" becomes ".bin";
/// another extension of the file name is replaced by ".bin"; a name without
/// one gets ".bin" appended. A period that opens the file name begins no
/// extension (".kvalt" gives ".kvalt.bin"). A program path is never its own
/// image path: "prog.bin" gives "prog.bin.bin".
std::string ImageFileName(std::string_view programPath, std::string_view imageExtension = ".bin");

/// Throws IoError when `imagePath` is the program file itself, the same file
/// on the same device, reached through a symbolic or a hard link.
void CheckImageIsNotProgram(std::string_view programPath, const std::string& imagePath);

/// Compiles `lines` into the image file of `programPath`. Throws IoError: if
/// the image would replace the program, or the file cannot be created, before
/// anything is touched and the counts change; if a write or the close fails,
/// with the counts of the commands written before it. `pipes` says whether
/// an image that is a FIFO or a socket is waited on or refused.
void CompileProgram(LineSource& lines, std::string_view programPath,
                    CompileListener* listener = nullptr, PipeImage pipes = PipeImage::Wait);
void CompileProgram(const std::vector<std::string>& lines, std::string_view programPath);

/// Compiles `lines` into the file `imagePath` itself.
void CompileProgramTo(LineSource& lines, const std::string& imagePath,
                      CompileListener* listener = nullptr, PipeImage pipes = PipeImage::Wait);

}  // namespace kvalto
