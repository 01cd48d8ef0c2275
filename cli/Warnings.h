// The command-line compiler's warnings: lines that look like commands but
// hold none, operands that give no byte, lines that merely begin with a
// mnemonic, and jumps that land nowhere. The editor stays silent about all
// of these; only kvaltoc tells.
#pragma once

#include "LineReader.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvaltoc {

/// Findings about one line by itself (all but jumps), each a message that
/// quotes the line. `read` is what the compiler read from it.
std::vector<std::string> LineWarnings(std::string_view line, const kvalto::LineCommand& read);

/// Where the commands of an image start, for telling whether a jump lands on
/// the first byte of one. Jump addresses have 16 bits, so only the first
/// 64 KiB of an image matter.
class ImageMap {
 public:
  void commandAt(std::uint64_t offset, int bytes);
  std::uint64_t size() const { return size_; }
  bool startsCommand(std::uint32_t offset) const { return offset < Starts && starts_[offset]; }

 private:
  static constexpr std::size_t Starts = 65536;
  std::bitset<Starts> starts_;
  std::uint64_t size_ = 0;
};

/// The finding about a goto line whose address is past the end of the image
/// or the chip's capacity, or inside a command; nothing for other lines.
std::optional<std::string> JumpWarning(std::string_view line, const kvalto::LineCommand& read, const ImageMap& image,
                                       std::optional<std::uint32_t> capacity, std::string_view chip);

/// Whether LineWarnings can find anything in a line: false, in constant
/// work, for every good command and for remarks and empty lines.
bool LineMayWarn(std::string_view line, const kvalto::EncodedLine& encoded);

/// The address of a goto whose two bytes both converted.
std::optional<std::uint32_t> JumpAddress(const kvalto::EncodedLine& encoded);

/// Whether a jump to `address` can be judged while the image is still being
/// compiled, `image` holding the commands so far: once the image runs past
/// it (or it lies past the chip), no later command changes the finding.
bool JumpIsSettled(std::uint32_t address, const ImageMap& image, std::optional<std::uint32_t> capacity);

/// JumpWarning for a goto line whose address is known.
std::optional<std::string> JumpWarningAt(std::string_view line, std::uint32_t address, const ImageMap& image,
                                         std::optional<std::uint32_t> capacity, std::string_view chip);

/// `line` quoted for a message, as UTF-8.
std::string Quoted(std::string_view line);

}  // namespace kvaltoc
