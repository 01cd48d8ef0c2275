// Jumps that follow their commands: over an edit step (one keystroke, a run
// of typing, a paste), the gotos that landed on the first byte of a command
// as the step began are kept on that command wherever the step moves it.
#pragma once

#include "ProgramAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// What following makes of one goto line after an edit.
enum class FollowKind : std::uint8_t {
  Moved,         ///< its operand is to be rewritten to the command's new address
  TargetLost,    ///< the command it landed on was removed or retyped: kept as it was
  OutOfReach,    ///< the command moved past what four hex digits hold: kept as it was
  GotoPastReach, ///< the goto itself stands past 64 KiB: never rewritten
};

/// One goto that following touched or had to leave.
struct FollowedJump {
  FollowKind kind = FollowKind::Moved;
  std::size_t line = 0;            ///< 0-based line of the goto, in the text as it now stands
  std::uint32_t column = 0;        ///< 1-based column of its first operand digit
  std::string digits;              ///< Moved: the four digits to put in place of those there
  std::uint32_t was = 0;           ///< the address it held as the step began
  std::uint32_t now = 0;           ///< Moved, OutOfReach: the command's address now
  /// TargetLost: the text of the line it landed on, which the text holds no more.
  std::string target;
  /// The others: the line it lands on (or is to land on) now.
  std::size_t targetLine = NoLine;

  friend bool operator==(const FollowedJump&, const FollowedJump&) = default;
};

/// The greatest address four hex digits hold, plus one.
inline constexpr std::uint64_t FollowReach = JumpReach;

/// `address` as a goto operand in place of `old` (four hex digits), in the
/// letter case of `old`: small letters where `old` has a small letter and
/// no capital, capitals otherwise.
std::string JumpDigits(std::uint32_t address, std::string_view old);

/// Whether two lines hold the same command, a goto's operand digits aside:
/// following rewrites those, and a goto whose digits it rewrote is still
/// the same line.
bool SameLineApartFromJump(std::string_view a, std::string_view b);

/// The state of one edit step. Begin it on the analysis before the first
/// change of the step, note every change before the analysis takes it, and
/// ask what the gotos need after each.
class JumpFollowing {
 public:
  /// Whether a step is open.
  bool active() const { return active_; }
  /// Opens a step on the text as `analysis` holds it now.
  void begin(const ProgramAnalysis& analysis);
  /// Closes the step: the next change begins another.
  void end();

  /// Lines [first, first+removed) of `before` (the analysis as it stands,
  /// before it takes the change) give way to `added` lines. `atLineStart`:
  /// the change began at the start of line `first`, so that what the line
  /// held is pushed down by what is put in before it.
  void noteChange(const ProgramAnalysis& before, std::size_t first, std::size_t removed, std::size_t added,
                  bool atLineStart = false);

  /// What the gotos need in the text as `now` holds it: the rewrites (only
  /// those whose digits differ from what stands there) and the gotos that
  /// had to be left, in line order. The caller makes the rewrites: a goto
  /// whose digits following wrote is still the line it was.
  std::vector<FollowedJump> follow(const ProgramAnalysis& now);

  /// For each line as the step began, the line that holds it in the text
  /// as `now` holds it, or NoLine where it was removed or retyped.
  std::vector<std::size_t> linesNow(const ProgramAnalysis& now) const;

 private:
  struct Origin {
    std::size_t gotoLine;     // as the step began
    std::size_t targetLine;   // as the step began
    std::uint32_t address;    // what the goto held
    std::uint32_t written;    // the address following gave it last, or NoJump
  };
  const Origin* originAt(std::size_t line) const;
  std::string baseText(const ProgramAnalysis& before, std::size_t line, std::size_t baseLine) const;
  bool sameLine(std::size_t baseLine, std::string_view now) const;
  // Where the lines the step changed went: for each, NoLine or its line now.
  std::vector<std::size_t> matchChanged(const ProgramAnalysis& now) const;
  std::size_t lineNow(std::size_t line, std::size_t nowCount, const std::vector<std::size_t>& changed) const;

  bool active_ = false;
  std::vector<Origin> origins_;
  // While a step begins: the line of the command at each address.
  static constexpr std::uint32_t NoCommandLine = UINT32_MAX;
  std::vector<std::uint32_t> commandAt_;
  std::size_t baseCount_ = 0;       // lines as the step began
  std::size_t stepFirst_ = 0;       // the first line the step changed
  std::size_t stepSuffix_ = 0;      // lines at the end that it left alone
  bool changed_ = false;
  bool preferLater_ = false;  // match the changed lines from their end first
  // The text of the lines the step changed, as it began.
  std::vector<std::string> baseLines_;
};

/// Makes the rewrites of `jumps` (those with digits, in line order) in
/// `analysis`, in one update: the digits move no command, so only the
/// rewritten lines are judged anew.
void ApplyFollowedJumps(ProgramAnalysis& analysis, const std::vector<FollowedJump>& jumps);

/// Lines [first, first+removed) of `analysis` give way to `added`, within
/// the open step of `following`: the change noted, made, and the gotos
/// following moves rewritten, in one update of the analysis that judges
/// each goto once. Returns what follow() told of the gotos; the text then
/// holds their rewrites. `first` and `removed` are clamped to the text.
std::vector<FollowedJump> ReplaceLinesFollowing(ProgramAnalysis& analysis, JumpFollowing& following,
                                                std::size_t first, std::size_t removed,
                                                std::vector<std::string> added, bool atLineStart = false);

}  // namespace kvalto
