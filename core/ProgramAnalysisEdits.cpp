// How an edit brings the analysis up to date: lines given way to others
// (replaceLines), lines rewritten in one batch (rewriteLines), the gotos
// judged again where an edit moved what they land on, and the lines whose
// findings changed told in order. A fresh analysis and the answers are in
// ProgramAnalysis.cpp.
#include "ProgramAnalysis.h"

#include "LineReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvalto {

namespace {

// A goto's operand: columns 6 to 9.
constexpr std::size_t JumpOperandAt = 5;

// The value of each byte as a hex digit, -1 for none: a patch's four
// digits read without a branch apiece.
constexpr std::array<std::int8_t, 256> HexValues = [] {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(HexDigitValue(static_cast<char>(c)));
  return values;
}();
std::int8_t hexValue(char c) { return HexValues[static_cast<unsigned char>(c)]; }

bool marked(const std::vector<std::uint64_t>* bits, std::size_t line) {
  return bits && ((*bits)[line / 64] >> (line % 64) & 1);
}

}  // namespace

void ProgramAnalysis::rejudgeFrom(std::uint32_t address, bool onlyInside, const std::vector<std::uint64_t>* skip) {
  settleGotos();
  std::size_t hint = 0;
  for (auto g = std::lower_bound(gotos_.begin(), gotos_.end(), Goto{address, 0}); g != gotos_.end(); ++g) {
    if (marked(skip, g->line)) continue;
    if (onlyInside) {
      const Line& line = lines_[g->line];
      if (!line.jumpFinding || findings(g->line).back().kind != FindingKind::JumpInsideCommand) continue;
    }
    if (judgeJump(g->line, hint)) markChanged(g->line);
  }
}

void ProgramAnalysis::markChanged(std::size_t index) {
  changedBits_[index / 64] |= std::uint64_t{1} << (index % 64);
  changedLow_ = std::min(changedLow_, index);
  changedHigh_ = std::max(changedHigh_, index + 1);
}

void ProgramAnalysis::beginUpdate() {
  changedFindings_.clear();
  changedAreAll_ = false;
  changedBits_.assign((lines_.size() + 63) / 64, 0);
  changedLow_ = SIZE_MAX;
  changedHigh_ = 0;
}

