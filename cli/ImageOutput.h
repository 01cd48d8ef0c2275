// kvaltoc's image output: the image's bytes, raw or as Intel HEX, to a file
// or to standard output, with the padding that fills an image up to its
// chip's size.
#pragma once

#include "FileReplacement.h"
#include "IntelHex.h"
#include "IoError.h"
#include "KvaltocOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvalto::cli {

/// Whether `path` names the file that standard output is open on.
bool IsStandardOutput(const std::string& path);

/// The error of a file that could not be replaced, as the compile tells an
/// image's: the table's text where it has one ("Disk full"), else the
/// system's reason in words ("File too large").
kvalto::IoError ReplacementIoError(const kvalto::ReplacementError& error);

// Where the image's bytes go, a command's at a time: a file, which keeps its
// old image until commit() puts the new one in place whole, or a descriptor
// as it stands; raw or as Intel HEX. No scratch file is made but the new
// image beside the old one, for the moment of its replacing it.
class ImageSink {
 public:
  explicit ImageSink(Format format) : intelHex_(format == Format::Ihex) {}
  /// Writes to descriptor `fd` as it stands, wherever it leads: standard
  /// output, a pipe, a terminal.
  void toDescriptor(int fd) { descriptor_ = fd; }
  /// The image goes to `path`: a regular file is replaced at commit(), a
  /// device or a FIFO is written as it stands. Throws IoError when it may
  /// not be written; nothing is touched then.
  void toFile(const std::string& path);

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
  /// Puts the finished image in place of the old one, the signals that end
  /// a run held meanwhile. Without it a file keeps its old image. Throws
  /// IoError, the old image left whole.
  void commit();

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;

  void put(const char* bytes, std::size_t count);
  void writeOut();

  const bool intelHex_;
  int descriptor_ = -1;  // written to as it stands; -1: the file
  std::optional<kvalto::FileReplacement> file_;
  IntelHexWriter writer_;
  std::string text_, buffer_;
  std::uint64_t total_ = 0;
};

}  // namespace kvalto::cli
