#include "Reporter.h"

#include "Cp1251.h"
#include "Hex.h"
#include "Terminal.h"
#include "Warnings.h"
#include "WriteAll.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace kvalto::cli {

namespace {

// The line number as the listing's first column shows it, six wide.
void appendLineNumber(std::string& out, std::size_t number) {
  char digits[24];
  const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  if (length < 6) out.append(6 - length, ' ');
  out.append(digits, length);
}

// The line as the listing shows it, control bytes quoted.
void appendLine(std::string& out, std::string_view text) {
  if (HoldsControl(text)) AppendQuotingControls(out, kvalto::Cp1251ToUtf8(text));
  else out += kvalto::Cp1251ToUtf8(text);
  out += '\n';
}

// A listing line for a command: its number, offset, bytes and text.
void listCommand(std::size_t number, std::string_view text, const kvalto::LineInfo& info, std::string& out) {
  constexpr std::size_t BytesWidth = 8;  // "1B 64 00": three bytes at most
  appendLineNumber(out, number);
  out += "  ";
  kvalto::AppendHex(out, info.address, 4);
  out += "  ";
  const std::size_t bytesAt = out.size();
  for (std::size_t i = 0; i < info.count; ++i) {
    if (i) out += ' ';
    kvalto::AppendHex(out, info.bytes[i], 2);
  }
  out.append(BytesWidth - std::min(BytesWidth, out.size() - bytesAt), ' ');
  out += "  ";
  appendLine(out, text);
}

// A listing line for a line that holds no command but has a warning.
void listLine(std::size_t number, std::string_view text, std::string& out) {
  appendLineNumber(out, number);
  out.append(2 + 4 + 2 + 8 + 2, ' ');  // where the offset and the bytes would stand
  appendLine(out, text);
}

// Quotes the control bytes of what `to` holds from `at` on, its line end
// kept: a warning quotes its line, which must not reach a terminal raw.
void quoteFrom(std::string& to, std::size_t at) {
  const bool lineEnd = to.size() > at && to.back() == '\n';
  const std::string tail = to.substr(at, to.size() - at - (lineEnd ? 1 : 0));
  to.resize(at);
  AppendQuotingControls(to, tail);
  if (lineEnd) to += '\n';
}

}  // namespace

kvalto::ProgramAnalysis AnalyseProgram(const KvaltocOptions& options, std::string text) {
  std::optional<std::uint32_t> capacity;
  std::string chip;
  if (options.eeprom) {
    capacity = options.eeprom->capacity;
    chip = options.eeprom->name;
  }
  kvalto::ProgramAnalysis analysis(capacity, chip);
  analysis.resetText(std::move(text));
  return analysis;
}

Reporter::Reporter(const KvaltocOptions& options, std::string name, std::FILE* text, std::FILE* warnings)
    : options_(options), name_(std::move(name)), text_(text), warningsTo_(warnings) {}

std::size_t Reporter::report(const kvalto::ProgramAnalysis& analysis) {
  if (!options_.warnings && !options_.listing) return 0;
  std::size_t warnings = 0;
  const auto reportLine = [&](std::size_t i) {
    const kvalto::LineInfo& info = analysis.line(i);
    const auto findings = options_.warnings ? analysis.findings(i) : std::span<const kvalto::Finding>{};
    // Most lines of a program are clean commands with nothing to list.
    if (findings.empty() && !(options_.listing && info.command)) return;
    const std::string_view text = analysis.text(i);
    out_.clear();
    if (options_.listing) err_.clear();
    if (options_.listing) {
      if (info.command) listCommand(i + 1, text, info, out_);
      else listLine(i + 1, text, out_);
    }
    // A line with control bytes has them quoted in each of its warnings.
    const bool quote = !findings.empty() && HoldsControl(text);
    for (const kvalto::Finding& finding : findings) {
      // The image past the chip named is the compile's failure, not a warning.
      const bool error = options_.eeprom && finding.kind == kvalto::FindingKind::PastChipEnd;
      addWarning(i + 1, finding, text, analysis.chip(), error, quote);
      warnings += !error;
    }
    if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), text_);
    if (options_.listing || err_.size() >= WarningBlock) flushWarnings();
  };
  // Without a listing only the lines with findings have anything to say.
  if (options_.listing) {
    for (std::size_t i = 0; i < analysis.lineCount(); ++i) reportLine(i);
  } else {
    analysis.forEachLineWithFindings(reportLine);
  }
  flushWarnings();
  return warnings;
}

void Reporter::flushWarnings() {
  if (err_.empty()) return;
  // A whole block goes to the descriptor itself, after whatever the stream
  // holds: through the stream's own buffer it would only be copied once
  // more (KvaltocTyposVsCat). A failed write is let be, as the stream's
  // own would be.
  const int fd = err_.size() >= WarningBlock ? ::fileno(warningsTo_) : -1;
  if (fd >= 0 && std::fflush(warningsTo_) == 0) (void)kvalto::WriteAll(fd, err_);
  else std::fwrite(err_.data(), 1, err_.size(), warningsTo_);
  err_.clear();
}

void Reporter::addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text,
                          std::string_view chip, bool error, bool quote) {
  const std::size_t errAt = err_.size();
  AppendWarning(err_, name_, number, finding, text, chip, error);
  if (quote) quoteFrom(err_, errAt);
  if (options_.listing) {
    out_ += error ? "        error: " : "        warning: ";
    const std::size_t outAt = out_.size();
    AppendWarningText(out_, finding, text, chip);
    if (quote) quoteFrom(out_, outAt);
    out_ += '\n';
  }
}

}  // namespace kvalto::cli
