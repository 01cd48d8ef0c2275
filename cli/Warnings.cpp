#include "Warnings.h"

#include "Terminal.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kvalto::cli {

void AppendWarningText(std::string& to, const kvalto::Finding& finding, std::string_view line, std::string_view chip) {
  kvalto::AppendQuoted(to, line);
  kvalto::AppendFindingText(to, finding, line, chip);
}

void AppendWarning(std::string& to, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                   std::string_view line, std::string_view chip, bool error) {
  // A program full of typos has a warning on most lines: the head of each,
  // up to its quoted line, is put together in place and appended at once,
  // rather than in eight appends (KvaltocTyposVsCat). A long name or line,
  // or one that is not ASCII, takes the plain way.
  const std::string_view kind = error ? ": error: " : ": warning: ";
  char head[512];
  if (file.size() + line.size() <= sizeof head - 64 && kvalto::IsAsciiText(line)) {
    char* at = head;
    const auto put = [&](std::string_view part) {
      std::memcpy(at, part.data(), part.size());
      at += part.size();
    };
    put(file);
    *at++ = ':';
    at = std::to_chars(at, at + 24, number).ptr;
    *at++ = ':';
    at = std::to_chars(at, at + 12, finding.column).ptr;
    put(kind);
    *at++ = '"';
    put(line);
    *at++ = '"';
    to.append(head, static_cast<std::size_t>(at - head));
    kvalto::AppendFindingText(to, finding, line, chip);
    to += '\n';
    return;
  }
  char digits[48];
  char* end = std::to_chars(digits, digits + 24, number).ptr;
  *end++ = ':';
  end = std::to_chars(end, digits + sizeof digits, finding.column).ptr;
  to += file;
  to += ':';
  to.append(digits, static_cast<std::size_t>(end - digits));
  to += kind;
  AppendWarningText(to, finding, line, chip);
  to += '\n';
}

std::string PastChipEndError(std::string_view file, const kvalto::ProgramAnalysis& analysis) {
  const std::size_t line = analysis.pastChipEndLine();
  std::string found, error;
  if (line == kvalto::NoLine) return error;
  for (const kvalto::Finding& finding : analysis.findings(line)) {
    if (finding.kind != kvalto::FindingKind::PastChipEnd) continue;
    AppendWarning(found, file, line + 1, finding, analysis.text(line), analysis.chip(), true);
    found.pop_back();  // its line end
    AppendQuotingControls(error, found);
    error += '\n';
  }
  return error;
}

}  // namespace kvalto::cli
