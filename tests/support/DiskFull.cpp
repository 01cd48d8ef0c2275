#include "DiskFull.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> armed{false};
std::int64_t room = 0;
bool canReserve = true;

using WriteCall = ssize_t (*)(int, const void*, size_t);
using ReserveCall = int (*)(int, off_t, off_t);

// The system's own call, the next definition after this program's.
template <class Call>
Call systemCall(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// The size of `fd` when it is a regular file; -1 otherwise.
std::int64_t regularFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

namespace testing_support {

DiskFull::DiskFull(std::int64_t bytes, bool reserve) {
  room = bytes;
  canReserve = reserve;
  armed = true;
}

DiskFull::~DiskFull() { armed = false; }

}  // namespace testing_support

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  static const WriteCall next = systemCall<WriteCall>("write");
  const std::int64_t size = armed ? regularFileSize(fd) : -1;
  if (size < 0) return next(fd, data, count);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // What fits: the bytes up to the file's end, and `room` more past it.
  const std::int64_t fits = std::max<std::int64_t>(0, size + room - at);
  if (fits == 0 && count > 0) {
    errno = ENOSPC;
    return -1;
  }
  const auto n = static_cast<size_t>(std::min<std::int64_t>(fits, static_cast<std::int64_t>(count)));
  const ssize_t written = next(fd, data, n);
  if (written > 0) room -= std::max<std::int64_t>(0, at + written - size);
  return written;
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
  static const ReserveCall next = systemCall<ReserveCall>("posix_fallocate");
  const std::int64_t size = armed ? regularFileSize(fd) : -1;
  if (size < 0) return next(fd, offset, length);
  if (!canReserve) return EOPNOTSUPP;
  const std::int64_t growth = std::max<std::int64_t>(0, offset + length - size);
  if (growth > room) return ENOSPC;
  room -= growth;
  return next(fd, offset, length);
}
