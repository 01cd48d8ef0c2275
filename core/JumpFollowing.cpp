#include "JumpFollowing.h"

#include "Ascii.h"
#include "Hex.h"
#include "LineReader.h"

#include <algorithm>

namespace kvalto {

namespace {

// The goto's operand: columns 6 to 9.
constexpr std::size_t JumpDigitsAt = 5;
constexpr std::size_t JumpDigitCount = 4;

// A changed run of lines is matched line for line beyond its common start
// and end only while the table this takes stays small; past it, the lines
// between are taken as removed.
constexpr std::size_t MatchTableLimit = 1 << 18;

bool isGotoLine(std::string_view line) { return line.size() >= JumpDigitsAt + JumpDigitCount && line.substr(0, 4) == "goto"; }

// Whether two lines hold the same command in the image: a remark typed
// after a command leaves it the command it was.
bool sameBytes(std::string_view a, std::string_view b) {
  const EncodedLine x = EncodeLine(a);
  const EncodedLine y = EncodeLine(b);
  if (!x || !y || x.command != y.command || x.count != y.count) return false;
  const std::array<std::uint8_t, 4> p = x.bytes(), q = y.bytes();
  return std::equal(p.begin(), p.begin() + x.count, q.begin());
}

}  // namespace

std::string JumpDigits(std::uint32_t address, std::string_view old) {
  bool small = false, capital = false;
  for (const char c : old) {
    small |= c >= 'a' && c <= 'f';
    capital |= c >= 'A' && c <= 'F';
  }
  std::string digits = HexText(address, 4);
  if (small && !capital)
    for (char& c : digits) c = AsciiLower(c);
  return digits;
}

bool SameLineApartFromJump(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.size() != b.size() || !isGotoLine(a) || !isGotoLine(b)) return false;
  return a.substr(0, JumpDigitsAt) == b.substr(0, JumpDigitsAt) &&
         a.substr(JumpDigitsAt + JumpDigitCount) == b.substr(JumpDigitsAt + JumpDigitCount);
}

void JumpFollowing::begin(const ProgramAnalysis& analysis) {
  end();
  active_ = true;
  baseCount_ = analysis.lineCount();
  // The line whose command starts at each address a goto can hold, in one
  // pass: looking each goto's target up would cost a search apiece.
  commandAt_.assign(FollowReach, NoCommandLine);
  for (std::size_t line = 0; line < baseCount_; ++line) {
    const LineInfo& info = analysis.line(line);
    if (!info.command) continue;
    if (info.address >= FollowReach) break;
    commandAt_[info.address] = static_cast<std::uint32_t>(line);
  }
  for (std::size_t line = 0; line < baseCount_; ++line) {
    const LineInfo& info = analysis.line(line);
    if (info.count != 3) continue;  // only a goto whose both bytes converted
    const std::uint32_t address = static_cast<std::uint32_t>(info.bytes[1]) << 8 | info.bytes[2];
    const JumpLanding landing = JudgeJump(address, analysis.imageSize(), analysis.capacity(),
                                          [&](std::uint32_t a) { return commandAt_[a] != NoCommandLine; });
    if (landing == JumpLanding::OnCommand) origins_.push_back({line, commandAt_[address], address, NoJump});
  }
}

const JumpFollowing::Origin* JumpFollowing::originAt(std::size_t line) const {
  const auto found = std::ranges::lower_bound(origins_, line, {}, &Origin::gotoLine);
  return found != origins_.end() && found->gotoLine == line ? &*found : nullptr;
}

// A line of the start as the step began, though following may have
// rewritten its digits since.
std::string JumpFollowing::baseText(const ProgramAnalysis& before, std::size_t line, std::size_t baseLine) const {
  std::string text(before.text(line));
  if (const Origin* origin = originAt(baseLine); origin && isGotoLine(text))
    text.replace(JumpDigitsAt, JumpDigitCount,
                 JumpDigits(origin->address, std::string_view(text).substr(JumpDigitsAt, JumpDigitCount)));
  return text;
}

// Whether the line `now` holds what line `baseLine` of the start held: the
// same text, a goto with digits that it held or following wrote, or the
// same command in the image.
bool JumpFollowing::sameLine(std::size_t baseLine, std::string_view now) const {
  const std::string& base = baseLines_[baseLine - stepFirst_];
  if (base == now) return true;
  if (isGotoLine(base) || isGotoLine(now)) {
    const Origin* origin = originAt(baseLine);
    if (!origin || !SameLineApartFromJump(base, now)) return false;
    const EncodedLine read = EncodeLine(now);
    const std::uint32_t address = JumpAddress(read);
    return address == origin->address || address == origin->written;
  }
  return sameBytes(base, now);
}

void JumpFollowing::end() {
  active_ = false;
  changed_ = false;
  preferLater_ = false;
  origins_.clear();
  baseLines_.clear();
  baseCount_ = stepFirst_ = stepSuffix_ = 0;
}

