// kvalto-lsp's code actions, driven as an editor's client drives them: each
// plain mend as a quick fix, the jumps an edit moved away from their
// command, and fix all.

#include "lsp/LspClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::Json;
using testing_support::LspClient;

const std::string Uri = "file:///work/fix.kvalt";

Json range(std::size_t first, std::size_t last) {
  return {{"start", {{"line", first}, {"character", 0}}}, {"end", {{"line", last}, {"character", 0}}}};
}

Json codeActions(LspClient& client, int id, std::size_t first, std::size_t last, Json context = Json::object()) {
  if (!context.contains("diagnostics")) context["diagnostics"] = Json::array();
  Json answer = client.call(id, "textDocument/codeAction",
                            {{"textDocument", {{"uri", Uri}}}, {"range", range(first, last)}, {"context", context}});
  EXPECT_TRUE(answer.contains("result") && answer["result"].is_array()) << answer;
  return answer["result"];
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text after an action's edits, each within one line as the server
// makes them, applied from the last to the first.
std::vector<std::string> applied(std::vector<std::string> lines, const Json& action) {
  Json edits = action["edit"]["changes"][Uri];
  std::vector<Json> sorted(edits.begin(), edits.end());
  std::ranges::sort(sorted, [](const Json& a, const Json& b) {
    return std::pair(a["range"]["start"]["line"].get<int>(), a["range"]["start"]["character"].get<int>()) >
           std::pair(b["range"]["start"]["line"].get<int>(), b["range"]["start"]["character"].get<int>());
  });
  for (const Json& edit : sorted) {
    const Json& start = edit["range"]["start"];
    const Json& end = edit["range"]["end"];
    EXPECT_EQ(start["line"], end["line"]) << edit;
    std::string& line = lines[start["line"].get<std::size_t>()];
    const auto from = start["character"].get<std::size_t>(), to = end["character"].get<std::size_t>();
    line.replace(from, to - from, edit["newText"].get<std::string>());
  }
  return lines;
}

// One line of each finding kind that has a plain mend, and some that have
// none.
TEST(LspCodeActionsTest, EachPlainMendIsAQuickFix) {
  const struct {
    const char* line;
    const char* fixed;  // null: no action
    const char* title;
  } rows[] = {
      {"INCD", "incd", "Write `incd`"},
      {"lcdclaer", "lcdclear", "Write `lcdclear`"},
      {"Lcdclear ; очистить", "lcdclear ; очистить", "Write `lcdclear`"},
      {"  stop", "stop", "Remove the blanks before the command"},
      {"onpinb_5", "onpinb_05", "Write the leading zeros: `05`"},
      {"goto_0F5 ; назад", "goto_00F5 ; назад", "Write the leading zeros: `00F5`"},
      {"lcdl5", nullptr, nullptr},
      {"foo_12", nullptr, nullptr},
      {"pause_6Z", nullptr, nullptr},
      {"stop", nullptr, nullptr},
  };
  std::string text;
  for (const auto& row : rows) text += std::string(row.line) + "\n";
  LspClient client;
  Json answer = client.initialize();
  EXPECT_EQ(answer["result"]["capabilities"]["codeActionProvider"]["codeActionKinds"],
            Json::array({"quickfix", "source.fixAll.kvalto"}));
  client.open(Uri, text);
  const Json published = client.diagnostics(Uri);
  const std::vector<std::string> lines = linesOf(text);
  int id = 1;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].line);
    Json diagnostics = Json::array();
    for (const Json& d : published["diagnostics"])
      if (d["range"]["start"]["line"] == i) diagnostics.push_back(d);
    const Json actions = codeActions(client, ++id, i, i, {{"diagnostics", diagnostics}, {"only", {"quickfix"}}});
    if (!rows[i].fixed) {
      EXPECT_TRUE(actions.empty()) << actions;
      continue;
    }
    ASSERT_EQ(actions.size(), 1u) << actions;
    EXPECT_EQ(actions[0]["kind"], "quickfix");
    EXPECT_EQ(actions[0]["title"], rows[i].title);
    EXPECT_EQ(actions[0]["diagnostics"], diagnostics);
    EXPECT_EQ(applied(lines, actions[0])[i], rows[i].fixed);
  }

  // Fix all: every line at once, and only where it was asked for.
  const Json all = codeActions(client, ++id, 0, 0, {{"only", {"source.fixAll"}}});
  ASSERT_EQ(all.size(), 1u) << all;
  EXPECT_EQ(all[0]["kind"], "source.fixAll.kvalto");
  std::vector<std::string> expected = lines;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].fixed) expected[i] = rows[i].fixed;
  EXPECT_EQ(applied(lines, all[0]), expected);
  EXPECT_TRUE(codeActions(client, ++id, 6, 9, {{"only", {"quickfix"}}}).empty());  // the lines without a mend
}

