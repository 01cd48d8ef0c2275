// One analysis of a program text, kept up to date as the text is edited:
// for every line, the command it holds, its address and bytes in the image,
// and its findings; for every goto, the line its address lands on. The
// editor's gutter and marks, the language server and the simulator window
// all read it, so that each tells the same as the compiler.
#pragma once

#include "Findings.h"
#include "LineMap.h"
#include "internal/UnfilledRows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvalto {

/// What one text line puts into the image.
struct LineInfo {
  const Command* command = nullptr;  ///< null when the line holds no command
  /// Image offset of its first byte; for a line without a command, where
  /// the next command would stand.
  std::uint32_t address = 0;
  std::uint8_t count = 0;  ///< bytes it puts into the image (0 without a command)
  std::array<std::uint8_t, 3> bytes{};

  friend bool operator==(const LineInfo&, const LineInfo&) = default;
};

/// Where a goto line's address lands.
struct JumpTarget {
  JumpLanding landing = JumpLanding::NotAJump;
  std::uint32_t address = 0;  ///< the jump's address (where it has both bytes)
  /// 0-based line whose command the address lands on (OnCommand) or inside
  /// (InsideCommand); NoLine otherwise.
  std::size_t line = NoLine;

  friend bool operator==(const JumpTarget&, const JumpTarget&) = default;
};

/// A run of columns of a line: 1-based `column`, `length` bytes.
struct ColumnSpan {
  std::uint32_t column = 1;
  std::uint32_t length = 0;

  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

/// The parts of a line as the compile reads it, for colouring: the
/// mnemonic, the columns of each operand byte (cut at the line's end), and
/// the rest that the compile ignores. A line without a command is all rest,
/// a remark. The separator after a mnemonic belongs to no part.
struct LineParts {
  ColumnSpan mnemonic;                   ///< length 0 without a command
  std::array<ColumnSpan, 2> operands{};  ///< `operandCount` of them are used
  int operandCount = 0;
  ColumnSpan rest;                       ///< what follows the command, or the whole line
};

/// The parts of `line`, which holds `command` (null for none).
LineParts PartsOfLine(std::string_view line, const Command* command);

/// A range of 0-based lines [first, end).
struct LineRange {
  std::size_t first = 0;
  std::size_t end = 0;

  bool empty() const { return first >= end; }
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

/// A line's new text, for ProgramAnalysis::rewriteLines.
struct LineText {
  std::size_t line = 0;
  std::string_view text;
};

/// A goto's operand written anew, for ProgramAnalysis::patchJumps: line
/// `line`, a goto whose both address bytes convert, takes the four hex
/// `digits` in its operand's columns. `target`: the line whose command it
/// is meant to land on now, or NoLine; only a hint for finding it.
struct JumpPatch {
  std::size_t line = 0;
  std::array<char, 4> digits{};
  std::size_t target = NoLine;
};

/// A program text, line by line, with what the compile makes of each line
/// and what is wrong with it. Every answer equals that of a fresh analysis
/// of the text as it now stands; an edit costs about the lines it touches,
/// the later lines' addresses and the gotos whose target lies past it.
class ProgramAnalysis {
 public:
  /// `capacity` is the chip's size in bytes, if one is chosen; `chip` its
  /// name, for the texts of jumps past it.
  explicit ProgramAnalysis(std::optional<std::uint32_t> capacity = std::nullopt, std::string chip = {});