void JumpFollowing::noteChange(const ProgramAnalysis& before, std::size_t first, std::size_t removed,
                               std::size_t added, bool atLineStart) {
  (void)added;
  const std::size_t count = before.lineCount();
  first = std::min(first, count);
  removed = std::min(removed, count - first);
  const std::size_t suffix = count - (first + removed);
  if (!changed_) {
    changed_ = true;
    preferLater_ = atLineStart;
    stepFirst_ = first;
    stepSuffix_ = suffix;
    for (std::size_t line = first; line < first + removed; ++line) baseLines_.push_back(baseText(before, line, line));
    return;
  }
  // The lines that the step had left alone until now are as they began,
  // the jumps' digits aside.
  if (first < stepFirst_) {
    std::vector<std::string> earlier;
    for (std::size_t line = first; line < stepFirst_; ++line) earlier.push_back(baseText(before, line, line));
    baseLines_.insert(baseLines_.begin(), earlier.begin(), earlier.end());
    stepFirst_ = first;
  }
  if (suffix < stepSuffix_) {
    for (std::size_t line = count - stepSuffix_; line < count - suffix; ++line)
      baseLines_.push_back(baseText(before, line, line - count + baseCount_));
    stepSuffix_ = suffix;
  }
}

// The common start and end of the changed lines are matched first (the end
// first where the step began at the start of a line, which pushes that
// line's text down); the lines between, in order, where they hold the same
// command.
std::vector<std::size_t> JumpFollowing::matchChanged(const ProgramAnalysis& now) const {
  const std::size_t nowCount = now.lineCount();
  const std::size_t b = baseLines_.size();
  const std::size_t nowEnd = nowCount >= stepSuffix_ ? nowCount - stepSuffix_ : 0;
  const std::size_t n = nowEnd > stepFirst_ ? nowEnd - stepFirst_ : 0;
  std::vector<std::size_t> match(b, NoLine);
  const auto nowText = [&](std::size_t i) -> std::string_view { return now.text(stepFirst_ + i); };
  std::size_t head = 0, tail = 0;
  const auto matchHead = [&] {
    while (head + tail < b && head + tail < n && sameLine(stepFirst_ + head, nowText(head))) {
      match[head] = stepFirst_ + head;
      ++head;
    }
  };
  const auto matchTail = [&] {
    while (head + tail < b && head + tail < n && sameLine(stepFirst_ + b - 1 - tail, nowText(n - 1 - tail))) {
      match[b - 1 - tail] = stepFirst_ + n - 1 - tail;
      ++tail;
    }
  };
  if (preferLater_) {
    matchTail();
    matchHead();
  } else {
    matchHead();
    matchTail();
  }
  const std::size_t rows = b - head - tail, columns = n - head - tail;
  if (rows == 0 || columns == 0) return match;
  if (rows * columns > MatchTableLimit) {
    // As many lines as before (lines mended in place, all of a long
    // text): line for line.
    if (rows == columns)
      for (std::size_t i = 0; i < rows; ++i)
        if (sameLine(stepFirst_ + head + i, nowText(head + i))) match[head + i] = stepFirst_ + head + i;
    return match;
  }
  // The longest run in common, as a table of lengths from the ends.
  std::vector<std::uint32_t> table((rows + 1) * (columns + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (columns + 1) + j]; };
  for (std::size_t i = rows; i-- > 0;)
    for (std::size_t j = columns; j-- > 0;)
      at(i, j) = sameLine(stepFirst_ + head + i, nowText(head + j)) ? at(i + 1, j + 1) + 1
                                                                         : std::max(at(i + 1, j), at(i, j + 1));
  for (std::size_t i = 0, j = 0; i < rows && j < columns;) {
    if (sameLine(stepFirst_ + head + i, nowText(head + j)) && at(i, j) == at(i + 1, j + 1) + 1) {
      match[head + i] = stepFirst_ + head + j;
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return match;
}

std::size_t JumpFollowing::lineNow(std::size_t line, std::size_t nowCount, const std::vector<std::size_t>& changed) const {
  if (!changed_ || line < stepFirst_) return line;
  if (line >= baseCount_ - stepSuffix_) return line - (baseCount_ - stepSuffix_) + (nowCount - stepSuffix_);
  return changed[line - stepFirst_];
}

std::vector<std::size_t> JumpFollowing::linesNow(const ProgramAnalysis& now) const {
  const std::vector<std::size_t> changed = matchChanged(now);
  std::vector<std::size_t> lines(baseCount_);
  for (std::size_t line = 0; line < baseCount_; ++line) lines[line] = lineNow(line, now.lineCount(), changed);
  return lines;
}

std::vector<FollowedJump> JumpFollowing::follow(const ProgramAnalysis& now) {
  std::vector<FollowedJump> jumps;
  if (!active_ || !changed_) return jumps;
  const std::vector<std::size_t> changed = matchChanged(now);
  const std::size_t count = now.lineCount();
  jumps.reserve(origins_.size());
  // The targets lie anywhere in the text: each one's line is asked for
  // well before it is read, so that the reads overlap.
  constexpr std::size_t Ahead = 16;
  for (std::size_t k = 0; k < origins_.size(); ++k) {
    if (k + Ahead < origins_.size())
      if (const std::size_t ahead = lineNow(origins_[k + Ahead].targetLine, count, changed); ahead != NoLine)
        __builtin_prefetch(&now.line(ahead));
    Origin& origin = origins_[k];
    const std::size_t line = lineNow(origin.gotoLine, count, changed);
    if (line == NoLine) continue;  // the goto was edited
    const LineInfo& info = now.line(line);
    if (!info.command || info.command->kind != OperandKind::Address || info.count != 3) continue;
    const std::uint32_t holds = static_cast<std::uint32_t>(info.bytes[1]) << 8 | info.bytes[2];
    const std::string_view text = now.text(line);
    const std::string_view old = text.substr(JumpDigitsAt, JumpDigitCount);
    // Made in place; taken back where there is nothing to do.
    FollowedJump& followed = jumps.emplace_back();
    followed.line = line;
    followed.column = JumpDigitsAt + 1;
    followed.was = origin.address;
    const std::size_t targetBase = origin.targetLine;
    const std::size_t target = lineNow(targetBase, count, changed);
    std::uint32_t wanted = origin.address;
    if (target == NoLine) {
      followed.kind = FollowKind::TargetLost;
      followed.target = baseLines_[targetBase - stepFirst_];
    } else {
      const std::uint32_t address = now.line(target).address;
      followed.now = address;
      followed.targetLine = target;
      if (address == origin.address) {
        followed.kind = FollowKind::Moved;
      } else if (info.address >= FollowReach) {
        followed.kind = FollowKind::GotoPastReach;
      } else if (address >= FollowReach) {
        followed.kind = FollowKind::OutOfReach;
      } else {
        followed.kind = FollowKind::Moved;
        wanted = address;
      }
    }
    if (holds != wanted) {
      followed.digits = JumpDigits(wanted, old);
      if (wanted != origin.address) origin.written = wanted;
    } else if (followed.kind == FollowKind::Moved) {
      jumps.pop_back();  // nothing to do
    }
  }
  if (!std::ranges::is_sorted(jumps, {}, &FollowedJump::line)) std::ranges::sort(jumps, {}, &FollowedJump::line);
  return jumps;
}

namespace {

// The rewrites of `jumps` in `analysis`: the new lines' texts one after
// another in `room`, so that the rewrites can see them where they stand.
void RewritesOf(const ProgramAnalysis& analysis, const std::vector<FollowedJump>& jumps, std::string& room,
                std::vector<LineText>& rewrites) {
  std::vector<std::pair<std::size_t, std::size_t>> at;  // line, where its text begins in room
  at.reserve(jumps.size());
  std::size_t bytes = 0;
  for (const FollowedJump& jump : jumps)
    if (!jump.digits.empty()) bytes += analysis.text(jump.line).size();
  room.reserve(room.size() + bytes);
  for (const FollowedJump& jump : jumps) {
    if (jump.digits.empty()) continue;
    at.emplace_back(jump.line, room.size());
    room += analysis.text(jump.line);
    room.replace(at.back().second + jump.column - 1, jump.digits.size(), jump.digits);
  }
  rewrites.reserve(at.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t end = k + 1 < at.size() ? at[k + 1].second : room.size();
    rewrites.push_back({at[k].first, std::string_view(room).substr(at[k].second, end - at[k].second)});
  }
}

}  // namespace

void ApplyFollowedJumps(ProgramAnalysis& analysis, const std::vector<FollowedJump>& jumps) {
  std::string room;
  std::vector<LineText> rewrites;
  RewritesOf(analysis, jumps, room, rewrites);
  analysis.rewriteLines(rewrites);
}

std::vector<FollowedJump> ReplaceLinesFollowing(ProgramAnalysis& analysis, JumpFollowing& following,
                                                std::size_t first, std::size_t removed,
                                                std::vector<std::string> added, bool atLineStart) {
  first = std::min(first, analysis.lineCount());
  removed = std::min(removed, analysis.lineCount() - first);
  following.noteChange(analysis, first, removed, added.size(), atLineStart);
  std::vector<FollowedJump> jumps;
  std::string room;
  std::vector<LineText> rewrites;
  analysis.replaceAndRewriteLines(first, removed, std::move(added),
                                  [&](const ProgramAnalysis& now) -> const std::vector<LineText>& {
                                    jumps = following.follow(now);
                                    RewritesOf(now, jumps, room, rewrites);
                                    return rewrites;
                                  });
  return jumps;
}

}  // namespace kvalto
