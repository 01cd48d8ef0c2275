// The command-line compiler's warnings: lines that look like commands but
// hold none, operands that give no byte, lines that merely begin with a
// mnemonic, and jumps that land nowhere. The editor stays silent about all
// of these; only kvaltoc tells.
#pragma once

#include "LineReader.h"

#include <array>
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
/// LineWarnings appended to `found`, whose room is kept from line to line.
void LineWarnings(std::string_view line, const kvalto::LineCommand& read, std::vector<std::string>& found);

/// Where the commands of an image start, for telling whether a jump lands on
/// the first byte of one. Jump addresses have 16 bits, so only the first
/// 64 KiB of an image matter.
class ImageMap {
 public:
  void commandAt(std::uint64_t offset, int bytes) {
    if (offset < Starts) starts_[offset] = true;
    size_ = offset + static_cast<std::uint64_t>(bytes);
  }
  /// Bytes at `offset` that start no command, as a byte that is no opcode.
  void bytesAt(std::uint64_t offset, int bytes) { size_ = offset + static_cast<std::uint64_t>(bytes); }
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
namespace detail {
// Looked up rather than compared: it is asked of nearly every line.
constexpr std::array<bool, 256> makeAlnums() {
  std::array<bool, 256> alnum{};
  for (int c = 0; c < 256; ++c)
    alnum[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum;
}
inline constexpr std::array<bool, 256> Alnums = makeAlnums();
inline bool isAlnum(char c) { return Alnums[static_cast<unsigned char>(c)]; }
}  // namespace detail

/// Whether a line that holds no command opens as one that looks like a
/// command may: with a letter, a digit, a blank, a no-break space (A0) or a
/// byte-order mark (EF BB BF).
inline bool MayLookLikeCommand(std::string_view line) {
  if (line.empty()) return false;
  const char first = line[0];
  return detail::isAlnum(first) || first == ' ' || first == '\t' || first == '\xA0' || first == '\xEF';
}

inline bool LineMayWarn(std::string_view line, const kvalto::EncodedLine& encoded) {
  if (!encoded) return MayLookLikeCommand(line);
  const std::size_t length = encoded.command->mnemonic.size();
  return encoded.count < encoded.size || (line.size() > length && detail::isAlnum(line[length]));
}

namespace detail {
constexpr bool onlyJumpsHaveThreeBytes() {
  for (const kvalto::Command& c : kvalto::CommandTable)
    if ((c.size() == 3) != (c.kind == kvalto::OperandKind::Address)) return false;
  return true;
}
static_assert(onlyJumpsHaveThreeBytes());
}  // namespace detail

/// What JumpAddress gives for a line that is no goto to judge.
inline constexpr std::uint32_t NoJump = UINT32_MAX;

/// The address of a goto whose two bytes both converted (a goto with a byte
/// missing has been told of already), or NoJump.
inline std::uint32_t JumpAddress(const kvalto::EncodedLine& encoded) {
  // Only a goto has three bytes, so the count alone tells, without looking
  // up the command.
  if (encoded.count != 3) return NoJump;
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  return static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
}

/// Whether a jump to `address` can be judged while the image is still being
/// compiled, `image` holding the commands so far: once the image runs past
/// it (or it lies past the chip), no later command changes the finding.
inline bool JumpIsSettled(std::uint32_t address, const ImageMap& image, std::optional<std::uint32_t> capacity) {
  return (capacity && address >= *capacity) || address < image.size();
}

/// Whether a jump to `address` lands on the first byte of a command of the
/// image, within the chip.
inline bool JumpLands(std::uint32_t address, const ImageMap& image, std::optional<std::uint32_t> capacity) {
  return (!capacity || address < *capacity) && address < image.size() && image.startsCommand(address);
}

/// JumpWarning for a goto line whose address is known.
std::optional<std::string> JumpWarningAt(std::string_view line, std::uint32_t address, const ImageMap& image,
                                         std::optional<std::uint32_t> capacity, std::string_view chip);

/// `line` quoted for a message, as UTF-8.
std::string Quoted(std::string_view line);
/// Quoted appended to `to`.
void AppendQuoted(std::string& to, std::string_view line);

}  // namespace kvaltoc
