#include "Diagnostics.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace kvalto::lsp {

namespace {

constexpr int SeverityWarning = 2;
constexpr int SeverityInformation = 3;

void appendNumber(std::string& to, std::size_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  to.append(digits, end);
}

// kvaltoc's text of a finding without the quoted line that opens it there:
// the client shows the diagnostic at its line already.
std::string diagnosticText(const Finding& finding, std::string_view line, std::string_view chip) {
  std::string text = FindingText(finding, line, chip);
  if (text.starts_with(": ")) text.erase(0, 2);
  return text;
}

}  // namespace

std::string_view FindingCode(FindingKind kind) {
  switch (kind) {
  case FindingKind::CapitalMnemonic: return "CapitalMnemonic";
  case FindingKind::LeadingBlanks: return "LeadingBlanks";
  case FindingKind::NearMnemonic: return "NearMnemonic";
  case FindingKind::NotAMnemonic: return "NotAMnemonic";
  case FindingKind::RestIgnored: return "RestIgnored";
  case FindingKind::SeparatorTaken: return "SeparatorTaken";
  case FindingKind::OperandEmpty: return "OperandEmpty";
  case FindingKind::OperandNotHex: return "OperandNotHex";
  case FindingKind::MissingOperand: return "MissingOperand";
  case FindingKind::JumpInsideCommand: return "JumpInsideCommand";
  case FindingKind::JumpPastEnd: return "JumpPastEnd";
  case FindingKind::JumpPastCapacity: return "JumpPastCapacity";
  }
  return "Finding";
}

void DiagnosticList::write(const Document& text, const ProgramAnalysis& analysis, std::size_t line) {
  Pieces& pieces = lines_[line];
  count(pieces, -1);
  pieces.clear();
  const auto findings = analysis.findings(line);
  if (findings.empty()) return;
  std::string piece;
  for (const Finding& finding : findings) {
    // The analysis counts bytes of Windows-1251, a byte a character; the
    // client counts UTF-16 units.
    const std::size_t first = finding.column > 0 ? finding.column - 1 : 0;
    const std::size_t start = text.columnOfCharacter(line, first);
    const std::size_t end = finding.length == 0 ? start : text.columnOfCharacter(line, first + finding.length);
    if (!pieces.empty()) piece += ',';
    piece += R"({"range":{"start":{"line":)";
    pieces.push_back(std::move(piece));
    piece = R"(,"character":)";
    appendNumber(piece, start);
    piece += R"(},"end":{"line":)";
    pieces.push_back(std::move(piece));
    piece = R"(,"character":)";
    appendNumber(piece, end);
    piece += R"(}},"severity":)";
    appendNumber(piece, SeverityWarning);
    piece += R"(,"source":"kvalto","code":")";
    piece += FindingCode(finding.kind);
    piece += R"(","message":)";
    piece += nlohmann::json(diagnosticText(finding, analysis.text(line), analysis.chip()))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    piece += '}';
  }
  pieces.push_back(std::move(piece));
  count(pieces, 1);
}

void DiagnosticList::count(const Pieces& pieces, int sign) {
  if (pieces.empty()) return;
  std::size_t bytes = 1;  // the comma before the line's diagnostics
  for (const std::string& piece : pieces) bytes += piece.size();
  bytes_ = sign > 0 ? bytes_ + bytes : bytes_ - bytes;
  numbers_ = sign > 0 ? numbers_ + pieces.size() - 1 : numbers_ - (pieces.size() - 1);
}

void DiagnosticList::reset(const Document& text, const ProgramAnalysis& analysis) {
  lines_.assign(analysis.lineCount(), {});
  bytes_ = numbers_ = 0;
  for (std::size_t line = 0; line < lines_.size(); ++line) write(text, analysis, line);
}

void DiagnosticList::update(const Document& text, const ProgramAnalysis& analysis, LineEdit edit) {
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(edit.first);
  const std::size_t common = std::min(edit.removed, edit.added);
  if (edit.added > edit.removed)
    lines_.insert(at + static_cast<std::ptrdiff_t>(common), edit.added - edit.removed, Pieces{});
  else {
    for (auto gone = at + static_cast<std::ptrdiff_t>(common); gone != at + static_cast<std::ptrdiff_t>(edit.removed); ++gone)
      count(*gone, -1);
    lines_.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(edit.removed));
  }
  for (std::size_t line = edit.first; line < edit.first + edit.added; ++line) write(text, analysis, line);
  for (std::size_t line : analysis.changedFindings())
    if (line < edit.first || line >= edit.first + edit.added) write(text, analysis, line);
}

void DiagnosticList::appendJson(std::string& to, std::size_t limit) const {
  to.reserve(to.size() + bytes_ + 2 + numbers_ * std::numeric_limits<std::size_t>::digits10 + 1);
  to += '[';
  bool first = true;
  std::size_t written = 0;
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    const Pieces& pieces = lines_[line];
    if (pieces.empty()) continue;
    // Two line numbers a diagnostic: a line's are written whole or not at all.
    const std::size_t here = (pieces.size() - 1) / 2;
    if (written + here > limit) {
      // What a client can draw, and a word for the rest where it begins.
      const std::size_t left = size() - written;
      if (!first) to += ',';
      to += R"({"range":{"start":{"line":)";
      appendNumber(to, line);
      to += R"(,"character":0},"end":{"line":)";
      appendNumber(to, line);
      to += R"(,"character":0}},"severity":)";
      appendNumber(to, SeverityInformation);
      to += R"(,"source":"kvalto","code":"MoreFindings","message":")";
      to += "and " + std::to_string(left) + (left == 1 ? " finding" : " findings") +
            " more from this line on, not shown; kvaltoc lists them all";
      to += "\"}";
      break;
    }
    if (!first) to += ',';
    first = false;
    written += here;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) appendNumber(to, line);
      to += pieces[i];
    }
  }
  to += ']';
}

}  // namespace kvalto::lsp
