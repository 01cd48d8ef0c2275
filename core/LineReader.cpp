#include "LineReader.h"

#include "Ascii.h"

namespace kvalto {

namespace {

// For each first byte, the commands whose mnemonic starts with it, as a bit
// set over list positions. Looking up by first byte keeps a remark or an
// empty line from being compared with all 34 mnemonics.
using FirstByteIndex = std::array<std::uint64_t, 256>;

constexpr FirstByteIndex makeFirstByteIndex() {
  FirstByteIndex index{};
  for (const Command& c : CommandTable)
    index[static_cast<unsigned char>(c.mnemonic[0])] |= std::uint64_t{1} << c.position;
  return index;
}

constexpr FirstByteIndex FirstBytes = makeFirstByteIndex();
static_assert(CommandTable.size() <= 64, "the first-byte index holds one bit per command");

// An operand's digits are taken in lower case; a capital that reaches
// ConvertOperand stands for no digit.
constexpr int lowerHexValue(char c) { return IsAsciiUpper(c) ? -1 : HexDigitValue(c); }

// The line begins with the mnemonic. A plain loop: mnemonics are short, and
// most candidates differ within the first few characters.
bool beginsWith(std::string_view line, std::string_view mnemonic) {
  if (line.size() < mnemonic.size()) return false;
  for (std::size_t i = 1; i < mnemonic.size(); ++i)  // the first byte chose the candidate
    if (line[i] != mnemonic[i]) return false;
  return true;
}

OperandText takeOperand(std::string_view line, std::size_t column) {
  OperandText text;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t at = column - 1 + i;
    if (at >= line.size()) break;
    text.chars[i] = AsciiLower(line[at]);
    ++text.length;
  }
  return text;
}

}  // namespace

namespace internal {

namespace {

constexpr std::array<std::uint16_t, 65536> makeHexPairValues() {
  std::array<std::uint16_t, 65536> values{};
  // Only the pairs of hex digits are set, so that the table is made within
  // every compiler's limit of constant evaluation.
  constexpr std::string_view digits = "0123456789abcdefABCDEF";
  for (const char first : digits)
    for (const char second : digits) {
      const auto at = static_cast<unsigned char>(first) | static_cast<unsigned>(static_cast<unsigned char>(second)) << 8;
      values[at] = static_cast<std::uint16_t>(HexPairValid | static_cast<unsigned>(HexDigitValue(first) * 16 + HexDigitValue(second)));
    }
  return values;
}

}  // namespace

constinit const std::array<std::uint16_t, 65536> HexPairValues = makeHexPairValues();

}  // namespace internal

LineCommand ReadLine(std::string_view line) {
  LineCommand result;
  if (line.empty()) return result;
  std::uint64_t candidates = FirstBytes[static_cast<unsigned char>(line[0])];
  while (candidates != 0) {
    const int position = __builtin_ctzll(candidates);
    candidates &= candidates - 1;
    const Command& c = CommandTable[static_cast<std::size_t>(position)];
    if (!beginsWith(line, c.mnemonic)) continue;
    result.command = &c;
    for (int b = 0; b < c.operandBytes(); ++b)
      result.operands[static_cast<std::size_t>(b)] = takeOperand(line, c.operandColumn(b));
    return result;
  }
  return result;
}

std::optional<std::uint8_t> ConvertOperand(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const int high = lowerHexValue(text[0]);
  const int low = lowerHexValue(text[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

int CommandBytes(const LineCommand& line, std::array<std::uint8_t, 3>& out) {
  if (!line) return 0;
  int n = 0;
  out[static_cast<std::size_t>(n++)] = line.command->opcode;
  for (int b = 0; b < line.operandCount(); ++b)
    if (auto byte = ConvertOperand(line.operands[static_cast<std::size_t>(b)].view()))
      out[static_cast<std::size_t>(n++)] = *byte;
  return n;
}

}  // namespace kvalto
