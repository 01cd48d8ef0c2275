// The program analysis kept up to date as the editor's text changes: one
// keystroke's update on the 30,000-line program that fills a 24C512, beside
// its floor, a fresh analysis of the same text. Each keystroke is timed on
// its own and undone after, so every one meets the same text; the figure is
// the median, and the slowest is printed beside it.
#include "JumpFollowing.h"
#include "ProgramAnalysis.h"
#include "Programs.h"
#include "Targets.h"
#include "TextLines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > at && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, at, stop - at);
    at = end + 1;
  }
  return lines;
}

const std::vector<std::string>& programLines() {
  static const std::vector<std::string> lines = splitLines(bench::cleanProgram());
  return lines;
}

// The first line from `from` on that holds a command with one operand byte.
std::size_t dataLineFrom(std::size_t from) {
  const auto& lines = programLines();
  while (from < lines.size() && kvalto::EncodeLine(lines[from]).size != 2) ++from;
  return from;
}

struct Figure {
  std::string what;
  double medianMs = 0;
  double slowestMs = 0;
  double floorMs = 0;
};
std::vector<Figure> figures;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times `edit` and its undoing on one analysis; the floor is a fresh
// analysis of the whole text, timed in the same run.
template <class Edit, class Undo>
void keystroke(benchmark::State& state, const std::string& what, Edit edit, Undo undo) {
  kvalto::ProgramAnalysis analysis;
  analysis.reset(programLines());
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    edit(analysis);
    const auto middle = Clock::now();
    undo(analysis);
    const auto end = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    benchmark::DoNotOptimize(analysis.imageSize());
  }
  std::vector<double> fresh;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    kvalto::ProgramAnalysis other;
    other.reset(programLines());
    benchmark::DoNotOptimize(other.imageSize());
    fresh.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  Figure f{what, median(ms), *std::max_element(ms.begin(), ms.end()), median(fresh)};
  state.counters["median_ms"] = f.medianMs;
  state.counters["slowest_ms"] = f.slowestMs;
  state.counters["fresh_ms"] = f.floorMs;
  // The library runs a benchmark more than once while it settles on the
  // iterations; the last run is the one it reports.
  std::erase_if(figures, [&](const Figure& g) { return g.what == what; });
  figures.push_back(f);
}

// A digit typed or deleted at the end of an operand: the command gains or
// loses a byte, so every later address moves and the gotos are judged anew.
void typeDigitAt(benchmark::State& state, const std::string& what, std::size_t near) {
  const std::size_t line = dataLineFrom(near);
  const std::string whole = programLines()[line];
  const std::string cut = whole.substr(0, whole.size() - 1);
  keystroke(
      state, what, [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {cut}); },
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {whole}); });
}

void BM_DigitNearTheStart(benchmark::State& state) {
  typeDigitAt(state, "analysis: a digit near the start", 10);
}
BENCHMARK(BM_DigitNearTheStart)->MinTime(0.5);

void BM_DigitInTheMiddle(benchmark::State& state) {
  typeDigitAt(state, "analysis: a digit in the middle", bench::ProgramLines / 2);
}
BENCHMARK(BM_DigitInTheMiddle)->MinTime(0.5);

// A digit changed for another: no address moves.
void BM_DigitChanged(benchmark::State& state) {
  const std::size_t line = dataLineFrom(10);
  const std::string whole = programLines()[line];
  std::string other = whole;
  other.back() = other.back() == '1' ? '2' : '1';
  keystroke(
      state, "analysis: a digit changed, sizes kept",
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {other}); },
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {whole}); });
}
BENCHMARK(BM_DigitChanged)->MinTime(0.5);

// Return pressed inside a line near the start: one line becomes two, and
// every later line moves down one.
void BM_ReturnNearTheStart(benchmark::State& state) {
  const std::size_t line = dataLineFrom(10);
  const std::string whole = programLines()[line];
  const std::string head = whole.substr(0, 3), tail = whole.substr(3);
  keystroke(
      state, "analysis: Return near the start",
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {head, tail}); },
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 2, {whole}); });
}
BENCHMARK(BM_ReturnNearTheStart)->MinTime(0.5);

