#include "ImageOutput.h"

#include "IoError.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvalto::cli {

bool IsStandardOutput(const std::string& path) {
  struct stat named {}, out {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

void ImageSink::finish(std::optional<std::uint8_t> pad, std::uint64_t padTo) {
  if (pad) {
    std::uint8_t chunk[16 * 1024];
    std::memset(chunk, *pad, sizeof chunk);
    while (total_ < padTo) add(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(padTo - total_, sizeof chunk)));
  }
  if (intelHex_) {
    text_.clear();
    writer_.finish(text_);
    put(text_.data(), text_.size());
  }
  if (descriptor_ >= 0) writeOut();
  else file_.close();
}

void ImageSink::writeOut() {
  if (const int err = kvalto::WriteAll(descriptor_, buffer_); err != 0)
    throw kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write);
  buffer_.clear();
}

}  // namespace kvalto::cli
