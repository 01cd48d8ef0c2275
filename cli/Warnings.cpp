#include "Warnings.h"

#include <algorithm>
#include <charconv>

namespace kvalto::cli {

void AppendWarningText(std::string& to, const kvalto::Finding& finding, std::string_view line, std::string_view chip) {
  kvalto::AppendQuoted(to, line);
  kvalto::AppendFindingText(to, finding, line, chip);
}

void AppendWarning(std::string& to, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                   std::string_view line, std::string_view chip, bool error) {
  // A program full of typos has a warning on most lines: the numbers are
  // written in place rather than through a formatted print.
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

}  // namespace kvalto::cli