  /// Analyses a new text. Lines are Windows-1251 bytes without line ends,
  /// as the compile reads them.
  void reset(std::vector<std::string> lines);
  /// Analyses a whole program text, split into lines as TextLines splits
  /// it: the command-line tools' way in. The analysis keeps the text as its
  /// lines' room; clean lines cost about what the compile spends on them.
  void resetText(std::string text);
  /// Lines [first, first+removed) give way to `added`; the result equals
  /// reset() on the new text. `first` and `removed` are clamped to the text.
  void replaceLines(std::size_t first, std::size_t removed, std::vector<std::string> added);
  /// Lines take the texts of `rewrites`, given in ascending order of line,
  /// each line once; the result equals replaceLines over their span. Where
  /// every one holds the command it held with as many bytes (the operands
  /// of gotos rewritten), no command moves: only those lines and their own
  /// gotos are judged anew, and the update costs about the lines rewritten
  /// and one pass over the gotos. The texts must not stand in this
  /// analysis' own room (a text() of it). Throws std::invalid_argument for
  /// lines out of order or past the text.
  void rewriteLines(std::span<const LineText> rewrites);
  /// replaceLines, then rewriteLines of the texts `rewrite` gives, as one
  /// update: the gotos the change moved are judged once, on the text as
  /// rewritten, not once for each. `rewrite(analysis)` is called in
  /// between, with the new text's lines, commands and addresses in place
  /// (text, line, lineCount) but its landings and findings not yet judged;
  /// it returns the rewrites (a range of LineText that rewriteLines takes),
  /// which stay valid until this call returns. The lines whose findings
  /// changed and the lines shifted are those of both updates. Throws as
  /// rewriteLines does; the change is then made, the rewrites not.
  template <class Rewrite>
  void replaceAndRewriteLines(std::size_t first, std::size_t removed, std::vector<std::string> added,
                              Rewrite&& rewrite) {
    replaceThen(first, removed, std::move(added), rewrite, [this](const Replaced& replaced, const auto& rewrites) {
      finishReplace(replaced, std::span<const LineText>(rewrites));
    });
  }
  /// Gotos take the operand digits of `patches`, given in ascending order
  /// of line, each line once: the result equals rewriteLines of the lines
  /// with those digits put in, and no line is read again (command, size
  /// and every other column stay). Throws std::invalid_argument, changing
  /// nothing, for lines out of order or past the text, a line that is not a
  /// goto with both address bytes, or digits that are not hex.
  void patchJumps(std::span<const JumpPatch> patches);
  /// replaceLines, then patchJumps of what `patch` gives, as one update:
  /// as replaceAndRewriteLines, `patch(analysis)` called in between and
  /// returning a range of JumpPatch. Throws as patchJumps does; the change
  /// is then made, the patches not.
  template <class Patch>
  void replaceAndPatchJumps(std::size_t first, std::size_t removed, std::vector<std::string> added, Patch&& patch) {
    replaceThen(first, removed, std::move(added), patch, [this](const Replaced& replaced, const auto& patches) {
      finishPatch(replaced, std::span<const JumpPatch>(patches));
    });
  }
  /// Changes the chip (and so the judgement of every jump).
  void setCapacity(std::optional<std::uint32_t> capacity, std::string chip = {});

  std::size_t lineCount() const { return lines_.size(); }
  /// The line's text; valid until the next update.
  std::string_view text(std::size_t line) const {
    return std::string_view(texts_.data() + lines_[line].at, lines_[line].length);
  }
  /// The line's command, address and bytes; 0-based.
  const LineInfo& line(std::size_t index) const { return infos_[index]; }
  /// The line's findings, in column order (a jump's finding comes last).
  std::span<const Finding> findings(std::size_t index) const {
    const Line& line = lines_[index];
    if (line.list == 0) return {};
    if (line.list & FreshList) {
      const FreshRange& range = freshRanges_[line.list & ~FreshList];
      return std::span<const Finding>(freshFindings_.data() + range.at, range.count);
    }
    return lists_[line.list - 1];
  }
  /// The English and Russian texts of the line's findings, as FindingText
  /// and FindingTextRu give them with this analysis' chip.
  std::vector<std::string> findingTexts(std::size_t index) const;
  std::vector<std::string> findingTextsRu(std::size_t index) const;
  /// Where the goto of a line lands; NotAJump for any other line.
  JumpTarget jump(std::size_t index) const;
  /// The line whose command starts at `address`, if any.
  std::optional<std::size_t> lineAt(std::uint32_t address) const;
  /// The line whose command covers the byte at `address` (its first or a
  /// later byte), if any.
  std::optional<std::size_t> lineCovering(std::uint32_t address) const;
  /// Bytes of the image: the sum of the lines' counts.
  std::uint64_t imageSize() const { return imageSize_; }
  /// Lines with at least one finding.
  std::size_t linesWithFindings() const { return linesWithFindings_; }
  /// Calls `f(line)` for every line with at least one finding, in
  /// ascending order. After a reset these are the lines it listed, so that
  /// a program's warnings cost its lines with findings, not all its lines
  /// (KvaltocTyposVsCat, bench.sh).
  template <class F>
  void forEachLineWithFindings(F&& f) const {
    if (changedAreAll_) {
      for (const std::size_t i : changedFindings_) f(i);
      return;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].list) f(i);
  }
  /// Lines that hold a command; and the sum of those commands' sizes, in
  /// bytes, whether or not every operand byte converted: the two counts the
  /// Information command reports.
  std::uint64_t commandCount() const { return commandCount_; }
  std::uint64_t programSize() const { return programSize_; }

