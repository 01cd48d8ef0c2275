// The simulator window: runs the program of the editor on a model of the
// interpreter and shows its ports as LEDs, its LCD, the time, the current
// line and a logic analyser's strip of the pins; the model's options are
// chosen here too.
#pragma once

#include "ProgramAnalysis.h"
#include "RunPacing.h"
#include "VcdExport.h"
#include "Simulator.h"
#include "Vcd.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace Ui {
class SimulatorWindow;
}

namespace kvalto {

class LcdView;
class LedRow;
class LogicStrip;

class SimulatorWindow : public QWidget {
  Q_OBJECT

 public:
  /// How fast Run goes, in the order of the speed list.
  enum class Speed { Hundredth, Tenth, RealTime, TenTimes, HundredTimes, Fastest };

  SimulatorWindow();
  ~SimulatorWindow() override;

  /// Loads a compiled program and the text it was compiled from (program
  /// file bytes), at power on and paused, its findings and no reports in
  /// «Сообщения». `name` names it in the caption; `path`, the program
  /// file's, gives the VCD export its first name.
  void loadProgram(const ProgramImage& program, std::string_view text, const QString& name,
                   const QString& path = {});
  /// Forgets the program: nothing to run, nothing in «Сообщения».
  void clearProgram();
  bool hasProgram() const { return hasProgram_; }

  /// The lines (from 1) with a breakpoint; a run pauses before the command
  /// of each. A line without a command never pauses a run.
  void setBreakpointLines(const QList<int>& lines);
  const QList<int>& breakpointLines() const { return breakpointLines_; }
  /// Runs from where the model is until the command of `line` (from 1), a
  /// breakpoint, a pause on a report or the end: "Выполнить до курсора".
  void runToLine(int line);
  /// Shows the window, or brings it to the front.
  void showSimulator();
  /// The first show places the window beside `mainWindow` (PlaceBeside).
  void placeBeside(QWidget* mainWindow);

  /// The editor's text differs from the one loaded, or no longer does; the
  /// window says so while it does.
  void setTextChanged(bool changed);

  /// The chip chosen in «EEPROM»: its capacity in bytes and its name.
  std::uint32_t chipCapacity() const { return sim_.memorySize(); }
  std::string chosenChipName() const;
  bool textChanged() const { return textChanged_; }
  /// With the text changed, asks for the new one (newTextWanted), after a
  /// question when a run is under way: «Пуск», «Шаг» and «Выполнить до
  /// курсора» begin so. Whether the new text was asked for.
  bool followText();
  /// Says that line `line` of the editor is not in the text that runs.
  void noteLineNotLoaded(int line);

  const Simulator& simulator() const { return sim_; }
  /// Whether Run is on (the program runs from the timer).
  bool isRunning() const { return timer_.isActive(); }

  // The window's controls, built from its form file.
  QPushButton* runButton;
  QComboBox* speedBox;
  QPushButton* pauseButton;
  QPushButton* stepButton;
  QPushButton* resetButton;
  QPushButton* exportButton;
  QPushButton* runToCursorButton;
  QCheckBox* stopOnReportBox;
  QLabel* stopwatchLabel;
  LedRow* portDLeds;
  LedRow* portBLeds;
  QLabel* portDValues;
  QLabel* portBValues;
  QLabel* lcdTitle;
  LcdView* lcdView;
  QLabel* lcdStatus;
  QLabel* timeLabel;
  QLabel* lineLabel;
  QLabel* addressLabel;
  QLabel* stateLabel;
  QComboBox* chipBox;
  QComboBox* lcdSizeBox;
  QComboBox* shiftBox;
  QComboBox* romBox;
  QSpinBox* commandTimeBox;
  QComboBox* vcdFormatBox;
  QComboBox* vcdWindowBox;
  QListWidget* reportList;
  LogicStrip* logicStrip;
  QLabel* stripScale;  // the strip's time per division
  QLabel* textChangedNote;

 signals:
  /// The line of the next command changed (0: none, or the window closed).
  void currentLineChanged(int line);
  /// The user picked a report: its line is wanted in the editor.
  void lineActivated(int line);
  /// "Выполнить до курсора": the line of the editor's cursor is wanted, for
  /// runToLine().
  void runToCursorRequested();
  /// The editor's text is wanted in place of the changed one (loadProgram).
  void newTextWanted();
  /// Another chip was chosen (chipCapacity, chosenChipName).
  void chipChanged();

 public slots:
  void runClick();
  void pauseClick();
  void stepClick();
  void resetClick();
  void exportClick();
  void optionsChange();
  void reportClick();
  void stopOnReportChange();
  /// Ctrl+Shift+F5: «Сброс», after a question while a run is under way.
  void resetKey();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildControls();
  void connectKeys();
  bool runUnderWay() const;
  bool mayGiveUpRun(const QString& question, const QString& giveUp, const QString& keep);
  void layOut();
  void connectHandlers();
  SimOptions chosenOptions() const;
  void showOptions(const SimOptions& options);
  void startClock();
  void tick();
  void stopRun();
  void refresh();
  void refreshReports();
  QString stateText() const;
  void startRun();
  void refreshStopwatch();
  void refreshStrip();
  void applyBreakpoints();
  /// The address of the command of a line (from 1), if it has one.
  std::optional<std::uint32_t> addressOfLine(int line) const;
  /// The command «Строка» and «Адрес» show: during a pause, the pausing
  /// command; otherwise the next one.
  std::uint32_t shownAddress() const;
  int shownLine() const;
  void listFindings(const std::vector<std::string>& lines);
  /// The export's choices: format, and the window of the run up to now.
  VcdOptions exportOptions() const;
  /// Writes the run so far to `path`, with a progress box to cancel it;
  /// false when the user cancelled.
  bool writeVcd(const QString& path);

  std::unique_ptr<Ui::SimulatorWindow> ui_;
  QSize designed_;                // the form's size, the least the window takes
  // What takes the room of a larger window: the messages a third of the
  // height gained, the strip the rest; both the width gained.
  struct Growing {
    QWidget* widget;
    QRect designed;
    int right;   // 1: moves with the right edge; 2: widens with it
    int below;   // 1: moves down by the messages' share; 2: grows by it; 3: grows by the strip's
  };
  std::vector<Growing> growing_;
  QPointer<QWidget> beside_;
  bool textChanged_ = false;
  Simulator sim_;
  ProgramImage program_;
  QStringList lines_;             // the program's lines, as the editor shows them
  QTimer timer_;
  RunPacing pacing_;
  QElapsedTimer sinceRefresh_;
  QElapsedTimer sinceMark_;       // since the editor's mark last moved
  int shownLine_ = -1;
  int shownReports_ = 0;
  QString note_;                  // a word for the user until the next command
  QString exportPath_;            // the VCD file last written
  bool loaded_ = false;           // the program fits the chip and is in the model
  bool hasProgram_ = false;
  QList<int> breakpointLines_;
  QString programPath_;
  std::uint64_t stopwatchFromUs_ = 0;  // model time when the run last went on
  int findingCount_ = 0;          // rows of «Сообщения» before the reports
  // The export's size, measured as the run goes.
  VcdSizeMeter vcdSize_;
};

}  // namespace kvalto
