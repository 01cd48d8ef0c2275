// What the tools find wrong in a program line: lines that look like
// commands but hold none, operands that give no byte or run short, lines
// that merely begin with a mnemonic, and jumps that land nowhere. A finding
// is a kind and its data; its text is put together only when it is shown,
// in English for the command-line tools and in Russian for the windows.
#pragma once

#include "Ascii.h"
#include "CommandTable.h"
#include "LineReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// What a finding says about its line.
enum class FindingKind : std::uint8_t {
  CapitalMnemonic,    ///< no command: a mnemonic written with capitals ("INCD")
  LeadingBlanks,      ///< no command: blanks, a no-break space or a byte-order mark before one
  NearMnemonic,       ///< no command: a word one edit from a mnemonic ("inccd")
  NotAMnemonic,       ///< no command: a word with a separator and hex digits after it ("foo_12")
  RestIgnored,        ///< read as a command without operand; the rest of its word is ignored ("stopwatch")
  SeparatorTaken,     ///< read as a command whose separator is a letter or digit ("pause064")
  OperandEmpty,       ///< an operand byte's columns lie past the line's end
  OperandNotHex,      ///< an operand byte's columns hold something other than two hex digits
  MissingOperand,     ///< the line ends inside its operand: bytes are missing and later addresses shift
  JumpInsideCommand,  ///< a goto whose address is not the first byte of a command
  JumpPastEnd,        ///< a goto whose address lies past the end of the image
  JumpPastCapacity,   ///< a goto whose address lies past the chip's capacity
  PastChipEnd,        ///< the first command whose bytes end past the chip's capacity: the image does not fit
};
/// Kinds there are; each has its row of name and texts in FindingTexts.cpp.
inline constexpr std::size_t FindingKindCount = 13;

/// A short name of a kind, lower case with hyphens ("missing-operand"), for
/// tools that name a finding's kind beside its text (the language server's
/// diagnostic codes).
std::string_view FindingName(FindingKind kind);
/// The kind's name in the form of its enumerator ("MissingOperand"), the
/// language server's diagnostic code.
std::string_view FindingCode(FindingKind kind);

/// Whether `a` becomes `b` by exactly one edit: a changed, inserted or
/// deleted character, or two neighbours swapped.
bool OneEditApart(std::string_view a, std::string_view b);

/// The invisible character that opens a line's leading blanks, if any.
enum class InvisibleBlank : std::uint8_t { None, NoBreakSpace, ByteOrderMark };

/// What a target line is when it is not known.
inline constexpr std::size_t NoLine = SIZE_MAX;

/// One finding about one line.
struct Finding {
  // The small fields first, so that a finding takes 40 bytes, not 48: a
  // program full of typos holds one for nearly every line.
  FindingKind kind{};
  /// The operand byte concerned, 0 or 1 (OperandEmpty, OperandNotHex).
  std::uint8_t operand = 0;
  /// Bytes of the command left out of the image (MissingOperand).
  std::uint8_t missing = 0;
  InvisibleBlank invisible = InvisibleBlank::None;
  /// 1-based byte column of the part of the line concerned. A byte of the
  /// program is one character (Windows-1251, all in the Basic Multilingual
  /// Plane), so this is also the column in the editor's UTF-16 text.
  std::uint32_t column = 1;
  /// Bytes of the line it covers: at least 1 where the line has that part,
  /// 0 where the part lies past the line's end (column is then one past it).
  std::uint32_t length = 0;
  /// The jump's address (the jump findings); the command's own (PastChipEnd).
  std::uint32_t address = 0;
  /// The mnemonic suggested (CapitalMnemonic, NearMnemonic) or read
  /// (RestIgnored, SeparatorTaken, the operand and jump findings).
  const Command* command = nullptr;
  /// The image's size (JumpPastEnd) or the chip's capacity (JumpPastCapacity, PastChipEnd), in bytes.
  std::uint64_t bytes = 0;
  /// 0-based line whose command the jump lands inside, NoLine where not known.
  std::size_t targetLine = NoLine;

  friend bool operator==(const Finding&, const Finding&) = default;
};

/// The English text of a finding about `line`, as kvaltoc prints it after
/// the quoted line: kvaltoc prints `"LINE"` and then this. `chip` names the
/// chip of JumpPastCapacity.
std::string FindingText(const Finding& finding, std::string_view line, std::string_view chip = {});
/// FindingText appended to `to`.
void AppendFindingText(std::string& to, const Finding& finding, std::string_view line, std::string_view chip = {});

/// The Russian text (UTF-8) of a finding about `line`, for the windows'
/// tooltips and the simulator's messages; a jump inside a command names the
/// line it lands in where that is known.
std::string FindingTextRu(const Finding& finding, std::string_view line, std::string_view chip = {});

/// The findings about a line by itself (all but jumps), in column order,
/// appended to `found`. `read` is what ReadLine read from it.
void LineFindings(std::string_view line, const LineCommand& read, std::vector<Finding>& found);
/// LineFindings in a new list.
std::vector<Finding> LineFindings(std::string_view line, const LineCommand& read);

