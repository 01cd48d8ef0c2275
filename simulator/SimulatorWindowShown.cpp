// What the simulator window shows of the machine: the ports, the display,
// the time, the line and the state, and the list of reports.
#include "SimulatorWindow.h"

#include "Hex.h"
#include "LcdView.h"
#include "LedRow.h"
#include "LogicStrip.h"
#include "ReportTexts.h"
#include "TimeText.h"
#include "ui_SimulatorWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

#include <algorithm>

namespace kvalto {

namespace {

// How often the editor's execution mark follows a run as fast as it goes:
// a mark that jumps at every refresh cannot be read.
constexpr qint64 FastestMarkMs = 300;

QString hex(std::uint32_t value, int digits) { return QString::fromStdString(HexText(value, digits)); }

// What a report means, in the user's words.
QString reportText(const Report& report) {
  return QString::fromStdString(ReportText(report, TextLanguage::Russian));
}

}  // namespace

// Redraws everything shown from the model's present state and restarts the refresh clock. The
// buttons follow the same state, and the editor hears of a line only when it differs from the one
// last sent.
void SimulatorWindow::refresh() {
  sinceRefresh_.start();
  const PortState& ports = sim_.ports();
  portDLeds->setPort(ports.portd, ports.ddrd);
  portBLeds->setPort(ports.portb, ports.ddrb);
  portDLeds->setLcdBus(sim_.lcd().port() == LcdPort::D);
  portBLeds->setLcdBus(sim_.lcd().port() == LcdPort::B);
  portDValues->setText(QStringLiteral("PORTD = 0x%1    DDRD = 0x%2").arg(hex(ports.portd, 2), hex(ports.ddrd, 2)));
  portBValues->setText(QStringLiteral("PORTB = 0x%1    DDRB = 0x%2").arg(hex(ports.portb, 2), hex(ports.ddrb, 2)));

  const Lcd& lcd = sim_.lcd();
  lcdView->setDisplay(lcd, sim_.options().rom);
  lcdTitle->setText(QStringLiteral("ЖКИ ") + QString::fromLatin1(LcdSizeName(lcd.size())));
  if (!lcd.initialised()) {
    lcdStatus->setText(QStringLiteral("Не инициализирован: нужна команда initlcdd или initlcdb"));
  } else {
    const QString port = lcd.port() == LcdPort::D ? QStringLiteral("D") : QStringLiteral("B");
    const auto cell = lcd.cursorCell();
    // The cell counts row and column from 0, so (1, 0) reads as row 2, column 1. It is empty when
    // the cursor stands outside the visible part, and must be tested before it is read.
    const QString cursor = cell ? QStringLiteral("строка %1, столбец %2").arg((*cell)[0] + 1).arg((*cell)[1] + 1)
                                : QStringLiteral("за краем экрана");
    // The three strings go in together, in one pass, which leaves %4 for the number in the second
    // call.
    lcdStatus->setText(QStringLiteral("Порт %1; курсор: %2 (адрес %3); сдвиг экрана: %4")
                           .arg(port, cursor, hex(lcd.cursorAddress(), 2))
                           .arg(lcd.displayShift()));
  }

  timeLabel->setText(HumanTimeText(sim_.timeUs()));
  refreshStopwatch();
  const int line = shownLine();
  // Lines count from 1 and the list from 0. A number past the end of the list still shows, with
  // empty text.
  const QString lineText = line > 0 && line <= lines_.size() ? lines_.at(line - 1) : QString();
  lineLabel->setText(line > 0 ? QFontMetrics(lineLabel->font())
                                    .elidedText(QStringLiteral("%1: %2").arg(line).arg(lineText), Qt::ElideRight,
                                                lineLabel->width())
                              : QStringLiteral("нет"));
  addressLabel->setText(QStringLiteral("%1, выполнено команд: %2").arg(hex(shownAddress(), 4)).arg(sim_.steps()));
  const QString state = stateText();
  stateLabel->setText(QFontMetrics(stateLabel->font()).elidedText(state, Qt::ElideRight, stateLabel->width()));
  // The label may hold a shortened text, so the whole one stays readable here.
  stateLabel->setToolTip(state);
  logicStrip->showUntil(sim_.timeUs());
  refreshReports();

  // A changed text can be run, stepped or run to the cursor: it is loaded
  // first.
  const bool runnable = (loaded_ && sim_.running()) || (hasProgram_ && textChanged_);
  // Run and run to cursor are off while the timer runs the program; a step stays possible then.
  runButton->setEnabled(runnable && !isRunning());
  pauseButton->setEnabled(isRunning());
  stepButton->setEnabled(runnable);
  exportButton->setEnabled(loaded_);
  runToCursorButton->setEnabled(runnable && !isRunning());

  // As fast as it goes, the editor's mark follows a few times a second.
  const bool markLater = isRunning() && pacing_.rate().fastest() && sinceMark_.isValid() &&
                         sinceMark_.elapsed() < FastestMarkMs;
  // A held back move leaves shownLine_ as it was, so a later refresh still sees the difference. At
  // 120 ms after the last move nothing is sent; the first refresh at 300 ms or more, or after the
  // run stops, sends the line current by then.
  if (line != shownLine_ && !markLater) {
    shownLine_ = line;
    sinceMark_.start();
    emit currentLineChanged(line);
  }
}

// While a pause command waits, the line is that command's; otherwise the
// next command's.
std::uint32_t SimulatorWindow::shownAddress() const {
  const std::uint32_t last = sim_.lastCommandAddress();
  // Waiting means that the next command is due later than the model's present time. NoTarget as
  // the last address means there is no command to show, so the next address is used.
  const bool waiting = sim_.running() && sim_.nextCommandUs() > sim_.timeUs() && last != Simulator::NoTarget;
  return waiting ? last : sim_.address();
}

int SimulatorWindow::shownLine() const { return static_cast<int>(sim_.lineAt(shownAddress())); }

// The first match wins: a note hides everything else, and a pause reason comes before the running
// and end states. Reports are tested for emptiness because back() needs at least one element.
QString SimulatorWindow::stateText() const {
  if (!note_.isEmpty()) return note_;
  if (!hasProgram_) return QStringLiteral("Нет программы");
  if (!loaded_) return QStringLiteral("Программа не помещается в EEPROM");
  switch (sim_.pauseReason()) {
  case PauseReason::Breakpoint: return QStringLiteral("Пауза: точка останова");
  case PauseReason::Target: return QStringLiteral("Пауза: строка курсора");
  case PauseReason::Report:
    return sim_.reports().empty() ? QStringLiteral("Пауза: сообщение")
                                  : QStringLiteral("Пауза: ") + reportText(sim_.reports().back());
  case PauseReason::None: break;
  }
  if (isRunning()) return QStringLiteral("Выполняется: ") + speedBox->currentText().toLower();
  switch (sim_.endReason()) {
  // The timer is off here, so a program that has not ended is either untouched, with no steps and
  // no time gone, or paused.
  case EndReason::Running:
    return sim_.steps() == 0 && sim_.timeUs() == 0 ? QStringLiteral("Готов к запуску") : QStringLiteral("Пауза");
  case EndReason::Stop: return QStringLiteral("Остановлено командой stop");
  case EndReason::Report:
    return sim_.reports().empty() ? QStringLiteral("Остановлено")
                                  : QStringLiteral("Остановлено: ") + reportText(sim_.reports().back());
  case EndReason::TimeLimit:
  case EndReason::StepLimit: return QStringLiteral("Достигнут предел выполнения");
  }
  // Reached only by a value outside the cases above, each of which returns.
  return QString();
}

// Adds rows only for reports not yet listed, below the findings. With 2 findings, 3 reports shown
// and 5 in the model, reports[3] and reports[4] become rows 6 and 7. Rows taken out of the list
// must be deleted, since takeItem gives up ownership.
void SimulatorWindow::refreshReports() {
  const std::vector<Report>& reports = sim_.reports();
  // A reset lets the reports go; the findings stay.
  if (reports.size() < static_cast<std::size_t>(shownReports_)) {
    while (reportList->count() > findingCount_) delete reportList->takeItem(reportList->count() - 1);
    // From zero, the loop below also lists reports made since the reset.
    shownReports_ = 0;
  }
  for (std::size_t i = static_cast<std::size_t>(shownReports_); i < reports.size(); ++i) {
    const Report& report = reports[i];
    const QString where = QStringLiteral("адрес %1, %2").arg(hex(report.address, 4), HumanTimeText(report.timeUs));
    const QString text = report.line > 0 ? QStringLiteral("Строка %1: %2 (%3)").arg(report.line).arg(
                                               reportText(report), where)
                                         : QStringLiteral("%1 (%2)").arg(reportText(report), where);
    // Given the list as parent, the item appends itself and belongs to the list.
    auto* item = new QListWidgetItem(text, reportList);
    // reportClick reads the line back from here; 0 marks a report without one.
    item->setData(Qt::UserRole, static_cast<int>(report.line));
  }
  shownReports_ = static_cast<int>(reports.size());
}

// A row without a stored line reads as 0 and, like no selection, does nothing.
void SimulatorWindow::reportClick() {
  const QListWidgetItem* item = reportList->currentItem();
  if (!item) return;
  const int line = item->data(Qt::UserRole).toInt();
  if (line > 0) emit lineActivated(line);
}

}  // namespace kvalto
