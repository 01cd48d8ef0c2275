// kvalto-lsp: the language server. An editor with a language client starts
// it and speaks the Language Server Protocol with it over standard input
// and output; the server answers with what the KVALTO editor shows of a
// program: findings, addresses, jumps and the commands to choose from.

#include "Ascii.h"
#include "EepromChips.h"
#include "Framing.h"
#include "Server.h"
#include "WriteAll.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int ExitUsage = 2;

using Clock = std::chrono::steady_clock;
// How long the client must keep quiet before the diagnostics of its
// changes are published, and how long they wait at most.
constexpr std::chrono::milliseconds QuietTime{15};
constexpr std::chrono::milliseconds LongestWait{150};

constexpr const char* Usage = "usage: kvalto-lsp [--stdio] [--eeprom CHIP]";

void printHelp() {
  std::printf(
      "%s\n"
      "\n"
      "A language server for KVALTO program texts (*.kvalt): an editor with a\n"
      "Language Server Protocol client starts it and talks to it over standard\n"
      "input and output. It shows each finding of kvaltoc as a warning, a\n"
      "command's description, bytes and address on hover, each command line's\n"
      "address as an inlay hint, where a goto lands (go to definition), the\n"
      "lines jumped to as symbols, and completes the 34 commands.\n"
      "\n"
      "options:\n"
      "  --stdio         talk over standard input and output (the only way; the\n"
      "                  option is taken for the clients that pass it)\n"
      "  --eeprom CHIP   the chip the programs are for, 24C01 to 24C512 (either\n"
      "                  case): a goto past its capacity is a finding\n"
      "  -h, --help      show this help and exit\n"
      "  --version       show the version and exit\n",
      Usage);
}

const kvalto::EepromChip* findChip(std::string_view name) {
  for (const kvalto::EepromChip& chip : kvalto::EepromChips)
    if (kvalto::SameIgnoringAsciiCase(chip.name, name)) return &chip;
  return nullptr;
}

int usageError(const std::string& complaint) {
  std::fprintf(stderr, "kvalto-lsp: %s\n%s\n", complaint.c_str(), Usage);
  return ExitUsage;
}

std::size_t readInput(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

// Writes all of `bytes`; false once the client has gone.
bool writeOutput(std::string_view bytes) { return kvalto::WriteAll(STDOUT_FILENO, bytes) == 0; }

}  // namespace

int main(int argc, char** argv) {
  kvalto::lsp::ServerOptions options;
  options.deferDiagnostics = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      printHelp();
      return 0;
    }
    if (arg == "--version") {
      std::printf("kvalto-lsp (KVALTO) %s\n", KVALTO_VERSION);
      return 0;
    }
    if (arg == "--stdio") continue;
    std::string_view chipName;
    if (arg == "--eeprom") {
      if (i + 1 == argc) return usageError("--eeprom needs a chip");
      chipName = argv[++i];
    } else if (arg.starts_with("--eeprom=")) {
      chipName = arg.substr(9);
    } else {
      return usageError("unknown option " + std::string(arg));
    }
    const kvalto::EepromChip* chip = findChip(chipName);
    if (!chip) return usageError("unknown chip " + std::string(chipName));
    options.capacity = chip->capacity;
    options.chip = std::string(chip->name);
  }

  // A client that closes its end is seen as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  bool clientGone = false;
  kvalto::lsp::Server server(
      [&](std::string_view body) {
        // The header by itself: a body of megabytes is not copied behind it.
        const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (!clientGone) clientGone = !writeOutput(header) || !writeOutput(body);
      },
      options);
  kvalto::lsp::MessageReader reader(readInput);
  std::string body, problem;
  Clock::time_point waitingSince{};
  while (!clientGone && !server.exited()) {
    // A burst of changes (typing, a paste, an undo of many steps) is
    // published once, when the client has paused; at the latest after
    // LongestWait, so that steady typing still sees its findings.
    if (server.hasPendingDiagnostics() && !reader.holdsInput()) {
      const auto now = Clock::now();
      if (waitingSince == Clock::time_point{}) waitingSince = now;
      const bool overdue = now - waitingSince >= LongestWait;
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (overdue || ::poll(&input, 1, static_cast<int>(QuietTime.count())) == 0) {
        server.publishPending();
        waitingSince = {};
        continue;
      }
    }
    const kvalto::lsp::ReadResult read = reader.next(body, problem);
    if (read == kvalto::lsp::ReadResult::End) break;
    if (read == kvalto::lsp::ReadResult::Malformed)
      server.malformed(problem);
    else
      server.receive(body);
  }
  return server.exitCode();
}
