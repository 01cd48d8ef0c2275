// kvaltoc's listing and warnings, written in line order from the analysis
// of the whole program.
#pragma once

#include "KvaltocOptions.h"
#include "ProgramAnalysis.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kvalto::cli {

/// The analysis of a program text, its jumps judged against the options'
/// chip where one is chosen.
kvalto::ProgramAnalysis AnalyseProgram(const KvaltocOptions& options, std::string text);

class Reporter {
 public:
  /// The listing goes to `text`, the warnings to `warnings`; `name` is the
  /// program's as the warnings name it.
  Reporter(const KvaltocOptions& options, std::string name, std::FILE* text, std::FILE* warnings = stderr);

  /// Writes the listing and the warnings of every line of `analysis`, each
  /// line's listing before its warnings. Gives the number of warnings.
  std::size_t report(const kvalto::ProgramAnalysis& analysis);

 private:
  // `error`: written as an error, which no warning count includes;
  // `quote`: the line holds control bytes, to be quoted.
  void addWarning(std::size_t number, const kvalto::Finding& finding, std::string_view text, std::string_view chip,
                  bool error, bool quote);

  // Where the next `size` bytes of warnings go in the block, written out
  // first where it has no such room left.
  char* warningRoom(std::size_t size);

  // Writes the warnings gathered. Without a listing they are gathered in
  // blocks of about WarningBlock bytes, as a program full of typos has a
  // warning on most lines (KvaltocVsCat); with one, each line's go out with
  // its listing line, as they mingle on a terminal.
  void flushWarnings();
  void writeWarnings(std::string_view warnings);
  static constexpr std::size_t WarningBlock = 64 * 1024;
  // The longest line whose warnings are written straight into the block.
  static constexpr std::size_t PlainLineLength = 1024;

  const KvaltocOptions& options_;
  const std::string name_;
  std::FILE* const text_;
  std::FILE* const warningsTo_;
  std::string out_, warning_;
  // The block of warnings: its first blockUsed_ bytes are gathered ones.
  std::string block_;
  std::size_t blockUsed_ = 0;
};

}  // namespace kvalto::cli
