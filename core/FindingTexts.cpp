// The texts of the findings: English as the command-line tools print
// them, Russian for the windows.
#include "Findings.h"

#include "Cp1251.h"
#include "Hex.h"

#include <algorithm>
#include <charconv>

namespace kvalto {

namespace {

// A finding's text is put together in one string, its parts appended in
// turn, without a string made for each part.
void appendName(std::string& to, std::string_view name, std::string_view open = "\"", std::string_view close = "\"") {
  to += open;
  to += name;
  to += close;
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
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    to += text;
  else
    to += Cp1251ToUtf8(text);
  to += close;
}


}  // namespace

std::string_view FindingName(FindingKind kind) {
  switch (kind) {
  case FindingKind::CapitalMnemonic: return "capital-mnemonic";
  case FindingKind::LeadingBlanks: return "leading-blanks";
  case FindingKind::NearMnemonic: return "near-mnemonic";
  case FindingKind::NotAMnemonic: return "not-a-mnemonic";
  case FindingKind::RestIgnored: return "rest-ignored";
  case FindingKind::SeparatorTaken: return "separator-taken";
  case FindingKind::OperandEmpty: return "operand-empty";
  case FindingKind::OperandNotHex: return "operand-not-hex";
  case FindingKind::MissingOperand: return "missing-operand";
  case FindingKind::JumpInsideCommand: return "jump-inside-command";
  case FindingKind::JumpPastEnd: return "jump-past-end";
  case FindingKind::JumpPastCapacity: return "jump-past-capacity";
  }
  return "finding";
}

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
  switch (f.kind) {
  case FindingKind::CapitalMnemonic:
    to += ": no command; mnemonics are lower case (did you mean ";
    appendName(to, mnemonicOf(f));
    to += "?)";
    return;
  case FindingKind::LeadingBlanks:
    to += ": no command; a command must start in column 1";
    if (f.invisible == InvisibleBlank::ByteOrderMark) to += " (the line begins with a byte-order mark, EF BB BF)";
    if (f.invisible == InvisibleBlank::NoBreakSpace) to += " (the line begins with a no-break space, A0)";
    return;
  case FindingKind::NearMnemonic:
    to += ": no command; ";
    appendName(to, partOf(f, line));
    to += " is not a mnemonic (did you mean ";
    appendName(to, mnemonicOf(f));
    to += "?)";
    return;
  case FindingKind::NotAMnemonic:
    to += ": no command; ";
    appendName(to, partOf(f, line));
    to += " is not a mnemonic";
    return;
  case FindingKind::RestIgnored:
    to += ": read as ";
    appendName(to, mnemonicOf(f));
    to += "; the rest of the line is ignored";
    return;
  case FindingKind::SeparatorTaken:
    to += ": read as ";
    appendName(to, mnemonicOf(f));
    to += " with ";
    AppendQuoted(to, partOf(f, line).substr(0, 1));
    to += " taken for the separator";
    return;
  case FindingKind::OperandEmpty:
    to += ": columns ";
    appendColumns(to, operandColumnOf(f));
    to += " hold nothing, not two hex digits; that byte is left out of the image";
    return;
  case FindingKind::OperandNotHex:
    to += ": columns ";
    appendColumns(to, operandColumnOf(f));
    to += " hold ";
    AppendQuoted(to, partOf(f, line));
    to += ", not two hex digits; that byte is left out of the image";
    return;
  case FindingKind::MissingOperand:
    to += ": the line ends inside the operand; ";
    appendUnsigned(to, f.missing);
    to += f.missing == 1 ? " byte is" : " bytes are";
    to += " missing, and every later address shifts back by ";
    appendUnsigned(to, f.missing);
    return;
  case FindingKind::JumpInsideCommand:
    to += ": address ";
    AppendHex(to, f.address, 4);
    to += " is not the first byte of a command";
    return;
  case FindingKind::JumpPastEnd:
    to += ": address ";
    AppendHex(to, f.address, 4);
    to += " is past the end of the image (";
    appendUnsigned(to, f.bytes);
    to += " bytes)";
    return;
  case FindingKind::JumpPastCapacity:
    to += ": address ";
    AppendHex(to, f.address, 4);
    to += " is past the capacity of the ";
    to += chip;
    to += " (";
    appendUnsigned(to, f.bytes);
    to += " bytes)";
    return;
  }
}

