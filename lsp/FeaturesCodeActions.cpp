#include "FeaturesCodeActions.h"

#include "Cp1251.h"
#include "QuickFixes.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kvalto::lsp {

namespace {

using Json = nlohmann::json;

// Whether the client asked for actions of `kind`: no `only`, or one of it
// that is `kind` or a kind above it.
bool wanted(const Json& context, std::string_view kind) {
  if (!context.is_object() || !context.contains("only") || !context["only"].is_array()) return true;
  for (const Json& only : context["only"]) {
    if (!only.is_string()) continue;
    const std::string& asked = only.get_ref<const std::string&>();
    if (kind == asked || (kind.starts_with(asked) && kind.size() > asked.size() && kind[asked.size()] == '.'))
      return true;
  }
  return false;
}

// A change of line `line` from `old` to `now` (both as the editor holds
// them) as one edit of the part between what they share at their start and
// end: the rest of the line, which the client may hold in characters the
// editor cannot, is left alone. A byte of the editor's line is one UTF-16
// unit of the client's.
Json lineEdit(std::size_t line, std::string_view old, std::string_view now) {
  std::size_t head = 0;
  while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
  std::size_t tail = 0;
  while (tail < old.size() - head && tail < now.size() - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  return Json{{"range",
               {{"start", {{"line", line}, {"character", head}}},
                {"end", {{"line", line}, {"character", old.size() - tail}}}}},
              {"newText", Cp1251ToUtf8(now.substr(head, now.size() - head - tail))}};
}

Json diagnosticsOn(const Json& context, std::size_t line) {
  Json found = Json::array();
  if (!context.is_object() || !context.contains("diagnostics") || !context["diagnostics"].is_array()) return found;
  for (const Json& d : context["diagnostics"]) {
    const Json* start = d.is_object() && d.contains("range") ? &d["range"] : nullptr;
    if (start && start->is_object() && start->contains("start")) start = &(*start)["start"];
    if (start && start->is_object() && start->contains("line") && (*start)["line"] == line) found.push_back(d);
  }
  return found;
}

Json action(std::string title, const char* kind, const std::string& uri, Json edits) {
  return Json{{"title", std::move(title)}, {"kind", kind}, {"edit", {{"changes", {{uri, std::move(edits)}}}}}};
}

}  // namespace

Json CodeActions(const ProgramDocument& document, const std::string& uri, std::size_t first, std::size_t last,
                 const Json& context) {
  Json actions = Json::array();
  const ProgramAnalysis& analysis = document.analysis();
  const std::vector<FollowedJump>& moved = document.movedJumps();
  if (wanted(context, "quickfix")) {
    for (std::size_t line = first; line <= last && line < analysis.lineCount(); ++line) {
      for (const QuickFix& fix : LineQuickFixes(analysis, line, moved)) {
        Json one = action(QuickFixTitle(fix), "quickfix", uri,
                          Json::array({lineEdit(line, analysis.text(line), fix.fixed)}));
        one["diagnostics"] = diagnosticsOn(context, line);
        one["isPreferred"] = true;
        actions.push_back(std::move(one));
      }
    }
  }
  if (wanted(context, FixAllKind)) {
    // Each line once, with all its mends; a moved goto's digits go in after.
    const std::vector<FixedLine> lines = FixAll(analysis, moved);
    if (!lines.empty()) {
      Json edits = Json::array();
      for (const FixedLine& fixed : lines) edits.push_back(lineEdit(fixed.line, analysis.text(fixed.line), fixed.text));
      actions.push_back(action("Fix all plain mistakes in the program", FixAllKind, uri, std::move(edits)));
    }
  }
  return actions;
}

}  // namespace kvalto::lsp
