#include "Reporter.h"

#include "Cp1251.h"
#include "Hex.h"
#include "IoError.h"
#include "Terminal.h"
#include "Warnings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sys/mman.h>

namespace kvalto::cli {

namespace {

// The held buffers grow into room taken at once; the pages ahead of them
// are made ready this much at a time.
constexpr std::size_t PrefaultAhead = 256 * 1024;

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
void listCommand(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
                 std::string& out) {
  constexpr std::size_t BytesWidth = 8;  // "1B 64 00": three bytes at most
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  appendLineNumber(out, number);
  out += "  ";
  kvalto::AppendHex(out, offset, 4);
  out += "  ";
  const std::size_t bytesAt = out.size();
  for (int i = 0; i < encoded.count; ++i) {
    if (i) out += ' ';
    kvalto::AppendHex(out, bytes[static_cast<std::size_t>(i)], 2);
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

// The pages ahead of a held buffer are made ready a block at a time, where
// each would otherwise cost a fault of its own the first time it is
// written. `ready` is how far they are.
void prefault(std::string& buffer, std::size_t& ready) {
  // Nothing is made ready before the buffer is used: a clean program holds
  // only its open gotos, and no warnings at all.
  if (buffer.empty() || buffer.size() + PrefaultAhead / 2 < ready) return;
  const std::size_t page = 4096;
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t from = (base + std::max(ready, buffer.size()) + page - 1) & ~(page - 1);
  const std::uintptr_t end = std::min<std::uintptr_t>(from + PrefaultAhead, (base + buffer.capacity()) & ~(page - 1));
#ifdef MADV_POPULATE_WRITE
  if (end > from) ::madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
#endif
  ready = end > base ? end - base : ready;
}

}  // namespace

Reporter::Reporter(const KvaltocOptions& options, std::string name, ProgramInput& input, std::FILE* text,
                   std::FILE* warnings, std::size_t maxHeldBytes)
    : options_(options), name_(std::move(name)), input_(input), text_(text), warningsTo_(warnings),
      maxHeldBytes_(maxHeldBytes), keeps_(!input.seekable()), active_(options.warnings || options.listing) {
  if (options.eeprom) {
    capacity_ = options.eeprom->capacity;
    chip_ = options.eeprom->name;
  }
}

bool Reporter::finish() {
  if (!active_) return true;
  settle(Settle::AtEnd);
  if (!reread_) return true;
  kvalto::TextLines lines = input_.linesFrom(reread_->inputOffset);
  std::string_view text;
  std::uint64_t offset = reread_->imageOffset;
  while (lines.next(text)) {
    const kvalto::EncodedLine encoded = kvalto::EncodeLine(text.data(), text.size());
    const std::size_t number = reread_->line + lines.lineNumber() - 1;
    const std::uint32_t jump = options_.warnings ? kvalto::JumpAddress(encoded) : kvalto::NoJump;
    const bool mayWarn = options_.warnings && kvalto::LineMayHaveFindings(text, encoded);
    if (jump != kvalto::NoJump || mayWarn || (options_.listing && encoded))
      report(number, text, encoded, offset, jump, true);
    offset += encoded.count;
  }
  if (const int err = input_.copyError()) {
    std::fflush(text_);
    std::fprintf(warningsTo_, "kvaltoc: %s: %s; the listing and the warnings of %s stop at line %zu\n",
                 PrintableName(ProgramInput::copyFolder()).c_str(),
                 kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write).what(), name_.c_str(),
                 reread_->line + lines.lineNumber() - 1);
    return false;
  }
  return true;
}

// Writes out at once the output of a line that waits for nothing.
void Reporter::report(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                      std::uint64_t offset, std::uint32_t jump, bool imageWhole) {
  out_.clear();
  err_.clear();
  // The output is made before emit views it: the order in which a call's
  // arguments are worked out is the compiler's own.
  const std::size_t warnings = describe(number, text, encoded, offset, jump, out_, err_, imageWhole);
  emit(out_, err_, warnings);
}

// The listing and the warnings of one line; the finding about its goto
// when `jump` is settled, or whatever it is once the image is whole. Gives
// the number of warnings.
std::size_t Reporter::describe(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                               std::uint64_t offset, std::uint32_t jump, std::string& out, std::string& err,
                               bool imageWhole) {
  found_.clear();
  // The line is read again only for its operands: one that holds no
  // command reads as none.
  if (options_.warnings && kvalto::LineMayHaveFindings(text, encoded))
    kvalto::LineFindings(text, encoded ? kvalto::ReadLine(text) : kvalto::LineCommand{}, found_);
  if (jump != kvalto::NoJump && (imageWhole || kvalto::JumpIsSettled(jump, map_, capacity_))) {
    if (auto finding = kvalto::JumpFindingAt(jump, map_, capacity_)) found_.push_back(*finding);
  }
  if (options_.listing) {
    if (encoded) listCommand(number, text, encoded, offset, out);
    else if (!found_.empty()) listLine(number, text, out);
  }
  for (const kvalto::Finding& finding : found_) addWarning(number, finding, text, out, err);
  return found_.size();
}

void Reporter::addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text,
                          std::string& out, std::string& err) const {
  const bool quote = HoldsControl(text);
  const std::size_t errAt = err.size();
  AppendWarning(err, name_, number, finding, text, chip_);
  if (quote) quoteFrom(err, errAt);
  if (options_.listing) {
    out += "        warning: ";
    const std::size_t outAt = out.size();
    AppendWarningText(out, finding, text, chip_);
    if (quote) quoteFrom(out, outAt);
    out += '\n';
  }
}

// The warning of a goto that could not be held until the image grew past
// its address, as FILE:LINE:COL: warning: TEXT, at its address's column as
// a goto's other findings are.
void Reporter::addUncheckedJump(std::size_t number, std::string_view text, std::uint32_t address,
                                std::string& out, std::string& err) const {
  std::string warning;
  kvalto::AppendQuoted(warning, text);
  warning += ": whether address ";
  kvalto::AppendHex(warning, address, 4);
  warning += " starts a command is not checked: the output held back for it grew too large, and the program "
             "cannot be read a second time (no copy in $TMPDIR)";
  if (HoldsControl(text)) warning = QuoteControls(warning);
  const std::size_t separator = text.find('_');
  const std::size_t column = separator == std::string_view::npos ? 1 : separator + 2;
  err += name_ + ":" + std::to_string(number) + ":" + std::to_string(column) + ": warning: " + warning + "\n";
  if (options_.listing) out += "        warning: " + warning + "\n";
}

// Writes out the output of lines that holds `warnings` warnings.
void Reporter::emit(std::string_view out, std::string_view err, std::size_t warnings) {
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), text_);
  if (!err.empty()) std::fwrite(err.data(), 1, err.size(), warningsTo_);
  warnings_ += warnings;
}