std::string FindingText(const Finding& finding, std::string_view line, std::string_view chip) {
  std::string text;
  AppendFindingText(text, finding, line, chip);
  return text;
}

std::string FindingTextRu(const Finding& f, std::string_view line, std::string_view chip) {
  std::string to;
  switch (f.kind) {
  case FindingKind::CapitalMnemonic:
    to += "нет команды: мнемоники пишутся строчными буквами (может быть, ";
    appendName(to, mnemonicOf(f), "«", "»");
    to += "?)";
    break;
  case FindingKind::LeadingBlanks:
    to += "нет команды: команда должна начинаться с первой позиции строки";
    if (f.invisible == InvisibleBlank::ByteOrderMark) to += " (строка начинается с метки порядка байтов, EF BB BF)";
    if (f.invisible == InvisibleBlank::NoBreakSpace) to += " (строка начинается с неразрывного пробела, A0)";
    break;
  case FindingKind::NearMnemonic:
    to += "нет команды: ";
    appendProgramText(to, partOf(f, line), "«", "»");
    to += " — не мнемоника (может быть, ";
    appendName(to, mnemonicOf(f), "«", "»");
    to += "?)";
    break;
  case FindingKind::NotAMnemonic:
    to += "нет команды: ";
    appendProgramText(to, partOf(f, line), "«", "»");
    to += " — не мнемоника";
    break;
  case FindingKind::RestIgnored:
    to += "прочитано как ";
    appendName(to, mnemonicOf(f), "«", "»");
    to += ", остаток строки не учитывается";
    break;
  case FindingKind::SeparatorTaken:
    to += "прочитано как ";
    appendName(to, mnemonicOf(f), "«", "»");
    to += ", а ";
    appendProgramText(to, partOf(f, line).substr(0, 1), "«", "»");
    to += " принят за разделитель";
    break;
  case FindingKind::OperandEmpty:
    to += "позиции ";
    appendColumns(to, operandColumnOf(f));
    to += " пусты, а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ";
    break;
  case FindingKind::OperandNotHex:
    to += "в позициях ";
    appendColumns(to, operandColumnOf(f));
    to += " стоит ";
    appendProgramText(to, partOf(f, line), "«", "»");
    to += ", а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ";
    break;
  case FindingKind::MissingOperand:
    // A command lacks one or two operand bytes, never more.
    to += "строка кончается внутри операнда: не хватает ";
    to += f.missing == 1 ? "одного байта" : "двух байтов";
    to += ", все следующие адреса сдвигаются на ";
    to += f.missing == 1 ? "1 байт" : "2 байта";
    to += " назад";
    break;
  case FindingKind::JumpInsideCommand:
    to += "адрес ";
    AppendHex(to, f.address, 4);
    to += " — не первый байт команды";
    if (f.targetLine != NoLine) {
      to += " (он внутри команды строки ";
      appendUnsigned(to, f.targetLine + 1);
      to += ")";
    }
    break;
  case FindingKind::JumpPastEnd:
    to += "адрес ";
    AppendHex(to, f.address, 4);
    to += " лежит за концом образа (байтов в образе: ";
    appendUnsigned(to, f.bytes);
    to += ")";
    break;
  case FindingKind::JumpPastCapacity:
    to += "адрес ";
    AppendHex(to, f.address, 4);
    to += " лежит за пределами ёмкости ";
    to += chip.empty() ? std::string_view("микросхемы") : chip;
    to += " (байтов: ";
    appendUnsigned(to, f.bytes);
    to += ")";
    break;
  }
  return to;
}

}  // namespace kvalto
