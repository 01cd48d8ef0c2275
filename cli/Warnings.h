// The command-line tools' warnings: the findings of the program analysis,
// printed as compilers print theirs, FILE:LINE:COL: warning: TEXT, so that
// editors' compile modes read the type and the column.
#pragma once

#include "Findings.h"
#include "LineReader.h"
#include "ProgramAnalysis.h"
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
/// `number` counts lines from 1. An error is written `error:`.
void AppendWarning(std::string& to, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                   std::string_view line, std::string_view chip, bool error = false);

/// Bytes PutPlainWarning writes at most.
constexpr std::size_t PlainWarningRoom(std::string_view file, std::string_view line, std::string_view chip) {
  // The place (two numbers of at most 20 digits), the kind and the quotation
  // marks take under 64; the finding's text as FindingTextRoom counts it for
  // an ASCII line.
  return file.size() + 64 + line.size() + kvalto::FindingTextFixedRoom + chip.size() + line.size();
}

/// AppendWarning of a line that holds only printable ASCII and tabs
/// (IsPlainText), written at `at`, where PlainWarningRoom bytes are free;
/// gives the end of what it wrote. Such a line is quoted as it stands, and
/// nearly every line is one: a block of warnings is written this way
/// (KvaltocTyposVsCat).
char* PutPlainWarning(char* at, std::string_view file, std::size_t number, const kvalto::Finding& finding,
                      std::string_view line, std::string_view chip, bool error = false);

/// The error of an image that does not fit its chip, at the line where it
/// stops fitting, control bytes quoted, and its line end; empty while the
/// image fits. It is told even when the warnings are not.
std::string PastChipEndError(std::string_view file, const kvalto::ProgramAnalysis& analysis);

}  // namespace kvalto::cli
