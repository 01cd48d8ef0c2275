// kvalto-lsp as a process, driven as an editor's client drives it.

#include "lsp/LspClient.h"
#include "ProgramAnalysis.h"
#include "ProgramLimits.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testing_support::Json;
using testing_support::LspClient;

const std::string Uri = "file:///work/blink.kvalt";

// Lines with an address each, a remark, a finding of most kinds and each
// way a goto lands.
const std::string Program =
    "pause_64\n"    // 0  0000  1B 64
    "; remark\n"    // 1
    "INCD\n"        // 2  capitals: no command
    "goto_0005\n"   // 3  0002  lands on line 4
    "incd\n"        // 4  0005
    "goto_0003\n"   // 5  0006  inside line 3's command
    "goto_00F5\n"   // 6  0009  past the end
    "  stop\n"      // 7  leading blanks
    "puase_10\n"    // 8  one edit from pause
    "stopwatch\n"   // 9  000C  read as stop
    "pause_6Z\n"    // 10 000D  not two hex digits
    "lcdl1\n"       // 11 000E
    "onpinb_0";     // 12 000F  a byte short

Json at(const std::string& uri, std::size_t line, std::size_t character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The message of the diagnostic for the finding of `kind` at 0-based line
// `line` of `text`, analysed for a chip of `capacity` bytes named `chip`
// where given: the finding's text as the table of finding texts writes it,
// without the ": " that follows the quoted line in kvaltoc's warnings, so
// that a change of wording is made in the table alone.
std::string messageOf(const std::string& text, std::size_t line, kvalto::FindingKind kind,
                      std::optional<std::uint32_t> capacity = std::nullopt, const std::string& chip = {}) {
  kvalto::ProgramAnalysis analysis(capacity, chip);
  analysis.resetText(text);
  if (line < analysis.lineCount())
    for (const kvalto::Finding& f : analysis.findings(line))
      if (f.kind == kind) return kvalto::FindingText(f, analysis.text(line), analysis.chip()).substr(2);
  ADD_FAILURE() << "line " << line << " has no finding of the kind " << kvalto::FindingName(kind);
  return {};
}

// A client past initialize with `Program` open; its first diagnostics taken.
struct OpenProgram {
  explicit OpenProgram(Json capabilities = Json::object(), const std::string& text = Program) {
    client.initialize(std::move(capabilities));
    client.open(Uri, text);
    diagnostics = client.diagnostics(Uri);
  }
  LspClient client;
  Json diagnostics;
};

// ---- Starting and ending ----

TEST(LspLifecycleTest, InitializeTellsWhatTheServerAnswersAndShutdownExitEndsWithZero) {
  LspClient client;
  Json answer = client.initialize();
  ASSERT_TRUE(answer.contains("result")) << answer;
  const Json& capabilities = answer["result"]["capabilities"];
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);  // incremental
  EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
  for (const char* provider :
       {"hoverProvider", "definitionProvider", "inlayHintProvider", "documentSymbolProvider", "workspaceSymbolProvider"})
    EXPECT_EQ(capabilities[provider], true) << provider;
  EXPECT_TRUE(capabilities.contains("completionProvider"));
  EXPECT_FALSE(capabilities.contains("documentFormattingProvider"));
  EXPECT_EQ(answer["result"]["serverInfo"]["name"], "kvalto-lsp");

  // As Emacs's client sends it: params null.
  client.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "shutdown"}, {"params", nullptr}});
  Json shutdown = client.response(1);
  EXPECT_TRUE(shutdown.contains("result") && shutdown["result"].is_null()) << shutdown;
  client.notify("exit");
  EXPECT_EQ(client.exitStatus(), 0);
}

TEST(LspLifecycleTest, TheExitStatusTellsWhetherShutdownCameFirst) {
  struct Case {
    const char* what;
    bool shutdown;
    bool byExit;  // else the client closes its end
    int status;
  } cases[] = {
      {"exit after shutdown", true, true, 0},
      {"exit without shutdown", false, true, 1},
      {"input closed after shutdown", true, false, 0},
      {"input closed without shutdown", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LspClient client;
    client.initialize();
    if (c.shutdown) client.call(1, "shutdown");
    if (c.byExit)
      client.notify("exit");
    else
      client.closeInput();
    EXPECT_EQ(client.exitStatus(), c.status);
  }
}

TEST(LspLifecycleTest, AClientThatStopsReadingEndsTheServerCleanly) {
  LspClient client;
  client.initialize();
  client.closeOutput();
  // Each answer is written to a pipe no one reads; the server must see the
  // failed write and end, not die of a signal nor wait for ever.
  for (int id = 1; id < 50 && client.request(id, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});)
    ++id;
  EXPECT_EQ(client.exitStatus(), 1);
}

