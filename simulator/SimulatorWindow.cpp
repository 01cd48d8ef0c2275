#include "SimulatorWindow.h"

#include "Centring.h"
#include "Cp1251.h"
#include "EepromChips.h"
#include "Fonts.h"
#include "Hex.h"
#include "LcdView.h"
#include "LedRow.h"
#include "LogicStrip.h"
#include "MessageBoxes.h"
#include "Palette.h"
#include "ProgramAnalysis.h"
#include "ReportTexts.h"
#include "RunPacing.h"
#include "SideBySide.h"
#include "TextLines.h"
#include "TimeText.h"
#include "VcdExport.h"
#include "WindowChrome.h"
#include "ui_SimulatorWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <stdexcept>

namespace kvalto {

namespace {

// How often the displays follow a run.
constexpr qint64 RefreshMs = 40;
// An export estimated above this asks before it writes.
constexpr std::uint64_t LargeVcdBytes = 100'000'000;

QString chipName(std::uint32_t size) {
  for (const EepromChip& chip : EepromChips)
    if (chip.capacity == size) return QString::fromLatin1(chip.name.data(), static_cast<qsizetype>(chip.name.size()));
  return QStringLiteral("%1 байт").arg(size);
}

QString tooLargeText(std::size_t programSize, std::uint32_t memorySize) {
  return QStringLiteral("Программа занимает %1 байт и не помещается в %2 (%3 байт)")
      .arg(programSize)
      .arg(chipName(memorySize))
      .arg(memorySize);
}

}  // namespace

SimulatorWindow::SimulatorWindow() : ui_(std::make_unique<Ui::SimulatorWindow>()) {
  ui_->setupUi(this);
  buildControls();
  connectHandlers();
  sim_.setOptions(chosenOptions());
  logicStrip->clear();
  sim_.addObserver(logicStrip);
  sim_.addObserver(&vcdSize_);
  refresh();
}

std::string SimulatorWindow::chosenChipName() const { return chipName(sim_.memorySize()).toStdString(); }

SimulatorWindow::~SimulatorWindow() {
  sim_.removeObserver(logicStrip);
  sim_.removeObserver(&vcdSize_);
}

void SimulatorWindow::buildControls() {
  runButton = ui_->runButton;
  speedBox = ui_->speedBox;
  pauseButton = ui_->pauseButton;
  stepButton = ui_->stepButton;
  resetButton = ui_->resetButton;
  exportButton = ui_->exportButton;
  runToCursorButton = ui_->runToCursorButton;
  stopOnReportBox = ui_->stopOnReportBox;
  stopwatchLabel = ui_->stopwatchLabel;
  portDLeds = ui_->portDLeds;
  portBLeds = ui_->portBLeds;
  portDValues = ui_->portDValues;
  portBValues = ui_->portBValues;
  lcdTitle = ui_->lcdTitle;
  lcdView = ui_->lcdView;
  lcdStatus = ui_->lcdStatus;
  timeLabel = ui_->timeLabel;
  lineLabel = ui_->lineLabel;
  addressLabel = ui_->addressLabel;
  stateLabel = ui_->stateLabel;
  chipBox = ui_->chipBox;
  lcdSizeBox = ui_->lcdSizeBox;
  shiftBox = ui_->shiftBox;
  romBox = ui_->romBox;
  commandTimeBox = ui_->commandTimeBox;
  vcdFormatBox = ui_->vcdFormatBox;
  vcdWindowBox = ui_->vcdWindowBox;
  reportList = ui_->reportList;
  logicStrip = ui_->logicStrip;
  stripScale = ui_->stripScale;

  textChangedNote = ui_->textChangedNote;
  textChangedNote->hide();
  // The form's layout is the least size; a larger window gives the room to
  // the messages and the strip.
  setWindowFlags(Qt::Window);
  designed_ = size();
  setMinimumSize(designed_);
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect r = w->geometry();
    if (w == reportList) growing_.push_back({w, r, 2, 2});
    else if (w == ui_->stripCaption) growing_.push_back({w, r, 2, 1});
    else if (w == logicStrip) growing_.push_back({w, r, 2, 3});
    else if (w == stopOnReportBox) growing_.push_back({w, r, 1, 0});
    else if (w == stripScale) growing_.push_back({w, r, 1, 1});
  }
  PlaceOnFirstShow(this, FirstPlace::FitAndCentre, [this](const QSize& frame) -> std::optional<QPoint> {
    if (!beside_ || !beside_->isVisible() || !beside_->screen()) return std::nullopt;
    const SideBySide place = PlaceBeside(beside_->screen()->availableGeometry(), beside_->frameGeometry(), frame);
    if (place.mainWindow) beside_->move(*place.mainWindow);
    return place.simulator;
  });
  // Closing the main window ends the program, the simulator open or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  SetBackground(this, WindowColour());
  textChangedNote->setStyleSheet(QStringLiteral("QLabel { background: #FFE080; color: #602000; padding-left: 4px; }"));
  SetBackground(ui_->portsPanel, GreenPanelColour());
  SetBackground(ui_->lcdPanel, BluePanelColour());
  SetBackground(ui_->statusPanel, BluePanelColour());
  SetBackground(ui_->optionsPanel, GreenPanelColour());

