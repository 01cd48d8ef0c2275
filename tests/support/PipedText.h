// A text handed to a reader through a pipe, for tests of what is read from
// one as a shell's `cat prog | ...` or `<(...)` gives it.
#pragma once

#include "WriteAll.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace testing_support {

/// Writes `text` into a pipe from a thread of its own, so that a text
/// larger than the pipe holds does not block, and closes it at the end.
class PipedText {
 public:
  explicit PipedText(std::string text) : text_(std::move(text)) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    read_ = fds[0];
    writer_ = std::thread([this, fd = fds[1]] {
      kvalto::WriteAll(fd, text_);
      ::close(fd);
    });
  }
  PipedText(const PipedText&) = delete;
  PipedText& operator=(const PipedText&) = delete;
  /// Reads what the reader left, so that the writer ends, and waits for it.
  ~PipedText() {
    char rest[4096];
    while (::read(read_, rest, sizeof rest) > 0) {
    }
    writer_.join();
    ::close(read_);
  }
  /// A name that opens the pipe's reading end.
  std::string path() const { return "/dev/fd/" + std::to_string(read_); }

 private:
  std::string text_;
  int read_ = -1;
  std::thread writer_;
};

}  // namespace testing_support
