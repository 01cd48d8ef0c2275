// A fresh analysis of a program text and the answers read from it; how an
// edit brings it up to date is in ProgramAnalysisEdits.cpp.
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

// jumpOf takes a row of three bytes for a goto's: no other command is so long.
static_assert([] {
  for (const Command& c : CommandTable)
    if (c.size() == 3 && c.mnemonic != "goto") return false;
  return true;
}());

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
template <class Infos>
std::size_t firstAtLeast(const Infos& infos, std::uint64_t key, std::size_t from) {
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
  if (line.list & FreshList) {
    const FreshRange range = freshRanges_[line.list & ~FreshList];
    const auto from = freshFindings_.begin() + static_cast<std::ptrdiff_t>(range.at);
    line.list = 0;
    std::vector<Finding>& list = listOf(line);
    list.assign(from, from + range.count);
    return list;
  }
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
  if (line.list & FreshList) {
    line.list = 0;
    return;
  }
  lists_[line.list - 1].clear();
  freeLists_.push_back(line.list);
  line.list = 0;
}

void ProgramAnalysis::releaseIfEmpty(Line& line) {
  if (line.list != 0 && !(line.list & FreshList) && lists_[line.list - 1].empty()) dropFindings(line);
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

ProgramAnalysis::Counts ProgramAnalysis::startReset(std::size_t lines, FreshRoom& room) {
  lines_.clear();
  infos_.clear();
  gotos_.clear();
  lists_.clear();
  freeLists_.clear();
  freshFindings_.clear();
  freshRanges_.clear();
  liveBytes_ = 0;
  found_.clear();
  std::fill(starts_.begin(), starts_.end(), 0);
  linesWithFindings_ = 0;
  commandCount_ = 0;
  programSize_ = 0;
  // Room for every line, made at once: the rows are never copied as they
  // grow, and the pages are readied in one call (KvaltocVsCat). Of the
  // rooms for the gotos and the lines to look at, only the pages up to the
  // last kept are touched.
  lines_.reserve(lines);
  infos_.reserve(lines);
  internal::PrefaultForWriting(lines_.data(), lines * sizeof(Line));
  internal::PrefaultForWriting(infos_.data(), lines * sizeof(LineInfo));
  lines_.resize(lines);
  infos_.resize(lines);
  freshGotos_.clear();
  freshGotos_.resize(lines);
  room.looked.reset(new std::uint32_t[lines]);
  // Room for a finding on every line, taken at once and touched only as
  // far as it is used: a program full of typos then never moves its
  // findings as they grow (KvaltocTyposVsCat). Taken after the rows, which
  // are written whole, so that the room a clean program never touches
  // comes last.
  freshFindings_.reserve(lines);
  freshRanges_.reserve(lines);
  found_.reserve(lines);
  Counts counts;
  counts.lines = lines_.data();
  counts.infos = infos_.data();
  counts.gotos = freshGotos_.data();
  counts.looked = room.looked.get();
  return counts;
}

// Writes the next line's rows, its text standing in texts_ at `at`, with what the
// compile read from it, and counts it. Called for every line of a fresh
// analysis, so what a clean command needs is all done here, in plain stores
// of whole rows and counts held in registers, without a branch on what the
// line holds, and whatever else out of line (FreshAnalysisMBps,
// analysis_bench).
[[gnu::always_inline]] inline void ProgramAnalysis::addLine(std::size_t at, std::string_view text,
                                                         const EncodedLine& encoded, Counts& counts) {
  const std::size_t i = counts.lineCount++;
  counts.lines[i] = Line{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size()), 0, false};
  counts.textBytes += text.size();
  // Without a command, the count is 0, and so are the size and the bytes kept.
  const std::uint32_t count = encoded.count;
  // Only the bytes the line puts into the image; the rest of the word may
  // hold anything.
  const std::uint32_t word = encoded.word & ((std::uint32_t{1} << (8 * count)) - 1);
  LineInfo& info = counts.infos[i];
  info.command = encoded.command;
  if constexpr (PackedRows) {
    // The row's address, count and bytes are put together in a register and
    // stored as one word: built up byte by byte in memory and read back
    // whole, they would wait for the bytes' stores (FreshAnalysisMBps).
    const std::uint64_t packed =
        (counts.address & 0xFFFFFFFFU) | std::uint64_t{count} << 32 | std::uint64_t{word & 0xFFFFFFU} << 40;
    std::memcpy(reinterpret_cast<char*>(&info) + offsetof(LineInfo, address), &packed, sizeof packed);
  } else {
    info.address = static_cast<std::uint32_t>(counts.address);
    info.count = static_cast<std::uint8_t>(count);
    std::memcpy(info.bytes.data(), &word, info.bytes.size());
  }
  counts.commands += encoded.command != nullptr;
  counts.size += encoded.size;
  // Only the commands that start within a jump's reach can be landed on.
  if (counts.address < JumpReach)
    starts_[counts.address / 64] |= std::uint64_t{count != 0} << (counts.address % 64);
  counts.address += count;
  // Every line writes a goto into the room past the last; only a goto's
  // (the one command of three bytes) is kept.
  // A goto's address is its second and third bytes, high byte first.
  const std::uint32_t jump = std::uint32_t{encoded.bytes()[1]} << 8 | encoded.bytes()[2];
  counts.gotos[counts.gotoCount] = freshGoto(jump, i);
  counts.gotoCount += count == 3;
  // The same for the lines that may have findings, looked at once every
  // line is in.
  counts.looked[counts.lookedCount] = static_cast<std::uint32_t>(i);
  counts.lookedCount += LineMayHaveFindings(text, encoded);
}

