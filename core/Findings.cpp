// Finding what is wrong with a line; the texts that tell it are in
// FindingTexts.cpp.
#include "Findings.h"

#include "Ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kvalto {

namespace {

bool beginsWithIgnoringCase(std::string_view text, std::string_view mnemonic) {
  if (text.size() < mnemonic.size()) return false;
  for (std::size_t i = 1; i < mnemonic.size(); ++i)
    if (AsciiLower(text[i]) != mnemonic[i]) return false;
  return true;
}

// The run of letters and digits that opens `text`.
std::string_view firstWord(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && detail::isAlnum(text[n])) ++n;
  return text.substr(0, n);
}

// After the word: one separator and a hex digit, as an operand stands.
bool operandFollows(std::string_view text, std::size_t wordLength) {
  return text.size() > wordLength + 1 && !detail::isAlnum(text[wordLength]) && IsHexDigit(text[wordLength + 1]);
}

// Commands of the table, in its order, picked by a key: the ones a search
// needs to read, so that the rest of the table is passed over unread.
struct CommandList {
  std::array<std::uint8_t, CommandTable.size()> index{};
  std::size_t size = 0;
};

// The commands by the first letter of their mnemonics.
constexpr std::array<CommandList, 128> ByFirstLetter = [] {
  std::array<CommandList, 128> lists{};
  for (std::size_t i = 0; i < CommandTable.size(); ++i) {
    CommandList& list = lists[static_cast<unsigned char>(CommandTable[i].mnemonic[0]) & 127U];
    list.index[list.size++] = static_cast<std::uint8_t>(i);
  }
  return lists;
}();

// The commands whose mnemonics are one letter shorter than a word, as long
// or one longer, by the length of the word: no other is one edit away.
constexpr std::array<CommandList, MaxMnemonicLength + 2> ByNearLength = [] {
  std::array<CommandList, MaxMnemonicLength + 2> lists{};
  for (std::size_t length = 0; length < lists.size(); ++length)
    for (std::size_t i = 0; i < CommandTable.size(); ++i) {
      const std::size_t size = CommandTable[i].mnemonic.size();
      CommandList& list = lists[length];
      if (size + 1 >= length && size <= length + 1) list.index[list.size++] = static_cast<std::uint8_t>(i);
    }
  return lists;
}();

// Whether one of the eight bytes of `word` is a capital letter: its low
// seven bits at least 'A' and at most 'Z', its high bit clear.
constexpr bool capitalIn(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101, Highs = Ones * 0x80;
  const std::uint64_t low = word & ~Highs;
  const std::uint64_t atLeastA = low + Ones * (0x80 - 'A');  // no carry: 7F + 3F < 100
  const std::uint64_t atMostZ = Ones * (0x80 + 'Z') - low;   // no borrow: DA > 7F
  return (atLeastA & atMostZ & ~word & Highs) != 0;
}

// Whether a capital stands in `head`, of at most 16 bytes: eight at a time
// (its first and last eight, or four, overlapping).
bool holdsCapital(std::string_view head) {
  const char* const p = head.data();
  const std::size_t size = head.size();
  if (size >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&last, p + size - sizeof last, sizeof last);
    return capitalIn(first) || capitalIn(last);
  }
  if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&last, p + size - sizeof last, sizeof last);
    return capitalIn(first | std::uint64_t{last} << 32);
  }
  return std::any_of(head.begin(), head.end(), IsAsciiUpper);
}
static_assert(MaxMnemonicLength <= 16);

// Asked only of a text ReadLine read no command from: no mnemonic begins
// it as written, so one can begin it only if a capital stands among its
// first letters, and most typos are written in small letters (the typos,
// KvaltocTyposVsCat).
const Command* commandBegunIgnoringCase(std::string_view text) {
  if (!holdsCapital(text.substr(0, MaxMnemonicLength))) return nullptr;
  // A byte past ASCII picks some list, whose first letters then differ.
  const CommandList& list = ByFirstLetter[static_cast<unsigned char>(AsciiLower(text[0])) & 127U];
  for (std::size_t i = 0; i < list.size; ++i) {
    const Command& c = CommandTable[list.index[i]];
    if (c.mnemonic[0] == AsciiLower(text[0]) && beginsWithIgnoringCase(text, c.mnemonic)) return &c;
  }
  return nullptr;
}

// Whether `a` from `from` on equals `b` from `bFrom` on. A plain loop:
// the words are a few letters long, too short to pay for a call to memcmp,
// and a typo is tested against each mnemonic of about its length.
bool sameFrom(std::string_view a, std::size_t from, std::string_view b, std::size_t bFrom) {
  if (a.size() - from != b.size() - bFrom) return false;
  for (; from < a.size(); ++from, ++bFrom)
    if (a[from] != b[bFrom]) return false;
  return true;
}

