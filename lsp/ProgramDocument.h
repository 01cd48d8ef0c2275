// An open program text: the client's UTF-8 lines and, beside them, the
// analysis of the same lines as the editor would hold them in Windows-1251.
#pragma once

#include "Diagnostics.h"
#include "Document.h"
#include "JumpFollowing.h"
#include "ProgramAnalysis.h"
#include "ProgramLimits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvalto::lsp {

/// A line of the client's text as the editor holds it: each character in
/// its Windows-1251 byte; a NUL and each character that Windows-1251 lacks
/// (a character beyond UTF-16's first plane too) is "?". One byte a
/// character, so that byte column n is the line's n-th character.
std::string ProgramLineFromUtf8(std::string_view utf8);

class ProgramDocument {
 public:
  ProgramDocument(std::string_view text, std::optional<std::uint32_t> capacity, std::string chip);

  /// Replaces the text from `start` to `end`, as a client's change does.
  void replace(Position start, Position end, std::string_view text);
  /// Replaces the whole text.
  void replaceAll(std::string_view text);

  const Document& text() const { return text_; }
  /// Whether the text is longer than the editor holds; it is then not
  /// analysed, and the analysis holds no line.
  bool tooLarge() const { return tooLarge_; }
  const ProgramAnalysis& analysis() const { return analysis_; }
  /// The findings as diagnostics, kept up to date with the analysis.
  const DiagnosticList& diagnostics() const { return diagnostics_; }
  /// The chip the jumps are judged against, if one was named.
  const std::string& chip() const { return analysis_.chip(); }
  /// The gotos whose command the edits since the text last had none moved
  /// (the analysis before them is kept for this), each with the digits that
  /// follow it; a server offers them, it does not rewrite the text itself.
  const std::vector<FollowedJump>& movedJumps() const { return moved_; }

 private:
  void update(LineEdit edit, bool atLineStart = false);
  std::vector<std::string> programLines(std::size_t first, std::size_t count) const;

  Document text_;
  ProgramAnalysis analysis_;
  DiagnosticList diagnostics_;
  bool tooLarge_ = false;
  JumpFollowing following_;
  std::vector<FollowedJump> moved_;
};

}  // namespace kvalto::lsp
