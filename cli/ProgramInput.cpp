#include "ProgramInput.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::cli {

InputFile::~InputFile() {
  // Standard input stays open for whatever else reads it.
  if (fd_ > 0) ::close(fd_);
}

int InputFile::open(const std::string& path) {
  fd_ = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  regular_ = S_ISREG(st.st_mode);
  if (regular_) size_ = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  return 0;
}

ssize_t InputFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int InputFile::readAll(std::size_t limit, std::string& bytes) {
  // Read straight into the string's room: a regular file's size is known,
  // so it takes one read and one more to see its end; a pipe's room grows
  // as it fills.
  constexpr std::size_t Chunk = 64 * 1024;
  std::size_t used = bytes.size();
  std::size_t room = std::max(used + Chunk, std::min(used + size_, limit) + 1);
  while (used <= limit) {
    if (room - used < Chunk / 4) room = std::min(std::max(room * 2, used + Chunk), limit + Chunk);
    if (bytes.size() < room) bytes.resize(room);
    const ssize_t n = read(bytes.data() + used, room - used);
    if (n < 0) {
      const int err = errno;
      bytes.resize(used);
      return err;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return 0;
}

}  // namespace kvalto::cli