// Whether `a` becomes `b` by exactly one edit: a changed, inserted or
// deleted character or a swap of neighbours, in linear work.
bool oneEditApart(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() > b.size() + 1) return false;
  std::size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (a.size() != b.size()) return sameFrom(a, i + 1, b, i);  // one deleted from a
  if (i == a.size()) return false;                            // equal
  if (sameFrom(a, i + 1, b, i + 1)) return true;              // one changed
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && sameFrom(a, i + 2, b, i + 2);
}

// The characters a lower-case word holds, a bit for each letter and the
// digits sharing six. One edit adds at most one character and takes away
// at most one, so it changes at most two of these bits, whichever bits the
// characters share: a mnemonic whose bits differ from a word's in three or
// more is no edit away, and is passed over without comparing the two.
constexpr std::uint32_t characterBit(char c) {
  return std::uint32_t{1} << (c >= 'a' ? (c - 'a') & 31 : 26 + (static_cast<unsigned char>(c) % 6));
}

constexpr std::uint32_t characterBits(std::string_view word) {
  std::uint32_t bits = 0;
  for (const char c : word) bits |= characterBit(c);
  return bits;
}

constexpr std::array<std::uint32_t, CommandTable.size()> MnemonicBits = [] {
  std::array<std::uint32_t, CommandTable.size()> bits{};
  for (std::size_t i = 0; i < CommandTable.size(); ++i) bits[i] = characterBits(CommandTable[i].mnemonic);
  return bits;
}();

// Whether at most two bits are set.
constexpr bool atMostTwoBits(std::uint32_t bits) {
  bits &= bits - 1;
  bits &= bits - 1;
  return bits == 0;
}

// The mnemonic one edit away from `word`, the first in the table. The
// mnemonics of about its length are some twenty; most differ from a typo
// in more than two characters and are told apart by their bits alone (the
// typos, KvaltocTyposVsCat).
const Command* nearestMnemonic(std::string_view word) {
  if (word.size() > MaxMnemonicLength + 1) return nullptr;
  std::array<char, MaxMnemonicLength + 1> buffer{};
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    buffer[i] = AsciiLower(word[i]);
    bits |= characterBit(buffer[i]);
  }
  const std::string_view lowered(buffer.data(), word.size());
  const CommandList& list = ByNearLength[lowered.size()];
  for (std::size_t i = 0; i < list.size; ++i) {
    const std::size_t k = list.index[i];
    if (!atMostTwoBits(MnemonicBits[k] ^ bits)) continue;
    if (oneEditApart(lowered, CommandTable[k].mnemonic)) return &CommandTable[k];
  }
  return nullptr;
}

// What may stand before a command and keep it from being read: blanks, and
// two that most editors do not show, the no-break space and the UTF-8
// byte-order mark (read as Windows-1251 bytes). The length of the run, and
// the invisible one found in it first, if any.
constexpr std::string_view NoBreakSpace = "\xA0";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct LeadingBlanks {
  std::size_t length = 0;
  InvisibleBlank invisible = InvisibleBlank::None;
};

LeadingBlanks leadingBlanks(std::string_view line) {
  LeadingBlanks blanks;
  for (;;) {
    const std::string_view rest = line.substr(blanks.length);
    if (rest.starts_with(' ') || rest.starts_with('\t')) {
      ++blanks.length;
    } else if (rest.starts_with(NoBreakSpace) || rest.starts_with(ByteOrderMark)) {
      const bool noBreak = rest.starts_with(NoBreakSpace);
      if (blanks.invisible == InvisibleBlank::None)
        blanks.invisible = noBreak ? InvisibleBlank::NoBreakSpace : InvisibleBlank::ByteOrderMark;
      blanks.length += noBreak ? NoBreakSpace.size() : ByteOrderMark.size();
    } else {
      return blanks;
    }
  }
}

Finding at(FindingKind kind, std::size_t column, std::size_t length, const Command* command = nullptr) {
  Finding f;
  f.kind = kind;
  f.column = static_cast<std::uint32_t>(column);
  f.length = static_cast<std::uint32_t>(length);
  f.command = command;
  return f;
}

