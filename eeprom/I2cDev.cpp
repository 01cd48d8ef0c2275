// A Linux I2C bus through its character device: I2C_FUNCS tells whether it
// runs plain I2C transfers, I2C_RDWR runs one.

#include "Ports.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace kvalto::eeprom {

namespace {

class I2cDevBus final : public I2cBus {
 public:
  explicit I2cDevBus(int fd) : fd_(fd) {}
  ~I2cDevBus() override { ::close(fd_); }

  // Hands all messages to the kernel in one I2C_RDWR, which joins them by repeated starts;
  // separate calls would put a Stop between a word address and the read that follows it.
  BusResult transfer(std::span<I2cMessage> messages) override {
    std::vector<i2c_msg> msgs(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      msgs[i].addr = messages[i].address;
      msgs[i].flags = messages[i].read ? I2C_M_RD : 0;
      msgs[i].len = static_cast<__u16>(messages[i].length);
      // The kernel reads and fills the caller's buffers through these pointers; no bytes are
      // copied here.
      msgs[i].buf = messages[i].data;
    }
    i2c_rdwr_ioctl_data data{msgs.data(), static_cast<__u32>(msgs.size())};
    int rc;
    do rc = ::ioctl(fd_, I2C_RDWR, &data);
    while (rc < 0 && errno == EINTR);
    if (rc >= 0) return {};
    const int err = errno;
    switch (err) {
      // What the bus drivers give for a byte not acknowledged.
      case ENXIO:
      case EREMOTEIO: return {Failure::NoChip, {}};
      // A USB adapter pulled out.
      case ENODEV:
      case ESHUTDOWN: return {Failure::Unplugged, {}};
      default: return {Failure::PortError, std::strerror(err)};
    }
  }

 private:
  int fd_;
};

}  // namespace

// Also serves the at24 file. ENODEV and ENXIO mean a device node with no device behind it, which
// for the user is the same as no port at all.
BusResult OpenFailure(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return {Failure::NoSuchPort, {}};
    case EACCES:
    case EPERM: return {Failure::NoPermission, {}};
    default: return {Failure::PortError, std::strerror(err)};
  }
}

std::unique_ptr<I2cBus> OpenI2cDev(const std::string& path, BusResult& result) {
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result = OpenFailure(errno);
    return nullptr;
  }
  unsigned long funcs = 0;
  // An adapter that runs SMBus commands alone lacks I2C_FUNC_I2C. A file that is no I2C bus fails
  // the ioctl itself and gets the same answer.
  if (::ioctl(fd, I2C_FUNCS, &funcs) < 0 || !(funcs & I2C_FUNC_I2C)) {
    ::close(fd);
    result = {Failure::NotI2c, {}};
    return nullptr;
  }
  result = {};
  return std::make_unique<I2cDevBus>(fd);
}

}  // namespace kvalto::eeprom
