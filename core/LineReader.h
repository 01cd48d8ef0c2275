// Reading one line of program text by the command table.
#pragma once

#include "CommandTable.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace detail {

// The candidates for a line: its first byte chooses a group of mnemonics
// (at most eight begin with the same byte), and the byte at one column that
// all of them cover splits the group into pairs. The two of a pair are each
// compared in one step over the line's first sixteen bytes.
struct Candidate {
  std::array<char, 16> pattern{};  // the mnemonic; the columns after it are masked off
  std::uint16_t mask = 0;          // one bit per column the mnemonic covers; 0 for an unused slot
  std::uint8_t position = 0;       // list position of the command, plus one
};

using Pair = std::array<Candidate, 2>;

struct Candidates {
  std::array<std::uint8_t, 256> groupOf{};      // 0: no mnemonic begins with this byte
  std::array<std::uint8_t, 16> column{};        // per group, the 0-based column that splits it
  std::array<std::uint8_t, 16 * 256> pairOf{};  // per group and byte at that column; 0: none
  std::array<Pair, CommandTable.size() + 1> pairs{};  // pair 0 stays empty
  bool fits = true;  // whether every group split into pairs
};

constexpr Candidates makeCandidates() {
  Candidates t{};
  std::size_t groups = 0;
  for (const Command& c : CommandTable) {
    const auto first = static_cast<unsigned char>(c.mnemonic[0]);
    if (t.groupOf[first] == 0) t.groupOf[first] = static_cast<std::uint8_t>(++groups);
  }
  std::size_t pairs = 0;
  for (std::size_t g = 1; g <= groups; ++g) {
    std::size_t shortest = 255;
    for (const Command& c : CommandTable)
      if (t.groupOf[static_cast<unsigned char>(c.mnemonic[0])] == g && c.mnemonic.size() < shortest)
        shortest = c.mnemonic.size();
    // The first column at which no three of the group share a byte.
    std::size_t column = 0;
    for (; column < shortest; ++column) {
      bool split = true;
      for (const Command& a : CommandTable) {
        if (t.groupOf[static_cast<unsigned char>(a.mnemonic[0])] != g) continue;
        int same = 0;
        for (const Command& b : CommandTable)
          same += t.groupOf[static_cast<unsigned char>(b.mnemonic[0])] == g && b.mnemonic[column] == a.mnemonic[column];
        split = split && same <= 2;
      }
      if (split) break;
    }
    if (column == shortest) {
      t.fits = false;
      return t;
    }
    t.column[g] = static_cast<std::uint8_t>(column);
    for (const Command& c : CommandTable) {
      if (t.groupOf[static_cast<unsigned char>(c.mnemonic[0])] != g) continue;
      std::uint8_t& pair = t.pairOf[g * 256 + static_cast<unsigned char>(c.mnemonic[column])];
      if (pair == 0) pair = static_cast<std::uint8_t>(++pairs);
      Candidate& slot = t.pairs[pair][t.pairs[pair][0].mask == 0 ? 0 : 1];
      for (std::size_t i = 0; i < c.mnemonic.size(); ++i) slot.pattern[i] = c.mnemonic[i];
      slot.mask = static_cast<std::uint16_t>((1U << c.mnemonic.size()) - 1);
      slot.position = static_cast<std::uint8_t>(c.position + 1);
    }
  }
  return t;
}

inline constexpr Candidates MnemonicCandidates = makeCandidates();
static_assert(MnemonicCandidates.fits, "a group of mnemonics with one first byte does not split into pairs");

constexpr bool candidatesHoldEveryCommand() {
  std::size_t n = 0;
  for (const Pair& pair : MnemonicCandidates.pairs)
    for (const Candidate& c : pair) n += c.mask != 0;
  return n == CommandTable.size();
}
static_assert(candidatesHoldEveryCommand());

