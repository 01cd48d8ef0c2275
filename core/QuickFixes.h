// Quick fixes: for every finding whose mend is plain, the mend as a text
// edit, the same for the editor and the language server.
#pragma once

#include "Findings.h"
#include "JumpFollowing.h"
#include "ProgramAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// What a quick fix mends.
enum class FixKind : std::uint8_t {
  Mnemonic,       ///< a capital in a mnemonic, or a word one letter off exactly one mnemonic
  LeadingBlanks,  ///< blanks before a command
  LeadingZero,    ///< a one-digit data or pin operand, or a goto address of one to three digits
  FollowJump,     ///< a goto whose command moved: the command's new address
};

/// One fix: columns [column, column+length) of line `line` give way to
/// `text` (Windows-1251 bytes).
struct QuickFix {
  FixKind kind = FixKind::Mnemonic;
  std::size_t line = 0;
  std::uint32_t column = 1;  ///< 1-based
  std::uint32_t length = 0;
  std::string text;
  /// The line as the fix leaves it.
  std::string fixed;

  friend bool operator==(const QuickFix&, const QuickFix&) = default;
};

/// The fix of a line by itself, if it has a plain one: the line's first
/// mend, as one edit. `line` is the line's 0-based number, copied into the
/// fix.
std::optional<QuickFix> LineQuickFix(std::string_view text, std::size_t line = 0);

/// The fix of a goto that following found moved (FollowKind::Moved), for a
/// tool that offers it instead of making it.
QuickFix FollowFix(const FollowedJump& jump, std::string_view text);

/// `text` after every plain mend of it, one after another (a blank taken
/// away may leave a capital to mend): the line as "fix all" leaves it.
std::string FullyFixedLine(std::string_view text);

/// The lines of `analysis` that "fix all" changes, each with its whole new
/// text, in line order.
struct FixedLine {
  std::size_t line = 0;
  std::string text;

  friend bool operator==(const FixedLine&, const FixedLine&) = default;
};
std::vector<FixedLine> FixAll(const ProgramAnalysis& analysis);

/// The gotos a tool found moved and offers to follow (FollowKind::Moved
/// with digits), in line order, in the text as `analysis` holds it.
using MovedJumps = std::span<const FollowedJump>;

/// The fixes of line `line`: its own mend, if it has a plain one, then the
/// digits of its goto if that is among `moved`.
std::vector<QuickFix> LineQuickFixes(const ProgramAnalysis& analysis, std::size_t line, MovedJumps moved);

/// FixAll, with the digits of the `moved` gotos put in after each line's
/// own mends.
std::vector<FixedLine> FixAll(const ProgramAnalysis& analysis, MovedJumps moved);

/// A short English title of a fix, for a code action ("Write `incd`").
std::string QuickFixTitle(const QuickFix& fix);
/// The Russian title, for the editor's menu.
std::string QuickFixTitleRu(const QuickFix& fix);

}  // namespace kvalto
