// kvaltoc's image output: the image's bytes, raw or as Intel HEX, to a file
// or to standard output, with the padding that fills an image up to its
// chip's size.
#pragma once

#include "ImageFile.h"
#include "IntelHex.h"
#include "KvaltocOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvalto::cli {

/// Whether `path` names the file that standard output is open on.
bool IsStandardOutput(const std::string& path);

// Where the image's bytes go, a command's at a time: a file created as the
// compile creates its image, or a descriptor as it stands; raw or as Intel
// HEX. No scratch file is made anywhere.
class ImageSink {
 public:
  explicit ImageSink(Format format) : intelHex_(format == Format::Ihex) {}
  /// Writes to descriptor `fd` as it stands, wherever it leads: standard
  /// output, a pipe, a terminal.
  void toDescriptor(int fd) { descriptor_ = fd; }
  /// Creates `path` as the compile creates its image. Throws IoError.
  void toFile(const std::string& path) { file_.create(path); }
  /// The file created, for the signal guard.
  int descriptor() const { return file_.descriptor(); }

  /// The bytes of the next command. Throws IoError.
  void add(const std::uint8_t* bytes, std::size_t count) {
    total_ += count;
    if (!intelHex_) return put(reinterpret_cast<const char*>(bytes), count);
    text_.clear();
    writer_.write(bytes, count, text_);
    put(text_.data(), text_.size());
  }
  /// Bytes handed in so far, the padding included.
  std::uint64_t size() const { return total_; }
  /// Fills the image with `pad` up to `padTo` bytes where given, and ends
  /// it. Throws IoError.
  void finish(std::optional<std::uint8_t> pad, std::uint64_t padTo);

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;

  void put(const char* bytes, std::size_t count) {
    if (descriptor_ < 0) {
      for (std::size_t i = 0; i < count; ++i) file_.writeByte(static_cast<std::uint8_t>(bytes[i]));
      return;
    }
    buffer_.append(bytes, count);
    if (buffer_.size() >= BufferSize) writeOut();
  }
  void writeOut();

  const bool intelHex_;
  int descriptor_ = -1;  // written to as it stands; -1: the file
  kvalto::ImageFile file_;
  IntelHexWriter writer_;
  std::string text_, buffer_;
  std::uint64_t total_ = 0;
};

}  // namespace kvalto::cli
