#include "ProgramAnalysis.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kvalto {

namespace {

// Lines in order of their addresses: a line without a command stands
// before the command at its address, and after every earlier command.
std::uint64_t orderKey(const LineInfo& info) {
  return std::uint64_t{info.address} * 2 + (info.command ? 1 : 0);
}

}  // namespace

ProgramAnalysis::ProgramAnalysis(std::optional<std::uint32_t> capacity, std::string chip)
    : capacity_(capacity), chip_(std::move(chip)) {}

void ProgramAnalysis::analyseLine(Line& line) {
  line.findings.clear();
  line.jumpFinding = false;
  const EncodedLine encoded = EncodeLine(line.text);
  LineInfo info;
  info.command = encoded.command;
  info.count = encoded.count;
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  std::copy_n(bytes.begin(), info.bytes.size(), info.bytes.begin());
  for (std::size_t i = info.count; i < info.bytes.size(); ++i) info.bytes[i] = 0;
  line.info = info;
  line.jump = JumpAddress(encoded);
  if (LineMayHaveFindings(line.text, encoded))
    LineFindings(line.text, encoded ? ReadLine(line.text) : LineCommand{}, line.findings);
}

// The first line from `from` on whose order key is at least `key`, found
// by galloping: an ascending run of questions costs about the lines passed.
static std::size_t firstAtLeast(const auto& lines, std::uint64_t key, std::size_t from) {
  const std::size_t n = lines.size();
  from = std::min(from, n);
  // Asked for an earlier line than the hint: from the start.
  if (from > 0 && orderKey(lines[from - 1].info) >= key) from = 0;
  if (from == n || orderKey(lines[from].info) >= key) return from;
  // lines[from] is below key: widen the step until a line is not.
  std::size_t low = from, step = 1;
  std::size_t high = from + step;
  while (high < n && orderKey(lines[high].info) < key) {
    low = high;
    step *= 2;
    high = low + step;
  }
  high = std::min(high, n);
  // Below key at low; at least key at high (or high is the end).
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (orderKey(lines[mid].info) < key)
      low = mid;
    else
      high = mid;
  }
  return high;
}

JumpLanding ProgramAnalysis::landingOf(std::uint32_t address, std::size_t* target) const {
  std::size_t hint = *target == NoLine ? 0 : *target;
  *target = NoLine;
  const JumpLanding landing = JudgeJump(address, imageSize_, capacity_, [&](std::uint32_t a) {
    const std::size_t i = firstAtLeast(lines_, std::uint64_t{a} * 2 + 1, hint);
    if (i < lines_.size() && orderKey(lines_[i].info) == std::uint64_t{a} * 2 + 1) {
      *target = i;
      return true;
    }
    // Inside the command just before the first line past the address.
    if (i > 0 && lines_[i - 1].info.command) *target = i - 1;
    return false;
  });
  return landing;
}

bool ProgramAnalysis::judgeJump(std::size_t index, std::size_t& hint) {
  Line& line = lines_[index];
  std::optional<Finding> before;
  if (line.jumpFinding) {
    before = line.findings.back();
    line.findings.pop_back();
    line.jumpFinding = false;
  }
  std::optional<Finding> after;
  if (line.jump != NoJump) {
    std::size_t target = hint;
    const JumpLanding landing = landingOf(line.jump, &target);
    if (target != NoLine) hint = target;
    after = JumpFinding(landing, line.jump, imageSize_, capacity_, target);
  }
  if (after) {
    line.findings.push_back(*after);
    line.jumpFinding = true;
  }
  return before != after;
}

void ProgramAnalysis::countFindings(const Line& line, int sign) {
  if (!line.findings.empty()) linesWithFindings_ += static_cast<std::size_t>(sign);
}

void ProgramAnalysis::rejudgeFrom(std::uint32_t address) {
  std::size_t hint = 0;
  for (auto g = std::lower_bound(gotos_.begin(), gotos_.end(), Goto{address, 0}); g != gotos_.end(); ++g) {
    Line& line = lines_[g->line];
    countFindings(line, -1);
    const bool changed = judgeJump(g->line, hint);
    countFindings(line, +1);
    if (changed) changedFindings_.push_back(g->line);
  }
}

void ProgramAnalysis::reset(std::vector<std::string> lines) {
  lines_.clear();
  lines_.resize(lines.size());
  gotos_.clear();
  changedFindings_.clear();
  linesWithFindings_ = 0;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines_[i];
    line.text = std::move(lines[i]);
    analyseLine(line);
    line.info.address = static_cast<std::uint32_t>(address);
    address += line.info.count;
    if (line.jump != NoJump) gotos_.push_back(Goto{line.jump, i});
  }
  imageSize_ = address;
  std::sort(gotos_.begin(), gotos_.end());
  std::size_t hint = 0;
  for (const Goto& g : gotos_) judgeJump(g.line, hint);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    countFindings(lines_[i], +1);
    if (!lines_[i].findings.empty()) changedFindings_.push_back(i);
  }
  shifted_ = LineRange{0, lines_.size()};
}

