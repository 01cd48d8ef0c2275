// kvaltoc's reporter: the listing and the warnings, written in line order
// while the program compiles.
#pragma once

#include "Arguments.h"
#include "Compiler.h"
#include "Cp1251.h"
#include "Disassemble.h"
#include "Eeprom.h"
#include "ImageFile.h"
#include "IntelHex.h"
#include "IoError.h"
#include "Messages.h"
#include "SignalGuard.h"
#include "Terminal.h"
#include "Warnings.h"
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include "KvaltocOptions.h"
#include "ProgramInput.h"

namespace cli {

// An error as command-line tools report one: the tool, the file the error
// concerns, and the text the editor's error box shows.
inline void printError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "kvaltoc: %s: %s\n", cli::PrintableName(file).c_str(),
               cli::PrintableName(kvalto::ErrorBoxText(message)).c_str());
}

// The listing and the warnings, written in line order while the program is
// compiled. Only a goto needs more than its own line: whether its address
// starts a command is known once the image has grown past it. The output of
// the lines from such a goto on is held back until every goto among them is
// judged. When more is held than a bounded amount, the held output is
// dropped and, once the compile is done, those lines are read a second time;
// where they cannot be, what is held is written out at once, its gotos told
// as not checked.
class Reporter {
 public:
  /// The listing goes to `text`, the warnings to standard error.
  Reporter(const Options& options, std::string name, ProgramInput& input, std::FILE* text)
      : options_(options), name_(std::move(name)), input_(input), text_(text),
        keeps_(!input.seekable()), active_(options.warnings || options.listing) {
    if (options.eeprom) {
      capacity_ = options.eeprom->capacity;
      chip_ = options.eeprom->name;
    }
  }

  const kvalto::ImageMap& map() const { return map_; }
  std::size_t warnings() const { return warnings_; }

  /// One line of the compile, once its command is written: `offset` is
  /// where it stands in the image, `inputOffset` where in the program.
  void line(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset) {
    if (encoded) map_.commandAt(offset, encoded.count);
    if (keeps_) input_.keepFrom(heldEmpty() ? inputOffset : front().inputOffset);
    if (!active_ || reread_) return;
    if (!heldEmpty() && kvalto::JumpIsSettled(front().address, map_, capacity_)) settle(Settle::Settled);
    std::uint32_t jump = options_.warnings ? kvalto::JumpAddress(encoded) : kvalto::NoJump;
    // A jump back onto a command, the common one, has nothing to say.
    if (jump != kvalto::NoJump && kvalto::JumpIsSettled(jump, map_, capacity_) &&
        kvalto::JumpLands(jump, map_, capacity_))
      jump = kvalto::NoJump;
    const bool mayWarn = options_.warnings && kvalto::LineMayHaveFindings(text, encoded);
    if (jump == kvalto::NoJump && !mayWarn && !(options_.listing && encoded)) return;
    if (heldEmpty() && (jump == kvalto::NoJump || kvalto::JumpIsSettled(jump, map_, capacity_))) {
      out_.clear();
      err_.clear();
      // The output is made before emit views it: the order in which a
      // call's arguments are worked out is the compiler's own.
      const std::size_t warnings = describe(number, text, encoded, offset, jump, out_, err_);
      emit(out_, err_, warnings);
      return;
    }
    hold(number, text, encoded, offset, inputOffset, jump, mayWarn);
  }