TEST(LspLifecycleTest, TheChipNamedOnTheCommandLineJudgesTheJumps) {
  LspClient client({"--stdio", "--eeprom", "24c01"});
  client.initialize();
  client.open(Uri, "goto_0100\nstop");
  Json published = client.diagnostics(Uri);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  EXPECT_EQ(published["diagnostics"][0]["code"], "JumpPastCapacity");
  EXPECT_EQ(published["diagnostics"][0]["message"],
            messageOf("goto_0100\nstop", 0, kvalto::FindingKind::JumpPastCapacity, 128, "24C01"));
  Json hover = client.call(1, "textDocument/hover", at(Uri, 0, 0));
  EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find(
                "Переход: адрес 0100 лежит за пределами ёмкости 24C01 (байтов: 128)"),
            std::string::npos)
      << hover;
}

// The image must fit the chip named, else the largest: the line where it
// stops fitting has the finding, and it follows the chip.
TEST(LspLifecycleTest, TheLineWhereTheImageStopsFittingTheChip) {
  struct Case {
    std::vector<std::string> args;
    int pauses;  // two bytes each, then a stop
    int line;    // 0-based line with the finding; -1 for none
  };
  const Case cases[] = {
      {{"--stdio"}, 32767, -1},
      {{"--stdio"}, 32768, 32768},
      {{"--stdio", "--eeprom", "24c01"}, 63, -1},
      {{"--stdio", "--eeprom", "24c01"}, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + std::to_string(c.pauses));
    LspClient client(c.args);
    client.initialize();
    std::string text;
    for (int i = 0; i < c.pauses; ++i) text += "pause_64\n";
    client.open(Uri, text + "stop\n// remark");
    const Json published = client.diagnostics(Uri);
    if (c.line < 0) {
      EXPECT_EQ(published["diagnostics"].size(), 0u) << published.dump().substr(0, 300);
      continue;
    }
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump().substr(0, 300);
    const Json& found = published["diagnostics"][0];
    EXPECT_EQ(found["code"], "PastChipEnd");
    EXPECT_EQ(found["range"]["start"]["line"], c.line);
    const bool chip = c.args.size() > 1;
    EXPECT_EQ(found["message"], messageOf(text + "stop\n// remark", static_cast<std::size_t>(c.line),
                                          kvalto::FindingKind::PastChipEnd,
                                          chip ? std::optional<std::uint32_t>(128) : std::nullopt, chip ? "24C01" : ""));
  }
}

class LspCommandLineTest : public testing_support::ScratchDirTest {};

TEST_F(LspCommandLineTest, ACommandLineItCannotUseEndsItWithStatusTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--eeprom"}, {"--eeprom", "24C1024"}, {"--eeprom=x"}, {"--tcp"}, {"file.kvalt"}}) {
    const auto run = testing_support::runProgram(dir_, KVALTO_LSP_PATH, args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_NE(run.err.find("usage: kvalto-lsp"), std::string::npos) << run.err;
  }
  const auto help = testing_support::runProgram(dir_, KVALTO_LSP_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--eeprom CHIP"), std::string::npos);
}

// ---- Inputs that are not what the protocol asks ----

TEST(LspErrorTest, BadMessagesAreAnsweredByTheProtocolAndTheServerGoesOn) {
  const auto framed = [](std::string_view body) { return kvalto::lsp::FramedMessage(body); };
  struct Case {
    const char* what;
    std::string bytes;
    Json id;  // the id the error answers
    int code;
  } cases[] = {
      {"not JSON", framed(R"({"id": 1,)"), nullptr, -32700},
      {"no length", "Content-Type: text\r\n\r\n", nullptr, -32700},
      {"an array", framed("[1,2]"), nullptr, -32600},
      {"no method", framed(R"({"id": 7})"), 7, -32600},
      {"an id of the wrong kind", framed(R"({"id": [1], "method": "shutdown"})"), nullptr, -32600},
      {"an id nested 200,000 deep",
       framed(R"({"jsonrpc": "2.0", "id": )" + std::string(200000, '[') + std::string(200000, ']') +
              R"(, "method": "shutdown"})"),
       nullptr, -32600},
      {"an unknown method", framed(R"({"jsonrpc": "2.0", "id": "x", "method": "foo/bar"})"), "x", -32601},
      {"a hover without a position",
       framed(R"({"jsonrpc": "2.0", "id": 8, "method": "textDocument/hover",
                  "params": {"textDocument": {"uri": "file:///x"}}})"),
       8, -32602},
      {"a position of the wrong kind",
       framed(R"({"jsonrpc": "2.0", "id": 9, "method": "textDocument/definition",
                  "params": {"textDocument": {"uri": "file:///x"}, "position": {"line": -1, "character": "a"}}})"),
       9, -32602},
      {"a second initialize", framed(R"({"jsonrpc": "2.0", "id": 10, "method": "initialize", "params": {}})"), 10,
       -32600},
      {"text that is not UTF-8", framed("{\"jsonrpc\": \"2.0\", \"id\": 11, \"method\": \"\xFF\"}"), nullptr, -32700},
  };
  LspClient client;
  client.initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(client.sendRaw(c.bytes));
    std::optional<Json> answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], c.id) << *answer;
    EXPECT_EQ((*answer)["error"]["code"], c.code) << *answer;
  }
  // A notification nobody knows gets no answer: the next message is the
  // answer to the request after it.
  client.notify("foo/changed", {{"x", 1}});
  client.notify("$/cancelRequest", {{"id", 3}});
  client.request(100, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});
  std::optional<Json> next = client.receive();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["id"], 100);
}

