// The texts of the findings: English as the command-line tools print
// them, Russian for the windows.
#include "Findings.h"

#include "Cp1251.h"
#include "EepromChips.h"
#include "Hex.h"
#include "TextRoom.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kvalto {

namespace {

// A finding's text is written straight into room made for it, each part
// in turn: a program full of typos has a warning on most lines
// (KvaltocTyposVsCat). The English texts join their quotation marks to the
// words beside them, which makes a part fewer.
void putName(TextRoom& to, std::string_view name, std::string_view open = "\"", std::string_view close = "\"") {
  to.put(open);
  to.put(name);
  to.put(close);
}

// The chip a finding about its capacity names: the one chosen, else the
// one of that capacity (the largest, where none is chosen).
std::string_view chipOf(const Finding& f, std::string_view chip) {
  if (!chip.empty()) return chip;
  for (const EepromChip& c : EepromChips)
    if (c.capacity == f.bytes) return c.name;
  return "chip";
}

void putColumns(TextRoom& to, std::uint32_t first) {
  to.putUnsigned(first);
  to.put('-');
  to.putUnsigned(first + 1);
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

// Text of the program, quoted as UTF-8 between the given marks: at most
// three bytes a byte of it, and the marks.
void putProgramText(TextRoom& to, std::string_view text, std::string_view open, std::string_view close) {
  to.put(open);
  if (IsAsciiText(text))
    to.put(text);
  else
    to.put(Cp1251ToUtf8(text));
  to.put(close);
}

void putQuoted(TextRoom& to, std::string_view text) { putProgramText(to, text, "\"", "\""); }

// A text of at most `room` bytes appended to `to`: written on the stack
// where it is short, as nearly every one is, and appended at once.
template <class Write>
void appendInRoom(std::string& to, std::size_t room, Write&& write) {
  char small[1024];
  if (room <= sizeof small) {
    TextRoom r{small};
    write(r);
    to.append(small, static_cast<std::size_t>(r.at - small));
    return;
  }
  const std::size_t from = to.size();
  to.resize(from + room);
  TextRoom r{to.data() + from};
  write(r);
  to.resize(static_cast<std::size_t>(r.at - to.data()));
}

// Each kind of finding in one row: its name, its code for the language
// server, and how its English and its Russian text are put together from
// the finding and its line. The rows stand in the order of the kinds.
struct FindingRow {
  FindingKind kind;
  std::string_view name;
  std::string_view code;
  void (*english)(TextRoom& to, const Finding& f, std::string_view line, std::string_view chip);
  void (*russian)(TextRoom& to, const Finding& f, std::string_view line, std::string_view chip);
};

constexpr FindingRow FindingRows[] = {
    {FindingKind::CapitalMnemonic, "capital-mnemonic", "CapitalMnemonic",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": no command; mnemonics are lower case (did you mean \"");
       to.put(mnemonicOf(f));
       to.put("\"?)");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("нет команды: мнемоники пишутся строчными буквами (может быть, ");
       putName(to, mnemonicOf(f), "«", "»");
       to.put("?)");
     }},
    {FindingKind::LeadingBlanks, "leading-blanks", "LeadingBlanks",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": no command; a command must start in column 1");
       if (f.invisible == InvisibleBlank::ByteOrderMark) to.put(" (the line begins with a byte-order mark, EF BB BF)");
       if (f.invisible == InvisibleBlank::NoBreakSpace) to.put(" (the line begins with a no-break space, A0)");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("нет команды: команда должна начинаться с первой позиции строки");
       if (f.invisible == InvisibleBlank::ByteOrderMark) to.put(" (строка начинается с метки порядка байтов, EF BB BF)");
       if (f.invisible == InvisibleBlank::NoBreakSpace) to.put(" (строка начинается с неразрывного пробела, A0)");
     }},
    {FindingKind::NearMnemonic, "near-mnemonic", "NearMnemonic",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": no command; \"");
       to.put(partOf(f, line));
       to.put("\" is not a mnemonic (did you mean \"");
       to.put(mnemonicOf(f));
       to.put("\"?)");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("нет команды: ");
       putProgramText(to, partOf(f, line), "«", "»");
       to.put(" — не мнемоника (может быть, ");
       putName(to, mnemonicOf(f), "«", "»");
       to.put("?)");
     }},
    {FindingKind::NotAMnemonic, "not-a-mnemonic", "NotAMnemonic",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": no command; \"");
       to.put(partOf(f, line));
       to.put("\" is not a mnemonic");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("нет команды: ");
       putProgramText(to, partOf(f, line), "«", "»");
       to.put(" — не мнемоника");
     }},
    {FindingKind::RestIgnored, "rest-ignored", "RestIgnored",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": read as \"");
       to.put(mnemonicOf(f));
       to.put("\"; the rest of the line is ignored");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("прочитано как ");
       putName(to, mnemonicOf(f), "«", "»");
       to.put(", остаток строки не учитывается");
     }},
    {FindingKind::SeparatorTaken, "separator-taken", "SeparatorTaken",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": read as ");
       putName(to, mnemonicOf(f));
       to.put(" with ");
       putQuoted(to, partOf(f, line).substr(0, 1));
       to.put(" taken for the separator");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("прочитано как ");
       putName(to, mnemonicOf(f), "«", "»");
       to.put(", а ");
       putProgramText(to, partOf(f, line).substr(0, 1), "«", "»");
       to.put(" принят за разделитель");
     }},
    {FindingKind::OperandEmpty, "operand-empty", "OperandEmpty",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": columns ");
       putColumns(to, operandColumnOf(f));
       to.put(" hold nothing, not two hex digits; that byte is left out of the image");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("позиции ");
       putColumns(to, operandColumnOf(f));
       to.put(" пусты, а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ");
     }},
    {FindingKind::OperandNotHex, "operand-not-hex", "OperandNotHex",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": columns ");
       putColumns(to, operandColumnOf(f));
       to.put(" hold ");
       putQuoted(to, partOf(f, line));
       to.put(", not two hex digits; that byte is left out of the image");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("в позициях ");
       putColumns(to, operandColumnOf(f));
       to.put(" стоит ");
       putProgramText(to, partOf(f, line), "«", "»");
       to.put(", а нужны две шестнадцатеричные цифры; этот байт не попадёт в образ");
     }},
    {FindingKind::MissingOperand, "missing-operand", "MissingOperand",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": the line ends inside the operand; ");
       to.putUnsigned(f.missing);
       to.put(f.missing == 1 ? " byte is" : " bytes are");
       to.put(" missing, and every later address shifts back by ");
       to.putUnsigned(f.missing);
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       // A command lacks one or two operand bytes, never more.
       to.put("строка кончается внутри операнда: не хватает ");
       to.put(f.missing == 1 ? "одного байта" : "двух байтов");
       to.put(", все следующие адреса сдвигаются на ");
       to.put(f.missing == 1 ? "1 байт" : "2 байта");
       to.put(" назад");
     }},
    {FindingKind::JumpInsideCommand, "jump-inside-command", "JumpInsideCommand",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": address ");
       to.putHex(f.address, 4);
       to.put(" is not the first byte of a command");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("адрес ");
       to.putHex(f.address, 4);
       to.put(" — не первый байт команды");
       if (f.targetLine != NoLine) {
         to.put(" (он внутри команды строки ");
         to.putUnsigned(f.targetLine + 1);
         to.put(")");
       }
     }},
    {FindingKind::JumpPastEnd, "jump-past-end", "JumpPastEnd",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": address ");
       to.putHex(f.address, 4);
       to.put(" is past the end of the image (");
       to.putUnsigned(f.bytes);
       to.put(" bytes)");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("адрес ");
       to.putHex(f.address, 4);
       to.put(" лежит за концом образа (байтов в образе: ");
       to.putUnsigned(f.bytes);
       to.put(")");
     }},
    {FindingKind::JumpPastCapacity, "jump-past-capacity", "JumpPastCapacity",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put(": address ");
       to.putHex(f.address, 4);
       to.put(" is past the capacity of the ");
       to.put(chip);
       to.put(" (");
       to.putUnsigned(f.bytes);
       to.put(" bytes)");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, [[maybe_unused]] std::string_view chip) {
       to.put("адрес ");
       to.putHex(f.address, 4);
       to.put(" лежит за пределами ёмкости ");
       to.put(chip.empty() ? std::string_view("микросхемы") : chip);
       to.put(" (байтов: ");
       to.putUnsigned(f.bytes);
       to.put(")");
     }},
    {FindingKind::PastChipEnd, "past-chip-end", "PastChipEnd",
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, std::string_view chip) {
       to.put(": the command at ");
       to.putHex(f.address, 4);
       to.put(" ends past the end of the ");
       to.put(chipOf(f, chip));
       to.put(" (");
       to.putUnsigned(f.bytes);
       to.put(" bytes); the image does not fit the chip");
     },
     [](TextRoom& to, const Finding& f, [[maybe_unused]] std::string_view line, std::string_view chip) {
       to.put("команда по адресу ");
       to.putHex(f.address, 4);
       to.put(" выходит за конец ");
       to.put(chipOf(f, chip));
       to.put(" (байтов: ");
       to.putUnsigned(f.bytes);
       to.put("); образ не помещается в микросхему");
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

void AppendQuoted(std::string& to, std::string_view line) {
  appendInRoom(to, line.size() * (IsAsciiText(line) ? 1 : 3) + 2, [&](TextRoom& room) { putQuoted(room, line); });
}

char* PutFindingText(char* at, const Finding& f, std::string_view line, std::string_view chip) {
  TextRoom room{at};
  rowOf(f.kind).english(room, f, line, chip);
  return room.at;
}

void AppendFindingText(std::string& to, const Finding& f, std::string_view line, std::string_view chip) {
  appendInRoom(to, FindingTextRoom(line, chip),
               [&](TextRoom& room) { rowOf(f.kind).english(room, f, line, chip); });
}

std::string FindingText(const Finding& finding, std::string_view line, std::string_view chip) {
  std::string text;
  AppendFindingText(text, finding, line, chip);
  return text;
}

std::string FindingTextRu(const Finding& f, std::string_view line, std::string_view chip) {
  std::string to;
  appendInRoom(to, FindingTextRoom(line, chip), [&](TextRoom& room) { rowOf(f.kind).russian(room, f, line, chip); });
  return to;
}

}  // namespace kvalto
