// The language server's answer to one keystroke in a program that fills a
// 24C512: the change taken from its JSON, the analysis brought up to date,
// and every diagnostic of the program written out again, as the protocol
// has the server send them all after each change. Beside it, the analysis'
// own update for the same keystroke, the part no server can skip.

#include "Framing.h"
#include "ProgramAnalysis.h"
#include "Programs.h"
#include "Server.h"
#include "Targets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int Keystrokes = 400;
constexpr double TargetMs = bench::targets::LspKeystrokeMs;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string change(int version, std::size_t line, std::size_t from, std::size_t toLine, std::size_t to,
                   const char* text) {
  return Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didChange"},
              {"params",
               {{"textDocument", {{"uri", "file:///bench.kvalt"}, {"version", version}}},
                {"contentChanges",
                 {{{"range", {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", toLine}, {"character", to}}}}},
                   {"text", text}}}}}}}
      .dump();
}

// Milliseconds of a keystroke, the median of the slowest of four kinds
// taken in turn at the end of a line in the middle of the program: a
// character typed, taken back, a line break typed (every later line moves
// down) and taken back.
struct Figures {
  double serverMs;
  double analysisMs;
  std::size_t diagnostics;
  std::size_t bytes;
};

Figures measure(const std::string& program) {
  std::size_t sent = 0, bytes = 0;
  kvalto::lsp::Server server([&](std::string_view body) {
    bytes = body.size();
    ++sent;
  });
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  server.receive(Json{{"jsonrpc", "2.0"},
                      {"method", "textDocument/didOpen"},
                      {"params",
                       {{"textDocument",
                         {{"uri", "file:///bench.kvalt"}, {"languageId", "kvalto"}, {"version", 1}, {"text", program}}}}}}
                     .dump());
  const std::vector<std::string> lines = linesOf(program);
  const std::size_t line = lines.size() / 2;
  const std::size_t end = lines[line].size();

  std::vector<std::string> messages;
  for (int k = 0; k < Keystrokes; ++k) {
    const int version = k + 2;
    switch (k % 4) {
    case 0: messages.push_back(change(version, line, end, line, end, "5")); break;
    case 1: messages.push_back(change(version, line, end, line, end + 1, "")); break;
    case 2: messages.push_back(change(version, line, end, line, end, "\n")); break;
    case 3: messages.push_back(change(version, line, end, line + 1, 0, "")); break;
    }
  }
  std::vector<double> kindMs[4];
  for (std::size_t k = 0; k < messages.size(); ++k) {
    const auto start = Clock::now();
    server.receive(messages[k]);
    kindMs[k % 4].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  double serverMs = 0;
  for (const auto& kind : kindMs) serverMs = std::max(serverMs, median(kind));

  kvalto::ProgramAnalysis analysis;
  analysis.reset(lines);
  std::vector<double> analysisKindMs[4];
  for (int k = 0; k < Keystrokes; ++k) {
    const std::string& was = lines[line];
    std::vector<std::string> edited = k % 4 == 0 ? std::vector{was + "5"} : k % 4 == 2 ? std::vector{was, std::string()}
                                                                                       : std::vector{was};
    const std::size_t removed = k % 4 == 3 ? 2 : 1;
    const auto start = Clock::now();
    analysis.replaceLines(line, removed, std::move(edited));
    analysisKindMs[k % 4].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  double analysisMs = 0;
  for (const auto& kind : analysisKindMs) analysisMs = std::max(analysisMs, median(kind));
  return {serverMs, analysisMs, analysis.linesWithFindings(), bytes};
}

}  // namespace

int main() {
  const std::string clean = bench::cleanProgram(), typos = bench::typoProgram();
  struct Case {
    const char* what;
    const std::string& program;
  } cases[] = {{"kvalto-lsp keystroke, clean 24C512 program", clean},
               {"kvalto-lsp keystroke, 24C512 program of typos", typos}};
  for (const Case& c : cases) {
    const Figures f = measure(c.program);
    std::printf("  (%zu lines with findings; the diagnostics sent: %zu bytes)\n", f.diagnostics, f.bytes);
    std::printf("%-46s %9.3f ms   analysis alone %9.3f ms   target <= %.2f ms   %s\n", c.what, f.serverMs, f.analysisMs,
                TargetMs, f.serverMs <= TargetMs ? "ok" : "MISS");
    const double kb = static_cast<double>(f.bytes) / 1024;
    std::printf("%-46s %9.1f KB   target <= %.0f KB   %s\n", "  its published diagnostics", kb,
                bench::targets::LspDiagnosticsKb, kb <= bench::targets::LspDiagnosticsKb ? "ok" : "MISS");
  }
  return 0;
}
