#include "SyncCount.h"

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<int> counted{0};

using SyncCall = int (*)(int);

// The system's own call, the next definition after this program's.
SyncCall systemCall(const char* name) { return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" int fsync(int fd) {
  static const SyncCall next = systemCall("fsync");
  if (counting) ++counted;
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const SyncCall next = systemCall("fdatasync");
  if (counting) ++counted;
  return next(fd);
}

namespace testing_support {

SyncCount::SyncCount() {
  counted = 0;
  counting = true;
}

SyncCount::~SyncCount() { counting = false; }

int SyncCount::syncs() const { return counted; }

}  // namespace testing_support