void ProgramAnalysis::endUpdate() {
  // The marks give the lines in order, however the jumps were judged.
  for (std::size_t word = changedLow_ / 64; changedHigh_ > 0 && word <= (changedHigh_ - 1) / 64; ++word)
    for (std::uint64_t bits = changedBits_[word]; bits != 0; bits &= bits - 1)
      changedFindings_.push_back(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

void ProgramAnalysis::storeText(Line& line, std::string_view text) {
  if (texts_.size() + text.size() > UINT32_MAX) throw std::length_error("program text over 4 GiB");
  line.at = static_cast<std::uint32_t>(texts_.size());
  line.length = static_cast<std::uint32_t>(text.size());
  texts_.append(text);
  liveBytes_ += text.size();
}

void ProgramAnalysis::compactTexts() {
  std::string texts;
  texts.reserve(liveBytes_);
  for (Line& line : lines_) {
    const std::uint32_t at = line.at;
    line.at = static_cast<std::uint32_t>(texts.size());
    texts.append(texts_, at, line.length);
  }
  texts_ = std::move(texts);
}

void ProgramAnalysis::replaceLines(std::size_t first, std::size_t removed, std::vector<std::string> added) {
  const Replaced replaced = replaceLinesUnjudged(first, removed, std::move(added));
  judgeReplaced(replaced, nullptr);
  placePastChipEnd(true);
  endUpdate();
}

ProgramAnalysis::Replaced ProgramAnalysis::replaceLinesUnjudged(std::size_t first, std::size_t removed,
                                                                std::vector<std::string> added) {
  settleGotos();
  first = std::min(first, lines_.size());
  removed = std::min(removed, lines_.size() - first);
  const std::uint32_t start = first < infos_.size() ? infos_[first].address : static_cast<std::uint32_t>(imageSize_);

  // What the replaced lines held: their bytes, and where their commands
  // began, in the image and among the lines, from the range's start.
  std::uint64_t oldBytes = 0;
  std::vector<std::uint32_t> oldStarts, oldStartLines;
  bool hadGotos = false;
  for (std::size_t i = first; i < first + removed; ++i) {
    const LineInfo& info = infos_[i];
    if (info.command) {
      oldStarts.push_back(info.address - start);
      oldStartLines.push_back(static_cast<std::uint32_t>(i - first));
    }
    oldBytes += info.count;
    if (info.command) {
      --commandCount_;
      programSize_ -= info.command->size();
    }
    hadGotos |= jumpOf(i) != NoJump;
    linesWithFindings_ -= lines_[i].list != 0;
    dropFindings(lines_[i]);
    liveBytes_ -= lines_[i].length;
  }

  // The gotos of the replaced lines go; those after them move with their lines.
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(added.size()) - static_cast<std::ptrdiff_t>(removed);
  // So does the line past the chip's end; a replaced one took its finding along.
  if (pastEnd_ != NoLine && pastEnd_ >= first) {
    if (pastEnd_ < first + removed) pastEnd_ = NoLine;
    else pastEnd_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pastEnd_) + delta);
  }
  if (hadGotos) std::erase_if(gotos_, [&](const Goto& g) { return g.line >= first && g.line < first + removed; });
  if (delta != 0)
    for (Goto& g : gotos_)
      if (g.line >= first + removed) g.line = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(g.line) + delta);

  // The new lines in place of the old, in the old lines' room where it serves.
  const auto reused = static_cast<std::ptrdiff_t>(std::min(removed, added.size()));
  const auto lineAt = lines_.begin() + static_cast<std::ptrdiff_t>(first) + reused;
  const auto infoAt = infos_.begin() + static_cast<std::ptrdiff_t>(first) + reused;
  if (delta < 0) {
    lines_.erase(lineAt, lineAt - delta);
    infos_.erase(infoAt, infoAt - delta);
  } else if (delta > 0) {
    lines_.insert(lineAt, static_cast<std::size_t>(delta), Line{});
    infos_.insert(infoAt, static_cast<std::size_t>(delta), LineInfo{});
  }

  std::uint64_t address = start;
  std::vector<std::uint32_t> newStarts, newStartLines;
  std::vector<Goto> newGotos;
  for (std::size_t k = 0; k < added.size(); ++k) {
    const std::size_t i = first + k;
    Line& line = lines_[i];
    LineInfo& info = infos_[i];
    storeText(line, added[k]);
    analyseLine(text(i), EncodeLine(text(i)), line, info);
    info.address = static_cast<std::uint32_t>(address);
    if (info.command) {
      newStarts.push_back(static_cast<std::uint32_t>(address - start));
      newStartLines.push_back(static_cast<std::uint32_t>(k));
      ++commandCount_;
      programSize_ += info.command->size();
    }
    address += info.count;
    if (const std::uint32_t jump = jumpOf(i); jump != NoJump) newGotos.push_back(Goto{jump, i});
    linesWithFindings_ += line.list != 0;
  }
  const std::uint64_t newBytes = address - start;

  // Later lines move by the bytes gained or lost.
  const std::size_t end = first + added.size();
  if (newBytes != oldBytes) {
    const auto shift = static_cast<std::uint32_t>(newBytes - oldBytes);  // wraps for a loss
    for (auto info = infos_.begin() + static_cast<std::ptrdiff_t>(end); info != infos_.end(); ++info)
      info->address += shift;
  }
  imageSize_ = imageSize_ - oldBytes + newBytes;
  shifted_ = LineRange{first, newBytes != oldBytes ? lines_.size() : end};

  if (!newGotos.empty()) {
    std::sort(newGotos.begin(), newGotos.end());
    const auto before = static_cast<std::ptrdiff_t>(gotos_.size());
    gotos_.insert(gotos_.end(), newGotos.begin(), newGotos.end());
    std::inplace_merge(gotos_.begin(), gotos_.begin() + before, gotos_.end());
  }

  if (texts_.size() > 2 * liveBytes_ + 64 * 1024) compactTexts();

  beginUpdate();
  // Every new line is told as changed.
  for (std::size_t i = first; i < end; ++i) markChanged(i);
  // Another line's jump finding changes only where a command begins or
  // ends at or past the replaced lines' start, or where the line it lands
  // in moves; the new lines' own gotos are judged in any case.
  Replaced replaced;
  replaced.start = start;
  replaced.first = first;
  replaced.end = end;
  replaced.moved = newBytes != oldBytes || oldStarts != newStarts;
  replaced.linesMoved = delta != 0 || oldStartLines != newStartLines;
  replaced.newGotos = std::move(newGotos);
  return replaced;
}

void ProgramAnalysis::judgeReplaced(const Replaced& replaced, const std::vector<std::uint64_t>* skip) {
  const std::uint32_t start = replaced.start;
  std::size_t hint = 0;
  for (const Goto& g : replaced.newGotos) {
    if ((replaced.moved || replaced.linesMoved) && g.address >= start) break;  // judged with the others below
    if (!marked(skip, g.line)) judgeJump(g.line, hint);
  }
  if (replaced.moved) {
    rejudgeFrom(start, false, skip);
  } else if (replaced.linesMoved) {
    // Only lines moved, not commands: a jump lands where it did, and only
    // the line a jump lands inside of, which its finding names, may move.
    for (const Goto& g : replaced.newGotos)
      if (g.address >= start && !marked(skip, g.line)) judgeJump(g.line, hint);
    rejudgeFrom(start, true, skip);
  }
}