TEST(LspErrorTest, CapabilitiesNestedDeepAreReadAsNone) {
  LspClient client;
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  ASSERT_TRUE(client.sendRaw(kvalto::lsp::FramedMessage(
      R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"capabilities": {"textDocument": )" + deep +
      R"(, "x": )" + deep + "}}}")));
  std::optional<Json> answer = client.receive();
  ASSERT_TRUE(answer);
  EXPECT_TRUE((*answer)["result"].contains("capabilities")) << *answer;
}

TEST(LspErrorTest, BeforeInitializeRequestsAreRefusedAndNotificationsDropped) {
  LspClient client;
  Json early = client.call(1, "textDocument/hover", at(Uri, 0, 0));
  EXPECT_EQ(early["error"]["code"], -32002) << early;
  client.open(Uri, "INCD");  // dropped: the server knows no document yet
  client.initialize();
  Json symbols = client.call(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});
  EXPECT_TRUE(symbols["result"].is_null()) << symbols;
  EXPECT_TRUE(client.notifications.empty());
}

TEST(LspErrorTest, AfterShutdownRequestsAreRefused) {
  LspClient client;
  client.initialize();
  client.call(1, "shutdown");
  Json late = client.call(2, "textDocument/hover", at(Uri, 0, 0));
  EXPECT_EQ(late["error"]["code"], -32600) << late;
}

// A text longer than the editor holds is not analysed: one error says so,
// and a change that brings it back within the editor's capacity brings the
// findings back.
TEST(LspErrorTest, ATextLongerThanTheEditorHoldsGivesOneErrorUntilItShrinks) {
  // 4,199,994 bytes as a file: more than the 4 MiB the editor holds.
  std::string huge;
  for (int i = 0; i < 419999; ++i) huge += "//remark\r\n";
  huge += "INCD";
  OpenProgram open(Json::object(), huge);
  ASSERT_EQ(open.diagnostics["diagnostics"].size(), 1u) << open.diagnostics.dump().substr(0, 500);
  Json& error = open.diagnostics["diagnostics"][0];
  EXPECT_EQ(error["severity"], 1);
  EXPECT_EQ(error["message"], "Text exceeds memo capacity");
  EXPECT_TRUE(open.client.call(1, "textDocument/hover", at(Uri, 0, 0))["result"].is_null());

  // Down to 3,999,994 bytes.
  open.client.notify("textDocument/didChange",
                     {{"textDocument", {{"uri", Uri}, {"version", 2}}},
                      {"contentChanges", {{{"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                       {"end", {{"line", 20000}, {"character", 0}}}}},
                                           {"text", ""}}}}});
  Json back = open.client.diagnostics(Uri);
  EXPECT_EQ(back["version"], 2);
  ASSERT_EQ(back["diagnostics"].size(), 1u) << back;
  EXPECT_EQ(back["diagnostics"][0]["code"], "CapitalMnemonic");
  EXPECT_EQ(back["diagnostics"][0]["range"]["start"]["line"], 399999);
}

// The editor's capacity to the byte, as a file counts it (CR LF two bytes):
// a text of exactly that size is analysed, one byte more is the error.
TEST(LspErrorTest, ATextOfExactlyTheEditorsCapacityIsAnalysed) {
  std::string text;
  while (text.size() + 66 < kvalto::MemoCapacity) text += "//" + std::string(62, 'x') + "\r\n";
  text += "//" + std::string(kvalto::MemoCapacity - text.size() - 2, 'x');
  ASSERT_EQ(text.size(), kvalto::MemoCapacity);
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "one byte more" : "exactly the capacity");
    OpenProgram open(Json::object(), longer ? text + "x" : text);
    const Json& found = open.diagnostics["diagnostics"];
    ASSERT_EQ(found.size(), longer ? 1u : 0u) << found.dump().substr(0, 300);
    if (longer) {
      EXPECT_EQ(found[0]["message"], "Text exceeds memo capacity");
    }
  }
}

// ---- Diagnostics ----

// kvaltoc's warnings about a program file: line, column (where it prints
// one) and text after the quoted line, as the client would show them.
std::vector<std::tuple<std::size_t, std::size_t, std::string>> kvaltocWarnings(const std::filesystem::path& dir,
                                                                               const std::string& text) {
  testing_support::writeFile(dir / "p.kvalt", text);
  const auto run = testing_support::runProgram(dir, KVALTOC_PATH, {"p.kvalt"});
  std::istringstream lines(text);
  std::vector<std::string> programLines;
  for (std::string line; std::getline(lines, line);) programLines.push_back(line);

  std::vector<std::tuple<std::size_t, std::size_t, std::string>> warnings;
  const std::regex form(R"(^p\.kvalt:(\d+):(?:(\d+):)? warning: (.*)$)");
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) continue;
    const std::size_t number = std::stoul(m[1]);
    const std::string quoted = "\"" + programLines.at(number - 1) + "\": ";
    std::string message = m[3];
    if (message.starts_with(quoted)) message.erase(0, quoted.size());
    warnings.emplace_back(number, m[2].matched ? std::stoul(m[2]) : 0, message);
  }
  return warnings;
}

