#include "Warnings.h"

#include "Cp1251.h"

#include <algorithm>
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
  for (std::size_t i = 0; i < mnemonic.size(); ++i)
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

const Command* commandBegunIgnoringCase(std::string_view text) {
  for (const Command& c : CommandTable)
    if (beginsWithIgnoringCase(text, c.mnemonic)) return &c;
  return nullptr;
}

const Command* nearestMnemonic(std::string_view word) {
  std::string lowered(word);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  for (const Command& c : CommandTable)
    if (EditDistance(lowered, c.mnemonic) == 1) return &c;
  return nullptr;
}

std::string quoteName(std::string_view name) { return "\"" + std::string(name) + "\""; }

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

std::string invisibleName(std::string_view invisible) {
  if (invisible == ByteOrderMark) return " (the line begins with a byte-order mark, EF BB BF)";
  if (invisible == NoBreakSpace) return " (the line begins with a no-break space, A0)";
  return {};
}

// The finding about a line that holds no command, if it looks like one.
std::optional<std::string> lookalike(std::string_view line) {
  const std::string quoted = Quoted(line);
  if (const Command* c = commandBegunIgnoringCase(line))
    return quoted + ": no command; mnemonics are lower case (did you mean " + quoteName(c->mnemonic) + "?)";

  const LeadingBlanks blanks = leadingBlanks(line);
  if (blanks.length > 0 && blanks.length < line.size()) {
    const std::string_view rest = line.substr(blanks.length);
    if (kvalto::ReadLine(rest) || commandBegunIgnoringCase(rest))
      return quoted + ": no command; a command must start in column 1" + invisibleName(blanks.invisible);
  }

  const std::string_view word = firstWord(line);
  const bool standsAlone = word.size() == line.size() || operandFollows(line, word.size());
  if (word.size() >= 3 && standsAlone) {
    if (const Command* c = nearestMnemonic(word))
      return quoted + ": no command; " + quoteName(word) + " is not a mnemonic (did you mean " +
             quoteName(c->mnemonic) + "?)";
  }
  if (!word.empty() && operandFollows(line, word.size()))
    return quoted + ": no command; " + quoteName(word) + " is not a mnemonic";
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

std::string Quoted(std::string_view line) { return "\"" + kvalto::Cp1251ToUtf8(line) + "\""; }

int EditDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::vector<std::string> LineWarnings(std::string_view line, const kvalto::LineCommand& read) {
  std::vector<std::string> found;
  if (!read) {
    if (auto finding = lookalike(line)) found.push_back(*finding);
    return found;
  }
  const Command& c = *read.command;
  const std::string quoted = Quoted(line);
  // A word that runs on past the mnemonic: "stopwatch" is read as "stop",
  // and in "pause064" the "0" is taken for the separator.
  if (firstWord(line).size() > c.mnemonic.size()) {
    if (c.kind == kvalto::OperandKind::None)
      found.push_back(quoted + ": read as " + quoteName(c.mnemonic) + "; the rest of the line is ignored");
    else
      found.push_back(quoted + ": read as " + quoteName(c.mnemonic) + " with " +
                      Quoted(line.substr(c.mnemonic.size(), 1)) + " taken for the separator");
  }
  for (int b = 0; b < read.operandCount(); ++b) {
    const std::string_view text = read.operands[static_cast<std::size_t>(b)].view();
    if (kvalto::ConvertOperand(text)) continue;
    const std::size_t first = c.operandColumn(b);
    const std::string what = text.empty() ? "nothing" : Quoted(line.substr(first - 1, text.size()));
    found.push_back(quoted + ": columns " + columns(first) + " hold " + what +
                    ", not two hex digits; that byte is left out of the image");
  }
  return found;
}

void ImageMap::commandAt(std::uint64_t offset, int bytes) {
  if (offset < Starts) starts_[offset] = true;
  size_ = offset + static_cast<std::uint64_t>(bytes);
}

std::optional<std::string> JumpWarning(std::string_view line, const kvalto::LineCommand& read, const ImageMap& image,
                                       std::optional<std::uint32_t> capacity, std::string_view chip) {
  if (!read || read.command->kind != kvalto::OperandKind::Address) return std::nullopt;
  const auto high = kvalto::ConvertOperand(read.operands[0].view());
  const auto low = kvalto::ConvertOperand(read.operands[1].view());
  if (!high || !low) return std::nullopt;  // already told: a byte is missing
  const std::uint32_t address = static_cast<std::uint32_t>(*high) << 8 | *low;
  const std::string quoted = Quoted(line);
  if (capacity && address >= *capacity)
    return quoted + ": address " + hex4(address) + " is past the capacity of the " + std::string(chip) + " (" +
           std::to_string(*capacity) + " bytes)";
  if (address >= image.size())
    return quoted + ": address " + hex4(address) + " is past the end of the image (" + std::to_string(image.size()) +
           " bytes)";
  if (!image.startsCommand(address))
    return quoted + ": address " + hex4(address) + " is not the first byte of a command";
  return std::nullopt;
}

}  // namespace kvaltoc