  /// Lines whose findings changed in the last update (reset or
  /// replaceLines), in ascending order; after a reset, every line with a
  /// finding.
  std::span<const std::size_t> changedFindings() const { return changedFindings_; }
  /// Lines whose address changed in the last update, the lines it put in
  /// included; after a reset, every line.
  LineRange shiftedLines() const { return shifted_; }

  std::optional<std::uint32_t> capacity() const { return capacity_; }
  /// The bytes the image must fit in: the chip's capacity, else the
  /// largest chip's.
  std::uint32_t fitCapacity() const;
  /// The first line whose bytes end past fitCapacity(), which has the
  /// PastChipEnd finding; NoLine while the image fits.
  std::size_t pastChipEndLine() const { return pastEnd_; }
  const std::string& chip() const { return chip_; }

 private:
  // A line's text stands in texts_, from `at` on. Without initialisers of
  // its own, so that a fresh analysis' room for its lines is not cleared
  // before every line is written (UnfilledRows); Line{} is all zeros.
  struct Line {
    std::uint32_t at;
    std::uint32_t length;
    // 1 + the index of its findings in lists_, or FreshList | the index of
    // its range in freshRanges_; 0 for none. Most lines have none, and a
    // line stays small.
    std::uint32_t list;
    bool jumpFinding;  // whether the last finding is the goto's
  };
  // The goto's address, where both its bytes converted (the line's bytes
  // hold it), else NoJump. The goto is the one command of three bytes.
  std::uint32_t jumpOf(std::size_t index) const {
    const LineInfo& info = infos_[index];
    return info.count == 3 ? std::uint32_t{info.bytes[1]} << 8 | info.bytes[2] : NoJump;
  }
  // A goto by its address, for finding the ones an update may have changed.
  struct Goto {
    std::uint32_t address;
    std::size_t line;
    friend bool operator<(const Goto& a, const Goto& b) {
      return a.address != b.address ? a.address < b.address : a.line < b.line;
    }
  };

  // What replaceLines leaves to judge once the lines are in: the gotos of
  // the new lines, and those past `start` where commands or lines moved.
  struct Replaced {
    std::uint32_t start = 0;
    std::size_t first = 0, end = 0;  // the new lines
    bool moved = false;              // a command begins or ends elsewhere past `start`
    bool linesMoved = false;         // only lines moved
    std::vector<Goto> newGotos;      // sorted
  };
  // replaceLines without its judging: the update is begun, the new lines
  // marked changed, and the landings and findings of the gotos wait for
  // judgeReplaced.
  Replaced replaceLinesUnjudged(std::size_t first, std::size_t removed, std::vector<std::string> added);
  // Judges what `replaced` left, but for the gotos of the lines marked in
  // `skip` (judged already), if given.
  void judgeReplaced(const Replaced& replaced, const std::vector<std::uint64_t>* skip);
  void finishReplace(const Replaced& replaced, std::span<const LineText> rewrites);
  void finishInPlace(const Replaced& replaced, std::size_t first, std::size_t last);
  // Throws std::invalid_argument unless the rewrites are in order and within the text.
  void checkRewrites(std::span<const LineText> rewrites) const;
  // Whether every rewrite keeps its line's command and size, so that no
  // command moves; fills rewriteEncoded_.
  bool rewritesMoveNothing(std::span<const LineText> rewrites);
  // Within an update, once rewritesMoveNothing: the texts written, the
  // lines analysed and marked, their gotos merged in and judged, and the
  // lines marked in rewritten_.
  void rewriteInPlace(std::span<const LineText> rewrites);
  // Throws std::invalid_argument unless every patch is in order, within
  // the text, on a goto with both bytes and of hex digits.
  void checkPatches(std::span<const JumpPatch> patches) const;
  // Within an update, once checkPatches: the digits and bytes written, the
  // lines marked, their gotos merged in and judged, as rewriteInPlace.
  void patchInPlace(std::span<const JumpPatch> patches);
  void finishPatch(const Replaced& replaced, std::span<const JumpPatch> patches);
  // replaceLinesUnjudged, then `finish(replaced, give(analysis))` as one
  // update; where `give` throws, the change alone is finished, and where
  // `finish` throws, it has finished the update itself.
  template <class Give, class Finish>
  void replaceThen(std::size_t first, std::size_t removed, std::vector<std::string> added, Give& give,
                   const Finish& finish) {
    const Replaced replaced = replaceLinesUnjudged(first, removed, std::move(added));
    bool handed = false;
    try {
      const auto& given = give(static_cast<const ProgramAnalysis&>(*this));
      handed = true;
      finish(replaced, given);
    } catch (...) {
      if (!handed) finishReplace(replaced, {});
      throw;
    }
  }
  // The gotos of the lines marked in rewritten_ give way to rewriteGotos_
  // (their new ones, in line order), merged in order.
  void mergeRewrittenGotos();
  // rewriteLines where some rewrite moves a command: replaceLines over their span.
  void rewriteSpan(std::span<const LineText> rewrites);

