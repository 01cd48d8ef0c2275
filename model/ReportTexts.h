// What a report says, in English for kvaltosim and in Russian for the
// simulator window, both rendered from the report's data by one table with
// a row per report kind.
#pragma once

#include "Simulator.h"

#include <string>

namespace kvalto {

enum class TextLanguage : std::uint8_t { English, Russian };

/// Whether a report of this kind ends the run.
constexpr bool ReportStopsRun(ReportKind kind) {
  return kind == ReportKind::UnknownOpcode || kind == ReportKind::PastImageEnd || kind == ReportKind::NoTimeLoop;
}

/// What a report tells of the program's run: a note where the command
/// changes nothing (the port, the LCD and the cursor stay as they were), a
/// warning where it does something other than it seems to (a register the
/// LCD owns takes a value, a goto runs an operand as a command), an error
/// where the run stops.
enum class ReportWeight : std::uint8_t { Note, Warning, Error };
ReportWeight ReportWeightOf(ReportKind kind);

/// The report's text in one line, UTF-8: "portdwrite: port D belongs to the
/// LCD since initlcdd; the LCD is unchanged", «порт D занят ЖКИ (initlcdd):
/// регистр изменён, ЖКИ не изменился».
std::string ReportText(const Report& report, TextLanguage language);

}  // namespace kvalto
