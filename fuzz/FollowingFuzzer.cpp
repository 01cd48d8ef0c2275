// Random edit sequences with jumps following: after each edit, every goto
// that landed on the first byte of a command before it, and that the edit
// did not touch, lands on the same command after it (unless that command
// was removed, or four digits or 64 KiB cannot hold it); the text outside
// the gotos' digits is exactly what the edits made; and the analysis kept up
// to date is a fresh analysis of the text.
#include "JumpFollowing.h"
#include "ProgramAnalysis.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

// Says which check failed before the fuzzer keeps the input.
void fail(int line) {
  std::fprintf(stderr, "the check at line %d failed\n", line);
  std::abort();
}
#define check(holds) ((holds) ? void() : fail(__LINE__))

// Lines of every size and kind, gotos among them with small addresses so
// that many land on commands.
std::string drawLine(FuzzedDataProvider& data) {
  static const char* const words[] = {"nop", "stop", "incd", "pause_64", "onpinb_05", "pause_6", "Incd", "; remark",
                                      "", "stopwatch", "goto_", "goto_", "goto_", "goto_00F"};
  std::string line = words[data.ConsumeIntegralInRange<std::size_t>(0, std::size(words) - 1)];
  if (line == "goto_") {
    static const char digits[] = "0123456789ABCDEFabcdef";
    const unsigned address = data.ConsumeIntegralInRange<unsigned>(0, 40);
    const char* hex = "0123456789ABCDEF";
    line += "00";
    line += hex[address >> 4];
    line += data.ConsumeBool() ? hex[address & 15] : digits[address & 15];
    if (data.ConsumeBool()) line += " ; to";
  }
  return line;
}

std::uint32_t gotoAddress(const kvalto::ProgramAnalysis& analysis, std::size_t line) {
  const kvalto::LineInfo& info = analysis.line(line);
  return static_cast<std::uint32_t>(info.bytes[1]) << 8 | info.bytes[2];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::vector<std::string> lines;
  for (std::size_t n = data.ConsumeIntegralInRange<std::size_t>(1, 24); n > 0; --n) lines.push_back(drawLine(data));
  kvalto::ProgramAnalysis analysis;
  analysis.reset(lines);
  kvalto::JumpFollowing following;

  for (int edits = 0; edits < 16 && data.remaining_bytes() > 0; ++edits) {
    const kvalto::ProgramAnalysis before = analysis;
    const std::vector<std::string> old = lines;
    const std::size_t first = data.ConsumeIntegralInRange<std::size_t>(0, lines.size());
    const std::size_t removed = data.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(3, lines.size() - first));
    std::vector<std::string> added;
    for (std::size_t n = data.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n) added.push_back(drawLine(data));
    if (lines.size() - removed + added.size() == 0) added.push_back({});
    const bool atLineStart = data.ConsumeBool();

    // A new step, or one that goes on: the checks below hold for a single
    // edit; a longer step is checked for its text and analysis.
    const bool single = !following.active() || data.ConsumeBool();
    if (single) following.begin(analysis);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(first + removed));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
    const std::vector<std::string> edited = lines;
    // The rewrites one line at a time, or all in one batch, as the editor
    // makes them; or with the change, in one update, as the benchmark does.
    enum Way { OneByOne, Batch, WithTheChange };
    const auto way = static_cast<Way>(data.ConsumeIntegralInRange(0, 2));
    std::vector<kvalto::FollowedJump> jumps;
    if (way == WithTheChange) {
      jumps = kvalto::ReplaceLinesFollowing(analysis, following, first, removed, added, atLineStart);
    } else {
      following.noteChange(analysis, first, removed, added.size(), atLineStart);
      analysis.replaceLines(first, removed, added);
      jumps = following.follow(analysis);
    }
    for (const kvalto::FollowedJump& jump : jumps) {
      if (jump.digits.empty()) continue;
      check(jump.line < lines.size() && jump.digits.size() == 4);
      lines[jump.line].replace(jump.column - 1, 4, jump.digits);
      if (way == OneByOne) analysis.replaceLines(jump.line, 1, {lines[jump.line]});
    }
    if (way == Batch) kvalto::ApplyFollowedJumps(analysis, jumps);

    // The text: what the edits made, a goto's digits aside, and the edit's
    // own lines as they were put in, but for one that reads as a line it
    // replaced (the same line, put back).
    check(lines.size() == edited.size());
    for (std::size_t i = 0; i < lines.size(); ++i) check(kvalto::SameLineApartFromJump(lines[i], edited[i]));
    const auto wasReplaced = [&](const std::string& line) {
      for (std::size_t j = first; j < first + removed; ++j)
        if (kvalto::SameLineApartFromJump(line, old[j])) return true;
      return false;
    };
    if (single)
      for (std::size_t i = first; i < first + added.size(); ++i) check(lines[i] == edited[i] || wasReplaced(edited[i]));
    kvalto::ProgramAnalysis fresh;
    fresh.reset(lines);
    check(analysis.lineCount() == lines.size() && analysis.linesWithFindings() == fresh.linesWithFindings());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      check(analysis.text(i) == lines[i] && fresh.line(i) == analysis.line(i) && fresh.jump(i) == analysis.jump(i));
      const auto a = analysis.findings(i), b = fresh.findings(i);
      check(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    // In one update, the lines told as changed are every line whose
    // findings differ from those it had, the change's and the rewrites' alike.
    if (way == WithTheChange) {
      const std::span<const std::size_t> changed = analysis.changedFindings();
      check(std::ranges::is_sorted(changed) && std::adjacent_find(changed.begin(), changed.end()) == changed.end());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool told = std::ranges::binary_search(changed, i);
        if (i >= first && i < first + added.size()) {
          check(told);
          continue;
        }
        const auto a = analysis.findings(i), b = before.findings(i < first ? i : i - added.size() + removed);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) check(told);
      }
    }
    if (!single) continue;

    // The gotos the edit did not touch, on commands it did not touch.
    const auto lineNow = [&](std::size_t line) { return line < first ? line : line - removed + added.size(); };
    for (std::size_t g = 0; g < old.size(); ++g) {
      if (g >= first && g < first + removed) continue;
      const kvalto::JumpTarget target = before.jump(g);
      if (target.landing != kvalto::JumpLanding::OnCommand) continue;
      if (target.line >= first && target.line < first + removed) continue;
      const std::size_t gotoNow = lineNow(g), targetNow = lineNow(target.line);
      const std::uint32_t address = analysis.line(targetNow).address;
      if (address >= kvalto::FollowReach || analysis.line(gotoNow).address >= kvalto::FollowReach) continue;
      check(gotoAddress(analysis, gotoNow) == address);
    }
  }
  return 0;
}
