// The findings of an open program as the protocol's diagnostics, kept
// written out line by line. The protocol has the server send every
// diagnostic of a document after each change; a program of typos holds
// thousands, so a keystroke writes anew only the lines it touched and the
// lines whose findings it changed, and the rest is copied as it stands.
#pragma once

#include "Document.h"
#include "ProgramAnalysis.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::lsp {

/// The code a diagnostic gives for a finding's kind: the kind's name ("CapitalMnemonic", ...).
std::string_view FindingCode(FindingKind kind);

/// The most diagnostics published for one document: as many as a client
/// draws without a pause at each keystroke. The rest are told in one more.
inline constexpr std::size_t MaxPublishedDiagnostics = 1000;

class DiagnosticList {
 public:
  /// Writes every line anew.
  void reset(const Document& text, const ProgramAnalysis& analysis);
  /// After an edit that put `added` lines in place of `removed` from
  /// `first` on, in both the text and the analysis.
  void update(const Document& text, const ProgramAnalysis& analysis, LineEdit edit);
  /// Holds no line (for a text that is not analysed).
  void clear() {
    lines_.clear();
    bytes_ = numbers_ = 0;
  }

  /// The diagnostics as a JSON array, appended to `to`: those of the first
  /// lines up to `limit` in all and, when more are held, one more at the
  /// first line left out that tells how many were left out.
  void appendJson(std::string& to, std::size_t limit = SIZE_MAX) const;
  /// The diagnostics held.
  std::size_t size() const { return numbers_ / 2; }

 private:
  // A line's diagnostics as JSON, cut where the line's number goes: the
  // line's number stands between each two pieces, so that a line that moves
  // keeps its text.
  using Pieces = std::vector<std::string>;
  void write(const Document& text, const ProgramAnalysis& analysis, std::size_t line);

  std::vector<Pieces> lines_;
  // What appendJson writes besides the line numbers, and how many of them
  // it writes: room for it all is made at once.
  std::size_t bytes_ = 0;
  std::size_t numbers_ = 0;
  void count(const Pieces& pieces, int sign);
};

}  // namespace kvalto::lsp
