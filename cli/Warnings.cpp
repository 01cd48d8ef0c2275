#include "Warnings.h"

#include "Terminal.h"
#include "TextRoom.h"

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
  char digits[48];
  char* end = std::to_chars(digits, digits + 24, number).ptr;
  *end++ = ':';
  end = std::to_chars(end, digits + sizeof digits, finding.column).ptr;
  to += file;
  to += ':';
  to.append(digits, static_cast<std::size_t>(end - digits));
  to += error ? ": error: " : ": warning: ";
  AppendWarningText(to, finding, line, chip);
  to += '\n';
}

char* PutPlainWarning(char* at, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                      std::string_view line, std::string_view chip, bool error) {
  kvalto::TextRoom to{at};
  to.put(file);
  to.put(':');
  to.putUnsigned(number);
  to.put(':');
  to.putUnsigned(finding.column);
  if (error) to.put(": error: \"");
  else to.put(": warning: \"");
  to.put(line);
  to.put('"');
  to.at = kvalto::PutFindingText(to.at, finding, line, chip);
  to.put('\n');
  return to.at;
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
