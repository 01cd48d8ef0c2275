// The server's code actions: each finding's quick fix, "follow the moved
// command" for the gotos an edit moved away from, and fix all.
#pragma once

#include "ProgramDocument.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kvalto::lsp {

/// The code action kind of fix all.
inline constexpr const char* FixAllKind = "source.fixAll.kvalto";

/// The code actions for lines `first` to `last` of the program, as the
/// protocol's JSON array: a `quickfix` for each plain mend of a line there
/// and for each goto there whose command moved, and fix all (every line's
/// mends and every moved goto) where the program has any. `context` is
/// the request's: its `only` kinds keep those of theirs (a kind and the
/// kinds under it), its diagnostics of a line go with that line's fix.
nlohmann::json CodeActions(const ProgramDocument& document, const std::string& uri, std::size_t first,
                           std::size_t last, const nlohmann::json& context);

}  // namespace kvalto::lsp