class LspAsKvaltocTest : public testing_support::ScratchDirTest {};

TEST_F(LspAsKvaltocTest, EachFindingIsAWarningWithKvaltocsTextWhereItsPartStands) {
  OpenProgram open;
  Json& diagnostics = open.diagnostics["diagnostics"];
  EXPECT_EQ(open.diagnostics["version"], 1);

  const auto expected = kvaltocWarnings(dir_, Program);
  ASSERT_FALSE(expected.empty());
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> published;
  for (const Json& d : diagnostics) {
    EXPECT_EQ(d["severity"], 2) << d;
    EXPECT_EQ(d["range"]["start"]["line"], d["range"]["end"]["line"]) << d;
    const bool columned = std::get<1>(expected.front()) != 0;
    published.emplace_back(d["range"]["start"]["line"].get<std::size_t>() + 1,
                           columned ? d["range"]["start"]["character"].get<std::size_t>() + 1 : 0,
                           d["message"].get<std::string>());
  }
  EXPECT_EQ(published, expected);

  // The kinds and the parts of the lines they cover.
  struct Case {
    std::size_t line, start, end;
    const char* code;
  } cases[] = {
      {2, 0, 4, "CapitalMnemonic"},  {5, 5, 9, "JumpInsideCommand"}, {6, 5, 9, "JumpPastEnd"},
      {7, 0, 2, "LeadingBlanks"},    {8, 0, 5, "NearMnemonic"},      {9, 4, 9, "RestIgnored"},
      {10, 6, 8, "OperandNotHex"},  {12, 7, 8, "OperandNotHex"},     {12, 7, 8, "MissingOperand"},
  };
  ASSERT_EQ(diagnostics.size(), std::size(cases)) << diagnostics;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.code);
    EXPECT_EQ(diagnostics[i]["code"], c.code);
    EXPECT_EQ(diagnostics[i]["range"]["start"]["line"], c.line);
    EXPECT_EQ(diagnostics[i]["range"]["start"]["character"], c.start);
    EXPECT_EQ(diagnostics[i]["range"]["end"]["character"], c.end);
  }
}

// What the editor does with a character Windows-1251 lacks: it holds "?"
// instead. Ranges still count UTF-16 units of the client's text.
TEST(LspDiagnosticsTest, CharactersOutsideWindows1251AreReadAsTheEditorHoldsThem) {
  struct Case {
    const char* line;
    const char* code;
    std::size_t start, end;
  } cases[] = {
      {"pause_\xF0\x9F\x98\x80" "4", "OperandNotHex", 6, 9},  // an emoji: two units, one "?"
      {"pause_\xD0\xB6" "4", "OperandNotHex", 6, 8},          // "ж" is in Windows-1251
      {"\xC2\xA0incd", "LeadingBlanks", 0, 1},                  // a no-break space, A0
      {"goto_\xE2\x9C\x93" "000", "OperandNotHex", 5, 7},       // a check mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    OpenProgram open(Json::object(), c.line);
    const Json& d = open.diagnostics["diagnostics"];
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0]["code"], c.code);
    EXPECT_EQ(d[0]["range"]["start"]["character"], c.start);
    EXPECT_EQ(d[0]["range"]["end"]["character"], c.end);
  }
}

TEST(LspDiagnosticsTest, AMissingOperandIsNamedWithTheBytesMissing) {
  OpenProgram open(Json::object(), "onpinb_0\nconfigd_5\ngoto_F5\nstop");
  std::vector<std::string> missing;
  for (const Json& d : open.diagnostics["diagnostics"])
    if (d["code"] == "MissingOperand") missing.push_back(d["message"]);
  std::vector<std::string> expected;
  for (std::size_t line = 0; line < 3; ++line)
    expected.push_back(messageOf("onpinb_0\nconfigd_5\ngoto_F5\nstop", line, kvalto::FindingKind::MissingOperand));
  EXPECT_EQ(missing, expected);
}

