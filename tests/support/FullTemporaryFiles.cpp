// Preloaded into a program run as a process (LD_PRELOAD), stands in for a
// $TMPDIR that fills up: the nameless files the program writes (made with
// O_TMPFILE, or unlinked once made) may grow by KVALTO_TMP_ROOM bytes in
// all, and a write past that fails with ENOSPC. Where KVALTO_TMP_REPORT
// names a file, the bytes written to nameless files are written into it as
// a decimal number when the program exits. Other files are left alone, so
// no file system has to be mounted, and root is held to it too.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall systemWrite() {
  static const auto next = reinterpret_cast<WriteCall>(::dlsym(RTLD_NEXT, "write"));
  return next;
}

std::int64_t room() {
  static const std::int64_t bytes = [] {
    const char* given = std::getenv("KVALTO_TMP_ROOM");
    return given ? std::strtoll(given, nullptr, 10) : INT64_MAX;
  }();
  return bytes;
}

std::int64_t written = 0;

bool isNameless(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
}

struct Report {
  ~Report() {
    const char* path = std::getenv("KVALTO_TMP_REPORT");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = std::to_string(written);
    (void)systemWrite()(fd, text.data(), text.size());
    ::close(fd);
  }
} report;

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  if (count == 0 || !isNameless(fd)) return systemWrite()(fd, data, count);
  const std::int64_t left = room() - written;
  if (left <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = systemWrite()(fd, data, static_cast<size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count))));
  if (n > 0) written += n;
  return n;
}
