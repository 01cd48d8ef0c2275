// The at24 driver's eeprom file: the kernel addresses the chip, splits
// writes into pages and waits out each write cycle; a write that returns
// is done. The file's size is the chip's as it was bound, which must be
// the chip chosen.

#include "Ports.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::eeprom {

namespace {

class At24File final : public ChipPort {
 public:
  explicit At24File(int fd) : fd_(fd) {}
  ~At24File() override { ::close(fd_); }

  BusResult read(std::uint32_t offset, std::uint8_t* out, std::size_t length) override {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    answered_ = true;
    return {};
  }

  BusResult writePage(std::uint32_t offset, const std::uint8_t* data, std::size_t length) override {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pwrite(fd_, data + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    // A plain file stands in for the chip in a test; the driver's file is
    // written through at once.
    if (::fdatasync(fd_) < 0 && errno != EINVAL && errno != EROFS) return failed(errno);
    answered_ = true;
    return {};
  }

 private:
  // The driver's ways of saying that the chip did not answer.
  BusResult failed(int err) {
    if (err == ETIMEDOUT || err == ENXIO || err == EREMOTEIO || err == EIO)
      return {answered_ ? Failure::StoppedAnswering : Failure::NoChip, {}};
    if (err == ENODEV) return {Failure::Unplugged, {}};
    return {Failure::PortError, std::strerror(err)};
  }

  int fd_;
  bool answered_ = false;
};

}  // namespace

std::unique_ptr<ChipPort> OpenAt24File(const std::string& path, const ChipType& type, BusResult& result) {
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result = OpenFailure(errno == EISDIR ? EISDIR : errno);
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result = {Failure::PortError, "not a chip's file"};
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) != type.capacity) {
    ::close(fd);
    result = {Failure::PortError, "the file holds " + std::to_string(st.st_size) + " bytes, a " +
                                      std::string(type.name) + " " + std::to_string(type.capacity)};
    return nullptr;
  }
  result = {};
  return std::make_unique<At24File>(fd);
}

}  // namespace kvalto::eeprom