// The finding about a line that holds no command, if it looks like one.
std::optional<Finding> lookalike(std::string_view line) {
  // Only a line that opens with a letter, a digit or a blank (seen or not)
  // can look like a command; remarks and empty lines end here.
  if (!MayLookLikeCommand(line)) return std::nullopt;
  if (const Command* c = commandBegunIgnoringCase(line))
    return at(FindingKind::CapitalMnemonic, 1, c->mnemonic.size(), c);

  const LeadingBlanks blanks = leadingBlanks(line);
  if (blanks.length > 0 && blanks.length < line.size()) {
    const std::string_view rest = line.substr(blanks.length);
    if (ReadLine(rest) || commandBegunIgnoringCase(rest)) {
      Finding f = at(FindingKind::LeadingBlanks, 1, blanks.length);
      f.invisible = blanks.invisible;
      return f;
    }
  }

  const std::string_view word = firstWord(line);
  const bool standsAlone = word.size() == line.size() || operandFollows(line, word.size());
  if (word.size() >= 3 && standsAlone) {
    if (const Command* c = nearestMnemonic(word)) return at(FindingKind::NearMnemonic, 1, word.size(), c);
  }
  if (!word.empty() && operandFollows(line, word.size())) return at(FindingKind::NotAMnemonic, 1, word.size());
  return std::nullopt;
}

// The command every jump is made by.
constexpr std::size_t GotoPosition = [] {
  std::size_t i = 0;
  while (i < CommandTable.size() && CommandTable[i].kind != OperandKind::Address) ++i;
  return i;
}();
static_assert(GotoPosition < CommandTable.size());
constexpr const Command* GotoCommand = &CommandTable[GotoPosition];

}  // namespace

bool OneEditApart(std::string_view a, std::string_view b) { return oneEditApart(a, b); }

std::vector<Finding> LineFindings(std::string_view line, const LineCommand& read) {
  std::vector<Finding> found;
  LineFindings(line, read, found);
  return found;
}

void LineFindings(std::string_view line, const LineCommand& read, std::vector<Finding>& found) {
  if (!read) {
    if (auto finding = lookalike(line)) found.push_back(*finding);
    return;
  }
  const Command& c = *read.command;
  // A word that runs on past the mnemonic: "stopwatch" is read as "stop",
  // and in "pause064" the "0" is taken for the separator.
  const std::size_t word = firstWord(line).size();
  if (word > c.mnemonic.size()) {
    if (c.kind == OperandKind::None)
      found.push_back(at(FindingKind::RestIgnored, c.mnemonic.size() + 1, word - c.mnemonic.size(), &c));
    else
      found.push_back(at(FindingKind::SeparatorTaken, c.mnemonic.size() + 1, 1, &c));
  }
  int converted = 0;
  for (int b = 0; b < read.operandCount(); ++b) {
    const std::string_view text = read.operands[static_cast<std::size_t>(b)].view();
    if (ConvertOperand(text)) {
      ++converted;
      continue;
    }
    const std::size_t first = c.operandColumn(b);
    Finding f = text.empty() ? at(FindingKind::OperandEmpty, std::min(first, line.size() + 1), 0, &c)
                             : at(FindingKind::OperandNotHex, first, text.size(), &c);
    f.operand = static_cast<std::uint8_t>(b);
    found.push_back(f);
  }
  // A line that ends before its last operand digit: the bytes it lacks
  // move every later command nearer the start of the image.
  const std::size_t end = c.operandColumn(read.operandCount()) - 1;  // columns the command needs
  if (read.operandCount() > 0 && line.size() < end) {
    // The part concerned: from the first operand byte that runs short to
    // the line's end.
    std::size_t from = c.operandColumn(0);
    for (int b = 0; b < read.operandCount(); ++b)
      if (read.operands[static_cast<std::size_t>(b)].length < 2) {
        from = c.operandColumn(b);
        break;
      }
    from = std::min(from, line.size() + 1);
    Finding f = at(FindingKind::MissingOperand, from, line.size() + 1 - from, &c);
    f.missing = static_cast<std::uint8_t>(read.operandCount() - converted);
    // Among the byte findings by its column, after those at the same one.
    const auto before = std::find_if(found.end() - (read.operandCount() - converted), found.end(),
                                     [&](const Finding& g) { return g.column > f.column; });
    found.insert(before, f);
  }
}

std::optional<Finding> JumpFinding(JumpLanding landing, std::uint32_t address, std::uint64_t imageSize,
                                   std::optional<std::uint32_t> capacity, std::size_t targetLine) {
  FindingKind kind{};
  switch (landing) {
  case JumpLanding::InsideCommand: kind = FindingKind::JumpInsideCommand; break;
  case JumpLanding::PastEnd: kind = FindingKind::JumpPastEnd; break;
  case JumpLanding::PastCapacity: kind = FindingKind::JumpPastCapacity; break;
  default: return std::nullopt;
  }
  Finding f = at(kind, GotoCommand->operandColumn(0), 4, GotoCommand);
  f.address = address;
  if (landing == JumpLanding::PastEnd) f.bytes = imageSize;
  if (landing == JumpLanding::PastCapacity) f.bytes = capacity.value_or(0);
  if (landing == JumpLanding::InsideCommand) f.targetLine = targetLine;
  return f;
}

}  // namespace kvalto