  setFont(UiFont(11));
  for (QLabel* caption :
       {ui_->portDTitle, ui_->portBTitle, ui_->portDCaption, ui_->portBCaption, lcdTitle, ui_->timeCaption,
        ui_->lineCaption, ui_->addressCaption, ui_->stateCaption, ui_->stopwatchCaption, ui_->optionsTitle,
        ui_->reportsCaption, ui_->stripCaption})
    caption->setFont(UiFont(13, true));
  for (QLabel* value : {portDValues, portBValues, timeLabel, lineLabel, addressLabel, stateLabel, stopwatchLabel})
    value->setFont(UiFont(13));

  for (const EepromChip& chip : EepromChips) {
    chipBox->addItem(chipName(chip.capacity), chip.capacity);
    chipBox->setItemData(chipBox->count() - 1, QStringLiteral("%1 байт").arg(chip.capacity), Qt::ToolTipRole);
  }
  showOptions(SimOptions{});
  speedBox->setCurrentIndex(static_cast<int>(Speed::RealTime));
  ui_->stripCaption->setText(
      QStringLiteral("Выводы: колесо — прокрутка, Ctrl+колесо — масштаб, кнопки мыши — курсоры, Esc — убрать"));
  ui_->stripCaption->setFont(UiFont(11, true));
  timer_.setTimerType(Qt::PreciseTimer);
  // Typing a command time applies it when the typing ends (Enter or leaving
  // the field), not at every digit; the arrows apply at once.
  commandTimeBox->setKeyboardTracking(false);
}