  void analyseLine(std::string_view text, const EncodedLine& encoded, Line& line, LineInfo& info);
  // Puts `text` at the end of texts_, for line `line`.
  void storeText(Line& line, std::string_view text);
  // Makes texts_ hold only the lines' texts, once edits have left much room
  // in it unused.
  void compactTexts();
  // Marks a line's list as one of freshRanges_. A line with findings takes
  // two bytes of the text at least, so a text of at most 4 GiB has fewer
  // than this bit.
  static constexpr std::uint32_t FreshList = std::uint32_t{1} << 31;
  struct FreshRange {
    std::size_t at;
    std::uint32_t count;
  };
  // A line's findings, made for it where it has none; a fresh analysis'
  // range of them becomes a list of its own here, the first time an edit
  // changes them.
  std::vector<Finding>& listOf(Line& line);
  // Gives up a line's findings; or its list, once it is empty.
  void dropFindings(Line& line);
  void releaseIfEmpty(Line& line);
  // Where a fresh analysis writes its next line, and what it counts as it
  // goes: kept apart from the members, in plain pointers into room made
  // for every line at once, so that it stays in registers through the loop
  // of lines and a line's rows are plain stores (FreshAnalysisMBps).
  struct Counts {
    Line* lines = nullptr;
    LineInfo* infos = nullptr;
    std::uint64_t* gotos = nullptr;  // as freshGoto makes them
    std::uint32_t* looked = nullptr;  // the lines that may have findings
    std::size_t lineCount = 0;
    std::size_t gotoCount = 0;
    std::size_t lookedCount = 0;
    std::uint64_t address = 0;  // the image's size so far
    std::uint64_t commands = 0;
    std::uint64_t size = 0;
    std::size_t textBytes = 0;
  };
  // Room for a line that may have findings on every line, as freshGotos_
  // is for the gotos: a fresh analysis writes one of each on every line,
  // and keeps it only where the line has one, so that its loop has no
  // branch on what a line holds. Left unfilled when made; held only while
  // the analysis is made. A line's number in four bytes (a text has at
  // most 2^32 of them): the room of a full chip's program then fits, with
  // its rows and its image, in one of the huge pages kvaltoc takes its
  // large blocks from (KvaltocVsCat).
  struct FreshRoom {
    std::unique_ptr<std::uint32_t[]> looked;
  };
  // A fresh analysis of at most `lines` lines: the lines so far are gone,
  // addLine writes each into the room made, and finishReset cuts the rows
  // to the lines written, finds the findings of the lines that may have
  // some, and judges the gotos.
  Counts startReset(std::size_t lines, FreshRoom& room);
  void addLine(std::size_t at, std::string_view text, const EncodedLine& encoded, Counts& counts);
  // The findings of line `index`, which may have some.
  void addFindings(std::size_t index);
  void addFreshFinding(Line& line, const Finding& finding);
  void finishReset(const Counts& counts);
  // Gotos by address, in room that is written whole once made (UnfilledRows).
  using Gotos = std::vector<Goto, internal::UnfilledRows<Goto>>;
  // Sorts gotos put in in line order by address and line; `other` is room.
  static void sortByAddress(Gotos& gotos, Gotos& other);
  // A goto as a fresh analysis collects it, in half a Goto's room: its
  // address above the 32 bits of its line (a text of at most 4 GiB has
  // fewer lines than that).
  static std::uint64_t freshGoto(std::uint32_t address, std::size_t line) {
    return std::uint64_t{address} << 32 | line;
  }
  // Sorts the gotos a fresh analysis collected, in line order, into gotos_.
  void sortFreshGotos(std::span<const std::uint64_t> fresh);
  // Sorts freshGotos_ into gotos_ the first time an edit needs them.
  void settleGotos();
  // Judges a line's goto anew; whether its finding changed. `hint` is a
  // line near the target, for a run of jumps in ascending order.
  bool judgeJump(std::size_t index, std::size_t& hint);
  // `target` brings a line near the answer (or NoLine) and takes the line
  // landed on or in.
  JumpLanding landingOf(std::uint32_t address, std::size_t* target) const;
  // Judges every goto to `address` or past it; with `onlyInside`, only
  // those that land inside a command; but for the lines marked in `skip`.
  void rejudgeFrom(std::uint32_t address, bool onlyInside, const std::vector<std::uint64_t>* skip = nullptr);
  // The lines whose findings an update changed, marked as they are found
  // and listed in order at its end.
  void beginUpdate();
  void markChanged(std::size_t index);
  void endUpdate();
  // Moves the PastChipEnd finding to the line where the image now stops
  // fitting; whether it moved or changed. Its finding comes first on its
  // line. `mark` marks the lines changed, within an update.
  bool placePastChipEnd(bool mark);

