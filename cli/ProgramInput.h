// What kvaltoc and kvaltosim read: a program text or an image, from a file
// or from standard input, read whole up to the one input limit.
#pragma once

#include "ProgramLimits.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace kvalto::cli {

using kvalto::MaxInputSize;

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
  /// Whether it is a regular file.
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
  std::size_t size_ = 0;  // a regular file's size when opened
};

}  // namespace kvalto::cli
