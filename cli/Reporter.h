// kvaltoc's reporter: the listing and the warnings, written in line order
// while the program compiles.
#pragma once

#include "Findings.h"
#include "KvaltocOptions.h"
#include "LineReader.h"
#include "ProgramInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::cli {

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
  /// How much output is held back for open gotos before it is dropped.
  static constexpr std::size_t DefaultMaxHeldBytes = 4 * 1024 * 1024;

  /// The listing goes to `text`, the warnings and the reporter's own errors
  /// to `warnings`.
  Reporter(const KvaltocOptions& options, std::string name, ProgramInput& input, std::FILE* text,
           std::FILE* warnings = stderr, std::size_t maxHeldBytes = DefaultMaxHeldBytes);

  const kvalto::ImageMap& map() const { return map_; }
  std::size_t warnings() const { return warnings_; }

  /// One line of the compile, once its command is written: `offset` is
  /// where it stands in the image, `inputOffset` where in the program.
  /// Called for every line, so what a clean line needs is done here.
  void line(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset) {
    if (encoded) map_.commandAt(offset, encoded.count);
    if (keeps_) input_.keepFrom(held_.empty() ? inputOffset : held_.front().inputOffset);
    if (!active_ || reread_) return;
    if (!held_.empty() && kvalto::JumpIsSettled(held_.front().address, map_, capacity_)) settle(Settle::Settled);
    std::uint32_t jump = options_.warnings ? kvalto::JumpAddress(encoded) : kvalto::NoJump;
    // A jump back onto a command, the common one, has nothing to say.
    if (jump != kvalto::NoJump && kvalto::JumpIsSettled(jump, map_, capacity_) &&
        kvalto::JumpLands(jump, map_, capacity_))
      jump = kvalto::NoJump;
    const bool mayWarn = options_.warnings && kvalto::LineMayHaveFindings(text, encoded);
    if (jump == kvalto::NoJump && !mayWarn && !(options_.listing && encoded)) return;
    if (held_.empty() && (jump == kvalto::NoJump || kvalto::JumpIsSettled(jump, map_, capacity_)))
      report(number, text, encoded, offset, jump);
    else
      hold(number, text, encoded, offset, inputOffset, jump, mayWarn);
  }

  /// After the last line: judges what is held, or reads the lines whose
  /// output was dropped a second time. False when some of them could not
  /// be, which is then told.
  bool finish();

 private:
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

  enum class Settle {
    Settled,  // the gotos that are settled, up to the first still open
    AtEnd,    // all, the image being whole
    GiveUp,   // all, those still open told as not checked
  };

  void report(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
              std::uint32_t jump, bool imageWhole = false);
  std::size_t describe(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded,
                       std::uint64_t offset, std::uint32_t jump, std::string& out, std::string& err,
                       bool imageWhole = false);
  void addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text, std::string& out,
                  std::string& err) const;
  void addUncheckedJump(std::size_t number, std::string_view text, std::uint32_t address, std::string& out,
                        std::string& err) const;
  void emit(std::string_view out, std::string_view err, std::size_t warnings);
  void hold(std::size_t number, std::string_view text, const kvalto::EncodedLine& encoded, std::uint64_t offset,
            std::uint64_t inputOffset, std::uint32_t jump, bool mayWarn);
  void popFront();
  void clearHeld();
  void dropHeld();
  void settle(Settle which);

  const KvaltocOptions& options_;
  const std::string name_;
  ProgramInput& input_;
  std::FILE* const text_;
  std::FILE* const warningsTo_;
  const std::size_t maxHeldBytes_;
  const bool keeps_;  // the program is kept for a second read as it is read
  const bool active_;
  std::optional<std::uint32_t> capacity_;
  std::string chip_;
  kvalto::ImageMap map_;
  std::size_t warnings_ = 0;
  std::string out_, err_;
  std::vector<kvalto::Finding> found_;
  // The held output is a queue. What is held after the front is written
  // out once the front's goto is settled, and the front is always a goto
  // still open. A deque, which grows and shrinks by blocks as gotos open
  // and settle: thousands of gotos may be open at once, and a vector would
  // copy them over and over as it grows.
  std::deque<Held> held_;
  std::string heldOut_, heldErr_, heldText_;
  std::size_t outDone_ = 0, errDone_ = 0;    // what of the buffers is written out
  std::size_t outReady_ = 0, errReady_ = 0;  // how far their pages are made ready
  std::optional<Reread> reread_;
};

}  // namespace kvalto::cli
