// The texts of the findings: English as the command-line tools print
// them, Russian for the windows.
#include "Findings.h"

#include "Cp1251.h"
#include "EepromChips.h"
#include "Hex.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace kvalto {

namespace {

// A finding's text is put together in one string, its parts appended in
// turn, without a string made for each part. The English texts join their
// quotation marks to the words beside them: a program full of typos has a
// warning on most lines, and each append counts (KvaltocTyposVsCat).
void appendName(std::string& to, std::string_view name, std::string_view open = "\"", std::string_view close = "\"") {
  to += open;
  to += name;
  to += close;
}

// The chip a finding about its capacity names: the one chosen, else the
// one of that capacity (the largest, where none is chosen).
std::string_view chipOf(const Finding& f, std::string_view chip) {
  if (!chip.empty()) return chip;
  for (const EepromChip& c : EepromChips)
    if (c.capacity == f.bytes) return c.name;
  return "chip";
}

// Numbers are written in place: a program full of typos has a finding on
// most lines, and a formatted print costs more than the rest of its text.
void appendUnsigned(std::string& to, std::uint64_t value) {
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  to.append(text, static_cast<std::size_t>(end - text));
}

void appendColumns(std::string& to, std::uint32_t first) {
  appendUnsigned(to, first);
  to += '-';
  appendUnsigned(to, first + 1);
}

// The part of the line a finding covers, clamped to the line.
std::string_view partOf(const Finding& f, std::string_view line) {
  const std::size_t from = std::min<std::size_t>(f.column - 1, line.size());
  return line.substr(from, f.length);
}

std::string_view mnemonicOf(const Finding& f) { return f.command ? f.command->mnemonic : std::string_view(); }

std::uint32_t operandColumnOf(const Finding& f) {
  return f.command ? static_cast<std::uint32_t>(f.command->operandColumn(f.operand)) : f.column;
}

// Text of the program, quoted as UTF-8 between the given marks.
void appendProgramText(std::string& to, std::string_view text, std::string_view open, std::string_view close) {
  to += open;
  if (IsAsciiText(text))
    to += text;
  else
    to += Cp1251ToUtf8(text);
  to += close;
}

// Each kind of finding in one row: its name, its code for the language
// server, and how its English and its Russian text are put together from
// the finding and its line. The rows stand in the order of the kinds.
struct FindingRow {
  FindingKind kind;
  std::string_view name;
  std::string_view code;
  void (*english)(std::string& to, const Finding& f, std::string_view line, std::string_view chip);
  void (*russian)(std::string& to, const Finding& f, std::string_view line, std::string_view chip);
};

constexpr FindingRow FindingRows[] = {
    {FindingKind::CapitalMnemonic, "capital-mnemonic", "CapitalMnemonic",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": no command; mnemonics are lower case (did you mean \"";
       to += mnemonicOf(f);
       to += "\"?)";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "нет команды: мнемоники пишутся строчными буквами (может быть, ";
       appendName(to, mnemonicOf(f), "«", "»");
       to += "?)";
     }},
    {FindingKind::LeadingBlanks, "leading-blanks", "LeadingBlanks",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": no command; a command must start in column 1";
       if (f.invisible == InvisibleBlank::ByteOrderMark) to += " (the line begins with a byte-order mark, EF BB BF)";
       if (f.invisible == InvisibleBlank::NoBreakSpace) to += " (the line begins with a no-break space, A0)";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "нет команды: команда должна начинаться с первой позиции строки";
       if (f.invisible == InvisibleBlank::ByteOrderMark) to += " (строка начинается с метки порядка байтов, EF BB BF)";
       if (f.invisible == InvisibleBlank::NoBreakSpace) to += " (строка начинается с неразрывного пробела, A0)";
     }},
    {FindingKind::NearMnemonic, "near-mnemonic", "NearMnemonic",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": no command; \"";
       to += partOf(f, line);
       to += "\" is not a mnemonic (did you mean \"";
       to += mnemonicOf(f);
       to += "\"?)";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "нет команды: ";
       appendProgramText(to, partOf(f, line), "«", "»");
       to += " — не мнемоника (может быть, ";
       appendName(to, mnemonicOf(f), "«", "»");
       to += "?)";
     }},
    {FindingKind::NotAMnemonic, "not-a-mnemonic", "NotAMnemonic",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": no command; \"";
       to += partOf(f, line);
       to += "\" is not a mnemonic";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "нет команды: ";
       appendProgramText(to, partOf(f, line), "«", "»");
       to += " — не мнемоника";
     }},
    {FindingKind::RestIgnored, "rest-ignored", "RestIgnored",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": read as \"";
       to += mnemonicOf(f);
       to += "\"; the rest of the line is ignored";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "прочитано как ";
       appendName(to, mnemonicOf(f), "«", "»");
       to += ", остаток строки не учитывается";
     }},
    {FindingKind::SeparatorTaken, "separator-taken", "SeparatorTaken",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": read as ";
       appendName(to, mnemonicOf(f));
       to += " with ";
       AppendQuoted(to, partOf(f, line).substr(0, 1));
       to += " taken for the separator";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "прочитано как ";
       appendName(to, mnemonicOf(f), "«", "»");
       to += ", а ";
       appendProgramText(to, partOf(f, line).substr(0, 1), "«", "»");
       to += " принят за разделитель";
     }},
    {FindingKind::OperandEmpty, "operand-empty", "OperandEmpty",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": columns ";
       appendColumns(to, operandColumnOf(f));
       to += " hold nothing, not two hex digits; that byte is left out of the image";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "позиции ";
       appendColumns(to, operandColumnOf(f));
       to += " пусты, а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ";
     }},
    {FindingKind::OperandNotHex, "operand-not-hex", "OperandNotHex",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": columns ";
       appendColumns(to, operandColumnOf(f));
       to += " hold ";
       AppendQuoted(to, partOf(f, line));
       to += ", not two hex digits; that byte is left out of the image";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "в позициях ";
       appendColumns(to, operandColumnOf(f));
       to += " стоит ";
       appendProgramText(to, partOf(f, line), "«", "»");
       to += ", а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ";
     }},
    {FindingKind::MissingOperand, "missing-operand", "MissingOperand",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": the line ends inside the operand; ";
       appendUnsigned(to, f.missing);
       to += f.missing == 1 ? " byte is" : " bytes are";
       to += " missing, and every later address shifts back by ";
       appendUnsigned(to, f.missing);
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       // A command lacks one or two operand bytes, never more.
       to += "строка кончается внутри операнда: не хватает ";
       to += f.missing == 1 ? "одного байта" : "двух байтов";
       to += ", все следующие адреса сдвигаются на ";
       to += f.missing == 1 ? "1 байт" : "2 байта";
       to += " назад";
     }},
    {FindingKind::JumpInsideCommand, "jump-inside-command", "JumpInsideCommand",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": address ";
       AppendHex(to, f.address, 4);
       to += " is not the first byte of a command";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "адрес ";
       AppendHex(to, f.address, 4);
       to += " — не первый байт команды";
       if (f.targetLine != NoLine) {
         to += " (он внутри команды строки ";
         appendUnsigned(to, f.targetLine + 1);
         to += ")";
       }
     }},
    {FindingKind::JumpPastEnd, "jump-past-end", "JumpPastEnd",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": address ";
       AppendHex(to, f.address, 4);
       to += " is past the end of the image (";
       appendUnsigned(to, f.bytes);
       to += " bytes)";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "адрес ";
       AppendHex(to, f.address, 4);
       to += " лежит за концом образа (байтов в образе: ";
       appendUnsigned(to, f.bytes);
       to += ")";
     }},
    {FindingKind::JumpPastCapacity, "jump-past-capacity", "JumpPastCapacity",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += ": address ";
       AppendHex(to, f.address, 4);
       to += " is past the capacity of the ";
       to += chip;
       to += " (";
       appendUnsigned(to, f.bytes);
       to += " bytes)";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to += "адрес ";
       AppendHex(to, f.address, 4);
       to += " лежит за пределами ёмкости ";
       to += chip.empty() ? std::string_view("микросхемы") : chip;
       to += " (байтов: ";
       appendUnsigned(to, f.bytes);
       to += ")";
     }},
    {FindingKind::PastChipEnd, "past-chip-end", "PastChipEnd",
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, std::string_view chip) {
       to += ": the command at ";
       AppendHex(to, f.address, 4);
       to += " ends past the end of the ";
       to += chipOf(f, chip);
       to += " (";
       appendUnsigned(to, f.bytes);
       to += " bytes); the image does not fit the chip";
     },
     [](std::string& to, const Finding& f, [[maybe_unused]] std::string_view line, std::string_view chip) {
       to += "команда по адресу ";
       AppendHex(to, f.address, 4);
       to += " выходит за конец ";
       to += chipOf(f, chip);
       to += " (байтов: ";
       appendUnsigned(to, f.bytes);
       to += "); образ не помещается в микросхему";
     }},
};

