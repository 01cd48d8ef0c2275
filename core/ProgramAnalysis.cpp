#include "ProgramAnalysis.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

namespace kvalto {

namespace {

// Lines in order of their addresses: a line without a command stands
// before the command at its address, and after every earlier command.
std::uint64_t orderKey(const LineInfo& info) {
  return std::uint64_t{info.address} * 2 + (info.command ? 1 : 0);
}

// The first line from `from` on whose order key is at least `key`, found
// by galloping: a run of questions in ascending order costs about the
// lines passed, a single one about the logarithm of the text's length.
std::size_t firstAtLeast(const std::vector<LineInfo>& infos, std::uint64_t key, std::size_t from) {
  const std::size_t n = infos.size();
  from = std::min(from, n);
  // Asked for an earlier line than the hint: from the start.
  if (from > 0 && orderKey(infos[from - 1]) >= key) from = 0;
  if (from == n || orderKey(infos[from]) >= key) return from;
  // Below key at low; widen the step until a line is not.
  std::size_t low = from, step = 1, high = from + 1;
  while (high < n && orderKey(infos[high]) < key) {
    low = high;
    step *= 2;
    high = low + step;
  }
  high = std::min(high, n);
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (orderKey(infos[mid]) < key)
      low = mid;
    else
      high = mid;
  }
  return high;
}

}  // namespace

LineParts PartsOfLine(std::string_view line, const Command* command) {
  const auto size = static_cast<std::uint32_t>(line.size());
  // The columns [from, from + length) that lie inside the line.
  const auto inLine = [size](std::size_t from, std::size_t length) {
    const auto first = static_cast<std::uint32_t>(std::min<std::size_t>(from, size + 1));
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(from + length, size + 1));
    return ColumnSpan{first, end - first};
  };
  LineParts parts;
  if (!command) {
    parts.rest = ColumnSpan{1, size};
    return parts;
  }
  parts.mnemonic = inLine(1, command->mnemonic.size());
  parts.operandCount = command->operandBytes();
  for (int b = 0; b < parts.operandCount; ++b)
    parts.operands[static_cast<std::size_t>(b)] = inLine(command->operandColumn(b), 2);
  // A command without operand ends at its mnemonic; the column after it
  // is not read, so it is rest as well.
  const std::size_t restFrom =
      parts.operandCount == 0 ? command->mnemonic.size() + 1 : command->operandColumn(parts.operandCount);
  parts.rest = inLine(restFrom, line.size());
  return parts;
}

ProgramAnalysis::ProgramAnalysis(std::optional<std::uint32_t> capacity, std::string chip)
    : capacity_(capacity), chip_(std::move(chip)) {}

void ProgramAnalysis::analyseLine(Line& line, LineInfo& info) {
  fillLine(line, info, EncodeLine(line.text));
}

void ProgramAnalysis::fillLine(Line& line, LineInfo& info, const EncodedLine& encoded) {
  line.findings.clear();
  line.jumpFinding = false;
  info.command = encoded.command;
  info.count = encoded.count;
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  for (std::size_t i = 0; i < info.bytes.size(); ++i) info.bytes[i] = i < info.count ? bytes[i] : 0;
  line.jump = JumpAddress(encoded);
  if (LineMayHaveFindings(line.text, encoded))
    LineFindings(line.text, encoded ? ReadLine(line.text) : LineCommand{}, line.findings);
}

JumpLanding ProgramAnalysis::landingOf(std::uint32_t address, std::size_t* target) const {
  const std::size_t hint = *target == NoLine ? 0 : *target;
  *target = NoLine;
  return JudgeJump(address, imageSize_, capacity_, [&](std::uint32_t a) {
    const std::uint64_t key = std::uint64_t{a} * 2 + 1;
    const std::size_t i = firstAtLeast(infos_, key, hint);
    if (i < infos_.size() && orderKey(infos_[i]) == key) {
      *target = i;
      return true;
    }
    // Inside the command just before the first line past the address.
    if (i > 0 && infos_[i - 1].command) *target = i - 1;
    return false;
  });
}

bool ProgramAnalysis::judgeJump(std::size_t index, std::size_t& hint) {
  Line& line = lines_[index];
  const bool had = !line.findings.empty();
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
  const bool has = !line.findings.empty();
  linesWithFindings_ = linesWithFindings_ + has - had;
  return before != after;
}

