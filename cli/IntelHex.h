// Writing an image as Intel HEX, the text format EEPROM programmers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::cli {

/// Builds Intel HEX text from bytes handed in order from address 0: data
/// records of up to 16 bytes, an extended linear address record before each
/// 64 KiB boundary is crossed, and the end-of-file record.
class IntelHexWriter {
 public:
  /// Appends the records for `bytes` to `out`.
  void write(const std::uint8_t* bytes, std::size_t count, std::string& out);
  /// Appends what is still pending and the end-of-file record.
  void finish(std::string& out);

 private:
  void flushRecord(std::string& out);

  std::uint64_t address_ = 0;  // of the first pending byte
  std::uint8_t pending_[16] = {};
  std::size_t pendingCount_ = 0;
  std::uint32_t upper_ = 0;  // the upper 16 address bits last announced
};

/// An image read from Intel HEX text, or why it could not be read.
struct IntelHexImage {
  std::vector<std::uint8_t> bytes;  ///< from address 0; gaps hold FF
  std::string error;                ///< "bad checksum"; empty when read
  std::size_t line = 0;             ///< the line the error is on, from 1; 0: none
};

/// Reads Intel HEX as the writer above writes it, and as EEPROM programmers
/// do: data records, extended linear and segment address records, the
/// end-of-file record; start address records are ignored. Line breaks may
/// be CR LF or LF, blanks may end a line, and the last line needs no line
/// break. Data other than FF at or beyond `maxSize` is an error, and so are
/// two records that give one byte, and an end-of-file record with data.
IntelHexImage ReadIntelHex(std::string_view text, std::size_t maxSize);

/// Whether a file named `path` is read as Intel HEX rather than raw bytes:
/// named .hex or .ihex, in either case.
bool IsIntelHexName(std::string_view path);

/// The image a file's `bytes` give: as Intel HEX, read as ReadIntelHex
/// reads it, or else the bytes themselves.
IntelHexImage ImageFromFile(std::string_view bytes, bool intelHex, std::size_t maxSize);

/// The error of an image read from the file `name` as compilers print one:
/// "NAME:LINE: error: TEXT" with a line, "TOOL: NAME: TEXT" without, and a
/// line end; control bytes of the name quoted.
std::string ImageErrorLine(std::string_view tool, std::string_view name, const IntelHexImage& image);

}  // namespace kvalto::cli
