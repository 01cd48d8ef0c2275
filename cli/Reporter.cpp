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
#include <cstring>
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
  const std::string_view chip = analysis.chip();
  // The image past the chip named is the compile's failure, not a warning.
  const bool chipNamed = options_.eeprom.has_value();
  const auto isError = [&](const kvalto::Finding& finding) {
    return chipNamed && finding.kind == kvalto::FindingKind::PastChipEnd;
  };
  const auto reportLine = [&](std::size_t i) {
    const kvalto::LineInfo& info = analysis.line(i);
    const auto findings = options_.warnings ? analysis.findings(i) : std::span<const kvalto::Finding>{};
    // Most lines of a program are clean commands with nothing to list.
    if (findings.empty() && !(options_.listing && info.command)) return;
    const std::string_view text = analysis.text(i);
    out_.clear();
    if (options_.listing) {
      if (info.command) listCommand(i + 1, text, info, out_);
      else listLine(i + 1, text, out_);
    }
    // A line with control bytes has them quoted in each of its warnings.
    const bool quote = !findings.empty() && HoldsControl(text);
    for (const kvalto::Finding& finding : findings) {
      const bool error = isError(finding);
      addWarning(i + 1, finding, text, chip, error, quote);
      warnings += !error;
    }
    if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), text_);
    if (options_.listing || blockUsed_ >= WarningBlock) flushWarnings();
  };
  if (options_.listing) {
    for (std::size_t i = 0; i < analysis.lineCount(); ++i) reportLine(i);
    flushWarnings();
    return warnings;
  }
  // Without a listing only the lines with findings have anything to say,
  // and the warnings of a line that can be quoted as it stands are written
  // straight into the block (KvaltocTyposVsCat).
  analysis.forEachLineWithFindings([&](std::size_t i) {
    const std::string_view text = analysis.text(i);
    // A long line takes the plain way too: rare, and its room is counted
    // for the longest text of a finding.
    if (text.size() > PlainLineLength || !IsPlainText(text)) return reportLine(i);
    const std::span<const kvalto::Finding> findings = analysis.findings(i);
    char* at = warningRoom(findings.size() * PlainWarningRoom(name_, text, chip));
    for (const kvalto::Finding& finding : findings) {
      const bool error = isError(finding);
      at = PutPlainWarning(at, name_, i + 1, finding, text, chip, error);
      warnings += !error;
    }
    blockUsed_ = static_cast<std::size_t>(at - block_.data());
    if (blockUsed_ >= WarningBlock) flushWarnings();
  });
  flushWarnings();
  return warnings;
}

char* Reporter::warningRoom(std::size_t size) {
  if (block_.size() - blockUsed_ < size) {
    flushWarnings();
    // Room for a block and the longest warnings that may end it.
    if (block_.size() < size) block_.resize(std::max(size, WarningBlock + WarningBlock / 4));
  }
  return block_.data() + blockUsed_;
}

void Reporter::flushWarnings() {
  if (blockUsed_ == 0) return;
  const std::string_view block(block_.data(), blockUsed_);
  blockUsed_ = 0;
  writeWarnings(block);
}

void Reporter::writeWarnings(std::string_view warnings) {
  // A whole block goes to the descriptor itself, after whatever the stream
  // holds: through the stream's own buffer it would only be copied once
  // more (KvaltocTyposVsCat). A failed write is let be, as the stream's
  // own would be.
  const int fd = warnings.size() >= WarningBlock ? ::fileno(warningsTo_) : -1;
  if (fd >= 0 && std::fflush(warningsTo_) == 0) (void)kvalto::WriteAll(fd, warnings);
  else std::fwrite(warnings.data(), 1, warnings.size(), warningsTo_);
}

void Reporter::addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text,
                          std::string_view chip, bool error, bool quote) {
  warning_.clear();
  AppendWarning(warning_, name_, number, finding, text, chip, error);
  if (quote) quoteFrom(warning_, 0);
  if (warning_.size() < WarningBlock) {
    std::memcpy(warningRoom(warning_.size()), warning_.data(), warning_.size());
    blockUsed_ += warning_.size();
  } else {
    // The warning of a line as long as a block goes out by itself.
    flushWarnings();
    writeWarnings(warning_);
  }
  if (options_.listing) {
    out_ += error ? "        error: " : "        warning: ";
    const std::size_t outAt = out_.size();
    AppendWarningText(out_, finding, text, chip);
    if (quote) quoteFrom(out_, outAt);
    out_ += '\n';
  }
}

}  // namespace kvalto::cli
