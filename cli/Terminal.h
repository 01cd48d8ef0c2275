// What kvaltoc and kvaltosim do alike with the descriptors and texts they
// print: standard files that are there before any other is opened, control
// bytes that never reach a terminal raw, and a standard output whose
// failure is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvalto::cli {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
/// that no file opened later takes one of them and gets what is printed.
/// Call first thing.
void OpenClosedStandardFiles();

/// `utf8` with every C0 control byte but the tab, and DEL, written as
/// `\x1B`: a line of a program must not set a terminal's title or clear it.
std::string QuoteControls(std::string_view utf8);
/// QuoteControls(utf8) appended to `out`.
void AppendQuotingControls(std::string& out, std::string_view utf8);
/// Whether `text` holds a byte that QuoteControls quotes.
bool HoldsControl(std::string_view text);
/// Whether `text` holds only printable ASCII and tabs: a program line that
/// reads the same in UTF-8 and has no byte to quote, printed as it stands.
bool IsPlainText(std::string_view text);
/// A file name as printed: valid UTF-8 as it is, every other byte as
/// `\xNN`, control bytes quoted as QuoteControls does.
std::string PrintableName(std::string_view name);

/// Writes out standard output; on failure, the error's text ("Disk full").
std::optional<std::string> FlushStandardOutput();

/// "TOOL: TEXT" on standard error, TEXT as the editor's error box shows the
/// message, quoted as PrintableName quotes.
void PrintError(std::string_view tool, const std::string& message);
/// "TOOL: FILE: TEXT" on standard error, for an error that concerns a file.
void PrintError(std::string_view tool, const std::string& file, const std::string& message);

/// How much a message weighs, as compilers tell it: an error stops the work,
/// a warning is a change the user may not mean, a note changes nothing.
enum class Severity : std::uint8_t { Error, Warning, Note };

/// A message as GCC writes one, with its line end: "FILE:LINE: error: TEXT"
/// where a line is known, else "TOOL: warning: FILE: TEXT" (an error
/// without its word, as the tools' other errors read), "FILE: " left out
/// when `file` is empty. `file` is printed as PrintableName prints it.
std::string MessageLine(std::string_view tool, Severity severity, std::string_view file, std::size_t line,
                        std::string_view text);

/// "1 command", "2 commands": `count` and the word that goes with it.
std::string Counted(std::uint64_t count, std::string_view one, std::string_view other);

}  // namespace kvalto::cli
