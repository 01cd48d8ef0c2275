#include "ImageFile.h"

#include "IoError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kvalto {

ImageFile::~ImageFile() { release(); }

void ImageFile::create(const std::string& path) {
  release();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IoErrorFromErrno(errno, FileOperation::Create);
  fd_ = fd;
  used_ = 0;
  written_ = 0;
}

void ImageFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      release();
      throw IoErrorFromErrno(err, FileOperation::Write);
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

void ImageFile::close() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw IoErrorFromErrno(errno, FileOperation::Close);
}

void ImageFile::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  used_ = 0;
}

}  // namespace kvalto
