// A file descriptor that is closed when it goes out of scope, for the file
// code of the window and the command-line tools alike.
#pragma once

#include <cerrno>

#include <unistd.h>

namespace kvalto {

/// Owns an open descriptor (or -1) and closes it at the end of its scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now; 0 or the host's error number.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace kvalto