TEST(LspDiagnosticsTest, ADocumentPublishesAsManyAsAClientDrawsAndOneForTheRest) {
  const auto repeated = [](const char* line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  const std::string twoOnOneLine = "pause_6\n";  // a digit that is no hex digit, and an operand cut short
  const struct {
    const char* what;
    std::string text;
    std::size_t published;  // with the summary
    std::string summary;    // its message; empty: none
    std::size_t summaryLine;
  } cases[] = {
      {"exactly the limit", repeated("INCD\n", 1000), 1000, "", 0},
      {"one over", repeated("INCD\n", 1001), 1001, "and 1 finding more from this line on, not shown; kvaltoc lists them all",
       1000},
      {"many over", repeated("INCD\n", 1500), 1001,
       "and 500 findings more from this line on, not shown; kvaltoc lists them all", 1000},
      {"a line's findings whole or not at all", repeated("INCD\n", 999) + twoOnOneLine, 1000,
       "and 2 findings more from this line on, not shown; kvaltoc lists them all", 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenProgram open(Json::object(), c.text);
    const Json& d = open.diagnostics["diagnostics"];
    ASSERT_EQ(d.size(), c.published);
    if (c.summary.empty()) {
      EXPECT_NE(d.back()["code"], "MoreFindings");
      continue;
    }
    EXPECT_EQ(d.back()["code"], "MoreFindings");
    EXPECT_EQ(d.back()["severity"], 3);
    EXPECT_EQ(d.back()["message"], c.summary);
    EXPECT_EQ(d.back()["range"]["start"]["line"], c.summaryLine);
    EXPECT_EQ(d[c.published - 2]["range"]["start"]["line"], c.summaryLine - 1);
  }
}

TEST(LspDiagnosticsTest, ABurstOfChangesIsPublishedOnceAfterItsLast) {
  OpenProgram open(Json::object(), "incd\n");
  std::string burst;
  for (int version = 2; version <= 31; ++version)
    burst += kvalto::lsp::FramedMessage(
        Json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", Uri}, {"version", version}}},
               {"contentChanges",
                {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                  {"text", "I"}}}}}}}
            .dump());
  ASSERT_TRUE(open.client.sendRaw(burst));
  const Json d = open.client.diagnostics(Uri);
  EXPECT_EQ(d["version"], 31);
  open.client.open("file:///work/fresh.kvalt", std::string(30, 'I') + "incd\n");
  EXPECT_EQ(d["diagnostics"], open.client.diagnostics("file:///work/fresh.kvalt")["diagnostics"]) << "the last text's";
  // Nothing else was published for the burst: the next message is the answer.
  open.client.request(99, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});
  const std::optional<Json> next = open.client.receive();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["id"], 99) << *next;
}

TEST(LspDiagnosticsTest, ClosingADocumentClearsItsDiagnostics) {
  OpenProgram open;
  open.client.notify("textDocument/didClose", {{"textDocument", {{"uri", Uri}}}});
  Json cleared = open.client.diagnostics(Uri);
  EXPECT_TRUE(cleared["diagnostics"].empty()) << cleared;
  EXPECT_TRUE(open.client.call(1, "textDocument/hover", at(Uri, 0, 0))["result"].is_null());
}

// ---- Hover, definition, inlay hints, symbols ----

TEST(LspRequestTest, HoverTellsTheCommandItsAddressAndBytesAndWhereAGotoLands) {
  struct Case {
    std::size_t line;
    std::vector<std::string> holds;  // empty: no hover
  } cases[] = {
      {0, {"**pause** — Пауза (значение из данных [ms])", "Адрес 0000, байты 1B 64"}},
      {3, {"**goto** — Переход по памяти", "Адрес 0002, байты 03 00 05", "Переход на строку 5: `incd`"}},
      {5, {"Переход: адрес 0003 — не первый байт команды (он внутри команды строки 4): `goto_0005`"}},
      {6, {"Переход: адрес 00F5 лежит за концом образа (байтов в образе: 16)"}},
      {9, {"**stop**", "Адрес 000C, байты 02"}},
      {1, {}},  // a remark
      {2, {}},  // no command
      {99, {}},
  };
  OpenProgram open(Json{{"textDocument", {{"hover", {{"contentFormat", {"markdown", "plaintext"}}}}}}});
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Json answer = open.client.call(id++, "textDocument/hover", at(Uri, c.line, 2));
    if (c.holds.empty()) {
      EXPECT_TRUE(answer["result"].is_null()) << answer;
      continue;
    }
    ASSERT_TRUE(answer["result"].is_object()) << answer;
    EXPECT_EQ(answer["result"]["contents"]["kind"], "markdown");
    const std::string value = answer["result"]["contents"]["value"];
    for (const std::string& part : c.holds) EXPECT_NE(value.find(part), std::string::npos) << value;
  }
}

TEST(LspRequestTest, HoverIsPlainTextForAClientWithoutMarkdown) {
  OpenProgram open;
  Json answer = open.client.call(1, "textDocument/hover", at(Uri, 3, 0));
  EXPECT_EQ(answer["result"]["contents"]["kind"], "plaintext");
  EXPECT_EQ(answer["result"]["contents"]["value"],
            "goto — Переход по памяти\n\nАдрес 0002, байты 03 00 05\n\nПереход на строку 5: \"incd\"");
}

TEST(LspRequestTest, DefinitionOnAGotoIsTheLineItsAddressLandsOn) {
  struct Case {
    std::size_t line;
    std::optional<std::size_t> target;
  } cases[] = {{3, 4}, {5, 3} /* inside that line's command */, {6, std::nullopt}, {0, std::nullopt}, {1, std::nullopt}};
  OpenProgram open;
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Json answer = open.client.call(id++, "textDocument/definition", at(Uri, c.line, 1));
    if (!c.target) {
      EXPECT_TRUE(answer["result"].is_null()) << answer;
      continue;
    }
    EXPECT_EQ(answer["result"]["uri"], Uri);
    EXPECT_EQ(answer["result"]["range"]["start"]["line"], *c.target);
  }
}

