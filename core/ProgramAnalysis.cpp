#include "ProgramAnalysis.h"

#include "EepromChips.h"

#include "TextLines.h"
#include "internal/LineBreaks.h"
#include "internal/Prefault.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace kvalto {

namespace {

// addLine stores a row's address, count and bytes as one word, as they
// stand in memory on a little-endian machine (FreshAnalysisMBps); field by
// field elsewhere, and in the portable build, which the tests run beside.
#if defined(KVALTO_PORTABLE)
constexpr bool PackedRows = false;
#else
constexpr bool PackedRows = std::endian::native == std::endian::little;
#endif
static_assert(offsetof(LineInfo, count) == offsetof(LineInfo, address) + 4 &&
              offsetof(LineInfo, bytes) == offsetof(LineInfo, count) + 1 &&
              sizeof(LineInfo) == offsetof(LineInfo, address) + 8);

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

void ProgramAnalysis::analyseLine(std::string_view text, const EncodedLine& encoded, Line& line, LineInfo& info) {
  dropFindings(line);
  line.jumpFinding = false;
  info.command = encoded.command;
  info.count = encoded.count;
  const std::array<std::uint8_t, 4> bytes = encoded.bytes();
  for (std::size_t i = 0; i < info.bytes.size(); ++i) info.bytes[i] = i < info.count ? bytes[i] : 0;
  if (LineMayHaveFindings(text, encoded)) {
    scratch_.clear();
    LineFindings(text, encoded ? ReadLine(text) : LineCommand{}, scratch_);
    if (!scratch_.empty()) listOf(line) = scratch_;
  }
}

std::vector<Finding>& ProgramAnalysis::listOf(Line& line) {
  if (line.list == 0) {
    if (freeLists_.empty()) {
      lists_.emplace_back();
      line.list = static_cast<std::uint32_t>(lists_.size());
    } else {
      line.list = freeLists_.back();
      freeLists_.pop_back();
    }
  }
  return lists_[line.list - 1];
}

void ProgramAnalysis::dropFindings(Line& line) {
  if (line.list == 0) return;
  lists_[line.list - 1].clear();
  freeLists_.push_back(line.list);
  line.list = 0;
}

void ProgramAnalysis::releaseIfEmpty(Line& line) {
  if (line.list != 0 && lists_[line.list - 1].empty()) dropFindings(line);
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
  const bool had = line.list != 0;
  std::optional<Finding> before;
  if (line.jumpFinding) {
    std::vector<Finding>& list = listOf(line);
    before = list.back();
    list.pop_back();
    releaseIfEmpty(line);
    line.jumpFinding = false;
  }
  std::optional<Finding> after;
  if (const std::uint32_t jump = jumpOf(index); jump != NoJump) {
    std::size_t target = hint;
    const JumpLanding landing = landingOf(jump, &target);
    if (target != NoLine) hint = target;
    after = JumpFinding(landing, jump, imageSize_, capacity_, target);
  }
  if (after) {
    listOf(line).push_back(*after);
    line.jumpFinding = true;
  }
  const bool has = line.list != 0;
  linesWithFindings_ = linesWithFindings_ + has - had;
  return before != after;
}

void ProgramAnalysis::rejudgeFrom(std::uint32_t address, bool onlyInside) {
  std::size_t hint = 0;
  for (auto g = std::lower_bound(gotos_.begin(), gotos_.end(), Goto{address, 0}); g != gotos_.end(); ++g) {
    if (onlyInside) {
      const Line& line = lines_[g->line];
      if (!line.jumpFinding || lists_[line.list - 1].back().kind != FindingKind::JumpInsideCommand) continue;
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

void ProgramAnalysis::startReset(std::size_t lines) {
  lines_.clear();
  infos_.clear();
  gotos_.clear();
  lists_.clear();
  freeLists_.clear();
  liveBytes_ = 0;
  lines_.reserve(lines);
  infos_.reserve(lines);
  found_.clear();
  std::fill(starts_.begin(), starts_.end(), 0);
  linesWithFindings_ = 0;
  commandCount_ = 0;
  programSize_ = 0;
}

// Puts a line at the back, its text standing in texts_, with what the
// compile read from it, and counts it. Called for every line of a fresh
// analysis, so what a clean command needs is all done here, in plain stores
// of whole rows and counts held in registers, and whatever else out of line
// (FreshAnalysisMBps, analysis_bench).
[[gnu::always_inline]] inline void ProgramAnalysis::addLine(std::string_view text, const EncodedLine& encoded,
                                                         Counts& counts) {
  const std::size_t i = lines_.size();
  lines_.push_back(Line{static_cast<std::uint32_t>(text.data() - texts_.data()),
                        static_cast<std::uint32_t>(text.size()), 0, false});
  counts.textBytes += text.size();
  // The row's address, count and bytes are put together in a register and
  // stored as one word: built up byte by byte in memory and read back whole,
  // they would wait for the bytes' stores (FreshAnalysisMBps).
  std::uint64_t packed = counts.address & 0xFFFFFFFFU;
  LineInfo& info = infos_.emplace_back();
  if constexpr (!PackedRows) info.address = static_cast<std::uint32_t>(counts.address);
  if (encoded) {
    info.command = encoded.command;
    // Only the bytes the line puts into the image; the rest of the word
    // may hold anything.
    const std::uint32_t word = encoded.word & ((std::uint32_t{1} << (8 * encoded.count)) - 1);
    packed |= std::uint64_t{encoded.count} << 32 | std::uint64_t{word & 0xFFFFFFU} << 40;
    if constexpr (!PackedRows) {
      info.count = encoded.count;
      std::memcpy(info.bytes.data(), &word, info.bytes.size());
    }
    ++counts.commands;
    counts.size += encoded.size;
    // Only the commands that start within a jump's reach can be landed on.
    if (counts.address < JumpReach) starts_[counts.address / 64] |= std::uint64_t{1} << (counts.address % 64);
    counts.address += encoded.count;
    if (const std::uint32_t jump = JumpAddress(encoded); jump != NoJump) gotos_.push_back(Goto{jump, i});
  }
  if constexpr (PackedRows)
    std::memcpy(reinterpret_cast<char*>(&info) + offsetof(LineInfo, address), &packed, sizeof packed);
  if (LineMayHaveFindings(text, encoded)) [[unlikely]]
    addFindings(i, text, encoded);
}

[[gnu::noinline]] void ProgramAnalysis::addFindings(std::size_t index, std::string_view text,
                                                    const EncodedLine& encoded) {
  scratch_.clear();
  LineFindings(text, encoded ? ReadLine(text) : LineCommand{}, scratch_);
  if (!scratch_.empty()) {
    listOf(lines_[index]) = scratch_;
    ++linesWithFindings_;
    found_.push_back(index);
  }
}

void ProgramAnalysis::finishReset(const Counts& counts) {
  imageSize_ = counts.address;
  commandCount_ = counts.commands;
  programSize_ = counts.size;
  liveBytes_ = counts.textBytes;
  // The gotos in line order, as they were put in, each judged by the
  // starts of the commands; only one that lands inside a command needs
  // the line it lands in looked up.
  std::vector<std::size_t> jumped;
  for (const Goto& g : gotos_) {
    const JumpLanding landing = JudgeJump(g.address, imageSize_, capacity_, [&](std::uint32_t a) {
      return (starts_[a / 64] >> (a % 64) & 1) != 0;
    });
    if (landing == JumpLanding::OnCommand) continue;
    std::size_t target = NoLine;
    if (landing == JumpLanding::InsideCommand) landingOf(g.address, &target);
    Line& line = lines_[g.line];
    linesWithFindings_ += line.list == 0;
    listOf(line).push_back(*JumpFinding(landing, g.address, imageSize_, capacity_, target));
    line.jumpFinding = true;
    jumped.push_back(g.line);
  }
  changedFindings_.clear();
  std::set_union(found_.begin(), found_.end(), jumped.begin(), jumped.end(), std::back_inserter(changedFindings_));
  found_ = std::vector<std::size_t>();
  pastEnd_ = NoLine;
  if (placePastChipEnd(false)) {
    const auto at = std::lower_bound(changedFindings_.begin(), changedFindings_.end(), pastEnd_);
    if (at == changedFindings_.end() || *at != pastEnd_) changedFindings_.insert(at, pastEnd_);
  }
  changedAreAll_ = true;
  sortGotos();
  shifted_ = LineRange{0, lines_.size()};
}

// Sorts the gotos, put in in line order, by address and line: two passes
// of a stable sort by a byte of the address, each in time linear in the
// gotos, where a comparison sort costs a large share of a fresh analysis.
void ProgramAnalysis::sortGotos() {
  std::vector<Goto> other;
  sortByAddress(gotos_, other);
}

void ProgramAnalysis::sortByAddress(std::vector<Goto>& gotos, std::vector<Goto>& other) {
  other.resize(gotos.size());
  for (const unsigned shift : {0U, 8U}) {
    std::array<std::size_t, 257> at{};
    for (const Goto& g : gotos) ++at[(g.address >> shift & 0xFF) + 1];
    for (std::size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
    for (const Goto& g : gotos) other[at[g.address >> shift & 0xFF]++] = g;
    gotos.swap(other);
  }
}

void ProgramAnalysis::reset(std::vector<std::string> lines) {
  startReset(lines.size());
  std::size_t bytes = 0;
  for (const std::string& text : lines) bytes += text.size();
  if (bytes > UINT32_MAX) throw std::length_error("program text over 4 GiB");
  texts_.clear();
  texts_.reserve(bytes);
  for (const std::string& text : lines) texts_ += text;
  Counts counts;
  std::size_t at = 0;
  for (const std::string& text : lines) {
    const std::string_view line(texts_.data() + at, text.size());
    addLine(line, EncodeLine(line), counts);
    at += text.size();
  }
  finishReset(counts);
}

namespace {

// Bits set in each byte value, looked up where a build may have no
// instruction that counts them.
constexpr std::array<std::uint8_t, 256> makeBitCounts() {
  std::array<std::uint8_t, 256> counts{};
  for (unsigned v = 0; v < 256; ++v) counts[v] = static_cast<std::uint8_t>(std::popcount(v));
  return counts;
}
constexpr std::array<std::uint8_t, 256> BitCounts = makeBitCounts();

// At least the number of lines of `text`, and at most one more: each but
// the last ends in a CR, an LF or a CR LF. Counted sixteen bytes at a time,
// so that the room for the lines is taken once, of the size they need, and
// readied at once (FreshAnalysisMBps, analysis_bench; KvaltocVsCat).
std::size_t mostLines(std::string_view text) {
  static_assert(internal::ScanWidth == 16, "a scan's bits are counted two bytes at a time");
  std::size_t breaks = 0, at = 0;
  std::uint32_t crBefore = 0;  // whether the byte before the scan is a CR
  for (; at + internal::ScanWidth <= text.size(); at += internal::ScanWidth) {
    const internal::BreakBits b = internal::ScanBreaks(text.data() + at);
    // The LF of a CR LF ends no line of its own.
    const std::uint32_t ends = (b.cr | b.lf) & ~(b.lf & (b.cr << 1 | crBefore));
    crBefore = b.cr >> 15;
    breaks += BitCounts[ends & 0xFF] + BitCounts[ends >> 8 & 0xFF];
  }
  for (; at < text.size(); ++at) {
    const bool cr = text[at] == '\r', lf = text[at] == '\n';
    breaks += cr || (lf && !crBefore);
    crBefore = cr;
  }
  return breaks + 1;
}

}  // namespace

void ProgramAnalysis::resetText(std::string text) {
  const std::size_t lines = mostLines(text);
  startReset(lines);
  internal::PrefaultForWriting(lines_.data(), lines * sizeof(Line));
  internal::PrefaultForWriting(infos_.data(), lines * sizeof(LineInfo));
  // Room for a goto on every line, taken at once: the pages of the lines
  // without one are never touched, and the gotos are never copied as they
  // grow (KvaltocVsCat).
  gotos_.reserve(lines);
  if (text.size() > UINT32_MAX) throw std::length_error("program text over 4 GiB");
  // The lines are read where they stand in the text, which the analysis
  // keeps as their room.
  texts_ = std::move(text);
  Counts counts;
  TextLines reader(texts_);
  // The reader's lines may be read past their ends, so each is encoded
  // where it stands, as the compile encodes it. (Forced inline into the
  // reader's loop, this was some 8 per cent slower: FreshAnalysisMBps.)
  reader.forEachLine([&](std::string_view line) {
    const EncodedLine encoded = EncodeLine(line.data(), line.size());
    // The last line, and one cut at TextLines::KeptLineLength, are handed
    // out from the reader's own room: the line's own bytes stand where it
    // begins in the text.
    addLine(std::string_view(texts_.data() + reader.lineOffset(), line.size()), encoded, counts);
  });
  finishReset(counts);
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
  placePastChipEnd(true);
  endUpdate();
}

void ProgramAnalysis::rewriteLines(std::span<const LineText> rewrites) {
  for (std::size_t k = 0; k < rewrites.size(); ++k)
    if (rewrites[k].line >= lines_.size() || (k > 0 && rewrites[k].line <= rewrites[k - 1].line))
      throw std::invalid_argument("lines to rewrite out of order or past the text");
  if (rewrites.empty()) return replaceLines(lines_.size(), 0, {});
  const std::size_t first = rewrites.front().line, end = rewrites.back().line + 1;

  // Only where every line keeps its command and its size does no command
  // move; otherwise the lines' span is analysed anew.
  rewriteEncoded_.clear();
  for (const LineText& r : rewrites) {
    const EncodedLine encoded = EncodeLine(r.text);
    const LineInfo& info = infos_[r.line];
    if (encoded.command != info.command || encoded.count != info.count) {
      std::vector<std::string> span;
      span.reserve(end - first);
      for (std::size_t i = first, k = 0; i < end; ++i)
        span.emplace_back(k < rewrites.size() && rewrites[k].line == i ? rewrites[k++].text : text(i));
      return replaceLines(first, end - first, std::move(span));
    }
    rewriteEncoded_.push_back(encoded);
  }

  beginUpdate();
  // The line past the chip's end keeps its place, but its finding tells the
  // line's length: placed anew below.
  rewriteGotos_.clear();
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
    // Every rewritten line is told as changed; the marks also tell which
    // lines' gotos give way below.
    markChanged(i);
  }

  // The rewritten lines' gotos give way to their new ones, merged in order.
  sortByAddress(rewriteGotos_, gotoRoom_);
  gotoRoom_.clear();
  gotoRoom_.reserve(gotos_.size() + rewriteGotos_.size());
  auto added = rewriteGotos_.begin();
  for (const Goto& g : gotos_) {
    if (changedBits_[g.line / 64] >> (g.line % 64) & 1) continue;
    for (; added != rewriteGotos_.end() && *added < g; ++added) gotoRoom_.push_back(*added);
    gotoRoom_.push_back(g);
  }
  gotoRoom_.insert(gotoRoom_.end(), added, rewriteGotos_.end());
  gotos_.swap(gotoRoom_);

  // No command moved: another goto lands where it did, on the same line.
  std::size_t hint = 0;
  for (const Goto& g : rewriteGotos_) judgeJump(g.line, hint);

  if (texts_.size() > 2 * liveBytes_ + 64 * 1024) compactTexts();
  placePastChipEnd(true);
  endUpdate();
  shifted_ = LineRange{first, end};
}

void ProgramAnalysis::setCapacity(std::optional<std::uint32_t> capacity, std::string chip) {
  capacity_ = capacity;
  chip_ = std::move(chip);
  beginUpdate();
  rejudgeFrom(0, false);
  placePastChipEnd(true);
  endUpdate();
  shifted_ = LineRange{};
}

std::uint32_t ProgramAnalysis::fitCapacity() const { return capacity_.value_or(DefaultEepromChip.capacity); }

bool ProgramAnalysis::placePastChipEnd(bool mark) {
  // The first byte past the chip lies in the first command that ends past it.
  const std::uint32_t capacity = fitCapacity();
  std::optional<std::size_t> now;
  if (imageSize_ > capacity) now = lineCovering(capacity);
  std::optional<Finding> after;
  if (now) {
    Finding f;
    f.kind = FindingKind::PastChipEnd;
    f.length = lines_[*now].length;
    f.command = infos_[*now].command;
    f.address = infos_[*now].address;
    f.bytes = capacity;
    after = f;
  }
  const std::size_t was = pastEnd_;
  if (was != NoLine) {
    Line& line = lines_[was];
    std::vector<Finding>& list = listOf(line);
    if (now && *now == was && list.front() == *after) return false;
    list.erase(list.begin());
    releaseIfEmpty(line);
    linesWithFindings_ -= line.list == 0;
    if (mark) markChanged(was);
  }
  pastEnd_ = NoLine;
  if (now) {
    Line& line = lines_[*now];
    linesWithFindings_ += line.list == 0;
    std::vector<Finding>& list = listOf(line);
    list.insert(list.begin(), *after);
    pastEnd_ = *now;
    if (mark) markChanged(*now);
  }
  return was != NoLine || now.has_value();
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
  const std::uint32_t address = jumpOf(index);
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

ProgramImage ImageOf(const ProgramAnalysis& analysis) {
  ProgramImage image;
  image.bytes = ImageBytesOf(analysis);
  image.lines.reserve(analysis.imageSize());
  for (std::size_t i = 0; i < analysis.lineCount(); ++i)
    image.lines.insert(image.lines.end(), analysis.line(i).count, static_cast<std::uint32_t>(i + 1));
  return image;
}

std::vector<std::uint8_t> ImageBytesOf(const ProgramAnalysis& analysis) {
  // Every line's three bytes stored whole and the end moved by its count,
  // into room with three bytes to spare: a plain store a line where an
  // insert of one to three bytes took a call (KvaltocVsCat, bench.sh).
  const std::size_t size = static_cast<std::size_t>(analysis.imageSize());
  std::vector<std::uint8_t> bytes(size + 3);
  std::uint8_t* at = bytes.data();
  for (std::size_t i = 0; i < analysis.lineCount(); ++i) {
    const LineInfo& line = analysis.line(i);
    std::memcpy(at, line.bytes.data(), line.bytes.size());
    at += line.count;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace kvalto
