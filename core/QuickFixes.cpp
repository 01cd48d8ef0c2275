/*
 * Turns what is found wrong in a program line into text edits and applies them, to one line or a
 * whole program. Edits are built by fixOf, which records both the columns that give way and the
 * whole line afterwards. LineQuickFix chooses one mend, FullyFixedLine feeds each result back in
 * until none is left, and FixAll does that for the lines that have findings. Moved gotos are
 * handed in by the caller, sorted by line. Nothing is kept between calls.
 */
#include "QuickFixes.h"

#include "Ascii.h"
#include "CommandTable.h"
#include "LineReader.h"

#include <algorithm>

namespace kvalto {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `column` is 1-based and column - 1 + length must not exceed the text's size, or substr throws. A
// length of 0 inserts and an empty `put` deletes.
QuickFix fixOf(FixKind kind, std::string_view text, std::size_t line, std::size_t column, std::size_t length,
               std::string put) {
  QuickFix fix;
  fix.kind = kind;
  fix.line = line;
  fix.column = static_cast<std::uint32_t>(column);
  fix.length = static_cast<std::uint32_t>(length);
  fix.fixed = std::string(text.substr(0, column - 1)) + put + std::string(text.substr(column - 1 + length));
  // `put` is moved from only now, because building `fixed` above still needed it.
  fix.text = std::move(put);
  return fix;
}

// The one mnemonic one edit from `word`, if no other is.
const Command* onlyNearMnemonic(std::string_view word) {
  const std::string lowered = AsciiLowered(word);
  const Command* found = nullptr;
  for (const Command& c : CommandTable) {
    if (!OneEditApart(lowered, c.mnemonic)) continue;
    // A second match makes the word ambiguous, so it gets no mend rather than a guess.
    if (found) return nullptr;
    found = &c;
  }
  return found;
}

// Operand digits that run short of their column, where a leading zero is
// plainly meant: a run of hex digits after a separator that is no letter
// or digit, ending the line or followed by a blank. `width` is how many
// digits the operand takes.
std::optional<QuickFix> leadingZeros(std::string_view text, std::size_t line, const Command& c, std::size_t width) {
  const std::size_t column = c.operandColumn(0);  // 1-based
  // The size check comes first so that the separator just before the operand, at index column - 2,
  // can be read.
  if (text.size() < column || IsAsciiAlnum(text[column - 2])) return std::nullopt;
  std::size_t digits = 0;
  while (column - 1 + digits < text.size() && IsHexDigit(text[column - 1 + digits])) ++digits;
  // An operand already at full width gets no fix, which also ends the rounds in FullyFixedLine.
  if (digits == 0 || digits >= width) return std::nullopt;
  const std::size_t after = column - 1 + digits;
  if (after < text.size() && !isBlank(text[after])) return std::nullopt;
  // Length 0 makes this a pure insertion: with width 4, `1F` has two digits, so `00` goes in
  // before it and `001F` results.
  return fixOf(FixKind::LeadingZero, text, line, column, 0, std::string(width - digits, '0'));
}

}  // namespace

std::optional<QuickFix> LineQuickFix(std::string_view text, std::size_t line) {
  const LineCommand read = ReadLine(text);
  // A line that reads as a command can only lack leading zeros here; its findings are not looked
  // at.
  if (read) {
    const Command& c = *read.command;
    if (c.kind == OperandKind::Address) return leadingZeros(text, line, c, 4);
    if (c.operandBytes() == 1) return leadingZeros(text, line, c, 2);
    return std::nullopt;
  }
  // The first finding with a case here decides. A near mnemonic without a single candidate ends
  // the search, while other kinds are passed over.
  for (const Finding& f : LineFindings(text, read)) {
    switch (f.kind) {
    case FindingKind::CapitalMnemonic:
      return fixOf(FixKind::Mnemonic, text, line, f.column, f.length, std::string(f.command->mnemonic));
    case FindingKind::LeadingBlanks: return fixOf(FixKind::LeadingBlanks, text, line, f.column, f.length, {});
    case FindingKind::NearMnemonic:
      if (const Command* c = onlyNearMnemonic(text.substr(f.column - 1, f.length)))
        return fixOf(FixKind::Mnemonic, text, line, f.column, f.length, std::string(c->mnemonic));
      return std::nullopt;
    default: break;
    }
  }
  return std::nullopt;
}

