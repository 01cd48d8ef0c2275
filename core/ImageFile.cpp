#include "ImageFile.h"

#include "FileKind.h"
#include "IoError.h"
#include "Messages.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto {

namespace {

bool namesPipeOrSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && IsPipeOrSocket(st.st_mode);
}

IoError pipeRefused(const std::string& path) {
  return IoError(IoCode::AccessDenied, CannotCreateFileMessage(path, NotRegularFileText));
}

}  // namespace

ImageFile::~ImageFile() { release(); }

void ImageFile::create(const std::string& path, PipeImage pipes) {
  release();
  const bool refusePipes = pipes == PipeImage::Refuse;
  if (refusePipes && namesPipeOrSocket(path)) throw pipeRefused(path);
  // An existing file is written over where it stands and cut to its new
  // length at the close: emptying it first would have the file system free
  // its blocks only to take them again, which costs more than the whole
  // compile of a full 24C512. Where pipes are refused, the open does not
  // wait either, should a FIFO have taken the name since: it then opens at
  // once, or fails for want of a reader, and is known before any write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (refusePipes ? O_NONBLOCK : 0), 0666);
  if (fd < 0) {
    const int err = errno;
    if (refusePipes && err == ENXIO && namesPipeOrSocket(path)) throw pipeRefused(path);
    throw IoErrorFromErrno(err, FileOperation::Create);
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (refusePipes) {
    if (known && IsPipeOrSocket(st.st_mode)) {
      ::close(fd);
      throw pipeRefused(path);
    }
    // A device such as a terminal is then written as any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  regular_ = known && S_ISREG(st.st_mode);
  fd_ = fd;
  used_ = 0;
  written_ = 0;
  flushed_ = 0;
}

void ImageFile::flush() {
  const std::size_t count = std::min(used_, BufferSize);
  std::size_t done = 0;
  const int err = WriteAll(fd_, buffer_.data(), count, done);
  flushed_ += done;
  if (err != 0) {
    release();
    throw IoErrorFromErrno(err, FileOperation::Write);
  }
  // What ran over the buffer's size moves to its front.
  std::memmove(buffer_.data(), buffer_.data() + count, used_ - count);
  used_ -= count;
}

void ImageFile::close() {
  if (fd_ < 0) return;
  flush();
  if (regular_ && ::ftruncate(fd_, static_cast<off_t>(flushed_)) != 0) {
    const int err = errno;
    release();
    throw IoErrorFromErrno(err, FileOperation::Close);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw IoErrorFromErrno(errno, FileOperation::Close);
}

void ImageFile::release() {
  if (fd_ < 0) return;
  // After a failure the file holds just what was written out before it.
  if (regular_) (void)::ftruncate(fd_, static_cast<off_t>(flushed_));
  ::close(fd_);
  fd_ = -1;
  used_ = 0;
}

}  // namespace kvalto