Json inlayLabels(LspClient& client, int id, std::size_t first, std::size_t last) {
  Json answer = client.call(id, "textDocument/inlayHint",
                                  {{"textDocument", {{"uri", Uri}}},
                                   {"range", {{"start", {{"line", first}, {"character", 0}}},
                                              {"end", {{"line", last}, {"character", 0}}}}}});
  Json labels = Json::array();
  for (const Json& hint : answer["result"]) {
    EXPECT_EQ(hint["position"]["character"], 0);
    labels.push_back({hint["position"]["line"], hint["label"]});
  }
  return labels;
}

TEST(LspRequestTest, InlayHintsGiveEachCommandLineItsAddress) {
  OpenProgram open;
  EXPECT_EQ(inlayLabels(open.client, 1, 0, 99), Json::parse(R"([[0,"0000"],[3,"0002"],[4,"0005"],[5,"0006"],
      [6,"0009"],[9,"000C"],[10,"000D"],[11,"000E"],[12,"000F"]])"));
  EXPECT_EQ(inlayLabels(open.client, 2, 4, 5), Json::parse(R"([[4,"0005"],[5,"0006"]])"));
}

TEST(LspRequestTest, DocumentSymbolsAreTheLinesJumpedTo) {
  OpenProgram open(Json::object(), "goto_0003\nstop\ngoto_0000\nnop\ngoto_0003");
  Json answer = open.client.call(1, "textDocument/documentSymbol", {{"textDocument", {{"uri", Uri}}}});
  ASSERT_EQ(answer["result"].size(), 2u) << answer;
  EXPECT_EQ(answer["result"][0]["name"], "0000");
  EXPECT_EQ(answer["result"][0]["range"]["start"]["line"], 0);
  EXPECT_EQ(answer["result"][1]["name"], "0003");
  EXPECT_EQ(answer["result"][1]["detail"], "stop");
}

// ---- Completion ----

TEST(LspRequestTest, WorkspaceSymbolsAreTheLinesJumpedToInEveryOpenProgram) {
  OpenProgram open(Json::object(), "goto_0003\nstop\ngoto_0000\nnop\ngoto_0003");
  const std::string other = "file:///work/other.kvalt";
  open.client.open(other, "incd\ngoto_0001\nSTOP");
  open.client.diagnostics(other);
  const struct {
    const char* query;
    std::vector<std::pair<std::string, std::string>> found;  // uri, name
  } cases[] = {
      {"", {{Uri, "0000"}, {Uri, "0003"}, {other, "0001"}}},
      {"0003", {{Uri, "0000"}, {Uri, "0003"}}},  // by its address, or the address its line holds
      {"STO", {{Uri, "0003"}}},                  // by the line's text, in any case
      {"goto", {{Uri, "0000"}, {other, "0001"}}},
      {"none", {}},
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Json answer = open.client.call(id++, "workspace/symbol", {{"query", c.query}});
    ASSERT_TRUE(answer["result"].is_array()) << answer;
    std::vector<std::pair<std::string, std::string>> found;
    for (const Json& symbol : answer["result"])
      found.emplace_back(symbol["location"]["uri"], symbol["name"]);
    EXPECT_EQ(found, c.found) << answer;
  }
  const Json one = open.client.call(id++, "workspace/symbol", {{"query", "0001"}});
  ASSERT_EQ(one["result"].size(), 1u);
  EXPECT_EQ(one["result"][0]["containerName"], "goto_0001");
  EXPECT_EQ(one["result"][0]["location"]["range"]["start"]["line"], 1);
  EXPECT_EQ(open.client.call(id++, "workspace/symbol", {{"query", 5}})["error"]["code"], -32602);
}

