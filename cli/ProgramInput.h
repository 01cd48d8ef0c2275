// What kvaltoc and kvaltosim read: a file or standard input, read in chunks;
// and kvaltoc's program, kept for a second read where it cannot be read again.
#pragma once

#include "TextLines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kvalto::cli {

/// More than any chip holds, even as Intel HEX or padded with FF for a
/// larger one: an image or a program run from memory is read no further.
inline constexpr std::size_t MaxInputSize = 16 * 1024 * 1024;

/// A file opened for reading, or standard input.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Opens `path` ("-": standard input); a folder opens but cannot be read,
  /// and is refused here, before any output is made. 0, or the host error
  /// number.
  int open(const std::string& path);
  /// Whether it is a regular file, which can be read again from any offset.
  bool regular() const { return regular_; }
  int descriptor() const { return fd_; }
  /// Up to `capacity` bytes; 0 at the end; -1 on failure, errno telling why.
  ssize_t read(char* buffer, std::size_t capacity);
  /// Appends the rest of the input to `bytes`, stopping once it holds more
  /// than `limit`. 0, or the host error number.
  int readAll(std::size_t limit, std::string& bytes);

 private:
  int fd_ = -1;
  bool regular_ = false;
};

// The program, read once in chunks, from a file or from standard input, so
// that memory stays the same for any size. The listing and the warnings may
// need lines a second time (see Reporter); what cannot be read again (a
// pipe, a FIFO, a terminal) keeps in memory the bytes from the first line
// they may still need, and only once those grow past a bounded amount are
// they copied into a file of their own in $TMPDIR, to be read back from it.
class ProgramInput {
 public:
  /// The bytes kept in memory for a second read before they go to a copy.
  static constexpr std::size_t DefaultMaxKeptBytes = 4 * 1024 * 1024;

  explicit ProgramInput(std::size_t maxKeptBytes = DefaultMaxKeptBytes) : maxKeptBytes_(maxKeptBytes) {}
  ProgramInput(const ProgramInput&) = delete;
  ProgramInput& operator=(const ProgramInput&) = delete;
  ~ProgramInput();

  /// Opens `path` ("-": standard input); on failure returns the host error
  /// number.
  int open(const std::string& path) { return file_.open(path); }
  /// Whether the program can be read again from any offset as it stands.
  bool seekable() const { return file_.regular(); }
  /// Whether an error came from reading the program rather than from the image.
  bool readFailed() const { return readFailed_; }

  /// The bytes before `offset` are not read again.
  void keepFrom(std::uint64_t offset) {
    if (offset > keepFrom_) keepFrom_ = offset;
  }
  /// Makes ready to read the program again from the offset last given to
  /// keepFrom: false when it cannot be, the copy it needs failing.
  bool prepareReread();
  /// The host error number that stopped the copy part-way; 0 when none did.
  int copyError() const { return copy_ >= 0 ? copyError_ : 0; }
  /// Where the copy would have been made, for its errors.
  static std::string copyFolder();

  /// The program's lines, read once.
  kvalto::TextLines lines();
  /// The program again from byte `offset`, read back from the file or the
  /// copy: where the copy failed part-way, up to its last whole line.
  kvalto::TextLines linesFrom(std::uint64_t offset);

 private:
  void startCopy();
  std::size_t readAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset);
  std::size_t read(char* buffer, std::size_t capacity);
  void keep(const char* bytes, std::size_t n);
  void writeCopy(const char* bytes, std::size_t n);

  const std::size_t maxKeptBytes_;
  InputFile file_;
  bool readFailed_ = false;
  std::uint64_t keepFrom_ = 0;
  // Before a copy is made: the bytes from keptFrom_ on.
  std::string kept_;
  std::uint64_t keptFrom_ = 0;
  // The copy: the program from copyBase_ on, copied_ bytes of it.
  int copy_ = -1;
  int copyError_ = 0;
  std::uint64_t copyBase_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t copyWholeLines_ = 0;  // where its last whole line ends
};

}  // namespace kvalto::cli
