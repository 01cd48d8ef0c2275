// EncodeLine and the tables behind it: which mnemonics a line may begin
// with, found from two of its bytes, and its operand digits' values. Part
// of LineReader.h, kept apart so that the reader reads as its interface.
// The look-ups, the sixteen-byte compare and the choices made by arithmetic
// serve the compile's rate, CompileMBps in bench/Targets.h (compile_bench),
// and kvaltoc's time beside cat's (KvaltocVsCat, bench.sh). ReadLine is the
// plain reading the tests hold EncodeLine to; the `#else` halves are the
// path without SSE2, built and tested by core_portable_tests.
#pragma once

#include "Ascii.h"
#include "CommandTable.h"
#include "LineReader.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/Sse2.h"

namespace kvalto::internal {

// The candidates for a line: its first byte and the byte at one more column
// choose a pair of mnemonics, and the two of a pair are each compared in one
// step over the line's first sixteen bytes. The mnemonics with one first
// byte split into pairs at column 2, or else at column 4; a line's byte at
// either column is looked up at once, in one table each, so that the pair is
// known after a single look-up instead of a chain of them. The two of a pair
// differ only in a port letter: they have one length and one operand kind,
// so their operand columns are read before it is known which matched.
struct Candidate {
  alignas(16) std::array<char, 16> pattern{};  // the mnemonic; the columns after it are masked off
  // One bit per column the mnemonic covers; an unused slot asks for a
  // seventeenth column, which no line matches.
  std::uint32_t mask = 1U << 16;
  std::uint8_t position = 0;  // list position of the command, plus one
  std::uint8_t opcode = 0;
  std::uint32_t both = 0;  // position | opcode << 8, taken in one step
};

struct Pair {
  std::array<Candidate, 2> candidates{};
  std::uint8_t length = 0;    // of either mnemonic
  std::uint8_t operands = 0;  // operand bytes of either command
  std::uint8_t size = 0;      // bytes in the image of either command
};

// The two columns a group of mnemonics may split at; both lie inside every
// mnemonic of a group that splits there.
inline constexpr std::size_t NearColumn = 2;
inline constexpr std::size_t FarColumn = 4;

// A table's slot for a line's first byte and its byte at the splitting
// column: five bits of each, which tell every letter and digit of a
// mnemonic from the others. Any other byte shares a slot with one of them
// and is turned down by the comparison.
constexpr std::size_t slotOf(unsigned char first, unsigned char atColumn) {
  return (std::size_t{first} & 31U) << 5 | (std::size_t{atColumn} & 31U);
}

struct Candidates {
  // Per slot of (first byte, byte at the near column): the pair, 0 for
  // none, or FarGroup where the group splits at the far column instead.
  std::array<std::uint8_t, 32 * 32> pairAtNear{};
  std::array<std::uint8_t, 32 * 32> pairAtFar{};  // the same for the far column
  std::array<Pair, CommandTable.size() + 1> pairs{};  // pair 0 stays empty
  bool fits = true;  // whether every group split into pairs of one length and kind, in slots of their own
};
inline constexpr std::uint8_t FarGroup = 0xFF;

constexpr Candidates makeCandidates() {
  Candidates t{};
  const auto sameGroup = [](const Command& a, const Command& b) {
    return (static_cast<unsigned char>(a.mnemonic[0]) & 31U) == (static_cast<unsigned char>(b.mnemonic[0]) & 31U);
  };
  // Whether no three of a's group share a byte at `column`, which lies
  // inside each of them.
  const auto splitsAt = [&](const Command& a, std::size_t column) {
    for (const Command& b : CommandTable) {
      if (!sameGroup(a, b)) continue;
      if (b.mnemonic.size() <= column) return false;
      int same = 0;
      for (const Command& c : CommandTable) same += sameGroup(b, c) && c.mnemonic[column] == b.mnemonic[column];
      if (same > 2) return false;
    }
    return true;
  };
  std::size_t pairs = 0;
  for (const Command& c : CommandTable) {
    const auto first = static_cast<unsigned char>(c.mnemonic[0]);
    const bool near = splitsAt(c, NearColumn);
    if (!near && !splitsAt(c, FarColumn)) {
      t.fits = false;
      return t;
    }
    if (!near)
      for (unsigned b = 0; b < 32; ++b) t.pairAtNear[slotOf(first, static_cast<unsigned char>(b))] = FarGroup;
    auto& table = near ? t.pairAtNear : t.pairAtFar;
    std::uint8_t& index = table[slotOf(first, static_cast<unsigned char>(c.mnemonic[near ? NearColumn : FarColumn]))];
    if (index == 0 || index == FarGroup) index = static_cast<std::uint8_t>(++pairs);
    Pair& pair = t.pairs[index];
    const bool second = pair.candidates[0].position != 0;
    if (second && (pair.length != c.mnemonic.size() || pair.operands != c.operandBytes() ||
                   pair.candidates[1].position != 0))
      t.fits = false;
    pair.length = static_cast<std::uint8_t>(c.mnemonic.size());
    pair.operands = static_cast<std::uint8_t>(c.operandBytes());
    pair.size = static_cast<std::uint8_t>(c.size());
    Candidate& slot = pair.candidates[second ? 1 : 0];
    for (std::size_t i = 0; i < c.mnemonic.size(); ++i) slot.pattern[i] = c.mnemonic[i];
    slot.mask = (1U << c.mnemonic.size()) - 1;
    slot.position = static_cast<std::uint8_t>(c.position + 1);
    slot.opcode = c.opcode;
    slot.both = slot.position | std::uint32_t{c.opcode} << 8;
  }
  return t;
}

inline constexpr Candidates MnemonicCandidates = makeCandidates();
static_assert(MnemonicCandidates.fits, "the mnemonics with one first byte do not split into pairs of one shape");

constexpr bool candidatesHoldEveryCommand() {
  std::size_t n = 0;
  for (const Pair& pair : MnemonicCandidates.pairs)
    for (const Candidate& c : pair.candidates) n += c.position != 0;
  return n == CommandTable.size();
}
static_assert(candidatesHoldEveryCommand());

// 0 to 15 for a hex digit of either case (operands are lowered before they
// are converted), 0xFF for anything else.
// Looked up rather than compared: two are asked of every operand byte.
constexpr std::array<std::uint8_t, 256> makeNibbles() {
  std::array<std::uint8_t, 256> n{};
  for (int c = 0; c < 256; ++c) {
    const int value = HexDigitValue(static_cast<char>(c));
    n[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(value < 0 ? 0xFF : value);
  }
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

#if defined(KVALTO_SSE2)
// The values of the four columns from `at` of `text` as hex digits of either
// case, column `at` in the lowest byte of `values` (a column that is no hex
// digit gives some value), and one bit per column, lowest first, set where
// it is one.
inline unsigned hexDigits(__m128i text, unsigned at, std::uint32_t& values) {
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  // Unsigned at most 9 and at most 5: a byte equal to its minimum with them.
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  const __m128i value = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                     _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  alignas(16) std::array<unsigned char, 16> lanes;
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), value);
  std::memcpy(&values, lanes.data() + at, sizeof values);
  if constexpr (std::endian::native == std::endian::big) values = __builtin_bswap32(values);
  const auto valid = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
  return valid >> at & 0xFU;
}
#endif

}  // namespace kvalto::internal

namespace kvalto {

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
#if defined(KVALTO_SSE2)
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
#if defined(KVALTO_SSE2)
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