void ProgramAnalysis::replaceLines(std::size_t first, std::size_t removed, std::vector<std::string> added) {
  first = std::min(first, lines_.size());
  removed = std::min(removed, lines_.size() - first);
  changedFindings_.clear();
  const std::uint32_t start = first < lines_.size() ? lines_[first].info.address : static_cast<std::uint32_t>(imageSize_);

  // What the replaced lines held: their bytes and where their commands began.
  std::uint64_t oldBytes = 0;
  std::vector<std::uint32_t> oldStarts;
  for (std::size_t i = first; i < first + removed; ++i) {
    const Line& line = lines_[i];
    countFindings(line, -1);
    if (line.info.command) oldStarts.push_back(line.info.address - start);
    oldBytes += line.info.count;
  }

  // The gotos of the replaced lines go; those after them move with their lines.
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(added.size()) - static_cast<std::ptrdiff_t>(removed);
  const bool hadGotos = std::any_of(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                                    lines_.begin() + static_cast<std::ptrdiff_t>(first + removed),
                                    [](const Line& l) { return l.jump != NoJump; });
  if (hadGotos)
    std::erase_if(gotos_, [&](const Goto& g) { return g.line >= first && g.line < first + removed; });
  if (delta != 0)
    for (Goto& g : gotos_)
      if (g.line >= first + removed) g.line = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(g.line) + delta);

  // The new lines in place of the old, reusing the old lines' room.
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(first);
  const std::size_t reused = std::min(removed, added.size());
  if (added.size() < removed)
    lines_.erase(at + static_cast<std::ptrdiff_t>(reused), at + static_cast<std::ptrdiff_t>(removed));
  else if (added.size() > removed)
    lines_.insert(at + static_cast<std::ptrdiff_t>(reused), added.size() - removed, Line{});

  std::uint64_t address = start;
  std::vector<std::uint32_t> newStarts;
  std::vector<Goto> newGotos;
  for (std::size_t k = 0; k < added.size(); ++k) {
    const std::size_t i = first + k;
    Line& line = lines_[i];
    line.text = std::move(added[k]);
    analyseLine(line);
    line.info.address = static_cast<std::uint32_t>(address);
    if (line.info.command) newStarts.push_back(static_cast<std::uint32_t>(address - start));
    address += line.info.count;
    if (line.jump != NoJump) newGotos.push_back(Goto{line.jump, i});
    countFindings(line, +1);
  }
  const std::uint64_t newBytes = address - start;

  // Later lines move by the bytes gained or lost.
  const std::size_t end = first + added.size();
  if (newBytes != oldBytes) {
    const std::uint32_t shift = static_cast<std::uint32_t>(newBytes - oldBytes);  // wraps for a loss
    for (std::size_t i = end; i < lines_.size(); ++i) lines_[i].info.address += shift;
  }
  imageSize_ = imageSize_ - oldBytes + newBytes;
  shifted_ = LineRange{first, newBytes != oldBytes ? lines_.size() : end};

  if (!newGotos.empty()) {
    std::sort(newGotos.begin(), newGotos.end());
    const std::size_t before = gotos_.size();
    gotos_.insert(gotos_.end(), newGotos.begin(), newGotos.end());
    std::inplace_merge(gotos_.begin(), gotos_.begin() + static_cast<std::ptrdiff_t>(before), gotos_.end());
  }

  // Every new line is told as changed; its goto is judged below.
  for (std::size_t i = first; i < end; ++i) changedFindings_.push_back(i);
  // A jump's finding changes only where a command begins or ends at or
  // past the replaced lines' start, or where its target line moves.
  const bool moved = newBytes != oldBytes || oldStarts != newStarts || delta != 0;
  std::size_t hint = 0;
  for (const Goto& g : newGotos) {
    if (moved && g.address >= start) break;  // judged with the others below
    countFindings(lines_[g.line], -1);
    judgeJump(g.line, hint);
    countFindings(lines_[g.line], +1);
  }
  if (moved) rejudgeFrom(start);
  // Lines of the new range that the rejudging also told of are told once.
  std::sort(changedFindings_.begin(), changedFindings_.end());
  changedFindings_.erase(std::unique(changedFindings_.begin(), changedFindings_.end()), changedFindings_.end());
}

void ProgramAnalysis::setCapacity(std::optional<std::uint32_t> capacity, std::string chip) {
  capacity_ = capacity;
  chip_ = std::move(chip);
  changedFindings_.clear();
  rejudgeFrom(0);
  shifted_ = LineRange{};
}

std::vector<std::string> ProgramAnalysis::findingTexts(std::size_t index) const {
  std::vector<std::string> texts;
  for (const Finding& f : findings(index)) texts.push_back(FindingText(f, text(index), chip_));
  return texts;
}

std::vector<std::string> ProgramAnalysis::findingTextsRu(std::size_t index) const {
  std::vector<std::string> texts;
  for (const Finding& f : findings(index)) texts.push_back(FindingTextRu(f, text(index), chip_));
  return texts;
}

JumpTarget ProgramAnalysis::jump(std::size_t index) const {
  JumpTarget target;
  const Line& line = lines_[index];
  if (!line.info.command || line.info.command->kind != OperandKind::Address) return target;
  if (line.jump == NoJump) {
    target.landing = JumpLanding::Unknown;
    return target;
  }
  target.address = line.jump;
  std::size_t found = NoLine;
  target.landing = landingOf(line.jump, &found);
  target.line = found;
  return target;
}

std::optional<std::size_t> ProgramAnalysis::lineAt(std::uint32_t address) const {
  const std::uint64_t key = std::uint64_t{address} * 2 + 1;
  const std::size_t i = firstAtLeast(lines_, key, 0);
  if (i < lines_.size() && orderKey(lines_[i].info) == key) return i;
  return std::nullopt;
}

std::optional<std::size_t> ProgramAnalysis::lineCovering(std::uint32_t address) const {
  const std::size_t i = firstAtLeast(lines_, std::uint64_t{address} * 2 + 2, 0);
  if (i == 0) return std::nullopt;
  const LineInfo& info = lines_[i - 1].info;
  if (info.command && address >= info.address && address < info.address + info.count) return i - 1;
  return std::nullopt;
}

}  // namespace kvalto