  std::optional<std::uint32_t> capacity_;
  std::string chip_;
  std::vector<Line, internal::UnfilledRows<Line>> lines_;
  // The lines' texts, one after another, with the room that edits left
  // unused between them; liveBytes_ are the lines' own.
  std::string texts_;
  std::size_t liveBytes_ = 0;
  // The findings of the lines that have some; the lists given up, for reuse.
  std::vector<std::vector<Finding>> lists_;
  std::vector<std::uint32_t> freeLists_;
  std::vector<Finding> scratch_;
  // The findings a fresh analysis made, one after another in line order,
  // and each line's range of them: one allocation for a program full of
  // typos, where a list a line took one each (KvaltocVsCat). Ranges given
  // up stay unused until the next fresh analysis.
  std::vector<Finding> freshFindings_;
  std::vector<FreshRange> freshRanges_;
  // Apart from the lines' texts and findings, so that shifting addresses
  // and searching them read little memory. A fresh analysis writes every
  // row whole, so its room is not cleared first (UnfilledRows).
  using Infos = std::vector<LineInfo, internal::UnfilledRows<LineInfo>>;
  Infos infos_;
  Gotos gotos_;  // sorted
  // The gotos of a fresh analysis, in line order as freshGoto makes them,
  // until an edit needs them sorted into gotos_ (settleGotos): a tool that
  // never edits never sorts them (FreshAnalysisMBps, KvaltocVsCat). Room
  // for a goto on every line, touched only as far as they go.
  std::vector<std::uint64_t, internal::UnfilledRows<std::uint64_t>> freshGotos_;
  // Room that rewriteLines reuses from one call to the next.
  std::vector<EncodedLine> rewriteEncoded_;
  Gotos rewriteGotos_, gotoRoom_;
  std::vector<std::uint64_t> rewritten_;  // the lines rewriteInPlace rewrote, one bit each
  std::uint64_t imageSize_ = 0;
  std::size_t linesWithFindings_ = 0;
  std::uint64_t commandCount_ = 0;
  std::uint64_t programSize_ = 0;
  std::vector<std::size_t> changedFindings_;
  bool changedAreAll_ = false;  // changedFindings_ lists every line with a finding: a reset made it
  // While a fresh analysis is made: the lines with findings of their own,
  // in order, and which of the first 64 KiB start a command.
  std::vector<std::size_t> found_;
  std::array<std::uint64_t, JumpReach / 64> starts_{};
  std::vector<std::uint64_t> changedBits_;
  std::size_t changedLow_ = SIZE_MAX, changedHigh_ = 0;
  LineRange shifted_;
  std::size_t pastEnd_ = NoLine;  // the line holding the PastChipEnd finding
};

/// The image a program's lines make, with the source line of each byte.
struct ProgramImage {
  std::vector<std::uint8_t> bytes;
  LineMap lines;  ///< one entry per byte, its line counted from 1
};
ProgramImage ImageOf(const ProgramAnalysis& analysis);
/// The image's bytes alone.
std::vector<std::uint8_t> ImageBytesOf(const ProgramAnalysis& analysis);
/// The image of a whole program text, analysed as resetText analyses it:
/// what the simulator and the chip's writer take from a text they are handed.
inline ProgramImage ImageOfText(std::string text) {
  ProgramAnalysis analysis;
  analysis.resetText(std::move(text));
  return ImageOf(analysis);
}

}  // namespace kvalto