void ProgramAnalysis::rejudgeFrom(std::uint32_t address, bool onlyInside) {
  std::size_t hint = 0;
  for (auto g = std::lower_bound(gotos_.begin(), gotos_.end(), Goto{address, 0}); g != gotos_.end(); ++g) {
    if (onlyInside) {
      const Line& line = lines_[g->line];
      if (!line.jumpFinding || line.findings.back().kind != FindingKind::JumpInsideCommand) continue;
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

void ProgramAnalysis::startReset(std::size_t lines) {
  lines_.clear();
  infos_.clear();
  gotos_.clear();
  lines_.reserve(lines);
  infos_.reserve(lines);
  linesWithFindings_ = 0;
  commandCount_ = 0;
  programSize_ = 0;
}

// The line just put at the back, its text in place and its info read.
void ProgramAnalysis::addLine(std::uint64_t& address) {
  const std::size_t i = lines_.size() - 1;
  const Line& line = lines_.back();
  LineInfo& info = infos_.back();
  info.address = static_cast<std::uint32_t>(address);
  address += info.count;
  if (info.command) {
    ++commandCount_;
    programSize_ += info.command->size();
  }
  if (line.jump != NoJump) gotos_.push_back(Goto{line.jump, i});
  linesWithFindings_ += !line.findings.empty();
}

void ProgramAnalysis::finishReset(std::uint64_t imageSize) {
  imageSize_ = imageSize;
  std::sort(gotos_.begin(), gotos_.end());
  beginUpdate();
  std::size_t hint = 0;
  for (const Goto& g : gotos_) judgeJump(g.line, hint);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!lines_[i].findings.empty()) markChanged(i);
  endUpdate();
  shifted_ = LineRange{0, lines_.size()};
}

void ProgramAnalysis::reset(std::vector<std::string> lines) {
  startReset(lines.size());
  std::uint64_t address = 0;
  for (std::string& text : lines) {
    Line& line = lines_.emplace_back();
    line.text = std::move(text);
    analyseLine(line, infos_.emplace_back());
    addLine(address);
  }
  finishReset(address);
}

void ProgramAnalysis::resetText(std::string_view text) {
  // Room for every line at once, counted by their LFs: lone CRs are rare.
  startReset(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::uint64_t address = 0;
  TextLines reader(text);
  reader.forEachLine([&](std::string_view view) {
    // The reader's lines may be read past their ends, so the line is
    // encoded where it stands, as the compile encodes it.
    const EncodedLine encoded = EncodeLine(view.data(), view.size());
    Line& line = lines_.emplace_back();
    line.text.assign(view);
    fillLine(line, infos_.emplace_back(), encoded);
    addLine(address);
  });
  finishReset(address);
}

void ProgramAnalysis::replaceLines(std::size_t first, std::size_t removed, std::vector<std::string> added) {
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
    hadGotos |= lines_[i].jump != NoJump;
    linesWithFindings_ -= !lines_[i].findings.empty();
  }

  // The gotos of the replaced lines go; those after them move with their lines.
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(added.size()) - static_cast<std::ptrdiff_t>(removed);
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
    line.text = std::move(added[k]);
    analyseLine(line, info);
    info.address = static_cast<std::uint32_t>(address);
    if (info.command) {
      newStarts.push_back(static_cast<std::uint32_t>(address - start));
      newStartLines.push_back(static_cast<std::uint32_t>(k));
      ++commandCount_;
      programSize_ += info.command->size();
    }
    address += info.count;
    if (line.jump != NoJump) newGotos.push_back(Goto{line.jump, i});
    linesWithFindings_ += !line.findings.empty();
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

  beginUpdate();
  // Every new line is told as changed.
  for (std::size_t i = first; i < end; ++i) markChanged(i);
  // Another line's jump finding changes only where a command begins or
  // ends at or past the replaced lines' start, or where the line it lands
  // in moves; the new lines' own gotos are judged in any case.
  const bool moved = newBytes != oldBytes || oldStarts != newStarts;
  const bool linesMoved = delta != 0 || oldStartLines != newStartLines;
  std::size_t hint = 0;
  for (const Goto& g : newGotos) {
    if ((moved || linesMoved) && g.address >= start) break;  // judged with the others below
    judgeJump(g.line, hint);
  }
  if (moved) {
    rejudgeFrom(start, false);
  } else if (linesMoved) {
    // Only lines moved, not commands: a jump lands where it did, and only
    // the line a jump lands inside of, which its finding names, may move.
    for (const Goto& g : newGotos)
      if (g.address >= start) judgeJump(g.line, hint);
    rejudgeFrom(start, true);
  }
  endUpdate();
}

void ProgramAnalysis::setCapacity(std::optional<std::uint32_t> capacity, std::string chip) {
  capacity_ = capacity;
  chip_ = std::move(chip);
  beginUpdate();
  rejudgeFrom(0, false);
  endUpdate();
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
  const LineInfo& info = infos_[index];
  if (!info.command || info.command->kind != OperandKind::Address) return target;
  const std::uint32_t address = lines_[index].jump;
  if (address == NoJump) {
    target.landing = JumpLanding::Unknown;
    return target;
  }
  target.address = address;
  std::size_t found = NoLine;
  target.landing = landingOf(address, &found);
  target.line = found;
  return target;
}

std::optional<std::size_t> ProgramAnalysis::lineAt(std::uint32_t address) const {
  const std::uint64_t key = std::uint64_t{address} * 2 + 1;
  const std::size_t i = firstAtLeast(infos_, key, 0);
  if (i < infos_.size() && orderKey(infos_[i]) == key) return i;
  return std::nullopt;
}

std::optional<std::size_t> ProgramAnalysis::lineCovering(std::uint32_t address) const {
  const std::size_t i = firstAtLeast(infos_, std::uint64_t{address} * 2 + 2, 0);
  if (i == 0) return std::nullopt;
  const LineInfo& info = infos_[i - 1];
  if (info.command && address >= info.address && std::uint64_t{address} < std::uint64_t{info.address} + info.count)
    return i - 1;
  return std::nullopt;
}

}  // namespace kvalto
