// The compile: program lines in, image file out, with the two counts that
// the Information command reports.
#pragma once

#include "ImageFile.h"
#include "LineReader.h"
#include "TextLines.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kvalto {

/// How much of a program file the command-line compiler reads at a time.
/// Each page of a fresh buffer costs a fault the first time it is written,
/// more than the read calls a smaller chunk adds: 64 KiB reads a program the
/// size of a 24C512's in a handful of calls.
inline constexpr std::size_t ProgramReadSize = 64 * 1024;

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

namespace detail {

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

}  // namespace detail

/// Compiles `lines` into the file `imagePath` as CompileProgramTo does,
/// calling `onLine(lineNumber, line, encoded, offset)` for every line, once
/// its command, if it holds one, is written and counted: `offset` is where
/// the line's bytes begin in the image.
template <class OnLine>
void CompileTextTo(TextLines& lines, const std::string& imagePath, OnLine&& onLine) {
  detail::compileLines(lines, imagePath, onLine);
}

}  // namespace kvalto
