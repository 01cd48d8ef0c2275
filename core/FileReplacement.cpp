#include "FileReplacement.h"

#include "Descriptor.h"
#include "FileKind.h"
#include "Messages.h"
#include "TemporaryName.h"
#include "WriteAll.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto {

namespace {

using Step = ReplacementError::Step;

[[noreturn]] void fail(Step step, int err) { throw ReplacementError(step, err); }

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

// The first error of a write of everything, the mode set, a sync where
// asked and a close. The mode comes after the text: a write by a user
// clears its set-id bits.
int writeSyncClose(Descriptor& fd, std::string_view bytes, mode_t mode, bool sync, struct stat& st) {
  if (const int err = WriteAll(fd.get(), bytes)) return err;
  if (::fchmod(fd.get(), mode) != 0) return errno;
  if (sync && ::fsync(fd.get()) != 0) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  return fd.close();
}

// Takes the space for the new text before any byte of the old one changes,
// so that a full disk leaves the old file as it was. Returns 0, or the error
// with the file's length as before, when the space is not there.
int reserveSpace(int fd, off_t oldLength, std::string_view bytes) {
  const auto length = static_cast<off_t>(bytes.size());
  if (length == 0) return 0;
  int result = 0;
  do result = ::posix_fallocate(fd, 0, length);
  while (result == EINTR);
  if (result == 0) return 0;
  const bool noSpace = result == ENOSPC || result == EDQUOT || result == EFBIG;
  int err = result;
  if (!noSpace) {
    // The file system reserves nothing: the part of the new text that lies
    // past the old end goes there first, and takes the space.
    if (length <= oldLength) return 0;
    if (::lseek(fd, oldLength, SEEK_SET) != oldLength) return errno;
    err = WriteAll(fd, bytes.substr(static_cast<std::size_t>(oldLength)));
    if (err == 0 && ::lseek(fd, 0, SEEK_SET) == 0) return 0;
    if (err == 0) err = errno;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size != oldLength) (void)::ftruncate(fd, oldLength);
  return err;
}

// A file the user alone may rename away: the new file would keep every name
// of it and its owner.
bool replaceableByNewFile(const std::string& target, const struct stat& st) {
  return st.st_nlink == 1 && st.st_uid == ::geteuid() &&
         ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

FileStamp StampOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return {};
  return {true,
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

ReplacementError::ReplacementError(Step step, int err, std::string description)
    : std::runtime_error(description.empty() ? SystemErrorDescription(err) : description),
      step_(step),
      err_(err),
      reason_(what()) {}

FileReplacement::FileReplacement(const std::string& name, PipeTarget pipes, Sync sync, SameContents same)
    : sync_(sync == Sync::ToDisk), keepSame_(same == SameContents::Kept) {
  if (name.empty()) fail(Step::Create, ENOENT);
  target_ = replacedFile(name);
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) != 0) {
    if (errno != ENOENT) fail(Step::Create, errno);
    return;  // a new file, made beside at commit()
  }
  if (S_ISDIR(existing.st_mode)) fail(Step::Create, EISDIR);
  const bool pipe = IsPipeOrSocket(existing.st_mode);
  if (pipe && pipes == PipeTarget::Refuse) throw ReplacementError(Step::Create, 0, std::string(NotRegularFileText));

  // Opening it for writing asks the system whether it may be written: its
  // mode, its access list, a read-only mount. Nothing is changed yet. A FIFO
  // written through is opened as a writer waits for its reader.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
  if (fd_ < 0) fail(Step::Create, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    abandon();
    fail(Step::Create, err);
  }
  if (IsPipeOrSocket(st.st_mode) && pipes == PipeTarget::Refuse) {
    abandon();
    throw ReplacementError(Step::Create, 0, std::string(NotRegularFileText));
  }
  if (!S_ISREG(st.st_mode)) {
    way_ = Way::AsItStands;
    if (pipe) (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  oldLength_ = st.st_size;
  // Beside too, the descriptor stays open: the file is written in place
  // should the new one not be made or put there.
  way_ = replaceableByNewFile(target_, st) ? Way::Beside : Way::InPlace;
}

FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() {
  if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Whether the file already holds the new contents, read back through a
// descriptor of its own (the file is not mapped: one cut short meanwhile
// would end the process); if so, its time of change is set as a rewrite
// would set it, so that make sees it up to date, and it is left as it is.
// Anything unusual (a file that cannot be read, another file under the
// name now) leaves the replacement to go its usual way.
bool FileReplacement::keptAsItIs(const struct stat& old, FileStamp& stamp) {
  if (!S_ISREG(old.st_mode) || old.st_size != static_cast<off_t>(held_.size())) return false;
  Descriptor in(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || st.st_dev != old.st_dev || st.st_ino != old.st_ino) return false;
  char block[16 * 1024];
  std::size_t at = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (got > held_.size() - at || held_.compare(at, got, block, got) != 0) return false;
    at += got;
  }
  if (at != held_.size() || ::futimens(fd_, nullptr) != 0 || ::fstat(fd_, &st) != 0) return false;
  stamp = StampOf(st);
  committed_ = true;
  abandon();
  return true;
}

void FileReplacement::write(std::string_view bytes) {
  if (way_ != Way::AsItStands) {
    held_.append(bytes);
    return;
  }
  if (const int err = WriteAll(fd_, bytes)) fail(Step::Write, err);
}

FileStamp FileReplacement::commit() {
  if (way_ == Way::AsItStands) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(Step::Write, errno);
    committed_ = true;
    return {};
  }
  std::optional<struct stat> old;
  if (fd_ >= 0) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) old = st;
  }
  if (FileStamp stamp; keepSame_ && old && keptAsItIs(*old, stamp)) return stamp;
  if (way_ == Way::Beside) {
    // A new file beside the target, with its mode (and its group where it is
    // not the user's own), synced and renamed onto it.
    temporary_ = TemporaryNameBeside(target_);
    Descriptor fd(::mkostemp(temporary_.data(), O_CLOEXEC));
    int err = fd.get() < 0 ? errno : 0;
    if (fd.get() < 0) temporary_.clear();  // nothing was made
    // The group first: changing it may clear the set-id bits of the mode.
    if (err == 0 && old && old->st_gid != ::getegid() && ::fchown(fd.get(), static_cast<uid_t>(-1), old->st_gid) != 0)
      err = errno;
    struct stat st {};
    if (err == 0) {
      if (const int written = writeSyncClose(fd, held_, old ? old->st_mode & 07777 : newFileMode(), sync_, st)) {
        abandon();
        fail(Step::Write, written);
      }
      if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
        committed_ = true;
        abandon();
        return StampOf(st);
      }
      err = errno;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    // Where the new file cannot take the old one's group, or cannot be made
    // or renamed there, an existing file is written in place instead.
    if (fd_ < 0) fail(Step::Create, err);
  }

  // In place: the old length is reserved first, so that a full disk leaves
  // the old contents.
  Descriptor fd(fd_);
  fd_ = -1;
  if (const int err = reserveSpace(fd.get(), static_cast<off_t>(oldLength_), held_)) fail(Step::Write, err);
  if (const int err = WriteAll(fd.get(), held_)) fail(Step::Write, err);
  if (::ftruncate(fd.get(), static_cast<off_t>(held_.size())) != 0) fail(Step::Write, errno);
  struct stat st {};
  if ((sync_ && ::fsync(fd.get()) != 0) || ::fstat(fd.get(), &st) != 0) fail(Step::Write, errno);
  if (const int err = fd.close()) fail(Step::Write, err);
  committed_ = true;
  return StampOf(st);
}

}  // namespace kvalto