void ProgramAnalysis::finishReplace(const Replaced& replaced, std::span<const LineText> rewrites) {
  const auto finish = [&] {
    judgeReplaced(replaced, nullptr);
    placePastChipEnd(true);
    endUpdate();
  };
  try {
    checkRewrites(rewrites);
  } catch (...) {
    finish();
    throw;
  }
  if (rewrites.empty()) return finish();
  if (!rewritesMoveNothing(rewrites)) {
    // A rewrite moves a command: the two updates one after the other, and
    // what each changed told together.
    finish();
    const std::vector<std::size_t> changed = changedFindings_;
    const LineRange shifted = shifted_;
    rewriteSpan(rewrites);
    std::vector<std::size_t> both;
    both.reserve(changed.size() + changedFindings_.size());
    std::set_union(changed.begin(), changed.end(), changedFindings_.begin(), changedFindings_.end(),
                   std::back_inserter(both));
    changedFindings_ = std::move(both);
    shifted_ = LineRange{std::min(shifted.first, shifted_.first), std::max(shifted.end, shifted_.end)};
    return;
  }
  rewriteInPlace(rewrites);
  finishInPlace(replaced, rewrites.front().line, rewrites.back().line);
}

// The rewrites or patches, made in place, move nothing, so the gotos they
// hold are judged on the addresses the change left, and the change's own
// judging passes them by; lines `first` to `last` were rewritten.
void ProgramAnalysis::finishInPlace(const Replaced& replaced, std::size_t first, std::size_t last) {
  judgeReplaced(replaced, &rewritten_);
  placePastChipEnd(true);
  endUpdate();
  const LineRange shifted = shifted_;
  shifted_ = LineRange{std::min(shifted.first, first), std::max(shifted.end, last + 1)};
}

void ProgramAnalysis::checkRewrites(std::span<const LineText> rewrites) const {
  for (std::size_t k = 0; k < rewrites.size(); ++k)
    if (rewrites[k].line >= lines_.size() || (k > 0 && rewrites[k].line <= rewrites[k - 1].line))
      throw std::invalid_argument("lines to rewrite out of order or past the text");
}

void ProgramAnalysis::rewriteLines(std::span<const LineText> rewrites) {
  checkRewrites(rewrites);
  if (rewrites.empty()) return replaceLines(lines_.size(), 0, {});
  if (!rewritesMoveNothing(rewrites)) return rewriteSpan(rewrites);
  beginUpdate();
  rewriteInPlace(rewrites);
  placePastChipEnd(true);
  endUpdate();
  shifted_ = LineRange{rewrites.front().line, rewrites.back().line + 1};
}

bool ProgramAnalysis::rewritesMoveNothing(std::span<const LineText> rewrites) {
  rewriteEncoded_.clear();
  for (const LineText& r : rewrites) {
    const EncodedLine encoded = EncodeLine(r.text);
    const LineInfo& info = infos_[r.line];
    if (encoded.command != info.command || encoded.count != info.count) return false;
    rewriteEncoded_.push_back(encoded);
  }
  return true;
}

void ProgramAnalysis::rewriteSpan(std::span<const LineText> rewrites) {
  const std::size_t first = rewrites.front().line, end = rewrites.back().line + 1;
  std::vector<std::string> span;
  span.reserve(end - first);
  for (std::size_t i = first, k = 0; i < end; ++i)
    span.emplace_back(k < rewrites.size() && rewrites[k].line == i ? rewrites[k++].text : text(i));
  replaceLines(first, end - first, std::move(span));
}

void ProgramAnalysis::rewriteInPlace(std::span<const LineText> rewrites) {
  // The line past the chip's end keeps its place, but its finding tells the
  // line's length: placed anew at the update's end.
  rewriteGotos_.clear();
  rewritten_.assign((lines_.size() + 63) / 64, 0);
  for (std::size_t k = 0; k < rewrites.size(); ++k) {
    const std::size_t i = rewrites[k].line;
    const std::string_view now = rewrites[k].text;
    Line& line = lines_[i];
    if (i == pastEnd_) pastEnd_ = NoLine;
    linesWithFindings_ -= line.list != 0;
    liveBytes_ -= line.length;
    if (now.size() == line.length) {
      std::memmove(texts_.data() + line.at, now.data(), now.size());
      liveBytes_ += now.size();
    } else {
      storeText(line, now);
    }
    analyseLine(text(i), rewriteEncoded_[k], line, infos_[i]);
    linesWithFindings_ += line.list != 0;
    if (jumpOf(i) != NoJump) rewriteGotos_.push_back(Goto{jumpOf(i), i});
    // Every rewritten line is told as changed.
    markChanged(i);
    rewritten_[i / 64] |= std::uint64_t{1} << (i % 64);
  }

  mergeRewrittenGotos();

  // No command moved: another goto lands where it did, on the same line.
  std::size_t hint = 0;
  for (const Goto& g : rewriteGotos_) judgeJump(g.line, hint);

  if (texts_.size() > 2 * liveBytes_ + 64 * 1024) compactTexts();
}

