#include "WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace kvalto {

int WriteAll(int fd, const void* bytes, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace kvalto
