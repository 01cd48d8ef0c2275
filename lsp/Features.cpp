#include "Features.h"

#include "Ascii.h"
#include "CommandTable.h"
#include "Hex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kvalto::lsp {

namespace {

using Json = nlohmann::json;

constexpr int SeverityError = 1;
constexpr int CompletionKeyword = 14;
constexpr int SymbolNumber = 16;
constexpr int PlainText = 1;
constexpr int Snippet = 2;

std::string hex4(std::uint32_t value) { return HexText(value, 4); }

std::string hexBytes(const LineInfo& info) {
  std::string text;
  for (std::size_t i = 0; i < info.count; ++i) {
    if (i > 0) text += ' ';
    AppendHex(text, info.bytes[i], 2);
  }
  return text;
}

Json position(std::size_t line, std::size_t character) { return Json{{"line", line}, {"character", character}}; }

Json range(std::size_t line, std::size_t start, std::size_t end) {
  return Json{{"start", position(line, start)}, {"end", position(line, end)}};
}

Json wholeLine(const Document& text, std::size_t line) { return range(line, 0, text.columnCount(line)); }

// `text` as a code span of Markdown, fenced by more backticks than it holds in a row.
std::string codeSpan(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = text.empty() || text.front() == '`' || text.back() == '`' || text.front() == ' ';
  return fence + (pad ? " " : "") + std::string(text) + (pad ? " " : "") + fence;
}

// Whether a line's text before `at` may still become a command: letters and
// digits from the line's start.
bool commandMayBegin(const Document& text, Position at) {
  const std::string& line = text.line(at.line);
  const std::size_t end = text.byteOffset(at.line, at.character);
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(end), IsAsciiAlnum);
}

std::string operandPlaceholder(const Command& command) {
  switch (command.kind) {
  case OperandKind::None: return {};
  case OperandKind::Data: return "00";
  case OperandKind::Pin: return "00";
  case OperandKind::Address: return "0000";
  }
  return {};
}

std::string_view operandName(const Command& command) {
  switch (command.kind) {
  case OperandKind::None: return "без данных";
  case OperandKind::Data: return "данные: две шестнадцатеричные цифры";
  case OperandKind::Pin: return "пин: две шестнадцатеричные цифры";
  case OperandKind::Address: return "адрес: четыре шестнадцатеричные цифры";
  }
  return {};
}

// Where a goto on `line` lands, in words, for its hover: the line landed on,
// or the jump's finding as the windows word it; empty when a byte of its
// address is missing (its own finding says so).
std::string landing(const ProgramDocument& document, std::size_t line, bool markdown) {
  const ProgramAnalysis& analysis = document.analysis();
  const JumpTarget target = analysis.jump(line);
  const Document& text = document.text();
  auto quoted = [&](std::size_t at) { return markdown ? codeSpan(text.line(at)) : "\"" + text.line(at) + "\""; };
  if (target.landing == JumpLanding::OnCommand)
    return "Переход на строку " + std::to_string(target.line + 1) + ": " + quoted(target.line);
  for (const Finding& finding : analysis.findings(line)) {
    if (finding.kind != FindingKind::JumpInsideCommand && finding.kind != FindingKind::JumpPastEnd &&
        finding.kind != FindingKind::JumpPastCapacity)
      continue;
    std::string words = "Переход: " + FindingTextRu(finding, analysis.text(line), analysis.chip());
    if (target.line < text.lineCount()) words += ": " + quoted(target.line);
    return words;
  }
  return {};
}

}  // namespace

void AppendDiagnostics(std::string& to, const ProgramDocument& document) {
  if (document.tooLarge()) {
    to += Json::array({{{"range", range(0, 0, 0)},
                         {"severity", SeverityError},
                         {"source", "kvalto"},
                         {"code", "TextTooLong"},
                         {"message", TextTooLongMessage}}})
              .dump();
    return;
  }
  document.diagnostics().appendJson(to, MaxPublishedDiagnostics);
}

