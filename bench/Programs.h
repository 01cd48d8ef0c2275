// The programs the benchmarks measure on, made the same way on every run:
// a clean program of 30,000 lines that fills a 24C512 (64 KiB), the same
// program with typos in most lines, and an AVR assembly program of the same length and
// kinds of instruction, for the assembler the command-line compiler is set
// against.
#pragma once

#include "CommandTable.h"
#include "Hex.h"
#include "LineReader.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::size_t ProgramLines = 30000;
inline constexpr std::uint32_t ImageBytes = 65536;

// One line's command: its list position and, for a goto, its target's index.
struct Planned {
  const kvalto::Command* command;
  std::size_t target = 0;
};

// Commands for ProgramLines lines whose sizes add up to ImageBytes exactly;
// gotos (three in ten lines) land on the first byte of a command, before
// or after them.
inline std::vector<Planned> planProgram() {
  std::mt19937 random(2024);
  // Short mnemonics of each size, as most programs use them.
  const int none[] = {12, 13, 14, 15, 2, 27};     // incd incb decd decb nop lcdclear
  const int byte[] = {23, 26, 18, 19, 20, 8, 10};  // pause lcdout onpind onpinb offpind configd portdwrite
  std::vector<Planned> plan;
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < ProgramLines; ++i) {
    const long left = static_cast<long>(ImageBytes - size);
    const long linesAfter = static_cast<long>(ProgramLines - i - 1);
    const unsigned roll = random() % 100;
    int want = roll < 12 ? 1 : roll < 70 ? 2 : 3;
    // Keep the rest fillable: at least one byte and at most three per line.
    while (want > 1 && left - want < linesAfter) --want;
    while (want < 3 && left - want > 3 * linesAfter) ++want;
    const int position = want == 1 ? none[random() % std::size(none)] : want == 2 ? byte[random() % std::size(byte)] : 3;
    plan.push_back({&kvalto::CommandTable[static_cast<std::size_t>(position)]});
    size += static_cast<std::uint32_t>(want);
  }
  for (Planned& p : plan)
    if (p.command->kind == kvalto::OperandKind::Address) p.target = random() % plan.size();
  return plan;
}

// The program's text; with `typos`, most lines other than gotos hold a typo
// of a kind kvaltoc warns about once, and the gotos still land on commands.
inline std::string makeProgram(bool typos) {
  const char* typoLines[] = {"puase_64", "INCD", " incd", "delay_64", "pause_6", "stopwatch", "lcdotu_41",
                             "Goto_0000", "incf", "onpnid_05", "pause 6", "lcdl5"};
  const std::vector<Planned> plan = planProgram();
  std::vector<std::string> lines;
  unsigned value = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const kvalto::Command& c = *plan[i].command;
    std::string line(c.mnemonic);
    if (typos && i % 30 < 19 && c.kind != kvalto::OperandKind::Address) {
      line = typoLines[i % std::size(typoLines)];
    } else if (c.operandBytes() == 1) {
      line += '_';
      kvalto::AppendHex(line, value, 2);
      value = (value * 7 + 13) & 0xFF;
    }
    lines.push_back(line);
  }
  // Where each line's command stands, now that typos have changed sizes.
  std::vector<std::uint32_t> offsets;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    offsets.push_back(offset);
    const bool jump = plan[i].command->kind == kvalto::OperandKind::Address;
    offset += jump ? 3U : static_cast<std::uint32_t>(kvalto::EncodeLine(lines[i]).count);
  }
  std::string text;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].command->kind == kvalto::OperandKind::Address) {
      std::size_t target = plan[i].target;
      while (kvalto::EncodeLine(lines[target]).count == 0 && plan[target].command->kind != kvalto::OperandKind::Address)
        target = (target + 1) % plan.size();
      lines[i] += '_';
      kvalto::AppendHex(lines[i], offsets[target], 4);
    }
    text += lines[i];
    text += "\r\n";
  }
  return text;
}

/// The clean program, CR LF between lines as the editor saves it.
inline std::string cleanProgram() { return makeProgram(false); }

/// The program with a typo in most lines: about 13,000 warnings.
inline std::string typoProgram() { return makeProgram(true); }

/// The same program in AVR assembly: one instruction per line, a register
/// load for a data byte, a bit set for a pin, a jump for a goto, an
/// increment or a nop for the rest. A jump gives its target's word address
/// as a number, as a goto does: no labels to resolve, work that the
/// program's own language has no counterpart of.
inline std::string avrProgram() {
  const std::vector<Planned> plan = planProgram();
  // Every instruction takes one word of program memory but jmp, which takes two.
  std::vector<std::size_t> words(plan.size());
  for (std::size_t i = 0, at = 0; i < plan.size(); ++i) {
    words[i] = at;
    at += plan[i].command->kind == kvalto::OperandKind::Address ? 2 : 1;
  }
  std::string text = ".device ATmega128\n";
  unsigned value = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const kvalto::Command& c = *plan[i].command;
    const auto line = [&text](std::initializer_list<std::string_view> parts) {
      for (std::string_view part : parts) text += part;
      text += '\n';
    };
    switch (c.kind) {
    case kvalto::OperandKind::Address: {
      const std::size_t to = words[plan[i].target];
      line({"\tjmp 0x", kvalto::HexText(to, 4)});
      break;
    }
    case kvalto::OperandKind::Data:
      line({"\tldi r16, 0x", kvalto::HexText(value & 0xFF, 2)});
      value = (value * 7 + 13) & 0xFF;
      break;
    case kvalto::OperandKind::Pin: line({"\tsbi 0x12, ", std::to_string(value++ % 8)}); break;
    case kvalto::OperandKind::None: text += c.opcode % 2 ? "\tinc r17\n" : "\tnop\n"; break;
    }
  }
  return text;
}

}  // namespace bench