/// Whether every byte of `text` is ASCII, which reads the same in UTF-8:
/// a line quoted in a message is then copied as it stands. Eight bytes are
/// looked at at a time: a warning quotes its line, and nearly every line is
/// ASCII (KvaltocTyposVsCat).
inline bool IsAsciiText(std::string_view text) {
  constexpr std::uint64_t Highs = 0x8080808080808080;
  std::uint64_t bits = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    bits |= word;
  }
  for (; at < text.size(); ++at) bits |= static_cast<unsigned char>(text[at]);
  return (bits & Highs) == 0;
}

/// Bytes a finding's text takes at most beside its part of the line and the
/// chip it names: the longest fixed text with its numbers and mnemonic.
inline constexpr std::size_t FindingTextFixedRoom = 512;
/// Bytes FindingText and FindingTextRu take at most about `line` with
/// `chip`: the fixed room, the chip, and the part of the line quoted, one
/// byte a byte of an ASCII line and three of UTF-8 at most of any other.
inline std::size_t FindingTextRoom(std::string_view line, std::string_view chip) {
  return FindingTextFixedRoom + chip.size() + line.size() * (IsAsciiText(line) ? 1 : 3);
}
/// FindingText written at `at`, where FindingTextRoom(line, chip) bytes are
/// free; gives the end of what it wrote. For a writer that makes its room
/// once for many texts, such as a block of warnings.
char* PutFindingText(char* at, const Finding& finding, std::string_view line, std::string_view chip = {});

/// `line` quoted for a message, as UTF-8.
std::string Quoted(std::string_view line);
/// Quoted appended to `to`.
void AppendQuoted(std::string& to, std::string_view line);

namespace detail {
// Looked up rather than compared: it is asked of nearly every line.
constexpr std::array<bool, 256> makeAlnums() {
  std::array<bool, 256> alnum{};
  for (int c = 0; c < 256; ++c)
    alnum[static_cast<std::size_t>(c)] = IsAsciiAlnum(static_cast<char>(c));
  return alnum;
}
inline constexpr std::array<bool, 256> Alnums = makeAlnums();
inline bool isAlnum(char c) { return Alnums[static_cast<unsigned char>(c)]; }

constexpr bool onlyJumpsHaveThreeBytes() {
  for (const Command& c : CommandTable)
    if ((c.size() == 3) != (c.kind == OperandKind::Address)) return false;
  return true;
}
static_assert(onlyJumpsHaveThreeBytes());
}  // namespace detail

/// Whether a line that holds no command opens as one that looks like a
/// command may: with a letter, a digit, a blank, a no-break space (A0) or a
/// byte-order mark (EF BB BF).
inline bool MayLookLikeCommand(std::string_view line) {
  if (line.empty()) return false;
  const char first = line[0];
  return detail::isAlnum(first) || first == ' ' || first == '\t' || first == '\xA0' || first == '\xEF';
}

/// Whether LineFindings can find anything in a line: false, in constant
/// work, for every good command and for remarks and empty lines.
inline bool LineMayHaveFindings(std::string_view line, const EncodedLine& encoded) {
  if (!encoded) return MayLookLikeCommand(line);
  const std::size_t length = encoded.command->mnemonic.size();
  return encoded.count < encoded.size || (line.size() > length && detail::isAlnum(line[length]));
}

/// Addresses a goto can name: its operand has four hex digits, so only the
/// first 64 KiB of an image can be jumped to.
inline constexpr std::uint32_t JumpReach = 0x10000;

/// What JumpAddress gives for a line that is no goto to judge.
inline constexpr std::uint32_t NoJump = UINT32_MAX;

/// The address of a goto whose two bytes both converted (a goto with a byte
/// missing has its own finding already), or NoJump.
inline std::uint32_t JumpAddress(const EncodedLine& encoded) {
  // Only a goto has three bytes, so the count alone tells, without looking
  // up the command.
  if (encoded.count != 3) return NoJump;
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  return static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
}

/// Where a goto's address lands.
enum class JumpLanding : std::uint8_t {
  NotAJump,       ///< the line holds no goto
  OnCommand,      ///< on the first byte of a command
  InsideCommand,  ///< on a later byte of a command
  PastEnd,        ///< past the end of the image
  PastCapacity,   ///< past the chip's capacity (judged before the image's end)
  Unknown,        ///< a byte of the address is missing
};

/// Judges a jump to `address` in an image of `imageSize` bytes, asking
/// `startsCommand(address)` only for an address inside the image and chip.
template <class StartsCommand>
JumpLanding JudgeJump(std::uint32_t address, std::uint64_t imageSize, std::optional<std::uint32_t> capacity,
                      StartsCommand&& startsCommand) {
  if (capacity && address >= *capacity) return JumpLanding::PastCapacity;
  if (address >= imageSize) return JumpLanding::PastEnd;
  return startsCommand(address) ? JumpLanding::OnCommand : JumpLanding::InsideCommand;
}

/// The finding about a goto that lands as `landing`; nothing for a jump that
/// lands on a command or is none to judge.
std::optional<Finding> JumpFinding(JumpLanding landing, std::uint32_t address, std::uint64_t imageSize,
                                   std::optional<std::uint32_t> capacity, std::size_t targetLine = NoLine);

}  // namespace kvalto
