#include "CloseFails.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> armed{false};

using CloseCall = int (*)(int);

bool writtenRegularFile(int fd) {
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace testing_support {

CloseFails::CloseFails() { armed = true; }
CloseFails::~CloseFails() { armed = false; }

}  // namespace testing_support

extern "C" int close(int fd) {
  static const auto next = reinterpret_cast<CloseCall>(::dlsym(RTLD_NEXT, "close"));
  const bool fails = armed && writtenRegularFile(fd);
  const int result = next(fd);
  if (!fails || result != 0) return result;
  errno = EIO;
  return -1;
}