  /// After the last line: judges what is held, or reads the lines whose
  /// output was dropped a second time. False when some of them could not
  /// be, which is then told.
  bool finish() {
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
      if (jump != kvalto::NoJump || mayWarn || (options_.listing && encoded)) {
        out_.clear();
        err_.clear();
        const std::size_t warnings = describe(number, text, encoded, offset, jump, out_, err_, true);
        emit(out_, err_, warnings);
      }
      offset += encoded.count;
    }
    if (const int err = input_.copyError()) {
      std::fflush(text_);
      std::fprintf(stderr, "kvaltoc: %s: %s; the listing and the warnings of %s stop at line %zu\n",
                   cli::PrintableName(ProgramInput::copyFolder()).c_str(),
                   kvalto::IoErrorFromErrno(err, kvalto::FileOperation::Write).what(), name_.c_str(),
                   reread_->line + lines.lineNumber() - 1);
      return false;
    }
    return true;
  }

 private:
  // Held output is bounded by its bytes; a goto line held also keeps its text.
  static constexpr std::size_t MaxHeldBytes = 4 * 1024 * 1024;

  // The output of consecutive lines, the last of which may be a goto whose
  // finding is still open.
  // Its text stands in the shared buffers, up to its ends; a clean program
  // holds only the open gotos, so each is kept small.
  struct Held {
    std::uint64_t inputOffset;  // where its first line begins in the program
    std::uint64_t imageOffset;  // and in the image
    std::size_t line;           // its first line
    std::size_t outEnd = 0, errEnd = 0;
    std::size_t warnings = 0;     // in its output, up to its ends
    std::size_t pendingLine = 0;  // 0: no goto open
    std::uint32_t address = 0;    // the open goto's
    std::size_t textBegin = 0, textEnd = 0;  // the open goto's line, in heldText_
  };

  struct Reread {
    std::size_t line;
    std::uint64_t inputOffset;
    std::uint64_t imageOffset;
  };

  // The held output is a queue. What is held after the front is written
  // out once the front's goto is settled, and the front is always a goto
  // still open.
  bool heldEmpty() const { return held_.empty(); }
  Held& front() { return held_.front(); }
  void popFront() {
    held_.pop_front();
    if (held_.empty()) clearHeld();
  }
  void clearHeld() {
    held_.clear();
    heldOut_.clear();
    heldErr_.clear();
    heldText_.clear();
    outDone_ = errDone_ = 0;
  }

  // The listing and the warnings of one line; the finding about its goto
  // when `jump` is settled, or whatever it is once the image is whole.
  // Gives the number of warnings.
  std::size_t describe(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
                std::uint32_t jump, std::string& out, std::string& err, bool imageWhole = false) {
    found_.clear();
    // The line is read again only for its operands: one that holds no
    // command reads as none.
    if (options_.warnings && kvalto::LineMayHaveFindings(text, encoded))
      kvalto::LineFindings(text, encoded ? kvalto::ReadLine(text) : kvalto::LineCommand{}, found_);
    std::vector<kvalto::Finding>& found = found_;
    if (jump != kvalto::NoJump && (imageWhole || kvalto::JumpIsSettled(jump, map_, capacity_))) {
      if (auto finding = kvalto::JumpFindingAt(jump, map_, capacity_)) found.push_back(*finding);
    }
    if (options_.listing) {
      if (encoded) listCommand(number, text, encoded, offset, out);
      else if (!found.empty()) listLine(number, text, out);
    }
    for (const kvalto::Finding& finding : found) addWarning(number, finding, text, out, err);
    return found.size();
  }

  void listCommand(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                   std::uint64_t offset, std::string& out) const {
    const std::array<std::uint8_t, 4> bytes = encoded.bytes();
    char hex[3 * 3 + 1] = {};
    int at = 0;
    for (int i = 0; i < encoded.count; ++i)
      at += std::snprintf(hex + at, sizeof hex - static_cast<std::size_t>(at), i ? " %02X" : "%02X",
                          bytes[static_cast<std::size_t>(i)]);
    char head[64];
    std::snprintf(head, sizeof head, "%6zu  %04llX  %-8s  ", number, static_cast<unsigned long long>(offset), hex);
    out += head;
    appendLine(out, text);
    out += '\n';
  }

  static void listLine(std::size_t number, std::string_view text, std::string& out) {
    char head[64];
    std::snprintf(head, sizeof head, "%6zu  %4s  %-8s  ", number, "", "");
    out += head;
    appendLine(out, text);
    out += '\n';
  }

  // The line as the listing shows it, control bytes quoted.
  static void appendLine(std::string& out, std::string_view text) {
    if (cli::HoldsControl(text)) cli::AppendQuotingControls(out, kvalto::Cp1251ToUtf8(text));
    else out += kvalto::Cp1251ToUtf8(text);
  }

  // Quotes the control bytes of what `to` holds from `at` on, its line end
  // kept: a warning quotes its line, which must not reach a terminal raw.
  static void quoteFrom(std::string& to, std::size_t at) {
    const bool lineEnd = to.size() > at && to.back() == '\n';
    const std::string tail = to.substr(at, to.size() - at - (lineEnd ? 1 : 0));
    to.resize(at);
    cli::AppendQuotingControls(to, tail);
    if (lineEnd) to += '\n';
  }

  void addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text, std::string& out,
                  std::string& err) const {
    const bool quote = cli::HoldsControl(text);
    const std::size_t errAt = err.size();
    cli::AppendWarning(err, name_, number, finding, text, chip_);
    if (quote) quoteFrom(err, errAt);
    if (options_.listing) {
      out += "        warning: ";
      const std::size_t outAt = out.size();
      cli::AppendWarningText(out, finding, text, chip_);
      if (quote) quoteFrom(out, outAt);
      out += '\n';
    }
  }

  // Writes out the output of lines that holds `warnings` warnings.
  void emit(std::string_view out, std::string_view err, std::size_t warnings) {
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), text_);
    if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
    warnings_ += warnings;
  }

  void hold(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset, std::uint32_t jump, bool mayWarn) {
    if (heldErr_.capacity() < MaxHeldBytes) {
      // Room for all that may be held, taken at once: its pages are touched
      // only as the output grows into them, where a buffer that doubled as
      // it grew would copy the output over and touch every page anew, and
      // on a program full of typos that costs more than the findings.
      heldErr_.reserve(MaxHeldBytes);
      if (options_.listing) heldOut_.reserve(MaxHeldBytes);
    }
    if (heldEmpty() || held_.back().pendingLine != 0) {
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
    const std::size_t heldBytes =
        heldOut_.size() + heldErr_.size() + heldText_.size() + held_.size() * sizeof(Held);
    if (heldBytes <= MaxHeldBytes) return;
    if (input_.prepareReread()) dropHeld();
    else settle(Settle::GiveUp);
  }

  // The warning of a goto that could not be held until the image grew past
  // its address, as FILE:LINE:COL: warning: TEXT, at its address's column
  // as a goto's other findings are.
  void addUncheckedJump(std::size_t number, std::string_view text, std::uint32_t address, std::string& out,
                        std::string& err) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", address);
    std::string warning;
    kvalto::AppendQuoted(warning, text);
    warning += std::string(": whether address ") + hex +
               " starts a command is not checked: the output held back for it grew too large, and the program "
               "cannot be read a second time (no copy in $TMPDIR)";
    if (cli::HoldsControl(text)) warning = cli::QuoteControls(warning);
    const std::size_t separator = text.find('_');
    const std::size_t column = separator == std::string_view::npos ? 1 : separator + 2;
    err += name_ + ":" + std::to_string(number) + ":" + std::to_string(column) + ": warning: " + warning + "\n";
    if (options_.listing) out += "        warning: " + warning + "\n";
  }

  // The held buffers grow into room taken at once; the pages ahead of
  // them are made ready a block at a time, where each would otherwise cost
  // a fault of its own the first time it is written. `ready` is how far
  // they are.
  static void prefault(std::string& buffer, std::size_t& ready) {
    // Nothing is made ready before the buffer is used: a clean program
    // holds only its open gotos, and no warnings at all.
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

  // Gives up what is held; its lines are read again after the compile.
  void dropHeld() {
    const Held& first = front();
    reread_ = Reread{first.line, first.inputOffset, first.imageOffset};
    clearHeld();
  }

  enum class Settle {
    Settled,  // the gotos that are settled, up to the first still open
    AtEnd,    // all, the image being whole
    GiveUp,   // all, those still open told as not checked
  };

  // Judges the open gotos as `which` says and writes out what is held up
  // to the first one not judged.
  void settle(Settle which) {
    while (!heldEmpty()) {
      const Held& held = front();
      const bool open = held.pendingLine != 0 && !kvalto::JumpIsSettled(held.address, map_, capacity_);
      if (open && which == Settle::Settled) return;
      emit(std::string_view(heldOut_).substr(outDone_, held.outEnd - outDone_),
           std::string_view(heldErr_).substr(errDone_, held.errEnd - errDone_), held.warnings);
      outDone_ = held.outEnd;
      errDone_ = held.errEnd;
      if (held.pendingLine != 0) {
        const std::string_view text(heldText_.data() + held.textBegin, held.textEnd - held.textBegin);
        if (open && which == Settle::GiveUp) {
          out_.clear();
          err_.clear();
          addUncheckedJump(held.pendingLine, text, held.address, out_, err_);
          emit(out_, err_, 1);
        } else if (auto finding = kvalto::JumpFindingAt(held.address, map_, capacity_)) {
          out_.clear();
          err_.clear();
          addWarning(held.pendingLine, *finding, text, out_, err_);
          emit(out_, err_, 1);
        }
      }
      popFront();
    }
  }

  const Options& options_;
  const std::string name_;
  ProgramInput& input_;
  std::FILE* const text_;
  const bool keeps_;  // the program is kept for a second read as it is read
  const bool active_;
  std::optional<std::uint32_t> capacity_;
  std::string chip_;
  kvalto::ImageMap map_;
  std::size_t warnings_ = 0;
  std::string out_, err_;
  std::vector<kvalto::Finding> found_;
  // A deque, which grows and shrinks by blocks as gotos open and settle:
  // thousands of gotos may be open at once, and a vector would copy them
  // over and over as it grows.
  std::deque<Held> held_;
  std::string heldOut_, heldErr_, heldText_;
  std::size_t outDone_ = 0, errDone_ = 0;  // what of the buffers is written out
  std::size_t outReady_ = 0, errReady_ = 0;  // how far their pages are made ready
  static constexpr std::size_t PrefaultAhead = 256 * 1024;
  std::optional<Reread> reread_;
};

}  // namespace cli
