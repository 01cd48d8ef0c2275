// What the server answers about an open program, each as the protocol's
// JSON: its findings, what a line holds, the commands to complete, where a
// jump lands, the address of each line and the lines jumped to.
#pragma once

#include "ProgramDocument.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kvalto::lsp {

/// Every finding of the program as a diagnostic, as a JSON array: its
/// range, severity warning, its kind as the code and kvaltoc's English text
/// (without the quoted line kvaltoc prints before it). A text longer than
/// the editor holds gives one error instead. Appended to `to`.
void AppendDiagnostics(std::string& to, const ProgramDocument& document);

/// What the line at `at` holds: the command's description (in Russian, as
/// the main window shows it), its bytes and its address; on a goto, also
/// the line it lands on. Null on a line without a command.
nlohmann::json Hover(const ProgramDocument& document, Position at, bool markdown);

/// The 34 commands, where a command may begin: at the start of a line whose
/// text before `at` is letters and digits only. Each inserts its mnemonic,
/// the separator and, as a snippet where the client takes snippets, a
/// placeholder for the operand.
nlohmann::json Completion(const ProgramDocument& document, Position at, bool snippets);

/// On a goto, the line its address lands on; null elsewhere.
nlohmann::json Definition(const ProgramDocument& document, const std::string& uri, Position at);

/// The address of each command line from `start` to `end`, at the start of
/// the line, as four hex digits.
nlohmann::json InlayHints(const ProgramDocument& document, Position start, Position end);

/// The lines that gotos land on, named by their addresses: the places a
/// program is entered from elsewhere.
nlohmann::json DocumentSymbols(const ProgramDocument& document);

}  // namespace kvalto::lsp
