#include "Warnings.h"

#include <algorithm>
#include <charconv>

namespace kvalto::cli {

void AppendWarningText(std::string& to, const kvalto::Finding& finding, std::string_view line, std::string_view chip) {
  kvalto::AppendQuoted(to, line);
  kvalto::AppendFindingText(to, finding, line, chip);
}

void AppendWarning(std::string& to, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                   std::string_view line, std::string_view chip) {
  // A program full of typos has a warning on most lines: the numbers are
  // written in place rather than through a formatted print.
  char digits[48];
  char* end = std::to_chars(digits, digits + 24, number).ptr;
  *end++ = ':';
  end = std::to_chars(end, digits + sizeof digits, finding.column).ptr;
  to += file;
  to += ':';
  to.append(digits, static_cast<std::size_t>(end - digits));
  to += ": warning: ";
  AppendWarningText(to, finding, line, chip);
  to += '\n';
}

ProgramWarnings::ProgramWarnings(std::string file, std::optional<std::uint32_t> capacity, std::string chip)
    : file_(std::move(file)), capacity_(capacity), chip_(std::move(chip)) {}

void ProgramWarnings::add(std::size_t number, const kvalto::Finding& finding, std::string_view text) {
  Warning warning{number, {}};
  AppendWarning(warning.text, file_, number, finding, text, chip_);
  warnings_.push_back(std::move(warning));
}

void ProgramWarnings::line(std::string_view text, const kvalto::EncodedLine& encoded) {
  ++number_;
  if (encoded) map_.commandAt(map_.size(), encoded.count);
  if (kvalto::LineMayHaveFindings(text, encoded)) {
    found_.clear();
    kvalto::LineFindings(text, encoded ? kvalto::ReadLine(text) : kvalto::LineCommand{}, found_);
    for (const kvalto::Finding& f : found_) add(number_, f, text);
  }
  const std::uint32_t jump = kvalto::JumpAddress(encoded);
  if (jump == kvalto::NoJump) return;
  if (!kvalto::JumpIsSettled(jump, map_, capacity_)) {
    open_.push_back(OpenJump{number_, jump, std::string(text)});
    return;
  }
  if (auto finding = kvalto::JumpFindingAt(jump, map_, capacity_)) add(number_, *finding, text);
}

std::string ProgramWarnings::finish() {
  for (const OpenJump& jump : open_)
    if (auto finding = kvalto::JumpFindingAt(jump.address, map_, capacity_)) add(jump.line, *finding, jump.text);
  open_.clear();
  // A goto judged at the end follows the findings of its own line.
  std::stable_sort(warnings_.begin(), warnings_.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  std::string out;
  for (const Warning& w : warnings_) out += w.text;
  return out;
}

}  // namespace kvalto::cli