// Return pressed at a line's end: an empty line put in, no command moved.
void BM_EmptyLineNearTheStart(benchmark::State& state) {
  const std::size_t line = dataLineFrom(10);
  const std::string whole = programLines()[line];
  keystroke(
      state, "analysis: an empty line near the start",
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 1, {whole, ""}); },
      [&](kvalto::ProgramAnalysis& a) { a.replaceLines(line, 2, {whole}); });
}
BENCHMARK(BM_EmptyLineNearTheStart)->MinTime(0.5);

// A line typed near the start with the jumps following, as a step of its
// own: the step opened on the text, the change noted and analysed, and every
// goto to a later command (about 9,000) rewritten in the analysis. Undone
// likewise, so that every keystroke meets the same text.
void BM_FollowingNearTheStart(benchmark::State& state) {
  const std::size_t line = dataLineFrom(10);
  kvalto::JumpFollowing following;
  std::size_t rewritten = 0;
  const auto follow = [&](kvalto::ProgramAnalysis& a, std::size_t removed, std::vector<std::string> added) {
    following.begin(a);
    rewritten = kvalto::ReplaceLinesFollowing(a, following, line, removed, std::move(added), true).size();
  };
  const std::string whole = programLines()[line];
  keystroke(
      state, "analysis and following: a line typed", [&](kvalto::ProgramAnalysis& a) { follow(a, 0, {"nop"}); },
      [&](kvalto::ProgramAnalysis& a) { follow(a, 1, {}); });
  state.counters["gotos_rewritten"] = static_cast<double>(rewritten);
}
BENCHMARK(BM_FollowingNearTheStart)->MinTime(0.5);

// A fresh analysis of the whole text, as the command-line tools make it,
// in MB/s (10^6 bytes of text a second), beside the compile's own reading
// of the same text in the same run.
double freshMBps = 0, compileMBps = 0;

void BM_FreshAnalysisOfTheText(benchmark::State& state) {
  const std::string text = bench::cleanProgram();
  std::vector<double> ours, floor;
  for (auto _ : state) {
    // The text as a tool has read it, which the analysis takes over.
    std::string read = text;
    const auto start = Clock::now();
    kvalto::ProgramAnalysis analysis;
    analysis.resetText(std::move(read));
    benchmark::DoNotOptimize(analysis.imageSize());
    const auto middle = Clock::now();
    kvalto::TextLines lines(text);
    std::uint64_t bytes = 0;
    lines.forEachLine([&](std::string_view line) { bytes += kvalto::EncodeLine(line.data(), line.size()).count; });
    benchmark::DoNotOptimize(bytes);
    const auto end = Clock::now();
    ours.push_back(std::chrono::duration<double>(middle - start).count());
    floor.push_back(std::chrono::duration<double>(end - middle).count());
  }
  freshMBps = static_cast<double>(text.size()) / median(ours) / 1e6;
  compileMBps = static_cast<double>(text.size()) / median(floor) / 1e6;
  state.counters["MBps"] = freshMBps;
  state.counters["compile_MBps"] = compileMBps;
}
BENCHMARK(BM_FreshAnalysisOfTheText)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("  (%zu lines of a program that fills a 24C512; slowest of all keystrokes beside each median)\n",
              programLines().size());
  for (const Figure& f : figures)
    std::printf("%-44s %9.3f ms   %-10s %9.3f ms   ratio %6.2f   target <= %.0f ms   %s   (slowest %.3f ms)\n",
                f.what.c_str(), f.medianMs, "fresh", f.floorMs, f.medianMs / f.floorMs,
                bench::targets::KeystrokeAnalysisMs, f.medianMs <= bench::targets::KeystrokeAnalysisMs ? "ok" : "MISS", f.slowestMs);
  std::printf("%-44s %9.0f MB/s %-10s %9.0f MB/s ratio %6.2f   target >= %.0f MB/s   %s\n", "analysis: fresh, the whole text",
              freshMBps, "compile", compileMBps, compileMBps / freshMBps, bench::targets::FreshAnalysisMBps,
              freshMBps >= bench::targets::FreshAnalysisMBps ? "ok" : "MISS");
  return 0;
}