TEST(LspCompletionTest, TheCommandsAreOfferedWithTheirOperandAsASnippetOrPlain) {
  struct Case {
    bool snippets;
    const char* pause;
    const char* jump;
    int format;
  } cases[] = {{true, "pause_${1:00}", "goto_${1:0000}", 2}, {false, "pause_", "goto_", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snippets);
    OpenProgram open(Json{{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", c.snippets}}}}}}}},
                     "pau");
    Json answer = open.client.call(1, "textDocument/completion", at(Uri, 0, 3));
    const Json& items = answer["result"];
    ASSERT_EQ(items.size(), 34u) << answer;
    auto item = [&](const char* label) {
      for (const Json& i : items)
        if (i["label"] == label) return i;
      return Json();
    };
    EXPECT_EQ(item("pause")["textEdit"]["newText"], c.pause);
    EXPECT_EQ(item("pause")["insertTextFormat"], c.format);
    EXPECT_EQ(item("pause")["detail"], "Пауза (значение из данных [ms])");
    EXPECT_EQ(item("goto")["textEdit"]["newText"], c.jump);
    EXPECT_EQ(item("stop")["textEdit"]["newText"], "stop");
    // What was typed of the mnemonic is replaced.
    EXPECT_EQ(item("pause")["textEdit"]["range"],
              Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":3}})"));
  }
}

TEST(LspCompletionTest, NoCommandIsOfferedWhereNoneCanBegin) {
  OpenProgram open(Json::object(), "; remark\npause_64\n  ");
  for (const auto& [line, character] : {std::pair{0, 3}, {1, 7}, {2, 1}}) {
    Json answer = open.client.call(1, "textDocument/completion", at(Uri, line, character));
    EXPECT_TRUE(answer["result"].empty()) << line << ": " << answer;
  }
}

TEST(LspErrorTest, AMalformedChangeLeavesTheTextAsItWas) {
  OpenProgram open(Json::object(), "INCD\nstop");
  // The first change is sound, the second has no end: neither is made.
  open.client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", Uri}, {"version", 2}}},
       {"contentChanges",
        {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 4}}}}},
          {"text", "incd"}},
         {{"range", {{"start", {{"line", 1}, {"character", 0}}}}}, {"text", "x"}}}}});
  Json hover = open.client.call(1, "textDocument/hover", at(Uri, 1, 0));
  EXPECT_EQ(hover["result"]["contents"]["value"].get<std::string>().substr(0, 4), "stop") << hover;
  EXPECT_TRUE(open.client.call(2, "textDocument/hover", at(Uri, 0, 0))["result"].is_null());  // still INCD
  EXPECT_TRUE(open.client.notifications.empty());
}

// ---- Incremental changes ----

std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size())
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The client's side of a text: UTF-16, lines broken at LF only.
struct Position16 {
  std::size_t line, character;
};

std::size_t offsetOf(const std::u16string& text, Position16 p) {
  std::size_t offset = 0;
  for (std::size_t line = 0; line < p.line; ++line) offset = text.find(u'\n', offset) + 1;
  return offset + p.character;
}

// The starts of a text's lines.
std::vector<std::size_t> lineStarts(const std::u16string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'\n') starts.push_back(i + 1);
  return starts;
}

std::size_t lineLength(const std::u16string& text, const std::vector<std::size_t>& starts, std::size_t line) {
  return (line + 1 < starts.size() ? starts[line + 1] - 1 : text.size()) - starts[line];
}

// Never between the two halves of a pair: no client sends that.
Position16 keepPairWhole(const std::u16string& text, const std::vector<std::size_t>& starts, Position16 p) {
  if (p.character > 0 && (text[starts[p.line] + p.character - 1] & 0xFC00) == 0xD800) ++p.character;
  return p;
}

// An edit as typing makes them: at a random place, taking away a few
// characters of the line or, now and then, the line break after it.
std::pair<Position16, Position16> randomRange(const std::u16string& text, std::mt19937& random) {
  const std::vector<std::size_t> starts = lineStarts(text);
  const std::size_t line = random() % starts.size();
  const std::size_t length = lineLength(text, starts, line);
  const Position16 a = keepPairWhole(text, starts, {line, random() % (length + 1)});
  Position16 b = a;
  const unsigned roll = random() % 10;
  if (roll < 4) b.character = std::min(length, a.character + random() % 4);
  if (roll == 4 && line + 1 < starts.size()) b = {line + 1, std::min(lineLength(text, starts, line + 1), std::size_t{2})};
  return {a, keepPairWhole(text, starts, b)};
}

TEST(LspIncrementalTest, RandomEditsGiveWhatAFreshOpenOfTheSameTextGives) {
  const char* pieces[] = {"goto_0", "0", "5", "\n", "pause_64\n", "INCD", "\xD0\xB6", "\xF0\x9F\x98\x80", "_", "F",
                          "stop", "goto_000", " ", "onpinb_0", "\r\n", "configd_"};
  std::mt19937 random(18);
  const std::string start = Program + "\n" + Program + "\n" + Program;
  OpenProgram open(Json::object(), start);
  std::u16string text = utf16(start);
  int id = 1;
  for (int round = 0; round < 300; ++round) {
    const auto [a, b] = randomRange(text, random);
    const std::string insert = random() % 4 == 0 ? std::string() : pieces[random() % std::size(pieces)];
    const std::size_t from = offsetOf(text, a), to = offsetOf(text, b);
    text = text.substr(0, from) + utf16(insert) + text.substr(to);
    // The client's lines break at LF alone here; a CR LF sent is taken apart again.
    for (std::size_t cr; (cr = text.find(u'\r')) != std::u16string::npos;) text.erase(cr, 1);
    open.client.notify("textDocument/didChange",
                       {{"textDocument", {{"uri", Uri}, {"version", round + 2}}},
                        {"contentChanges", {{{"range", {{"start", {{"line", a.line}, {"character", a.character}}},
                                                         {"end", {{"line", b.line}, {"character", b.character}}}}},
                                             {"text", insert}}}}});
    Json changed = open.client.diagnostics(Uri);
    const std::string fresh = "file:///work/fresh" + std::to_string(round) + ".kvalt";
    open.client.open(fresh, utf8(text));
    Json expected = open.client.diagnostics(fresh);
    ASSERT_EQ(changed["diagnostics"], expected["diagnostics"]) << "round " << round << ":\n" << utf8(text);
    if (round % 10 == 0) {
      Json hints = open.client.call(id++, "textDocument/inlayHint",
                                          {{"textDocument", {{"uri", Uri}}},
                                           {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                      {"end", {{"line", 999}, {"character", 0}}}}}});
      Json freshHints = open.client.call(id++, "textDocument/inlayHint",
                                         {{"textDocument", {{"uri", fresh}}},
                                          {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                     {"end", {{"line", 999}, {"character", 0}}}}}});
      ASSERT_EQ(hints["result"], freshHints["result"]) << "round " << round;
    }
    open.client.notify("textDocument/didClose", {{"textDocument", {{"uri", fresh}}}});
    open.client.diagnostics(fresh);
  }
}

