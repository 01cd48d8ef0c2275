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

/// The error of an image that does not fit its chip, at the line where it
/// stops fitting, control bytes quoted, and its line end; empty while the
/// image fits. It is told even when the warnings are not.
std::string PastChipEndError(std::string_view file, const kvalto::ProgramAnalysis& analysis);

}  // namespace kvalto::cli
