// Stands in for the kernel's i2c-dev: open, ioctl and close of a
// /dev/i2c-N name reach the bus of I2cDevShim(); every other file goes to
// the C library.

#include "Shims.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kvalto::test {

ShimBus& I2cDevShim() {
  // Set up once, at the first use; later calls share this bus, and tests assign over it.
  static ShimBus bus = [] {
    ShimBus b;
    SetUpFromEnvironment(b);
    return b;
  }();
  return bus;
}

}  // namespace kvalto::test

namespace {

using kvalto::test::I2cDevShim;

template <class F>
F real(const char* name) {
  // RTLD_NEXT looks past this definition to the C library's. Calling open or close by name from
  // here would come back to the shim.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::mutex& lock() {
  static std::mutex m;
  return m;
}
// Statics inside functions are built at first use, so a file opened before this file's globals
// would exist still finds them ready.
std::set<int>& buses() {
  static std::set<int> fds;
  return fds;
}

bool isBus(const char* path) { return path && std::strncmp(path, "/dev/i2c-", 9) == 0; }

int openBus() {
  auto& bus = I2cDevShim();
  if (bus.openError) {
    errno = bus.openError;
    return -1;
  }
  static auto realOpen = real<int (*)(const char*, int, ...)>("open");
  // /dev/null supplies a real descriptor, whose number no other file can get while it is open.
  const int fd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    std::lock_guard guard(lock());
    buses().insert(fd);
    ++bus.openCount;
  }
  return fd;
}

bool isBusFd(int fd) {
  std::lock_guard guard(lock());
  return buses().count(fd) != 0;
}

int transfer(i2c_rdwr_ioctl_data* data) {
  auto& bus = I2cDevShim();
  ++bus.transfers;
  kvalto::test::ChipModel* chip = bus.chip;
  // With a limit of 2, transfers fail with ENODEV once the chip has begun its second write cycle.
  if (chip && bus.unplugAfterCycles && chip->writeCycles >= *bus.unplugAfterCycles) {
    errno = ENODEV;
    return -1;
  }
  if (!chip) {
    errno = ENXIO;
    return -1;
  }
  for (__u32 m = 0; m < data->nmsgs; ++m) {
    const i2c_msg& msg = data->msgs[m];
    const bool read = msg.flags & I2C_M_RD;
    // Each message begins with a start and only the last is followed by a stop, so a read message
    // keeps the address set by the write before it.
    chip->start();
    // Address 0x50 goes out as 0xA0 for a write and 0xA1 for a read.
    if (!chip->write(static_cast<std::uint8_t>(msg.addr << 1 | (read ? 1 : 0)))) {
      chip->stop();
      errno = ENXIO;
      return -1;
    }
    for (__u16 i = 0; i < msg.len; ++i) {
      if (read) {
        // The last byte is not acknowledged, which ends the read: of 3 bytes, the first two are.
        msg.buf[i] = chip->read(i + 1 < msg.len);
      } else if (!chip->write(msg.buf[i])) {
        chip->stop();
        errno = EREMOTEIO;
        return -1;
      }
    }
  }
  chip->stop();
  return static_cast<int>(data->nmsgs);
}

int openWith(const char* name, const char* path, int flags, va_list ap) {
  mode_t mode = 0;
  // The caller passes a mode only with flags that can create a file; otherwise there is no
  // argument to fetch.
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(ap, mode_t);
  if (isBus(path)) return openBus();
  static auto realOpen = real<int (*)(const char*, int, ...)>(name);
  return realOpen(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = openWith("open", path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = openWith("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (isBusFd(fd)) {
    // The dialog asks this to learn what the adapter can do; a mask of 0 makes it report that the
    // port is no I2C bus.
    if (request == I2C_FUNCS) {
      *static_cast<unsigned long*>(arg) = I2cDevShim().functions;
      return 0;
    }
    if (request == I2C_RDWR) return transfer(static_cast<i2c_rdwr_ioctl_data*>(arg));
    errno = ENOTTY;
    return -1;
  }
  static auto realIoctl = real<int (*)(int, unsigned long, ...)>("ioctl");
  return realIoctl(fd, request, arg);
}

int close(int fd) {
  bool wasBus = false;
  {
    std::lock_guard guard(lock());
    // Forgotten before the real close: once closed, the number may go to another file, which would
    // then be taken for the bus.
    wasBus = buses().erase(fd) != 0;
  }
  if (wasBus) {
    --I2cDevShim().openCount;
    kvalto::test::SaveToEnvironment(I2cDevShim());
  }
  static auto realClose = real<int (*)(int)>("close");
  return realClose(fd);
}

}  // extern "C"
