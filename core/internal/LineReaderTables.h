// EncodeLine and the tables behind it: which mnemonics a line may begin
// with, found from two of its bytes, and its operand digits' values. Part
// of LineReader.h, kept apart so that the reader reads as its interface.
// The look-ups, the sixteen-byte compare and the choices made by arithmetic
// serve the compile's rate, CompileMBps in bench/Targets.h (compile_bench),
// a fresh analysis's (FreshAnalysisMBps, analysis_bench) and kvaltoc's time
// beside cat's (KvaltocVsCat, bench.sh). ReadLine is the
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
  // The shortest line that holds each operand byte's two digits, or more
  // than any line where the command has no such byte: one compare a byte
  // asks both whether the command has it and whether the line reaches it.
  std::array<std::uint32_t, 2> reach{UINT32_MAX, UINT32_MAX};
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
    for (int k = 0; k < c.operandBytes(); ++k)
      pair.reach[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(c.operandColumn(k)) + 1;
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

// For the two bytes of an operand's columns, the first in the low byte of
// the index: the byte they stand for, with bit 8 set, where both are hex
// digits of either case (operands are lowered before they are converted);
// 0 otherwise. One look-up an operand byte, in place of converting its
// digits one by one (FreshAnalysisMBps). Made in LineReader.cpp.
extern const std::array<std::uint16_t, 65536> HexPairValues;
inline constexpr unsigned HexPairValid = 0x100;

// The HexPairValues index of the two bytes at `at`.
inline unsigned hexPairAt(const char* at) {
  std::uint16_t pair;
  std::memcpy(&pair, at, sizeof pair);
  if constexpr (std::endian::native == std::endian::big) pair = __builtin_bswap16(pair);
  return pair;
}

}  // namespace kvalto::internal

namespace kvalto::internal {

// The pair of mnemonics a line may begin with, from its first byte and its
// bytes at the splitting columns, of which at least the first FarColumn + 1
// must be readable. Apart from the rest of EncodeLine, so that a loop over
// lines can pick the next line's pair while it reads this one, and the
// look-ups of one line do not wait for those of the line before
// (FreshAnalysisMBps).
inline const Pair& PairOfLine(const char* line) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  // A first byte that begins no mnemonic picks the empty pair 0 or a pair
  // that the comparison turns down. The splitting column lies inside every
  // mnemonic of its group: when it lies past the line's end, the byte read
  // there picks a pair that the length check turns down. An empty line
  // matches nothing either. Both tables are read at once; which one holds
  // the pair is chosen after.
  const unsigned near = MnemonicCandidates.pairAtNear[slotOf(bytes[0], bytes[NearColumn])];
  const unsigned far = MnemonicCandidates.pairAtFar[slotOf(bytes[0], bytes[FarColumn])];
  return MnemonicCandidates.pairs[near == FarGroup ? far : near];
}

// EncodeLine of a line whose pair PairOfLine picked, whatever stood past
// the line's end when it was picked.
inline EncodedLine EncodeLineWith(const Pair& pair, const char* line, std::size_t length);

}  // namespace kvalto::internal

namespace kvalto {

inline EncodedLine EncodeLine(const char* line, std::size_t length) {
  return internal::EncodeLineWith(internal::PairOfLine(line), line, length);
}

inline EncodedLine internal::EncodeLineWith(const Pair& pair, const char* line, std::size_t length) {
  const Candidate& a = pair.candidates[0];
  const Candidate& b = pair.candidates[1];
#if defined(KVALTO_SSE2)
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const auto equal = [&](const Candidate& c) {
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.pattern.data()));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, pattern)));
  };
#else
  const auto equal = [&](const Candidate& c) {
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
  const unsigned at = pair.length + 1U;
  const unsigned one = HexPairValues[hexPairAt(line + at)];
  const unsigned two = HexPairValues[hexPairAt(line + at + 2)];
  // Both digits of a byte hex digits, and inside the line where the command has the byte.
  const bool hasFirst = ((one & HexPairValid) != 0) & (length >= pair.reach[0]);
  const bool hasSecond = ((two & HexPairValid) != 0) & (length >= pair.reach[1]);
  const auto first = static_cast<std::uint8_t>(one), second = static_cast<std::uint8_t>(two);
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
