#include "ProgramFiles.h"

#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto {

namespace {

constexpr const char* StreamWriteError = "Stream write error";

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now and tells whether that worked.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file that writing `name` replaces: a symbolic link is followed, so
// that saving through a link updates the file it points to.
std::string replacedFile(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char resolved[PATH_MAX];
  return ::realpath(name.c_str(), resolved) ? std::string(resolved) : name;
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes into a file that is not a regular one (a device, a pipe) where it
// stands: it cannot be replaced by a new file.
void writeInPlace(const std::string& name, std::string_view bytes) {
  Descriptor fd(::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotCreateFileMessage(name, errno));
  if (!writeAll(fd.get(), bytes) || !fd.close()) throw FileError(StreamWriteError);
}

}  // namespace

std::string ReadProgramFile(const std::string& name) {
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotOpenFileMessage(name, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileError(CannotOpenFileMessage(name, errno));
  if (S_ISDIR(st.st_mode)) throw FileError(CannotOpenFileMessage(name, EISDIR));

  // The editor's text ends at the file's first NUL byte: the capacity holds
  // for what comes before it, and the rest of the file is never read.
  std::string bytes;
  bytes.reserve(std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), MemoCapacity + 1));
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(CannotOpenFileMessage(name, errno));
    if (n == 0) break;
    const std::string_view part(chunk, static_cast<std::size_t>(n));
    const std::size_t nul = part.find('\0');
    bytes.append(part.substr(0, nul));
    if (bytes.size() > MemoCapacity) throw FileError(std::string(TextTooLongMessage));
    if (nul != std::string_view::npos) break;
  }
  return bytes;
}

void WriteProgramFile(const std::string& name, std::string_view bytes) {
  if (name.empty()) throw FileError(CannotCreateFileMessage(name, ENOENT));
  const std::string target = replacedFile(name);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw FileError(CannotCreateFileMessage(name, EISDIR));
  if (exists && !S_ISREG(existing.st_mode)) return writeInPlace(target, bytes);

  std::string temporary = target + ".XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotCreateFileMessage(name, errno));
  ::fchmod(fd.get(), exists ? (existing.st_mode & 07777) : newFileMode());

  const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close();
  if (!written) {
    ::unlink(temporary.c_str());
    throw FileError(StreamWriteError);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    throw FileError(CannotCreateFileMessage(name, err));
  }
}

}  // namespace kvalto
