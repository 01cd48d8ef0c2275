#include "ProgramInput.h"

#include "internal/Prefault.h"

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
  // Read straight into the string's room, made as large as a regular file
  // is; what the room cannot take is read into a block of its own first,
  // so that the end of a file is seen without growing the string.
  constexpr std::size_t Chunk = 64 * 1024;
  std::size_t used = bytes.size();
  const std::size_t room = used + (regular_ ? std::min(size_, limit + 1) : Chunk);
  // Its pages made ready at once rather than a fault each (KvaltocVsCat).
  bytes.reserve(room);
  kvalto::internal::PrefaultForWriting(bytes.data(), bytes.capacity());
  bytes.resize(room);
  char chunk[Chunk];
  while (used <= limit) {
    char* to = bytes.data() + used;
    std::size_t room = bytes.size() - used;
    const bool inChunk = room == 0;
    if (inChunk) {
      to = chunk;
      room = Chunk;
    }
    const ssize_t n = read(to, room);
    if (n < 0) {
      const int err = errno;
      bytes.resize(used);
      return err;
    }
    if (n == 0) break;
    if (inChunk) {
      bytes.resize(std::max(bytes.size() * 2, used + static_cast<std::size_t>(n)));
      std::copy_n(chunk, n, bytes.data() + used);
    }
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return 0;
}

}  // namespace kvalto::cli
