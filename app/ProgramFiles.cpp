#include "ProgramFiles.h"

#include "FileKind.h"
#include "Messages.h"
#include "TemporaryName.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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

bool writeAll(int fd, std::string_view bytes) { return kvalto::WriteAll(fd, bytes) == 0; }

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

FileStamp stampOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return {};
  return {true,
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Removes the new file unless it was put in place.
struct Temporary {
  std::string path;
  bool placed = false;
  ~Temporary() {
    if (!placed) ::unlink(path.c_str());
  }
};

// Writes `bytes` into a new file beside `target`, with `mode` (and `group`
// where given), syncs it and renames it into place. Returns 0, with `stamp`
// set, once it is in place; otherwise the host error that kept it from being
// made or put there, with nothing changed. A write that fails throws.
int writeBeside(const std::string& target, std::string_view bytes, mode_t mode, std::optional<gid_t> group,
                FileStamp& stamp) {
  Temporary temporary{TemporaryNameBeside(target)};
  Descriptor fd(::mkostemp(temporary.path.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    temporary.placed = true;  // nothing was made
    return errno;
  }
  // The group first: changing it may clear the set-id bits of the mode. The
  // mode last, after the text: a write by a user clears them too.
  if (group && ::fchown(fd.get(), static_cast<uid_t>(-1), *group) != 0) return errno;
  if (!writeAll(fd.get(), bytes)) throw FileError(StreamWriteError);
  if (::fchmod(fd.get(), mode) != 0) return errno;
  struct stat st {};
  if (::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0 || !fd.close()) throw FileError(StreamWriteError);
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) return errno;
  temporary.placed = true;
  stamp = stampOf(st);
  return 0;
}

// Takes the space for the new text before any byte of the old one changes,
// so that a full disk leaves the old file as it was. Returns false, with
// the file's length as before, when the space is not there.
bool reserveSpace(int fd, off_t oldLength, std::string_view bytes) {
  const auto length = static_cast<off_t>(bytes.size());
  if (length == 0) return true;
  int result = 0;
  do result = ::posix_fallocate(fd, 0, length);
  while (result == EINTR);
  if (result == 0) return true;
  const bool noSpace = result == ENOSPC || result == EDQUOT || result == EFBIG;
  if (!noSpace) {
    // The file system reserves nothing: the part of the new text that lies
    // past the old end goes there first, and takes the space.
    if (length <= oldLength) return true;
    if (::lseek(fd, oldLength, SEEK_SET) == oldLength &&
        writeAll(fd, bytes.substr(static_cast<std::size_t>(oldLength))) && ::lseek(fd, 0, SEEK_SET) == 0)
      return true;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size != oldLength && ::ftruncate(fd, oldLength) != 0) return false;
  return false;
}

// Writes over the file open as `fd`, which keeps its links, owner and mode.
FileStamp writeInPlace(Descriptor& fd, const struct stat& old, std::string_view bytes) {
  if (!reserveSpace(fd.get(), old.st_size, bytes)) throw FileError(StreamWriteError);
  struct stat st {};
  if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
      ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0 || !fd.close())
    throw FileError(StreamWriteError);
  return stampOf(st);
}

// A device (/dev/null, a terminal) is written where it stands: it cannot be
// replaced by a new file, nor truncated.
FileStamp writeToDevice(Descriptor& fd, std::string_view bytes) {
  if (!writeAll(fd.get(), bytes) || !fd.close()) throw FileError(StreamWriteError);
  return {};
}

// A file the user alone may rename away: the new file would keep every name
// of it and its owner.
bool replaceableByNewFile(const std::string& target, const struct stat& st) {
  return st.st_nlink == 1 && st.st_uid == ::geteuid() &&
         ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string ReadProgramFile(const std::string& name, FileStamp* stamp) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && IsPipeOrSocket(st.st_mode))
    throw FileError(CannotOpenFileMessage(name, NotRegularFileText));
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotOpenFileMessage(name, errno));
  if (::fstat(fd.get(), &st) != 0) throw FileError(CannotOpenFileMessage(name, errno));
  if (S_ISDIR(st.st_mode)) throw FileError(CannotOpenFileMessage(name, EISDIR));
  if (IsPipeOrSocket(st.st_mode)) throw FileError(CannotOpenFileMessage(name, NotRegularFileText));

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
  if (stamp) *stamp = stampOf(st);
  return bytes;
}

FileStamp WriteProgramFile(const std::string& name, std::string_view bytes) {
  if (name.empty()) throw FileError(CannotCreateFileMessage(name, ENOENT));
  const std::string target = replacedFile(name);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    if (errno != ENOENT) throw FileError(CannotCreateFileMessage(name, errno));
    FileStamp stamp;
    if (const int err = writeBeside(target, bytes, newFileMode(), std::nullopt, stamp))
      throw FileError(CannotCreateFileMessage(name, err));
    return stamp;
  }
  if (S_ISDIR(existing.st_mode)) throw FileError(CannotCreateFileMessage(name, EISDIR));
  if (IsPipeOrSocket(existing.st_mode)) throw FileError(CannotCreateFileMessage(name, NotRegularFileText));

  // Opening it for writing asks the system whether it may be written: its
  // mode, its access list, a read-only mount. Nothing is changed yet.
  Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(CannotCreateFileMessage(name, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileError(CannotCreateFileMessage(name, errno));
  if (IsPipeOrSocket(st.st_mode)) throw FileError(CannotCreateFileMessage(name, NotRegularFileText));
  if (!S_ISREG(st.st_mode)) return writeToDevice(fd, bytes);

  if (replaceableByNewFile(target, st)) {
    // Where the new file cannot take the old one's group, or cannot be made
    // or renamed there, the file is written in place instead.
    std::optional<gid_t> group;
    if (st.st_gid != ::getegid()) group = st.st_gid;
    FileStamp stamp;
    if (writeBeside(target, bytes, st.st_mode & 07777, group, stamp) == 0) return stamp;
  }
  return writeInPlace(fd, st, bytes);
}

bool ChangedOnDisk(const std::string& name, const FileStamp& stamp) {
  if (!stamp.known) return false;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  return stampOf(st) != stamp;
}

}  // namespace kvalto
