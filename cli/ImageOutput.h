// kvaltoc's image output where the compile does not write the image itself:
// as Intel HEX, or to standard output; and the padding that fills an image
// up to its chip's size.
#pragma once

#include "ImageFile.h"
#include "IntelHex.h"
#include "KvaltocOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvalto::cli {

/// Appends `count` bytes of `value` to the image file at `path`. Throws
/// IoError.
void AppendPadding(const std::string& path, std::uint8_t value, std::uint64_t count);

/// Whether `path` names the file that standard output is open on.
bool IsStandardOutput(const std::string& path);

// The image where the compile does not write it itself: as Intel HEX, or to
// standard output. The compile then writes its raw bytes to /dev/null, and
// each command's bytes come here as its line is compiled, so that no
// scratch file is made anywhere.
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
