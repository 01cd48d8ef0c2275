// The command-line tools' warnings: the findings of the program analysis,
// printed as compilers print theirs, FILE:LINE:COL: warning: TEXT, so that
// editors' compile modes read the type and the column.
#pragma once

#include "Findings.h"
#include "LineReader.h"
#include "TextLines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::cli {

/// The warning's message: the line quoted, then the finding's text.
void AppendWarningText(std::string& to, const kvalto::Finding& finding, std::string_view line, std::string_view chip);

/// `FILE:LINE:COL: warning: "LINE"TEXT` and a line end, appended to `to`;
/// `number` counts lines from 1.
void AppendWarning(std::string& to, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                   std::string_view line, std::string_view chip);

/// The warnings of a program read line by line, as a compile reads it,
/// printed in line order once the image is whole (a goto's finding waits
/// for the commands after it). Holds only the warnings and the open gotos.
class ProgramWarnings {
 public:
  ProgramWarnings(std::string file, std::optional<std::uint32_t> capacity, std::string chip);

  /// The next line of the program and what the compile read from it.
  void line(std::string_view text, const kvalto::EncodedLine& encoded);
  /// The warnings of every line, in line order; call after the last line.
  std::string finish();
  /// Warnings found so far.
  std::size_t count() const { return warnings_.size(); }

 private:
  struct Warning {
    std::size_t line;
    std::string text;  // as printed, with its line end
  };
  struct OpenJump {
    std::size_t line;
    std::uint32_t address;
    std::string text;
  };
  void add(std::size_t number, const kvalto::Finding& finding, std::string_view text);

  std::string file_;
  std::optional<std::uint32_t> capacity_;
  std::string chip_;
  kvalto::ImageMap map_;
  std::size_t number_ = 0;
  std::vector<kvalto::Finding> found_;
  std::vector<Warning> warnings_;
  std::vector<OpenJump> open_;
};

/// A line source that hands each line to ProgramWarnings on its way.
class WarnedLines : public kvalto::LineSource {
 public:
  WarnedLines(kvalto::LineSource& lines, ProgramWarnings& warnings) : lines_(lines), warnings_(warnings) {}
  bool nextLine(std::string_view& line) override {
    if (!lines_.nextLine(line)) return false;
    warnings_.line(line, kvalto::EncodeLine(line));
    return true;
  }

 private:
  kvalto::LineSource& lines_;
  ProgramWarnings& warnings_;
};

}  // namespace kvalto::cli
