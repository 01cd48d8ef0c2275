#include "SimulatorOutput.h"

#include "CharRom.h"
#include "Hex.h"
#include "Lcd.h"
#include "ReportTexts.h"
#include "Simulator.h"
#include "Terminal.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto::cli {

namespace {

std::string hex2(std::uint8_t byte) { return kvalto::HexText(byte, 2); }
std::string hex4(std::uint32_t address) { return kvalto::HexText(address, 4); }

std::string bits(std::uint8_t byte) {
  std::string text;
  for (int bit = 7; bit >= 0; --bit) text += ((byte >> bit) & 1) ? '1' : '0';
  return text;
}

// The eight pins of a port, bit 7 first.
std::string pins(const kvalto::Simulator& sim, bool portD) {
  std::string text;
  for (int bit = 7; bit >= 0; --bit) {
    text += kvalto::PinLevelChar(portD ? sim.pinD(bit) : sim.pinB(bit));
  }
  return text;
}

// The command at an address as a program line writes it: "goto_00F5".
std::string commandText(const kvalto::Simulator& sim, std::uint32_t address) {
  const kvalto::Command* command = sim.commandAt(address);
  if (!command) {
    // Built in steps: GCC 12 takes "?" + a returned string for an overlap.
    std::string unknown = "?";
    unknown += hex2(sim.memoryAt(address));
    return unknown;
  }
  std::string text(command->mnemonic);
  if (command->operandBytes() > 0) text += '_';
  for (int b = 1; b <= command->operandBytes(); ++b) text += hex2(sim.memoryAt(address + static_cast<std::uint32_t>(b)));
  return text;
}

// What one command changed, for the trace.
std::string changes(const kvalto::PortState& a, const kvalto::PortState& b, const kvalto::Lcd& lcdBefore,
                    const kvalto::Lcd& lcd, kvalto::CharRom rom) {
  std::string text;
  const auto add = [&](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  const auto reg = [&](const char* name, std::uint8_t x, std::uint8_t y) {
    if (x != y) add(std::string(name) + " " + hex2(x) + "->" + hex2(y));
  };
  reg("DDRD", a.ddrd, b.ddrd);
  reg("DDRB", a.ddrb, b.ddrb);
  reg("PORTD", a.portd, b.portd);
  reg("PORTB", a.portb, b.portb);
  if (lcd.port() != lcdBefore.port()) add(std::string("LCD on port ") + (lcd.port() == kvalto::LcdPort::D ? "D" : "B"));
  for (int i = 0; i < kvalto::Lcd::RamSize; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (lcd.ram()[at] == lcdBefore.ram()[at]) continue;
    const int address = i < kvalto::Lcd::LineLength ? i : 0x40 + i - kvalto::Lcd::LineLength;
    add("LCD " + hex2(static_cast<std::uint8_t>(address)) + "=" + hex2(lcd.ram()[at]) + " '" +
        std::string(kvalto::CharRomGlyph(rom, lcd.ram()[at])) + "'");
  }
  if (lcd.cursorAddress() != lcdBefore.cursorAddress())
    add("cursor " + hex2(lcdBefore.cursorAddress()) + "->" + hex2(lcd.cursorAddress()));
  if (lcd.displayShift() != lcdBefore.displayShift())
    add("shift " + std::to_string(lcdBefore.displayShift()) + "->" + std::to_string(lcd.displayShift()));
  return text;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Where the run ended: the reporting command when a report paused it.
std::uint32_t endAddress(const kvalto::Simulator& sim) {
  if (sim.pauseReason() == kvalto::PauseReason::Report && !sim.reports().empty()) return sim.reports().back().address;
  return sim.address();
}

std::string where(const kvalto::Simulator& sim) {
  const std::uint32_t address = endAddress(sim);
  std::string text = hex4(address);
  if (const std::uint32_t line = sim.lineAt(address)) text += ", line " + std::to_string(line);
  return text;
}

// From a second on, the time once more in the units --until takes:
// " (1.5s)", " (2min 3.000s)", " (1h 23min 45.678s)"; nothing below.
std::string readableTime(std::uint64_t us) {
  if (us < 1'000'000) return {};
  char seconds[32];
  const std::uint64_t whole = us / 1'000'000;
  std::snprintf(seconds, sizeof seconds, "%llu.%03llus", static_cast<unsigned long long>(whole % 60),
                static_cast<unsigned long long>(us / 1000 % 1000));
  if (whole < 60) {
    std::snprintf(seconds, sizeof seconds, "%llu.%06llus", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(us % 1'000'000));
    return std::string(" (") + seconds + ")";
  }
  const std::uint64_t minutes = whole / 60;
  std::string text = " (";
  if (minutes >= 60) text += std::to_string(minutes / 60) + "h ";
  return text + std::to_string(minutes % 60) + "min " + seconds + ")";
}

// "stop", "limit", "break", "report": a pause at a breakpoint is a break.
std::string_view endName(const kvalto::Simulator& sim) {
  switch (sim.pauseReason()) {
  case kvalto::PauseReason::Breakpoint:
  case kvalto::PauseReason::Target: return "break";
  case kvalto::PauseReason::Report: return "report";
  case kvalto::PauseReason::None: break;
  }
  return kvalto::EndReasonName(sim.endReason());
}

// A line number, or null where none is known.
std::string lineOrNull(std::uint32_t line) { return line ? std::to_string(line) : "null"; }

// The 16 pins, PD7..PD0 then PB7..PB0. The LCD's bus rests low between
// its transfers, so its pins read 0.
std::string jsonPins(const kvalto::Simulator& sim) { return pins(sim, true) + pins(sim, false); }

}  // namespace

void PrintState(const kvalto::Simulator& sim, const KvaltosimOptions& options) {
  std::string end;
  switch (sim.endReason()) {
  case kvalto::EndReason::Stop: end = "stop at " + where(sim); break;
  case kvalto::EndReason::TimeLimit: end = "time limit, next command at " + where(sim); break;
  case kvalto::EndReason::StepLimit: end = "step limit, next command at " + where(sim); break;
  case kvalto::EndReason::Report: end = "report at " + where(sim); break;
  case kvalto::EndReason::Running: end = "running"; break;
  }
  if (sim.pauseReason() == kvalto::PauseReason::Report) end = "report at " + where(sim) + " (--stop-on-report)";
  if (sim.pauseReason() == kvalto::PauseReason::Breakpoint) end = "break before " + where(sim);
  std::printf("end:    %s\n", end.c_str());
  std::printf("time:   %llu us%s, %s\n", static_cast<unsigned long long>(sim.timeUs()), readableTime(sim.timeUs()).c_str(),
              Counted(sim.steps(), "command", "commands").c_str());
  std::printf("        76543210       76543210       76543210\n");
  std::printf("PORTD   %s  DDRD %s  pins %s\n", bits(sim.portD()).c_str(), bits(sim.ddrD()).c_str(),
              sim.lcd().port() == kvalto::LcdPort::D ? "LCD bus" : pins(sim, true).c_str());
  std::printf("PORTB   %s  DDRB %s  pins %s\n", bits(sim.portB()).c_str(), bits(sim.ddrB()).c_str(),
              sim.lcd().port() == kvalto::LcdPort::B ? "LCD bus" : pins(sim, false).c_str());
  const kvalto::Lcd& lcd = sim.lcd();
  std::printf("LCD %s, ROM %s, %s\n", std::string(kvalto::LcdSizeName(lcd.size())).c_str(),
              std::string(kvalto::CharRomName(options.sim.rom)).c_str(),
              !lcd.initialised() ? "not initialised"
              : lcd.port() == kvalto::LcdPort::D ? "on port D"
                                                 : "on port B");
  for (const std::string& row : sim.lcdLines()) std::printf("  |%s|\n", row.c_str());
}

void PrintJson(const kvalto::Simulator& sim) {
  const std::uint32_t address = endAddress(sim);
  // The fields of the first versions keep their places; the others follow
  // the registers and each report's text.
  std::string out = "{\"time_us\": " + std::to_string(sim.timeUs()) + ", \"address\": " + std::to_string(address) +
                    ", \"portd\": " + std::to_string(sim.portD()) + ", \"portb\": " + std::to_string(sim.portB()) +
                    ", \"ddrd\": " + std::to_string(sim.ddrD()) + ", \"ddrb\": " + std::to_string(sim.ddrB()) +
                    ", \"steps\": " + std::to_string(sim.steps()) + ", \"line\": " + lineOrNull(sim.lineAt(address)) +
                    ", \"pins\": " + jsonString(jsonPins(sim)) + ", \"lcd\": [";
  const std::vector<std::string> rows = sim.lcdLines();
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + jsonString(rows[i]);
  out += "], \"end\": " + jsonString(endName(sim));
  out += ", \"limit\": ";
  out += sim.endReason() == kvalto::EndReason::TimeLimit   ? "\"time\""
         : sim.endReason() == kvalto::EndReason::StepLimit ? "\"steps\""
                                                           : "null";
  out += ", \"reports\": [";
  for (std::size_t i = 0; i < sim.reports().size(); ++i) {
    const kvalto::Report& r = sim.reports()[i];
    out += std::string(i ? ", " : "") + "{\"address\": " + std::to_string(r.address) +
           ", \"line\": " + lineOrNull(r.line) + ", \"text\": " + jsonString(r.text) +
           ", \"kind\": " + jsonString(kvalto::ReportKindName(r.kind)) + ", \"time_us\": " + std::to_string(r.timeUs) + "}";
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
}

void PrintReports(const kvalto::Simulator& sim, const KvaltosimOptions& options) {
  const std::string name = InputName(options);
  std::string out;
  for (const kvalto::Report& r : sim.reports()) {
    // A report of a command that changes nothing is a note, so that an
    // editor's compile mode does not take it for an error.
    const kvalto::ReportWeight weight = kvalto::ReportWeightOf(r.kind);
    const Severity severity = weight == kvalto::ReportWeight::Error     ? Severity::Error
                              : weight == kvalto::ReportWeight::Warning ? Severity::Warning
                                                                        : Severity::Note;
    out += MessageLine("kvaltosim", severity, name, r.line, "at " + hex4(r.address) + ": " + r.text);
  }
  if (sim.reports().size() >= kvalto::Simulator::MaxReports)
    out += MessageLine("kvaltosim", Severity::Note, {}, 0,
                       "only the first " + std::to_string(kvalto::Simulator::MaxReports) + " reports are kept");
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// Runs one command at a time and prints each.
void RunTraced(kvalto::Simulator& sim, const KvaltosimOptions& options) {
  FILE* out = options.json ? stderr : stdout;
  while (sim.running()) {
    const std::uint64_t start = sim.nextCommandUs();
    const std::uint32_t address = sim.address();
    const std::uint64_t steps = sim.steps();
    const std::size_t reports = sim.reports().size();
    const kvalto::PortState ports = sim.ports();
    const kvalto::Lcd lcd = sim.lcd();
    const std::string command = commandText(sim, address);
    sim.step();
    if (sim.steps() == steps && sim.reports().size() == reports) break;  // a limit or a break, before any command
    std::string changed = changes(ports, sim.ports(), lcd, sim.lcd(), options.sim.rom);
    const std::uint64_t took = sim.nextCommandUs() - start;
    if (took > options.sim.commandTimeUs)
      changed += (changed.empty() ? "" : ", ") + std::string("wait ") + std::to_string(took - options.sim.commandTimeUs) + " us";
    for (std::size_t i = reports; i < sim.reports().size(); ++i)
      changed += (changed.empty() ? "" : ", ") + std::string("report: ") + sim.reports()[i].text;
    const std::uint32_t line = sim.lineAt(address);
    std::fprintf(out, "%10llu us  %s  %6s  %-14s %s\n", static_cast<unsigned long long>(start), hex4(address).c_str(),
                 line ? std::to_string(line).c_str() : "-", command.c_str(), changed.c_str());
    if (sim.paused()) break;
  }
}

}  // namespace kvalto::cli
