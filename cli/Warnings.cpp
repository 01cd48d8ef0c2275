#include "Warnings.h"

#include "Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kvaltoc {

namespace {

using kvalto::Command;
using kvalto::CommandTable;

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool beginsWithIgnoringCase(std::string_view text, std::string_view mnemonic) {
  if (text.size() < mnemonic.size()) return false;
  for (std::size_t i = 1; i < mnemonic.size(); ++i)
    if (lower(text[i]) != mnemonic[i]) return false;
  return true;
}

// The run of letters and digits that opens `text`.
std::string_view firstWord(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isAlnum(text[n])) ++n;
  return text.substr(0, n);
}

// After the word: one separator and a hex digit, as an operand stands.
bool operandFollows(std::string_view text, std::size_t wordLength) {
  return text.size() > wordLength + 1 && !isAlnum(text[wordLength]) && isHexDigit(text[wordLength + 1]);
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
constexpr std::array<CommandList, kvalto::MaxMnemonicLength + 2> ByNearLength = [] {
  std::array<CommandList, kvalto::MaxMnemonicLength + 2> lists{};
  for (std::size_t length = 0; length < lists.size(); ++length)
    for (std::size_t i = 0; i < CommandTable.size(); ++i) {
      const std::size_t size = CommandTable[i].mnemonic.size();
      CommandList& list = lists[length];
      if (size + 1 >= length && size <= length + 1) list.index[list.size++] = static_cast<std::uint8_t>(i);
    }
  return lists;
}();

const Command* commandBegunIgnoringCase(std::string_view text) {
  if (text.empty()) return nullptr;
  // A byte past ASCII picks some list, whose first letters then differ.
  const CommandList& list = ByFirstLetter[static_cast<unsigned char>(lower(text[0])) & 127U];
  for (std::size_t i = 0; i < list.size; ++i) {
    const Command& c = CommandTable[list.index[i]];
    if (c.mnemonic[0] == lower(text[0]) && beginsWithIgnoringCase(text, c.mnemonic)) return &c;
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

// The mnemonic one edit away from `word`, the first in the table.
const Command* nearestMnemonic(std::string_view word) {
  if (word.size() > kvalto::MaxMnemonicLength + 1) return nullptr;
  std::array<char, kvalto::MaxMnemonicLength + 1> buffer{};
  std::transform(word.begin(), word.end(), buffer.begin(), lower);
  const std::string_view lowered(buffer.data(), word.size());
  const CommandList& list = ByNearLength[lowered.size()];
  for (std::size_t i = 0; i < list.size; ++i) {
    const Command& c = CommandTable[list.index[i]];
    if (oneEditApart(lowered, c.mnemonic)) return &c;
  }
  return nullptr;
}

// A finding is put together in one string with room for it all, its parts
// appended in turn, without a string made for each part: words of the
// message, names to quote as they are (Name), text of the program to quote
// (QuotedText).
struct Name {
  std::string_view text;
};
// Text of the program, quoted as Quoted does.
struct QuotedText {
  std::string_view text;
};
void appendPart(std::string& to, std::string_view part) { to += part; }
void appendPart(std::string& to, Name name) {
  to += '"';
  to += name.text;
  to += '"';
}
void appendPart(std::string& to, QuotedText text) { AppendQuoted(to, text.text); }
template <typename... Parts>
std::string finding(std::string_view line, const Parts&... parts) {
  std::string text = Quoted(line);
  (appendPart(text, parts), ...);
  return text;
}

// What may stand before a command and keep it from being read: blanks, and
// two that most editors do not show, the no-break space and the UTF-8
// byte-order mark (read as Windows-1251 bytes). The length of the run, and
// the invisible one found in it first, if any.
constexpr std::string_view NoBreakSpace = "\xA0";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct LeadingBlanks {
  std::size_t length = 0;
  std::string_view invisible;
};

LeadingBlanks leadingBlanks(std::string_view line) {
  LeadingBlanks blanks;
  for (;;) {
    const std::string_view rest = line.substr(blanks.length);
    if (rest.starts_with(' ') || rest.starts_with('\t')) {
      ++blanks.length;
    } else if (rest.starts_with(NoBreakSpace) || rest.starts_with(ByteOrderMark)) {
      const std::string_view found = rest.starts_with(NoBreakSpace) ? NoBreakSpace : ByteOrderMark;
      if (blanks.invisible.empty()) blanks.invisible = found;
      blanks.length += found.size();
    } else {
      return blanks;
    }
  }
}

std::string_view invisibleName(std::string_view invisible) {
  if (invisible == ByteOrderMark) return " (the line begins with a byte-order mark, EF BB BF)";
  if (invisible == NoBreakSpace) return " (the line begins with a no-break space, A0)";
  return {};
}

// The finding about a line that holds no command, if it looks like one.
std::optional<std::string> lookalike(std::string_view line) {
  // Only a line that opens with a letter, a digit or a blank (seen or not)
  // can look like a command; remarks and empty lines end here.
  if (!MayLookLikeCommand(line)) return std::nullopt;
  if (const Command* c = commandBegunIgnoringCase(line))
    return finding(line, ": no command; mnemonics are lower case (did you mean ", Name{c->mnemonic}, "?)");

  const LeadingBlanks blanks = leadingBlanks(line);
  if (blanks.length > 0 && blanks.length < line.size()) {
    const std::string_view rest = line.substr(blanks.length);
    if (kvalto::ReadLine(rest) || commandBegunIgnoringCase(rest))
      return finding(line, ": no command; a command must start in column 1", invisibleName(blanks.invisible));
  }

  const std::string_view word = firstWord(line);
  const bool standsAlone = word.size() == line.size() || operandFollows(line, word.size());
  if (word.size() >= 3 && standsAlone) {
    if (const Command* c = nearestMnemonic(word))
      return finding(line, ": no command; ", Name{word}, " is not a mnemonic (did you mean ", Name{c->mnemonic},
                     "?)");
  }
  if (!word.empty() && operandFollows(line, word.size()))
    return finding(line, ": no command; ", Name{word}, " is not a mnemonic");
  return std::nullopt;
}

std::string columns(std::size_t first) {
  return std::to_string(first) + "-" + std::to_string(first + 1);
}

std::string hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

std::string Quoted(std::string_view line) {
  // Room for the finding that follows, so that appending it takes no
  // second allocation.
  std::string quoted;
  quoted.reserve(line.size() + 112);
  AppendQuoted(quoted, line);
  return quoted;
}

void AppendQuoted(std::string& to, std::string_view line) {
  to += '"';
  // A line of ASCII, the usual one, is taken as it is.
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    to += line;
  else
    to += kvalto::Cp1251ToUtf8(line);
  to += '"';
}

std::vector<std::string> LineWarnings(std::string_view line, const kvalto::LineCommand& read) {
  std::vector<std::string> found;
  LineWarnings(line, read, found);
  return found;
}

void LineWarnings(std::string_view line, const kvalto::LineCommand& read, std::vector<std::string>& found) {
  if (!read) {
    if (auto finding = lookalike(line)) found.push_back(std::move(*finding));
    return;
  }
  const Command& c = *read.command;
  // A word that runs on past the mnemonic: "stopwatch" is read as "stop",
  // and in "pause064" the "0" is taken for the separator.
  if (firstWord(line).size() > c.mnemonic.size()) {
    if (c.kind == kvalto::OperandKind::None)
      found.push_back(finding(line, ": read as ", Name{c.mnemonic}, "; the rest of the line is ignored"));
    else
      found.push_back(finding(line, ": read as ", Name{c.mnemonic}, " with ",
                              QuotedText{line.substr(c.mnemonic.size(), 1)}, " taken for the separator"));
  }
  for (int b = 0; b < read.operandCount(); ++b) {
    const std::string_view text = read.operands[static_cast<std::size_t>(b)].view();
    if (kvalto::ConvertOperand(text)) continue;
    const std::size_t first = c.operandColumn(b);
    const std::string held = columns(first);
    if (text.empty())
      found.push_back(
          finding(line, ": columns ", held, " hold nothing, not two hex digits; that byte is left out of the image"));
    else
      found.push_back(finding(line, ": columns ", held, " hold ", QuotedText{line.substr(first - 1, text.size())},
                              ", not two hex digits; that byte is left out of the image"));
  }
}

std::optional<std::string> JumpWarning(std::string_view line, const kvalto::LineCommand& read, const ImageMap& image,
                                       std::optional<std::uint32_t> capacity, std::string_view chip) {
  if (!read || read.command->kind != kvalto::OperandKind::Address) return std::nullopt;
  const auto high = kvalto::ConvertOperand(read.operands[0].view());
  const auto low = kvalto::ConvertOperand(read.operands[1].view());
  if (!high || !low) return std::nullopt;  // already told: a byte is missing
  return JumpWarningAt(line, static_cast<std::uint32_t>(*high) << 8 | *low, image, capacity, chip);
}

std::optional<std::string> JumpWarningAt(std::string_view line, std::uint32_t address, const ImageMap& image,
                                         std::optional<std::uint32_t> capacity, std::string_view chip) {
  if (JumpLands(address, image, capacity)) return std::nullopt;
  if (capacity && address >= *capacity)
    return finding(line, ": address ", hex4(address), " is past the capacity of the ", chip, " (",
                   std::to_string(*capacity), " bytes)");
  if (address >= image.size())
    return finding(line, ": address ", hex4(address), " is past the end of the image (", std::to_string(image.size()),
                   " bytes)");
  if (!image.startsCommand(address))
    return finding(line, ": address ", hex4(address), " is not the first byte of a command");
  return std::nullopt;
}

}  // namespace kvaltoc