// The client's side of a text whose lines break at CR LF, lone CR and lone
// LF alike: where each line starts and how long it is without its break.
struct ClientLines {
  explicit ClientLines(const std::u16string& text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r' && text[i] != u'\n') continue;
      starts.push_back(start);
      lengths.push_back(i - start);
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
    starts.push_back(start);
    lengths.push_back(text.size() - start);
  }
  std::vector<std::size_t> starts, lengths;
};

TEST(LspIncrementalTest, EditsWithCrLfAndLoneCrGiveWhatAFreshOpenGives) {
  const char* pieces[] = {"\r", "\n", "\r\n", "\r", "\n", "\r\n", "INCD", "incd", "goto_0004", "pause_64\r",
                          "\xE2\x82\xAC", "onpinb_0", "stop", " "};
  std::mt19937 random(29);
  OpenProgram open(Json::object(), "incd\nINCD\r\ngoto_0002\rstop\n");
  std::u16string text = utf16("incd\nINCD\r\ngoto_0002\rstop\n");
  for (int round = 0; round < 1000; ++round) {
    const ClientLines lines(text);
    const std::size_t line = random() % lines.starts.size();
    Position16 a{line, random() % (lines.lengths[line] + 1)};
    Position16 b = a;
    const unsigned roll = random() % 6;
    if (roll < 2) b.character = std::min(lines.lengths[line], a.character + random() % 4);
    if (roll == 2 && line + 1 < lines.starts.size()) b = {line + 1, std::min(lines.lengths[line + 1], std::size_t{1})};
    // A text of some 200 characters at most: it shrinks as often as it grows.
    const bool shrink = text.size() > 200 && random() % 2 == 0;
    if (shrink && a.line + 2 < lines.starts.size()) b = {a.line + 2, 0};
    const std::string insert = shrink || random() % 5 == 0 ? std::string() : pieces[random() % std::size(pieces)];
    const std::size_t from = lines.starts[a.line] + a.character, to = lines.starts[b.line] + b.character;
    text = text.substr(0, from) + utf16(insert) + text.substr(to);
    open.client.notify("textDocument/didChange",
                       {{"textDocument", {{"uri", Uri}, {"version", round + 2}}},
                        {"contentChanges", {{{"range", {{"start", {{"line", a.line}, {"character", a.character}}},
                                                         {"end", {{"line", b.line}, {"character", b.character}}}}},
                                             {"text", insert}}}}});
    Json changed = open.client.diagnostics(Uri);
    const std::string fresh = "file:///work/fresh.kvalt";
    open.client.open(fresh, utf8(text));
    Json expected = open.client.diagnostics(fresh);
    ASSERT_EQ(changed["diagnostics"], expected["diagnostics"]) << "round " << round << ": " << Json(utf8(text));
    if (round % 50 == 0) {
      const Json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 999}, {"character", 0}}}};
      Json hints = open.client.call(round + 10, "textDocument/inlayHint", {{"textDocument", {{"uri", Uri}}}, {"range", range}});
      Json freshHints =
          open.client.call(round + 5000, "textDocument/inlayHint", {{"textDocument", {{"uri", fresh}}}, {"range", range}});
      ASSERT_EQ(hints["result"], freshHints["result"]) << "round " << round;
    }
    open.client.notify("textDocument/didClose", {{"textDocument", {{"uri", fresh}}}});
    open.client.diagnostics(fresh);
  }
}

TEST(LspIncrementalTest, SeveralChangesInOneNotificationAreTakenInTurn) {
  OpenProgram open(Json::object(), "pause_64\nstop");
  open.client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", Uri}, {"version", 2}}},
       {"contentChanges",
        {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
          {"text", "goto_0005\n"}},
         {{"range", {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 4}}}}},
          {"text", "INCD"}},
         {{"text", "nop\nINCD\ngoto_0009"}}}}});  // a whole text, last
  Json d = open.client.diagnostics(Uri);
  ASSERT_EQ(d["diagnostics"].size(), 2u) << d;
  EXPECT_EQ(d["diagnostics"][0]["code"], "CapitalMnemonic");
  EXPECT_EQ(d["diagnostics"][1]["message"], messageOf("nop\nINCD\ngoto_0009", 2, kvalto::FindingKind::JumpPastEnd));
}

}  // namespace
