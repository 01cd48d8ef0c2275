#include "ImageOutput.h"

#include "IoError.h"
#include "SignalGuard.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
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
}

kvalto::IoError ReplacementIoError(const kvalto::ReplacementError& e) {
  if (e.error() == 0) return kvalto::IoError(kvalto::IoCode::AccessDenied, e.reason());
  const kvalto::IoError error = kvalto::IoErrorFromErrno(
      e.error(), e.step() == kvalto::ReplacementError::Step::Create ? kvalto::FileOperation::Create
                                                                    : kvalto::FileOperation::Write);
  // "I/O error 27" names no reason.
  if (error.code() == e.error() && std::string_view(error.what()).starts_with("I/O error"))
    return kvalto::IoError(error.code(), e.reason());
  return error;
}

void ImageSink::toFile(const std::string& path) {
  try {
    // Not synced, as compilers leave their objects: the image is made again
    // from its program, and the sync took three times the whole compile.
    // An image already there as it would be written is kept, its time set:
    // a new file and the old one's freeing cost a third of the compile.
    file_.emplace(path, kvalto::PipeTarget::WriteThrough, kvalto::Sync::None, kvalto::SameContents::Kept);
  } catch (const kvalto::ReplacementError& e) {
    throw ReplacementIoError(e);
  }
}

void ImageSink::put(const char* bytes, std::size_t count) {
  if (file_) {
    try {
      file_->write(std::string_view(bytes, count));
    } catch (const kvalto::ReplacementError& e) {
      throw ReplacementIoError(e);
    }
    return;
  }
  buffer_.append(bytes, count);
  if (buffer_.size() >= BufferSize) writeOut();
}

void ImageSink::commit() {
  if (!file_) return;
  const HeldSignals held;
  try {
    file_->commit();
  } catch (const kvalto::ReplacementError& e) {
    throw ReplacementIoError(e);
  }
}

void ImageSink::writeOut() {
  if (const int err = kvalto::WriteAll(descriptor_, buffer_); err != 0)
    throw kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write);
  buffer_.clear();
}

}  // namespace kvalto::cli