// Per list position, what encoding needs: opcode, mnemonic length, operand
// bytes and size, packed so that one load fetches them.
struct Shape {
  std::uint8_t opcode;
  std::uint8_t length;
  std::uint8_t operands;
  std::uint8_t size;
};

constexpr std::array<Shape, CommandTable.size()> makeShapes() {
  std::array<Shape, CommandTable.size()> shapes{};
  for (const Command& c : CommandTable)
    shapes[static_cast<std::size_t>(c.position)] = {c.opcode, static_cast<std::uint8_t>(c.mnemonic.size()),
                                                     static_cast<std::uint8_t>(c.operandBytes()),
                                                     static_cast<std::uint8_t>(c.size())};
  return shapes;
}
inline constexpr std::array<Shape, CommandTable.size()> Shapes = makeShapes();

// 0 to 15 for a hex digit of either case (operands are lowered before they
// are converted), 0xFF for anything else.
constexpr std::array<std::uint8_t, 256> makeNibbles() {
  std::array<std::uint8_t, 256> n{};
  for (auto& v : n) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) n[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) n[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) n[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return n;
}
inline constexpr std::array<std::uint8_t, 256> Nibbles = makeNibbles();

// The operand byte whose digits stand at `at` and `at + 1` (0-based), when
// both lie inside the line and both are hex digits.
inline bool operandByte(const unsigned char* line, std::size_t length, std::size_t at, std::uint8_t& byte) {
  const unsigned high = Nibbles[line[at]];
  const unsigned low = Nibbles[line[at + 1]];
  byte = static_cast<std::uint8_t>(high << 4 | low);
  return ((high | low) < 16) & (at + 1 < length);
}

}  // namespace detail

inline EncodedLine EncodeLine(const char* line, std::size_t length) {
  EncodedLine out;
  if (length == 0) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const std::size_t group = detail::MnemonicCandidates.groupOf[bytes[0]];
  if (group == 0) return out;
  // The splitting column lies inside every mnemonic of the group, so when it
  // lies past the line's end no mnemonic fits; the byte read there picks a
  // pair that the length check below turns down.
  const std::size_t pair =
      detail::MnemonicCandidates.pairOf[group * 256 + bytes[detail::MnemonicCandidates.column[group]]];
  const detail::Pair& candidates = detail::MnemonicCandidates.pairs[pair];
  // Columns past the line's end never match, whatever the memory there holds.
  const unsigned inLine = length >= 16 ? 0xFFFFU : (1U << length) - 1U;
  unsigned found = 0;
#if defined(__SSE2__)
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  for (const detail::Candidate& c : candidates) {
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.pattern.data()));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, pattern))) & inLine;
    found += (((equal & c.mask) == c.mask) & (c.mask != 0)) * c.position;
  }
#else
  for (const detail::Candidate& c : candidates) {
    const std::size_t n = static_cast<std::size_t>(__builtin_popcount(c.mask));
    if (c.mask != 0 && n <= length && std::memcmp(line, c.pattern.data(), n) == 0) found = c.position;
  }
#endif
  if (found == 0) return out;
  --found;
  const detail::Shape shape = detail::Shapes[static_cast<std::size_t>(found)];
  out.command = &CommandTable[static_cast<std::size_t>(found)];
  out.size = shape.size;
  // Both possible operand bytes are converted, and kept as the command's
  // kind says, without a branch on the kind; the bytes are put together in
  // a register, since single-byte stores read back as a word stall.
  std::uint8_t first = 0, second = 0;
  const bool hasFirst = detail::operandByte(bytes, length, shape.length + 1U, first) & (shape.operands >= 1);
  const bool hasSecond = detail::operandByte(bytes, length, shape.length + 3U, second) & (shape.operands >= 2);
  const unsigned next = 1U + hasFirst;
  std::uint32_t word = shape.opcode | std::uint32_t{first} << 8 | std::uint32_t{second} << (8 * next);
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
