// kvaltoc's program input: a file or standard input, read in chunks, kept
// for a second read where it cannot be read again.
#pragma once

#include "Arguments.h"
#include "Compiler.h"
#include "Cp1251.h"
#include "Disassemble.h"
#include "Eeprom.h"
#include "ImageFile.h"
#include "IntelHex.h"
#include "IoError.h"
#include "Messages.h"
#include "SignalGuard.h"
#include "Terminal.h"
#include "Warnings.h"
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include "KvaltocOptions.h"

namespace cli {

// The program, read once in chunks, from a file or from standard input, so
// that memory stays the same for any size. The listing and the warnings may
// need lines a second time (see Reporter); what cannot be read again (a
// pipe, a FIFO, a terminal) keeps in memory the bytes from the first line
// they may still need, and only once those grow past a bounded amount are
// they copied into a file of their own in $TMPDIR, to be read back from it.
class ProgramInput {
 public:
  ~ProgramInput() {
    if (fd_ > 0) ::close(fd_);
    if (copy_ >= 0) ::close(copy_);
  }
  /// Opens `path` ("-": standard input); on failure returns the host error
  /// number.
  int open(const std::string& path) {
    fd_ = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    // A folder opens but cannot be read; say so before any image is made.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    seekable_ = S_ISREG(st.st_mode);
    return 0;
  }
  int fd() const { return fd_; }
  /// Whether the program can be read again from any offset as it stands.
  bool seekable() const { return seekable_; }
  /// Whether an error came from reading the program rather than from the image.
  bool readFailed() const { return readFailed_; }

  /// The bytes before `offset` are not read again.
  void keepFrom(std::uint64_t offset) {
    if (offset > keepFrom_) keepFrom_ = offset;
  }
  /// Makes ready to read the program again from the offset last given to
  /// keepFrom: false when it cannot be, the copy it needs failing.
  bool prepareReread() {
    if (seekable_) return true;
    if (copy_ < 0 && copyError_ == 0) startCopy();
    return copy_ >= 0 && copyError_ == 0;
  }
  /// The host error number that stopped the copy part-way; 0 when none did.
  int copyError() const { return copy_ >= 0 ? copyError_ : 0; }
  /// Where the copy would have been made, for its errors.
  static std::string copyFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }

  kvalto::TextLines lines() {
    return kvalto::TextLines([this](char* buffer, std::size_t capacity) { return read(buffer, capacity); },
                             ChunkSize);
  }
  /// The program again from byte `offset`, read back from the file or the
  /// copy: where the copy failed part-way, up to its last whole line.
  kvalto::TextLines linesFrom(std::uint64_t offset) {
    const int fd = seekable_ ? fd_ : copy_;
    const std::uint64_t base = seekable_ ? 0 : copyBase_;
    const std::uint64_t end = !seekable_ && copyError_ ? copyWholeLines_ : UINT64_MAX;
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

 private:
  static constexpr std::size_t ChunkSize = kvalto::ProgramReadSize;
  // The bytes kept in memory for a second read before they go to a copy.
  static constexpr std::size_t MaxKeptBytes = 4 * 1024 * 1024;

  static int makeCopyFile() {
    const std::string dir = copyFolder();
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without nameless files: a name of its own, made with
    // O_EXCL and gone at once.
    std::string name = dir + "/kvaltoc-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
  }

  void startCopy() {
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

  std::size_t readAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
    for (;;) {
      const ssize_t n = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      readFailed_ = true;
      throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
    }
  }

  std::size_t read(char* buffer, std::size_t capacity) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, capacity);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readFailed_ = true;
        throw kvalto::IoErrorFromErrno(errno, kvalto::FileOperation::Read);
      }
      if (!seekable_) keep(buffer, static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
  }

  void keep(const char* bytes, std::size_t n) {
    if (copy_ >= 0) return writeCopy(bytes, n);
    if (copyError_) return;  // nothing can be read again: nothing is kept
    const std::uint64_t unneeded = std::min<std::uint64_t>(keepFrom_ - std::min(keepFrom_, keptFrom_), kept_.size());
    if (unneeded > 0) {
      kept_.erase(0, static_cast<std::size_t>(unneeded));
      keptFrom_ += unneeded;
    }
    kept_.append(bytes, n);
    if (kept_.size() > MaxKeptBytes) startCopy();
  }

  void writeCopy(const char* bytes, std::size_t n) {
    while (copyError_ == 0 && n > 0) {
      const ssize_t written = ::write(copy_, bytes, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // The copy ends here; what it holds up to its last whole line can
        // still be read back.
        copyError_ = written < 0 ? errno : ENOSPC;
        return;
      }
      const auto* end = static_cast<const char*>(bytes) + written;
      for (const char* at = end; at > bytes; --at)
        if (at[-1] == '\n' || at[-1] == '\r') {
          copyWholeLines_ = copyBase_ + copied_ + static_cast<std::uint64_t>(at - bytes);
          break;
        }
      copied_ += static_cast<std::uint64_t>(written);
      bytes += written;
      n -= static_cast<std::size_t>(written);
    }
  }

  int fd_ = -1;
  bool seekable_ = false;
  bool readFailed_ = false;
  std::uint64_t keepFrom_ = 0;
  // Before a copy is made: the bytes from keptFrom_ on.
  std::string kept_;
  std::uint64_t keptFrom_ = 0;
  // The copy: the program from copyBase_ on, copied_ bytes of it.
  int copy_ = -1;
  int copyError_ = 0;
  std::uint64_t copyBase_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t copyWholeLines_ = 0;  // where its last whole line ends
};

}  // namespace cli
