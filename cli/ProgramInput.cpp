#include "ProgramInput.h"

#include "Compiler.h"
#include "IoError.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::cli {

namespace {

constexpr std::size_t ChunkSize = kvalto::ProgramReadSize;

int makeCopyFile() {
  const std::string dir = ProgramInput::copyFolder();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without nameless files: a name of its own, made with
  // O_EXCL and gone at once.
  std::string name = dir + "/kvaltoc-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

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
  return 0;
}

ssize_t InputFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int InputFile::readAll(std::size_t limit, std::string& bytes) {
  char chunk[64 * 1024];
  while (bytes.size() <= limit) {
    const ssize_t n = read(chunk, sizeof chunk);
    if (n < 0) return errno;
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return 0;
}

ProgramInput::~ProgramInput() {
  if (copy_ >= 0) ::close(copy_);
}

bool ProgramInput::prepareReread() {
  if (seekable()) return true;
  if (copy_ < 0 && copyError_ == 0) startCopy();
  return copy_ >= 0 && copyError_ == 0;
}

std::string ProgramInput::copyFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

kvalto::TextLines ProgramInput::lines() {
  return kvalto::TextLines([this](char* buffer, std::size_t capacity) { return read(buffer, capacity); }, ChunkSize);
}

kvalto::TextLines ProgramInput::linesFrom(std::uint64_t offset) {
  const bool seekable = this->seekable();
  const int fd = seekable ? file_.descriptor() : copy_;
  const std::uint64_t base = seekable ? 0 : copyBase_;
  const std::uint64_t end = !seekable && copyError_ ? copyWholeLines_ : UINT64_MAX;
  return kvalto::TextLines(
      [this, fd, base, end, offset](char* buffer, std::size_t capacity) mutable {
        if (offset >= end) return std::size_t{0};
        capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end - offset));
        const std::size_t n = readAt(fd, buffer, capacity, offset - base);
        offset += n;
        return n;
      },
      ChunkSize);
}

void ProgramInput::startCopy() {
  copy_ = makeCopyFile();
  if (copy_ < 0) {
    copyError_ = errno ? errno : EIO;
    kept_ = std::string();
    return;
  }
  copyBase_ = keptFrom_;
  copyWholeLines_ = copyBase_;
  writeCopy(kept_.data(), kept_.size());
  kept_ = std::string();
}

std::size_t ProgramInput::readAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    readFailed_ = true;
    throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
  }
}

std::size_t ProgramInput::read(char* buffer, std::size_t capacity) {
  const ssize_t n = file_.read(buffer, capacity);
  if (n < 0) {
    readFailed_ = true;
    throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
  }
  if (!seekable()) keep(buffer, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

void ProgramInput::keep(const char* bytes, std::size_t n) {
  if (copy_ >= 0) return writeCopy(bytes, n);
  if (copyError_) return;  // nothing can be read again: nothing is kept
  const std::uint64_t unneeded = std::min<std::uint64_t>(keepFrom_ - std::min(keepFrom_, keptFrom_), kept_.size());
  if (unneeded > 0) {
    kept_.erase(0, static_cast<std::size_t>(unneeded));
    keptFrom_ += unneeded;
  }
  kept_.append(bytes, n);
  if (kept_.size() > maxKeptBytes_) startCopy();
}

void ProgramInput::writeCopy(const char* bytes, std::size_t n) {
  if (copyError_ != 0 || n == 0) return;
  // On an error the copy ends where the write stopped; what it holds up to
  // its last whole line can still be read back.
  std::size_t written = 0;
  copyError_ = kvalto::WriteAll(copy_, bytes, n, written);
  for (const char* at = bytes + written; at > bytes; --at)
    if (at[-1] == '\n' || at[-1] == '\r') {
      copyWholeLines_ = copyBase_ + copied_ + static_cast<std::uint64_t>(at - bytes);
      break;
    }
  copied_ += written;
}

}  // namespace kvalto::cli
