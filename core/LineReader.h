// Reading one line of program text by the command table.
#pragma once

#include "CommandTable.h"
#include "internal/LineReaderTables.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kvalto {

/// The text found at one operand byte's columns: up to two characters,
/// already in lower case. Fewer than two when the line ends inside them.
struct OperandText {
  std::array<char, 2> chars{};
  std::uint8_t length = 0;

  std::string_view view() const { return {chars.data(), length}; }
};

/// What a line holds: no command (command is null), or one command with the
/// texts of its operand bytes in the order their digits stand in the line.
struct LineCommand {
  const Command* command = nullptr;
  std::array<OperandText, 2> operands{};

  explicit operator bool() const { return command != nullptr; }
  int operandCount() const { return command ? command->operandBytes() : 0; }
};

/// Reads a line: the command whose mnemonic the line begins with, exactly and
/// case-sensitively, with nothing trimmed first. The character after the
/// mnemonic is the separator and is not looked at; operand digits are taken
/// only at their fixed columns; anything after them is ignored.
LineCommand ReadLine(std::string_view line);

/// The byte that an operand text stands for: exactly two characters, each 0-9
/// or a-f. Anything else (another length, a capital, any other character)
/// stands for no byte.
std::optional<std::uint8_t> ConvertOperand(std::string_view text);

/// The image bytes of a read command: its opcode, then each operand byte that
/// converts. Returns how many of `out` were filled (1 to 3).
int CommandBytes(const LineCommand& line, std::array<std::uint8_t, 3>& out);

/// A line read and converted in one step, as the compile writes it.
struct EncodedLine {
  const Command* command = nullptr;  ///< null when the line holds no command
  std::uint8_t count = 0;            ///< image bytes: the opcode and the operand bytes that convert
  std::uint8_t size = 0;             ///< the command's full size, 1 to 3, counted whatever converts
  /// The image bytes as they stand in memory, first byte first; the fourth
  /// is room that lets them be handled as one word.
  std::uint32_t word = 0;

  explicit operator bool() const { return command != nullptr; }
  std::array<std::uint8_t, 4> bytes() const {
    std::array<std::uint8_t, 4> b{};
    std::memcpy(b.data(), &word, sizeof word);
    return b;
  }
};

/// Bytes that may be read from the start of a line handed to EncodeLine,
/// past its end if need be: its mnemonic and operand columns in one load.
inline constexpr std::size_t LineReadAhead = 16;
static_assert(MaxMnemonicLength + 5 <= LineReadAhead, "a line's columns are read in one load");

/// Reads a line as ReadLine does and gives its image bytes as CommandBytes
/// does, in constant work. `line` must be followed by readable memory up to
/// LineReadAhead bytes from its start; what stands there past `length` is
/// never taken for the line.
EncodedLine EncodeLine(const char* line, std::size_t length);

/// EncodeLine for a line with nothing readable past its end.
EncodedLine EncodeLine(std::string_view line);

inline EncodedLine EncodeLine(const char* line, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  // A first byte that begins no mnemonic picks the empty pair 0 or a pair
  // that the comparison turns down. The splitting column lies inside every
  // mnemonic of its group: when it lies past the line's end, the byte read
  // there picks a pair that the length check turns down. An empty line
  // matches nothing either. Both tables are read at once; which one holds
  // the pair is chosen after.
  const unsigned near = internal::MnemonicCandidates.pairAtNear[internal::slotOf(bytes[0], bytes[internal::NearColumn])];
  const unsigned far = internal::MnemonicCandidates.pairAtFar[internal::slotOf(bytes[0], bytes[internal::FarColumn])];
  const internal::Pair& pair = internal::MnemonicCandidates.pairs[near == internal::FarGroup ? far : near];
  const internal::Candidate& a = pair.candidates[0];
  const internal::Candidate& b = pair.candidates[1];
#if defined(__SSE2__)
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const auto equal = [&](const internal::Candidate& c) {
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.pattern.data()));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, pattern)));
  };
#else
  const auto equal = [&](const internal::Candidate& c) {
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) bits |= unsigned{line[i] == c.pattern[i]} << i;
    return bits;
  };
#endif
  // Which of the two matched, picked by arithmetic: a branch here would be
  // a guess between the D and the B form of a command.
  // The two of a pair have one length: a line shorter than it matches
  // neither, whatever the memory past its end holds.
  const unsigned fits = length >= pair.length;
  const unsigned hitA = ((a.mask & ~equal(a)) == 0) & fits;
  const unsigned hitB = ((b.mask & ~equal(b)) == 0) & fits;
  const unsigned both = hitA * a.both + hitB * b.both;
  const unsigned position = both & 0xFFU;
  const unsigned opcode = both >> 8;
  // Both possible operand bytes are converted, and kept as the command's
  // kind says, without a branch on the kind; the bytes are put together in
  // a register, since single-byte stores read back as a word stall.
  std::uint8_t first = 0, second = 0;
#if defined(__SSE2__)
  // The sixteen bytes already loaded are turned into hex digits' values at
  // once, and the four operand columns are taken from them together.
  const unsigned at = pair.length + 1U;
  std::uint32_t nibbles = 0;
  const unsigned digits = internal::hexDigits(text, at, nibbles);
  // Both digits of a byte hex digits and inside the line.
  const bool hasFirst = ((digits & 3U) == 3U) & (at + 1U < length) & (pair.operands >= 1);
  const bool hasSecond = ((digits & 12U) == 12U) & (at + 3U < length) & (pair.operands >= 2);
  // Byte k of `nibbles` is column at + k's value: the first byte's two
  // nibbles come together in byte 0, the second's in byte 2. A column that
  // is no digit must not reach into its neighbour's byte: each value is
  // kept to its nibble.
  nibbles &= 0x0F0F0F0FU;
  const std::uint32_t joined = nibbles << 4 | nibbles >> 8;
  first = static_cast<std::uint8_t>(joined);
  second = static_cast<std::uint8_t>(joined >> 16);
#else
  const bool hasFirst = internal::operandByte(bytes, length, pair.length + 1U, first) & (pair.operands >= 1);
  const bool hasSecond = internal::operandByte(bytes, length, pair.length + 3U, second) & (pair.operands >= 2);
#endif
  EncodedLine out;
  if (position == 0) return out;
  out.command = &CommandTable[position - 1];
  out.size = pair.size;
  const unsigned next = 1U + hasFirst;
  // A first byte that did not convert is left out, and the second takes its
  // place. Kept by a mask rather than a choice: whether a command has an
  // operand changes from line to line, and a branch on it would be a guess.
  const std::uint32_t kept = first & (0U - static_cast<std::uint32_t>(hasFirst));
  std::uint32_t word = opcode | kept << 8 | std::uint32_t{second} << (8 * next);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  out.word = word;
  out.count = static_cast<std::uint8_t>(next + hasSecond);
  return out;
}

inline EncodedLine EncodeLine(std::string_view line) {
  if (line.size() >= LineReadAhead) return EncodeLine(line.data(), line.size());
  std::array<char, LineReadAhead> padded{};
  std::memcpy(padded.data(), line.data(), line.size());
  return EncodeLine(padded.data(), line.size());
}

}  // namespace kvalto