QuickFix FollowFix(const FollowedJump& jump, std::string_view text) {
  // The new address's digit count is also the length replaced, so the old operand must be just as
  // wide.
  return fixOf(FixKind::FollowJump, text, jump.line, jump.column, jump.digits.size(), jump.digits);
}

// Each mend leaves a line that a later one may take up; there are at most
// three (the blanks, the mnemonic, the operand).
std::string FullyFixedLine(std::string_view text) {
  std::string line(text);
  for (int round = 0; round < 4; ++round) {
    // The line is read afresh each round, since an earlier mend may have shifted its columns.
    const std::optional<QuickFix> fix = LineQuickFix(line);
    if (!fix) break;
    line = fix->fixed;
  }
  return line;
}

std::vector<FixedLine> FixAll(const ProgramAnalysis& analysis) {
  std::vector<FixedLine> lines;
  for (std::size_t line = 0; line < analysis.lineCount(); ++line) {
    if (analysis.findings(line).empty()) continue;
    std::string fixed = FullyFixedLine(analysis.text(line));
    // A finding without a plain mend leaves the text as it was, and such a line is left out.
    if (fixed != analysis.text(line)) lines.push_back({line, std::move(fixed)});
  }
  return lines;
}

std::vector<QuickFix> LineQuickFixes(const ProgramAnalysis& analysis, std::size_t line, MovedJumps moved) {
  std::vector<QuickFix> fixes;
  if (line >= analysis.lineCount()) return fixes;
  if (!analysis.findings(line).empty())
    if (std::optional<QuickFix> fix = LineQuickFix(analysis.text(line), line)) fixes.push_back(std::move(*fix));
  // The binary search needs `moved` sorted by line. Both fixes are worked out against the unmended
  // text, so each stands by itself.
  const auto jump = std::ranges::lower_bound(moved, line, {}, &FollowedJump::line);
  if (jump != moved.end() && jump->line == line) fixes.push_back(FollowFix(*jump, analysis.text(line)));
  return fixes;
}

std::vector<FixedLine> FixAll(const ProgramAnalysis& analysis, MovedJumps moved) {
  std::vector<FixedLine> lines = FixAll(analysis);
  for (const FollowedJump& jump : moved) {
    if (jump.line >= analysis.lineCount()) continue;
    // Inserting at the lower bound keeps `lines` in order and gives each line one entry; `at` is
    // reassigned because insert may invalidate it.
    auto at = std::ranges::lower_bound(lines, jump.line, {}, &FixedLine::line);
    if (at == lines.end() || at->line != jump.line)
      at = lines.insert(at, {jump.line, std::string(analysis.text(jump.line))});
    at->text.replace(jump.column - 1, jump.digits.size(), jump.digits);
  }
  return lines;
}

namespace {

// The operand digits a fix leaves: ASCII, whatever else the line holds.
std::string operandOf(const QuickFix& fix) {
  std::string digits;
  // Read from the whole fixed line, because a leading-zero fix's `text` holds just the added
  // zeros: `00`, where the title should show `001F`.
  for (std::size_t i = fix.column - 1; i < fix.fixed.size() && IsHexDigit(fix.fixed[i]); ++i) digits += fix.fixed[i];
  return digits;
}

}  // namespace

std::string QuickFixTitle(const QuickFix& fix) {
  switch (fix.kind) {
  case FixKind::Mnemonic: return "Write `" + fix.text + "`";
  case FixKind::LeadingBlanks: return "Remove the blanks before the command";
  case FixKind::LeadingZero: return "Write the leading zeros: `" + operandOf(fix) + "`";
  case FixKind::FollowJump: return "Follow the moved command: `" + operandOf(fix) + "`";
  }
  // Reached only if `kind` holds none of the named values.
  return {};
}

std::string QuickFixTitleRu(const QuickFix& fix) {
  switch (fix.kind) {
  case FixKind::Mnemonic: return "Исправить на «" + fix.text + "»";
  case FixKind::LeadingBlanks: return "Убрать пробелы перед командой";
  case FixKind::LeadingZero: return "Дописать нули: «" + operandOf(fix) + "»";
  case FixKind::FollowJump: return "Следовать за сдвинутой командой: «" + operandOf(fix) + "»";
  }
  return {};
}

}  // namespace kvalto
