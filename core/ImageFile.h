// The image file while a compile writes it: created anew, written a byte at a
// time through a buffer, and closed, each step checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kvalto {

/// What becomes of an image named by a FIFO or a socket.
enum class PipeImage {
  Wait,    ///< a FIFO is written once a reader has opened it, as a script may want
  Refuse,  ///< refused at once and left untouched: a window must never wait on one
};

/// A buffered writer over one file. Every failing step throws IoError; after
/// an error the file is released, so the next compile can create it again.
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  /// Creates `path` for writing, replacing any file of that name: once
  /// closed, or released after an error, the file holds what this compile
  /// wrote and nothing else. On failure nothing is created and nothing is
  /// touched. A FIFO or a socket is refused with "Cannot create file "%s".
  /// Not a regular file" where `pipes` says so.
  void create(const std::string& path, PipeImage pipes = PipeImage::Wait);
  /// Appends one byte; the buffer is written out when full.
  void writeByte(std::uint8_t byte) {
    if (used_ >= BufferSize) flush();
    buffer_[used_++] = byte;
    ++written_;
  }
  /// Appends the first `count` bytes (at most four) of `word` as it stands
  /// in memory. The buffer is written out once it runs over, so a failing
  /// write throws while the command that ran over is in hand, as with
  /// writeByte.
  void writeWord(std::uint32_t word, std::size_t count) {
    const std::size_t at = used_;
    std::memcpy(buffer_.data() + at, &word, sizeof word);
    used_ = at + count;
    written_ += count;
    if (used_ > BufferSize) flush();
  }
  /// Writes out what is buffered and closes the file.
  void close();
  /// Closes without writing out what is buffered, ignoring errors.
  void release();

  bool isOpen() const { return fd_ >= 0; }
  /// The open file's descriptor, -1 when none is open.
  int descriptor() const { return fd_; }
  /// Bytes handed to the writer since the file was created.
  std::uint64_t bytesWritten() const { return written_; }

 private:
  // Writes out the buffer's first BufferSize bytes at most.
  void flush();

  static constexpr std::size_t BufferSize = 64 * 1024;
  int fd_ = -1;
  bool regular_ = false;  // a regular file, cut to its length at the close
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;  // bytes the file holds from this compile
  // Room past the buffer's size for the bytes of the command that runs over.
  std::array<std::uint8_t, BufferSize + 4> buffer_{};
};

}  // namespace kvalto
