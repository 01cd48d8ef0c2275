#include "ReportTexts.h"

#include "Hex.h"

#include <iterator>
#include <string_view>

namespace kvalto {

namespace {

// One row per report kind. In the texts, {name} stands for a piece of the
// report's data:
//   {opcode} {operand}  the command's bytes, two hex digits
//   {command}           the command's name
//   {port} {portlower}  the LCD's port, "D" or "d"
//   {size} {row}        the display's size and the row asked for
//   {target} {split}    a goto's landing and the command it lands in, four hex digits
//   {splitcommand}      that command as written, "lcdout_41"
//   {splitline}         " (line N)" or " (строка N)" when its line is known
struct ReportTextRow {
  ReportKind kind;
  ReportWeight weight;
  std::string_view english;
  std::string_view russian;
};

constexpr ReportTextRow ReportTextRows[] = {
    {ReportKind::UnknownOpcode, ReportWeight::Error, "unknown opcode {opcode}", "неизвестный код команды {opcode}, выполнение остановлено"},
    {ReportKind::PastImageEnd, ReportWeight::Error, "past the end of the image (erased byte {opcode})",
     "выполнение дошло до конца программы (стёртая память FF), выполнение остановлено"},
    {ReportKind::NoTimeLoop, ReportWeight::Error, "a loop in which no time passes", "цикл, в котором не проходит время, выполнение остановлено"},
    {ReportKind::PinAboveSeven, ReportWeight::Note, "{command}: pin {operand} is above 7; the port is unchanged",
     "номер пина {operand} больше 7, порт не изменён"},
    {ReportKind::LcdNotInitialised, ReportWeight::Note, "{command} before initlcdd or initlcdb: the LCD does nothing",
     "команда ЖКИ до initlcdd или initlcdb не выполнена"},
    {ReportKind::NoSuchLcdRow, ReportWeight::Note, "{command} on a {size} LCD: it has no row {row}; the cursor stays",
     "у ЖКИ {size} нет строки {row}, команда не выполнена"},
    {ReportKind::LcdPortWrite, ReportWeight::Warning, "{command}: port {port} belongs to the LCD since initlcd{portlower}; the LCD is unchanged",
     "порт {port} занят ЖКИ (initlcd{portlower}): регистр изменён, ЖКИ не изменился"},
    {ReportKind::GotoIntoCommand, ReportWeight::Warning, "goto {target} lands inside {splitcommand} at {split}{splitline}",
     "goto {target} попадает внутрь команды по адресу {split}{splitline}"},
};

static_assert(std::size(ReportTextRows) == static_cast<std::size_t>(ReportKind::GotoIntoCommand) + 1);
constexpr bool rowsInKindOrder() {
  for (std::size_t i = 0; i < std::size(ReportTextRows); ++i)
    if (static_cast<std::size_t>(ReportTextRows[i].kind) != i) return false;
  return true;
}
static_assert(rowsInKindOrder(), "a row per report kind, in the kinds' order");
constexpr bool errorsStopTheRun() {
  for (const ReportTextRow& row : ReportTextRows)
    if ((row.weight == ReportWeight::Error) != ReportStopsRun(row.kind)) return false;
  return true;
}
static_assert(errorsStopTheRun(), "the reports that stop the run, and only they, are errors");

std::string field(std::string_view name, const Report& report, TextLanguage language) {
  const char port = report.port == LcdPort::B ? 'B' : 'D';
  if (name == "opcode") return HexText(report.opcode, 2);
  if (name == "operand") return HexText(report.operand, 2);
  if (name == "command") return report.command;
  if (name == "port") return std::string(1, port);
  if (name == "portlower") return std::string(1, static_cast<char>(port - 'A' + 'a'));
  if (name == "size") return std::string(LcdSizeName(report.lcdSize));
  if (name == "row") return std::to_string(report.row);
  if (name == "target") return HexText(report.target, 4);
  if (name == "split") return HexText(report.splitAddress, 4);
  if (name == "splitcommand") return report.splitCommand;
  if (name == "splitline") {
    if (report.splitLine == 0) return {};
    // Built in steps: GCC 12 takes a literal + a returned string for an overlap.
    std::string text = language == TextLanguage::English ? " (line " : " (строка ";
    text += std::to_string(report.splitLine);
    text += ')';
    return text;
  }
  std::string unknown = "{";
  unknown += name;
  unknown += '}';
  return unknown;
}

}  // namespace

ReportWeight ReportWeightOf(ReportKind kind) { return ReportTextRows[static_cast<std::size_t>(kind)].weight; }

std::string ReportText(const Report& report, TextLanguage language) {
  const ReportTextRow& row = ReportTextRows[static_cast<std::size_t>(report.kind)];
  const std::string_view form = language == TextLanguage::English ? row.english : row.russian;
  std::string text;
  for (std::size_t at = 0; at < form.size();) {
    const std::size_t open = form.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : form.find('}', open);
    if (close == std::string_view::npos) {
      text += form.substr(at);
      break;
    }
    text += form.substr(at, open - at);
    text += field(form.substr(open + 1, close - open - 1), report, language);
    at = close + 1;
  }
  return text;
}

}  // namespace kvalto