Json Hover(const ProgramDocument& document, Position at, bool markdown) {
  const ProgramAnalysis& analysis = document.analysis();
  if (document.tooLarge() || at.line >= analysis.lineCount()) return nullptr;
  const LineInfo& info = analysis.line(at.line);
  if (!info.command) return nullptr;
  const Command& command = *info.command;
  std::string value = markdown ? "**" + std::string(command.mnemonic) + "** — " + std::string(command.description)
                               : std::string(command.mnemonic) + " — " + std::string(command.description);
  value += "\n\nАдрес " + hex4(info.address) + ", байты " + hexBytes(info);
  if (command.kind == OperandKind::Address) {
    const std::string where = landing(document, at.line, markdown);
    if (!where.empty()) value += "\n\n" + where;
  }
  return Json{{"contents", {{"kind", markdown ? "markdown" : "plaintext"}, {"value", value}}},
              {"range", wholeLine(document.text(), at.line)}};
}

Json Completion(const ProgramDocument& document, Position at, bool snippets) {
  const Document& text = document.text();
  Json items = Json::array();
  if (at.line >= text.lineCount() || !commandMayBegin(text, at)) return items;
  const std::size_t cursor = std::min(at.character, text.columnCount(at.line));
  for (const Command& command : CommandTable) {
    std::string mnemonic(command.mnemonic);
    std::string insert = mnemonic;
    if (command.kind != OperandKind::None) {
      // The separator the inserter of the main window puts in.
      insert += '_';
      if (snippets) insert += "${1:" + operandPlaceholder(command) + "}";
    }
    char order[8];
    std::snprintf(order, sizeof order, "%02d", command.position);
    items.push_back({{"label", mnemonic},
                     {"kind", CompletionKeyword},
                     {"detail", command.description},
                     {"documentation", std::to_string(command.size()) + (command.size() == 1 ? " байт, " : " байта, ") +
                                           std::string(operandName(command))},
                     {"sortText", order},
                     {"filterText", mnemonic},
                     {"insertTextFormat", snippets ? Snippet : PlainText},
                     {"textEdit", {{"range", range(at.line, 0, cursor)}, {"newText", insert}}}});
  }
  return items;
}

Json Definition(const ProgramDocument& document, const std::string& uri, Position at) {
  const ProgramAnalysis& analysis = document.analysis();
  if (document.tooLarge() || at.line >= analysis.lineCount()) return nullptr;
  const JumpTarget target = analysis.jump(at.line);
  if (target.landing != JumpLanding::OnCommand && target.landing != JumpLanding::InsideCommand) return nullptr;
  if (target.line >= analysis.lineCount()) return nullptr;
  return Json{{"uri", uri}, {"range", range(target.line, 0, 0)}};
}

Json InlayHints(const ProgramDocument& document, Position start, Position end) {
  const ProgramAnalysis& analysis = document.analysis();
  Json hints = Json::array();
  if (document.tooLarge() || analysis.lineCount() == 0) return hints;
  const std::size_t last = std::min(end.line, analysis.lineCount() - 1);
  for (std::size_t line = start.line; line <= last; ++line) {
    const LineInfo& info = analysis.line(line);
    if (!info.command) continue;
    hints.push_back({{"position", position(line, 0)}, {"label", hex4(info.address)}, {"paddingRight", true}});
  }
  return hints;
}

Json DocumentSymbols(const ProgramDocument& document) {
  const ProgramAnalysis& analysis = document.analysis();
  Json symbols = Json::array();
  if (document.tooLarge()) return symbols;
  std::vector<bool> target(analysis.lineCount());
  for (std::size_t line = 0; line < analysis.lineCount(); ++line) {
    const LineInfo& info = analysis.line(line);
    if (!info.command || info.command->kind != OperandKind::Address) continue;
    const JumpTarget jump = analysis.jump(line);
    if (jump.landing == JumpLanding::OnCommand && jump.line < target.size()) target[jump.line] = true;
  }
  const Document& text = document.text();
  for (std::size_t line = 0; line < target.size(); ++line) {
    if (!target[line]) continue;
    symbols.push_back({{"name", hex4(analysis.line(line).address)},
                       {"detail", text.line(line)},
                       {"kind", SymbolNumber},
                       {"range", wholeLine(text, line)},
                       {"selectionRange", wholeLine(text, line)}});
  }
  return symbols;
}

}  // namespace kvalto::lsp