void ProgramAnalysis::mergeRewrittenGotos() {
  settleGotos();
  sortByAddress(rewriteGotos_, gotoRoom_);
  gotoRoom_.clear();
  gotoRoom_.reserve(gotos_.size() + rewriteGotos_.size());
  auto added = rewriteGotos_.begin();
  for (const Goto& g : gotos_) {
    if (marked(&rewritten_, g.line)) continue;
    for (; added != rewriteGotos_.end() && *added < g; ++added) gotoRoom_.push_back(*added);
    gotoRoom_.push_back(g);
  }
  gotoRoom_.insert(gotoRoom_.end(), added, rewriteGotos_.end());
  gotos_.swap(gotoRoom_);
}

void ProgramAnalysis::checkPatches(std::span<const JumpPatch> patches) const {
  for (std::size_t k = 0; k < patches.size(); ++k) {
    const JumpPatch& p = patches[k];
    if (p.line >= lines_.size() || (k > 0 && p.line <= patches[k - 1].line))
      throw std::invalid_argument("gotos to patch out of order or past the text");
    // The one command of three bytes is the goto, its operand in columns 6 to 9.
    if (infos_[p.line].count != 3 || lines_[p.line].length < JumpOperandAt + p.digits.size())
      throw std::invalid_argument("a line to patch holds no goto with both its bytes");
    if ((hexValue(p.digits[0]) | hexValue(p.digits[1]) | hexValue(p.digits[2]) | hexValue(p.digits[3])) < 0)
      throw std::invalid_argument("a goto's operand patched with no hex digits");
  }
}

void ProgramAnalysis::patchInPlace(std::span<const JumpPatch> patches) {
  rewriteGotos_.clear();
  rewritten_.assign((lines_.size() + 63) / 64, 0);
  for (const JumpPatch& p : patches) {
    const std::size_t i = p.line;
    std::memcpy(texts_.data() + lines_[i].at + JumpOperandAt, p.digits.data(), p.digits.size());
    // Both bytes converted before and convert now: only their values change,
    // and no other finding of the line (they are of other columns).
    LineInfo& info = infos_[i];
    info.bytes[1] = static_cast<std::uint8_t>(hexValue(p.digits[0]) << 4 | hexValue(p.digits[1]));
    info.bytes[2] = static_cast<std::uint8_t>(hexValue(p.digits[2]) << 4 | hexValue(p.digits[3]));
    rewriteGotos_.push_back(Goto{jumpOf(i), i});
    markChanged(i);
    rewritten_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  // Judged in line order, before the merge sorts rewriteGotos_ by address;
  // the target given lets the search for the landing start on it.
  // The targets lie anywhere in the text: each one's row is asked for well
  // before it is read, so that the reads overlap.
  constexpr std::size_t Ahead = 16;
  std::size_t hint = 0;
  for (std::size_t k = 0; k < patches.size(); ++k) {
    if (k + Ahead < patches.size() && patches[k + Ahead].target < infos_.size())
      __builtin_prefetch(&infos_[patches[k + Ahead].target]);
    if (patches[k].target != NoLine) hint = patches[k].target;
    judgeJump(patches[k].line, hint);
  }
  mergeRewrittenGotos();
}

void ProgramAnalysis::patchJumps(std::span<const JumpPatch> patches) {
  checkPatches(patches);
  if (patches.empty()) return replaceLines(lines_.size(), 0, {});
  beginUpdate();
  patchInPlace(patches);
  placePastChipEnd(true);
  endUpdate();
  shifted_ = LineRange{patches.front().line, patches.back().line + 1};
}

void ProgramAnalysis::finishPatch(const Replaced& replaced, std::span<const JumpPatch> patches) {
  try {
    checkPatches(patches);
  } catch (...) {
    finishReplace(replaced, {});
    throw;
  }
  if (patches.empty()) return finishReplace(replaced, {});
  patchInPlace(patches);
  finishInPlace(replaced, patches.front().line, patches.back().line);
}

}  // namespace kvalto