void Reporter::hold(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                    std::uint64_t offset, std::uint64_t inputOffset, std::uint32_t jump, bool mayWarn) {
  if (heldErr_.capacity() < maxHeldBytes_) {
    // Room for all that may be held, taken at once: its pages are touched
    // only as the output grows into them, where a buffer that doubled as it
    // grew would copy the output over and touch every page anew, and on a
    // program full of typos that costs more than the findings.
    heldErr_.reserve(maxHeldBytes_);
    if (options_.listing) heldOut_.reserve(maxHeldBytes_);
  }
  if (held_.empty() || held_.back().pendingLine != 0) {
    held_.push_back(Held{inputOffset, offset, number});
    held_.back().outEnd = heldOut_.size();
    held_.back().errEnd = heldErr_.size();
  }
  Held& held = held_.back();
  const bool open = jump != kvalto::NoJump && !kvalto::JumpIsSettled(jump, map_, capacity_);
  // A line that is only an open goto, the usual one held, has nothing to
  // say until its goto is settled.
  if (mayWarn || options_.listing || !open)
    held.warnings += describe(number, text, encoded, offset, jump, heldOut_, heldErr_);
  held.outEnd = heldOut_.size();
  held.errEnd = heldErr_.size();
  prefault(heldErr_, errReady_);
  if (options_.listing) prefault(heldOut_, outReady_);
  if (open) {
    held.pendingLine = number;
    held.address = jump;
    held.textBegin = heldText_.size();
    heldText_.append(text);
    held.textEnd = heldText_.size();
  }
  const std::size_t heldBytes = heldOut_.size() + heldErr_.size() + heldText_.size() + held_.size() * sizeof(Held);
  if (heldBytes <= maxHeldBytes_) return;
  if (input_.prepareReread()) dropHeld();
  else settle(Settle::GiveUp);
}

void Reporter::popFront() {
  held_.pop_front();
  if (held_.empty()) clearHeld();
}

void Reporter::clearHeld() {
  held_.clear();
  heldOut_.clear();
  heldErr_.clear();
  heldText_.clear();
  outDone_ = errDone_ = 0;
}

// Gives up what is held; its lines are read again after the compile.
void Reporter::dropHeld() {
  const Held& first = held_.front();
  reread_ = Reread{first.line, first.inputOffset, first.imageOffset};
  clearHeld();
}

// Judges the open gotos as `which` says and writes out what is held up to
// the first one not judged.
void Reporter::settle(Settle which) {
  while (!held_.empty()) {
    const Held& held = held_.front();
    const bool open = held.pendingLine != 0 && !kvalto::JumpIsSettled(held.address, map_, capacity_);
    if (open && which == Settle::Settled) return;
    emit(std::string_view(heldOut_).substr(outDone_, held.outEnd - outDone_),
         std::string_view(heldErr_).substr(errDone_, held.errEnd - errDone_), held.warnings);
    outDone_ = held.outEnd;
    errDone_ = held.errEnd;
    if (held.pendingLine != 0) {
      const std::string_view text(heldText_.data() + held.textBegin, held.textEnd - held.textBegin);
      out_.clear();
      err_.clear();
      if (open && which == Settle::GiveUp) {
        addUncheckedJump(held.pendingLine, text, held.address, out_, err_);
        emit(out_, err_, 1);
      } else if (auto finding = kvalto::JumpFindingAt(held.address, map_, capacity_)) {
        addWarning(held.pendingLine, *finding, text, out_, err_);
        emit(out_, err_, 1);
      }
    }
    popFront();
  }
}

}  // namespace kvalto::cli