constexpr bool rowsInOrder() {
  for (std::size_t k = 0; k < std::size(FindingRows); ++k)
    if (static_cast<std::size_t>(FindingRows[k].kind) != k) return false;
  return std::size(FindingRows) == FindingKindCount;
}
static_assert(rowsInOrder(), "one row for each kind, in the kinds' order");

const FindingRow& rowOf(FindingKind kind) { return FindingRows[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view FindingName(FindingKind kind) { return rowOf(kind).name; }

std::string_view FindingCode(FindingKind kind) { return rowOf(kind).code; }

std::string Quoted(std::string_view line) {
  // Room for the finding that follows, so that appending it takes no
  // second allocation.
  std::string quoted;
  quoted.reserve(line.size() + 112);
  AppendQuoted(quoted, line);
  return quoted;
}

void AppendQuoted(std::string& to, std::string_view line) { appendProgramText(to, line, "\"", "\""); }

void AppendFindingText(std::string& to, const Finding& f, std::string_view line, std::string_view chip) {
  rowOf(f.kind).english(to, f, line, chip);
}

std::string FindingText(const Finding& finding, std::string_view line, std::string_view chip) {
  std::string text;
  AppendFindingText(text, finding, line, chip);
  return text;
}

std::string FindingTextRu(const Finding& f, std::string_view line, std::string_view chip) {
  std::string to;
  rowOf(f.kind).russian(to, f, line, chip);
  return to;
}

}  // namespace kvalto