void SimulatorWindow::connectHandlers() {
  const struct {
    QPushButton* button;
    void (SimulatorWindow::*handler)();
  } buttons[] = {
      {runButton, &SimulatorWindow::runClick},     {pauseButton, &SimulatorWindow::pauseClick},
      {stepButton, &SimulatorWindow::stepClick},   {resetButton, &SimulatorWindow::resetClick},
      {exportButton, &SimulatorWindow::exportClick},
  };
  connect(runToCursorButton, &QPushButton::clicked, this, [this] { emit runToCursorRequested(); });
  connect(stopOnReportBox, &QCheckBox::toggled, this, [this] { stopOnReportChange(); });
  for (const auto& b : buttons) {
    auto handler = b.handler;
    connect(b.button, &QPushButton::clicked, this,
            [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
  }
  for (QComboBox* box : {chipBox, lcdSizeBox, shiftBox, romBox})
    connect(box, &QComboBox::activated, this, [this] { RunCommand([this] { optionsChange(); }); });
  connect(commandTimeBox, &QSpinBox::valueChanged, this, [this] { RunCommand([this] { optionsChange(); }); });
  connect(speedBox, &QComboBox::currentIndexChanged, this, [this] {
    if (!isRunning()) return;
    // A new speed counts from now.
    startClock();
  });
  connect(reportList, &QListWidget::itemClicked, this, &SimulatorWindow::reportClick);
  connect(logicStrip, &LogicStrip::viewChanged, this, &SimulatorWindow::refreshStrip);
  connect(reportList, &QListWidget::itemActivated, this, &SimulatorWindow::reportClick);
  connect(&timer_, &QTimer::timeout, this, [this] { RunCommand([this] { tick(); }); });
  connectKeys();
}

// The keys of a debugger's users: F5 goes on, F6 pauses, F11 steps,
// Ctrl+Shift+F5 starts again from power on (after a question, as a key is
// easily pressed by mistake). F9, F10 and F1 keep the main window's
// meaning; F4 and F8 are the editor's, from this window too.
void SimulatorWindow::connectKeys() {
  const struct {
    QKeySequence key;
    void (SimulatorWindow::*handler)();
  } keys[] = {
      {QKeySequence(Qt::Key_F5), &SimulatorWindow::runClick},
      {QKeySequence(Qt::Key_F6), &SimulatorWindow::pauseClick},
      {QKeySequence(Qt::Key_F11), &SimulatorWindow::stepClick},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5), &SimulatorWindow::resetKey},
  };
  for (const auto& k : keys) {
    auto* shortcut = new QShortcut(k.key, this);
    auto handler = k.handler;
    connect(shortcut, &QShortcut::activated, this,
            [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
  }
}

// Whether a run has begun that a reset or a new text would throw away.
bool SimulatorWindow::runUnderWay() const {
  return loaded_ && sim_.running() && (sim_.steps() != 0 || sim_.timeUs() != 0);
}

bool SimulatorWindow::mayGiveUpRun(const QString& question, const QString& giveUp, const QString& keep) {
  timer_.stop();
  refresh();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Симулятор"), question, QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton(giveUp, QMessageBox::AcceptRole);
  box.addButton(keep, QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

void SimulatorWindow::resetKey() {
  if (runUnderWay() &&
      !mayGiveUpRun(QStringLiteral("Сбросить запуск? Модель вернётся в состояние после включения питания."),
                    QStringLiteral("Сбросить"), QStringLiteral("Отмена")))
    return;
  resetClick();
}

void SimulatorWindow::setTextChanged(bool changed) {
  if (changed == textChanged_) return;
  textChanged_ = changed;
  textChangedNote->setVisible(changed);
  refresh();
}

bool SimulatorWindow::followText() {
  if (!textChanged_ || !hasProgram_) return false;
  if (runUnderWay() &&
      !mayGiveUpRun(QStringLiteral("Текст программы в редакторе изменён. Прервать этот запуск и загрузить новый текст?"),
                    QStringLiteral("Загрузить новый"), QStringLiteral("Продолжить этот")))
    return false;
  emit newTextWanted();
  return true;
}

void SimulatorWindow::noteLineNotLoaded(int line) {
  note_ = QStringLiteral("Строки %1 нет в выполняемом тексте").arg(line);
  refresh();
}

void SimulatorWindow::placeBeside(QWidget* mainWindow) { beside_ = mainWindow; }

void SimulatorWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

// The messages take a third of the height gained, the strip the rest, and
// both the width; on a screen too small for the form the page scrolls
// instead (FitOnScreen), at the form's size.
void SimulatorWindow::layOut() {
  if (reportList->parentWidget() != this) return;
  const int wider = std::max(0, width() - designed_.width());
  const int taller = std::max(0, height() - designed_.height());
  const int messages = taller / 3;
  for (const Growing& g : growing_) {
    QRect r = g.designed;
    if (g.right == 1) r.translate(wider, 0);
    if (g.right == 2) r.setWidth(r.width() + wider);
    if (g.below == 1) r.translate(0, messages);
    if (g.below == 2) r.setHeight(r.height() + messages);
    if (g.below == 3) r.adjust(0, messages, 0, taller);
    g.widget->setGeometry(r);
  }
}

SimOptions SimulatorWindow::chosenOptions() const {
  SimOptions options;
  options.memorySize = chipBox->currentData().toUInt();
  options.lcdSize = LcdSizes[static_cast<std::size_t>(lcdSizeBox->currentIndex())];
  options.shift = shiftBox->currentIndex() == 0 ? ShiftKind::Display : ShiftKind::Cursor;
  options.rom = CharRoms[static_cast<std::size_t>(romBox->currentIndex())];
  options.commandTimeUs = static_cast<std::uint64_t>(commandTimeBox->value());
  // The user ends a run with Pause; the window sets no limits of its own.
  options.stepLimit = 0;
  options.timeLimitUs = NoTimeLimit;
  return options;
}

void SimulatorWindow::showOptions(const SimOptions& options) {
  const QSignalBlocker chip(chipBox), size(lcdSizeBox), shift(shiftBox), rom(romBox), time(commandTimeBox);
  chipBox->setCurrentIndex(chipBox->findData(options.memorySize));
  lcdSizeBox->setCurrentIndex(static_cast<int>(std::find(std::begin(LcdSizes), std::end(LcdSizes), options.lcdSize) -
                                               std::begin(LcdSizes)));
  shiftBox->setCurrentIndex(options.shift == ShiftKind::Display ? 0 : 1);
  romBox->setCurrentIndex(
      static_cast<int>(std::find(std::begin(CharRoms), std::end(CharRoms), options.rom) - std::begin(CharRoms)));
  commandTimeBox->setValue(static_cast<int>(options.commandTimeUs));
}

void SimulatorWindow::loadProgram(const ProgramImage& program, std::string_view text, const QString& name,
                                  const QString& path) {
  timer_.stop();
  program_ = program;
  programPath_ = path;
  lines_.clear();
  std::vector<std::string> bytes;
  TextLines reader(text);
  for (std::string_view line; reader.nextLine(line);) {
    lines_ << QString::fromStdU16String(DecodeCp1251(line));
    bytes.emplace_back(line);
  }
  setWindowTitle(name.isEmpty() ? QStringLiteral("Симулятор") : QStringLiteral("Симулятор - ") + name);
  note_.clear();
  shownLine_ = -1;
  hasProgram_ = true;
  loaded_ = program_.bytes.size() <= sim_.memorySize();
  sim_.load(loaded_ ? program_.bytes : std::vector<std::uint8_t>{}, loaded_ ? program_.lines : LineMap{});
  applyBreakpoints();
  stopwatchFromUs_ = 0;
  listFindings(bytes);
  refresh();
  if (!loaded_) throw std::length_error(tooLargeText(program_.bytes.size(), sim_.memorySize()).toStdString());
}

void SimulatorWindow::clearProgram() {
  timer_.stop();
  program_ = ProgramImage{};
  programPath_.clear();
  lines_.clear();
  setWindowTitle(QStringLiteral("Симулятор"));
  note_.clear();
  hasProgram_ = false;
  loaded_ = false;
  textChanged_ = false;
  textChangedNote->hide();
  sim_.load({});
  breakpointLines_.clear();
  applyBreakpoints();
  stopwatchFromUs_ = 0;
  listFindings({});
  refresh();
}

// The program's findings head «Сообщения», each at its line, before the
// reports of the run.
void SimulatorWindow::listFindings(const std::vector<std::string>& lines) {
  reportList->clear();
  shownReports_ = 0;
  ProgramAnalysis analysis(sim_.memorySize(), chipName(sim_.memorySize()).toStdString());
  analysis.reset(lines);
  for (std::size_t line = 0; line < analysis.lineCount(); ++line)
    for (const std::string& text : analysis.findingTextsRu(line)) {
      auto* item = new QListWidgetItem(
          QStringLiteral("Строка %1: %2").arg(line + 1).arg(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
          reportList);
      item->setData(Qt::UserRole, static_cast<int>(line + 1));
      item->setForeground(QColor(0x50, 0x50, 0x90));
    }
  findingCount_ = reportList->count();
}

void SimulatorWindow::setBreakpointLines(const QList<int>& lines) {
  breakpointLines_ = lines;
  applyBreakpoints();
}

std::optional<std::uint32_t> SimulatorWindow::addressOfLine(int line) const {
  if (!loaded_ || line <= 0) return std::nullopt;
  const auto at = std::find(program_.lines.begin(), program_.lines.end(), static_cast<std::uint32_t>(line));
  if (at == program_.lines.end()) return std::nullopt;
  return static_cast<std::uint32_t>(at - program_.lines.begin());
}

void SimulatorWindow::applyBreakpoints() {
  sim_.clearBreakpoints();
  for (int line : breakpointLines_)
    if (const auto address = addressOfLine(line)) sim_.setBreakpoint(*address);
}

void SimulatorWindow::runToLine(int line) {
  if (!loaded_ || !sim_.running()) return;
  const auto address = addressOfLine(line);
  if (!address) {
    note_ = QStringLiteral("В строке %1 нет команды").arg(line);
    refresh();
    return;
  }
  sim_.setTarget(*address);
  startRun();
}

// The strip's scale, and the stopwatch that its cursors may own.
void SimulatorWindow::refreshStrip() {
  stripScale->setText(logicStrip->divisionText());
  refreshStopwatch();
}

// The time since the run last went on; with both cursors on the strip, the
// time between them.
void SimulatorWindow::refreshStopwatch() {
  if (const auto span = logicStrip->cursorSpanUs())
    stopwatchLabel->setText(QStringLiteral("между курсорами ") + HumanTimeText(*span));
  else
    stopwatchLabel->setText(HumanTimeText(sim_.timeUs() - std::min(stopwatchFromUs_, sim_.timeUs())));
}

void SimulatorWindow::stopOnReportChange() { sim_.setStopOnReport(stopOnReportBox->isChecked()); }

void SimulatorWindow::showSimulator() {
  show();
  raise();
  activateWindow();
}

void SimulatorWindow::closeEvent(QCloseEvent* event) {
  timer_.stop();
  shownLine_ = -1;
  emit currentLineChanged(0);
  event->accept();
}

// ---- Running ----

void SimulatorWindow::runClick() {
  if (isRunning()) return;
  followText();
  if (!loaded_ || !sim_.running()) return;
  sim_.setTarget(Simulator::NoTarget);
  startRun();
}

// Goes on from where the model is; a breakpoint at that very command was
// stopped at already.
void SimulatorWindow::startRun() {
  if (!loaded_ || !sim_.running() || isRunning()) return;
  note_.clear();
  sim_.passBreakpointHere();
  stopwatchFromUs_ = sim_.timeUs();
  startClock();
  timer_.start();
  refresh();
}

void SimulatorWindow::startClock() {
  const int speed = std::clamp(speedBox->currentIndex(), 0, static_cast<int>(std::size(SpeedRates)) - 1);
  pacing_.start(sim_, SpeedRates[speed]);
  timer_.setInterval(pacing_.tickMs());
}

void SimulatorWindow::tick() {
  if (pacing_.tick(sim_)) {
    stopRun();
    return;
  }
  if (sinceRefresh_.elapsed() >= RefreshMs) refresh();
}

void SimulatorWindow::stopRun() {
  timer_.stop();
  refresh();
}

void SimulatorWindow::pauseClick() { stopRun(); }

void SimulatorWindow::stepClick() {
  timer_.stop();
  followText();
  if (!loaded_) return;
  note_.clear();
  // A step runs the command shown, a breakpoint there or not.
  sim_.passBreakpointHere();
  stopwatchFromUs_ = sim_.timeUs();
  sim_.step();
  refresh();
}

void SimulatorWindow::resetClick() {
  timer_.stop();
  note_.clear();
  sim_.reset();
  stopwatchFromUs_ = 0;
  refresh();
}

void SimulatorWindow::optionsChange() {
  const SimOptions options = chosenOptions();
  if (options == sim_.options() && loaded_) return;
  SimOptions romOnly = sim_.options();
  romOnly.rom = options.rom;
  if (options == romOnly && loaded_) {
    // The ROM only draws the codes: the run goes on as it was.
    sim_.setCharRom(options.rom);
    refresh();
    return;
  }
  timer_.stop();
  note_.clear();
  if (program_.bytes.size() > options.memorySize) {
    showOptions(sim_.options());
    refresh();
    throw std::length_error(tooLargeText(program_.bytes.size(), options.memorySize).toStdString());
  }
  const bool otherChip = options.memorySize != sim_.memorySize();
  sim_.setOptions(options);
  if (otherChip) emit chipChanged();
  if (!loaded_ && hasProgram_) {
    // The program that did not fit the chip chosen before fits this one.
    sim_.load(program_.bytes, program_.lines);
    loaded_ = true;
    applyBreakpoints();
  }
  stopwatchFromUs_ = 0;
  refresh();
}

// ---- Export ----

// The run so far is run again from power on with the same options, so the
// file holds every change from time 0 to now however long the run was.
void SimulatorWindow::exportClick() {
  stopRun();
  const VcdOptions options = exportOptions();
  const std::uint64_t estimate = vcdSize_.estimate(sim_.timeUs(), options);
  // The size it will take is in the dialog's caption; the question before
  // replacing a file is asked below, in Russian.
  QFileDialog dialog(this, QStringLiteral("Экспорт VCD (около %1)").arg(VcdSizeText(estimate)));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Файлы VCD (*.vcd)"));
  dialog.setDefaultSuffix(QStringLiteral("vcd"));
  dialog.selectFile(exportPath_.isEmpty() ? DefaultVcdPath(programPath_) : exportPath_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  const bool exists = QFileInfo::exists(path);
  if (exists || estimate > LargeVcdBytes) {
    QString question = QStringLiteral("Файл VCD займёт около %1.").arg(VcdSizeText(estimate));
    if (exists) question += QStringLiteral("\nФайл «%1» уже существует. Заменить его?").arg(QFileInfo(path).fileName());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Экспорт VCD"), question, QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(exists ? QStringLiteral("Заменить") : QStringLiteral("Записать"),
                                     QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    if (box.clickedButton() != yes) return;
  }
  exportPath_ = path;
  if (writeVcd(exportPath_))
    note_ = QStringLiteral("Записан файл VCD: ") + QFileInfo(exportPath_).fileName();
  refresh();
}

VcdOptions SimulatorWindow::exportOptions() const {
  return VcdExportOptions(vcdFormatBox->currentIndex(), vcdWindowBox->currentIndex(), sim_.timeUs());
}

bool SimulatorWindow::writeVcd(const QString& path) {
  const std::uint64_t steps = sim_.steps();
  QProgressDialog progress(QStringLiteral("Запись файла VCD..."), QStringLiteral("Отмена"), 0, 1000, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  const VcdRun run{sim_.options(), loaded_ ? &program_ : nullptr, steps, sim_.timeUs()};
  return WriteRunAsVcd(path, run, exportOptions(), [&](std::uint64_t done) {
    progress.setValue(static_cast<int>(done * 1000 / steps));
    return !progress.wasCanceled();
  });
}

}  // namespace kvalto
