// A text and a run of edits drawn from the input: after each edit the
// analysis kept up to date line by line tells exactly what a fresh analysis
// of the new text tells, and so does the analysis of the text read whole;
// every finding lies inside its line, and the lines' bytes are the image the
// plain reading of each line makes of them.
#include "LineReader.h"
#include "ProgramAnalysis.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void checkSame(const kvalto::ProgramAnalysis& got, const kvalto::ProgramAnalysis& fresh) {
  check(got.lineCount() == fresh.lineCount());
  check(got.imageSize() == fresh.imageSize());
  check(got.linesWithFindings() == fresh.linesWithFindings());
  for (std::size_t i = 0; i < got.lineCount(); ++i) {
    check(got.text(i) == fresh.text(i));
    check(got.line(i) == fresh.line(i));
    const auto a = got.findings(i), b = fresh.findings(i);
    check(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    check(got.jump(i) == fresh.jump(i));
    std::uint32_t column = 1;
    for (const kvalto::Finding& f : a) {
      check(f.column >= column);
      column = f.column;
      check(f.column >= 1 && f.column - 1 + f.length <= got.text(i).size());
      check(f.length > 0 || f.column == got.text(i).size() + 1);
      check(!kvalto::FindingText(f, got.text(i), got.chip()).empty());
      check(!kvalto::FindingTextRu(f, got.text(i), got.chip()).empty());
    }
    if (const auto at = got.lineAt(got.line(i).address); got.line(i).command) check(at == i);
  }
  // The lines' bytes, one after the other, are the image that the plain
  // reading of each line (ReadLine and CommandBytes) makes.
  std::vector<std::uint8_t> plain;
  for (std::size_t i = 0; i < got.lineCount(); ++i) {
    const kvalto::LineCommand read = kvalto::ReadLine(got.text(i));
    if (!read) continue;
    std::array<std::uint8_t, 3> bytes{};
    plain.insert(plain.end(), bytes.begin(), bytes.begin() + kvalto::CommandBytes(read, bytes));
  }
  const kvalto::ProgramImage image = kvalto::ImageOf(got);
  check(image.bytes == plain);
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.lineCount(); ++i)
    for (std::size_t b = 0; b < got.line(i).count; ++b, ++at)
      check(at < image.bytes.size() && image.bytes[at] == got.line(i).bytes[b] && image.lines[at] == i + 1);
  check(at == image.bytes.size());
}

std::vector<std::string> someLines(FuzzedDataProvider& in, std::size_t most) {
  std::vector<std::string> lines(in.ConsumeIntegralInRange<std::size_t>(0, most));
  for (std::string& line : lines) line = in.ConsumeRandomLengthString(20);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::optional<std::uint32_t> capacity;
  if (in.ConsumeBool()) capacity = in.ConsumeIntegralInRange<std::uint32_t>(1, 300);
  kvalto::ProgramAnalysis analysis(capacity, "24C02");
  std::vector<std::string> text = someLines(in, 40);
  analysis.reset(text);
  for (int edits = 0; edits < 64 && in.remaining_bytes() > 0; ++edits) {
    const std::size_t first = in.ConsumeIntegralInRange<std::size_t>(0, text.size());
    const std::size_t removed = in.ConsumeIntegralInRange<std::size_t>(0, text.size() - first);
    // New lines, or the replaced ones turned round, as moving a line does.
    const auto from = text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - first - removed);
    const auto to = text.rend() - static_cast<std::ptrdiff_t>(first);
    std::vector<std::string> added = in.ConsumeBool() ? someLines(in, 4) : std::vector<std::string>(from, to);
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(first),
               text.begin() + static_cast<std::ptrdiff_t>(first + removed));
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
    // Or, now and then, the lines rewritten in one batch: the digits of
    // gotos changed in place, or lines of any kind.
    if (in.ConsumeBool() && removed == added.size() && removed > 0) {
      std::vector<kvalto::LineText> rewrites;
      for (std::size_t k = 0; k < added.size(); ++k) {
        if (in.ConsumeBool() && added[k].starts_with("goto") && added[k].size() >= 9)
          for (std::size_t d = 5; d < 9; ++d) added[k][d] = "0123456789ABCDEF"[in.ConsumeIntegral<std::uint8_t>() % 16];
        text[first + k] = added[k];
        if (in.ConsumeBool() || k == 0) rewrites.push_back({first + k, added[k]});
        else text[first + k] = std::string(analysis.text(first + k));
      }
      analysis.rewriteLines(rewrites);
    } else {
      analysis.replaceLines(first, removed, std::move(added));
    }
    kvalto::ProgramAnalysis fresh(capacity, "24C02");
    fresh.reset(text);
    checkSame(analysis, fresh);
    // The same lines read from one text, as the command-line tools read
    // them, where no line holds a break of its own.
    std::string joined;
    bool plain = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      plain = plain && text[i].find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
      joined += text[i] + (i % 2 ? "\r\n" : "\n");
    }
    if (plain) {
      kvalto::ProgramAnalysis whole(capacity, "24C02");
      whole.resetText(std::move(joined));
      checkSame(whole, fresh);
    }
  }
  return 0;
}