// A range's end is not in it: a whole line selected, as Kate's code action
// menu asks for the line under the cursor, ends at column 0 of the next,
// which gets no action of its own.
TEST(LspCodeActionsTest, TheLineWhereARangeEndsAtColumnZeroIsNotInIt) {
  LspClient client;
  client.initialize();
  client.open(Uri, "PAUSE_64\nINCD\nlcdclaer\n");
  client.diagnostics(Uri);
  const struct {
    Json start, end;
    std::vector<std::string> titles;
  } rows[] = {
      {{{"line", 0}, {"character", 0}}, {{"line", 1}, {"character", 0}}, {"Write `pause`"}},
      {{{"line", 0}, {"character", 0}}, {{"line", 1}, {"character", 1}}, {"Write `pause`", "Write `incd`"}},
      {{{"line", 1}, {"character", 0}}, {{"line", 1}, {"character", 0}}, {"Write `incd`"}},
      {{{"line", 1}, {"character", 2}}, {{"line", 3}, {"character", 0}}, {"Write `incd`", "Write `lcdclear`"}},
  };
  int id = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start.dump() + " " + row.end.dump());
    const Json answer = client.call(++id, "textDocument/codeAction",
                                    {{"textDocument", {{"uri", Uri}}},
                                     {"range", {{"start", row.start}, {"end", row.end}}},
                                     {"context", {{"diagnostics", Json::array()}, {"only", {"quickfix"}}}}});
    std::vector<std::string> titles;
    for (const Json& action : answer["result"]) titles.push_back(action["title"]);
    EXPECT_EQ(titles, row.titles) << answer;
  }
}

// A line put in above a goto's target: the server keeps the analysis from
// before the edit and offers each goto whose command moved its new address,
// until the goto is mended.
TEST(LspCodeActionsTest, GotosWhoseCommandMovedAreOfferedItsAddress) {
  LspClient client;
  client.initialize();
  std::string text = "goto_0004\nincd\nstop\ngoto_0003\ngoto_0040\n";
  client.open(Uri, text);
  client.diagnostics(Uri);
  EXPECT_TRUE(codeActions(client, 1, 0, 4).empty());

  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", Uri}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(1, 1)}, {"text", "nop\n"}}}}});
  client.diagnostics(Uri);
  const std::vector<std::string> lines = linesOf("goto_0004\nnop\nincd\nstop\ngoto_0003\ngoto_0040\n");
  Json first = codeActions(client, 2, 0, 0, {{"only", {"quickfix"}}});
  ASSERT_EQ(first.size(), 1u) << first;
  EXPECT_EQ(first[0]["title"], "Follow the moved command: `0005`");
  EXPECT_EQ(applied(lines, first[0])[0], "goto_0005");
  // goto_0040 landed on no command: it is meant for code to come.
  EXPECT_TRUE(codeActions(client, 3, 5, 5, {{"only", {"quickfix"}}}).empty());
  const Json all = codeActions(client, 4, 0, 0, {{"only", {"source.fixAll.kvalto"}}});
  ASSERT_EQ(all.size(), 1u);
  std::vector<std::string> followed = lines;
  followed[0] = "goto_0005";
  followed[4] = "goto_0004";
  EXPECT_EQ(applied(lines, all[0]), followed);

  // The client applies the first: the other is still offered.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", Uri}, {"version", 3}}},
                 {"contentChanges", {{{"range", {{"start", {{"line", 0}, {"character", 5}}},
                                                  {"end", {{"line", 0}, {"character", 9}}}}},
                                      {"text", "0005"}}}}});
  client.diagnostics(Uri);
  EXPECT_TRUE(codeActions(client, 5, 0, 0, {{"only", {"quickfix"}}}).empty());
  Json second = codeActions(client, 6, 4, 4, {{"only", {"quickfix"}}});
  ASSERT_EQ(second.size(), 1u) << second;
  EXPECT_EQ(second[0]["title"], "Follow the moved command: `0004`");
}

}  // namespace