void ProgramAnalysis::addFindings(std::size_t index) {
  const std::string_view text = this->text(index);
  const std::size_t at = freshFindings_.size();
  LineFindings(text, infos_[index].command ? ReadLine(text) : LineCommand{}, freshFindings_);
  if (freshFindings_.size() != at) {
    lines_[index].list = FreshList | static_cast<std::uint32_t>(freshRanges_.size());
    freshRanges_.push_back(FreshRange{at, static_cast<std::uint32_t>(freshFindings_.size() - at)});
    ++linesWithFindings_;
    found_.push_back(index);
  }
}

// A finding put after a line's own, in a fresh analysis: the line's range
// moves to the end of the fresh findings, where it can grow (a goto with
// findings of its own is rare).
void ProgramAnalysis::addFreshFinding(Line& line, const Finding& finding) {
  const std::size_t at = freshFindings_.size();
  std::uint32_t count = 0;
  if (line.list != 0) {
    const FreshRange range = freshRanges_[line.list & ~FreshList];
    freshFindings_.reserve(at + range.count + 1);
    for (std::size_t k = 0; k < range.count; ++k) freshFindings_.push_back(freshFindings_[range.at + k]);
    count = range.count;
  } else {
    line.list = FreshList | static_cast<std::uint32_t>(freshRanges_.size());
    freshRanges_.emplace_back();
  }
  freshFindings_.push_back(finding);
  freshRanges_[line.list & ~FreshList] = FreshRange{at, count + 1};
}

void ProgramAnalysis::finishReset(const Counts& counts) {
  lines_.resize(counts.lineCount);
  infos_.resize(counts.lineCount);
  for (std::size_t k = 0; k < counts.lookedCount; ++k) addFindings(counts.looked[k]);
  imageSize_ = counts.address;
  commandCount_ = counts.commands;
  programSize_ = counts.size;
  liveBytes_ = counts.textBytes;
  // The gotos in line order, as they were put in, each judged by the
  // starts of the commands; only one that lands inside a command needs
  // the line it lands in looked up.
  const std::span<const std::uint64_t> gotos(counts.gotos, counts.gotoCount);
  std::vector<std::size_t> jumped;
  for (const std::uint64_t fresh : gotos) {
    const Goto g{static_cast<std::uint32_t>(fresh >> 32), static_cast<std::size_t>(fresh & 0xFFFFFFFFU)};
    const JumpLanding landing = JudgeJump(g.address, imageSize_, capacity_, [&](std::uint32_t a) {
      return (starts_[a / 64] >> (a % 64) & 1) != 0;
    });
    if (landing == JumpLanding::OnCommand) continue;
    std::size_t target = NoLine;
    if (landing == JumpLanding::InsideCommand) landingOf(g.address, &target);
    Line& line = lines_[g.line];
    linesWithFindings_ += line.list == 0;
    addFreshFinding(line, *JumpFinding(landing, g.address, imageSize_, capacity_, target));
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
  freshGotos_.resize(counts.gotoCount);
  shifted_ = LineRange{0, lines_.size()};
}

namespace {

// One pass of a stable sort of gotos by a byte of their address, which
// `address` tells; `make` gives what `to` holds of each.
template <class From, class To, class Address, class Make>
void sortByByte(std::span<const From> from, To* to, unsigned shift, Address address, Make make) {
  std::array<std::size_t, 257> at{};
  for (const From& g : from) ++at[(address(g) >> shift & 0xFF) + 1];
  for (std::size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
  for (const From& g : from) to[at[address(g) >> shift & 0xFF]++] = make(g);
}

}  // namespace

// Sorts gotos, put in in line order, by address and line: two passes of a
// stable sort by a byte of the address, each in time linear in the gotos,
// where a comparison sort costs a large share of a fresh analysis.
void ProgramAnalysis::sortByAddress(Gotos& gotos, Gotos& other) {
  other.resize(gotos.size());
  const auto address = [](const Goto& g) { return g.address; };
  const auto same = [](const Goto& g) { return g; };
  sortByByte<Goto>(gotos, other.data(), 0, address, same);
  sortByByte<Goto>(other, gotos.data(), 8, address, same);
}

void ProgramAnalysis::settleGotos() {
  if (freshGotos_.empty()) return;
  sortFreshGotos(freshGotos_);
  freshGotos_ = {};
}

// The first pass keeps the gotos in their half size; the second makes
// each the Goto an edit takes.
void ProgramAnalysis::sortFreshGotos(std::span<const std::uint64_t> fresh) {
  const std::unique_ptr<std::uint64_t[]> other(new std::uint64_t[fresh.size()]);
  gotos_.resize(fresh.size());
  const auto address = [](std::uint64_t g) { return static_cast<std::uint32_t>(g >> 32); };
  sortByByte<std::uint64_t>(fresh, other.get(), 0, address, [](std::uint64_t g) { return g; });
  sortByByte<std::uint64_t>(std::span<const std::uint64_t>(other.get(), fresh.size()), gotos_.data(), 8, address,
                            [&](std::uint64_t g) { return Goto{address(g), static_cast<std::size_t>(g & 0xFFFFFFFFU)}; });
}

void ProgramAnalysis::reset(std::vector<std::string> lines) {
  std::size_t bytes = 0;
  for (const std::string& text : lines) bytes += text.size();
  if (bytes > UINT32_MAX || lines.size() > UINT32_MAX) throw std::length_error("program text over 4 GiB");
  FreshRoom room;
  Counts counts = startReset(lines.size(), room);
  texts_.clear();
  texts_.reserve(bytes);
  for (const std::string& text : lines) texts_ += text;
  std::size_t at = 0;
  for (const std::string& text : lines) {
    const std::string_view line(texts_.data() + at, text.size());
    addLine(at, line, EncodeLine(line), counts);
    at += text.size();
  }
  finishReset(counts);
}

namespace {

// At least the number of lines of `text`, and at most one more: each but
// the last ends in a CR, an LF or a CR LF.
std::size_t mostLines(std::string_view text) { return internal::CountLineEnds(text.data(), text.size()) + 1; }

}  // namespace

void ProgramAnalysis::resetText(std::string text) {
  if (text.size() > UINT32_MAX) throw std::length_error("program text over 4 GiB");
  FreshRoom room;
  // A copy of what startReset gives, whose address goes nowhere else: its
  // counts can then stay in registers through the loop, where the rows'
  // stores could otherwise be writing them (FreshAnalysisMBps).
  const Counts start = startReset(mostLines(text), room);
  Counts counts = start;
  // The lines are read where they stand in the text, which the analysis
  // keeps as their room.
  texts_ = std::move(text);
  TextLines reader(texts_);
  // The reader's lines may be read past their ends, so each is encoded
  // where it stands, as the compile encodes it. (Forced inline into the
  // reader's loop, this was some 8 per cent slower: FreshAnalysisMBps.)
  // Each line's pair of mnemonics to compare it with is picked while the
  // line before is read, so that its look-ups do not wait (FreshAnalysisMBps).
  const internal::Pair* pair = nullptr;
  std::size_t pairAt = 0;  // where the line begins that `pair` was picked for
  reader.forEachLineAt([&](std::string_view line, std::size_t offset, const char* ahead) {
    const internal::Pair& own = pair && pairAt == offset ? *pair : internal::PairOfLine(line.data());
    if (ahead) {
      pair = &internal::PairOfLine(ahead);
      pairAt = static_cast<std::size_t>(ahead - texts_.data());
    }
    const EncodedLine encoded = internal::EncodeLineWith(own, line.data(), line.size());
    // The last line, and one cut at TextLines::KeptLineLength, are handed
    // out from the reader's own room: the line's own bytes stand where it
    // begins in the text.
    addLine(offset, std::string_view(texts_.data() + offset, line.size()), encoded, counts);
  });
  const Counts done = counts;
  finishReset(done);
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
