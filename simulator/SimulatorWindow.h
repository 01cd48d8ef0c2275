// The simulator window: runs the program of the editor on a model of the
// interpreter and shows its ports as LEDs, its LCD, the time, the current
// line and a logic analyser's strip of the pins; the model's options are
// chosen here too.
#pragma once

#include "MemoryCompile.h"
#include "Simulator.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string_view>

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
  enum class Speed { RealTime, TenTimes, Fastest };

  SimulatorWindow();
  ~SimulatorWindow() override;

  /// Loads a compiled program and the text it was compiled from (program
  /// file bytes), at power on and paused. `name` names it in the caption.
  void loadProgram(const CompiledImage& program, std::string_view text, const QString& name);
  /// Shows the window, or brings it to the front.
  void showSimulator();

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
  QListWidget* reportList;
  LogicStrip* logicStrip;

 signals:
  /// The line of the next command changed (0: none, or the window closed).
  void currentLineChanged(int line);
  /// The user picked a report: its line is wanted in the editor.
  void lineActivated(int line);

 public slots:
  void runClick();
  void pauseClick();
  void stepClick();
  void resetClick();
  void exportClick();
  void optionsChange();
  void reportClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildControls();
  void connectHandlers();
  SimOptions chosenOptions() const;
  void showOptions(const SimOptions& options);
  void startClock();
  void tick();
  void runFor(std::uint64_t untilUs, const QElapsedTimer& budget);
  void stopRun();
  void refresh();
  void refreshReports();
  QString stateText() const;
  /// Writes the run so far to `path`; false when the user cancelled.
  bool writeVcd(const QString& path);

  std::unique_ptr<Ui::SimulatorWindow> ui_;
  Simulator sim_;
  CompiledImage program_;
  QStringList lines_;             // the program's lines, as the editor shows them
  QTimer timer_;
  QElapsedTimer clock_;           // wall time since the run (or its speed) began
  std::uint64_t clockStartUs_ = 0;  // model time when it began
  std::uint64_t batch_ = 1000;    // commands per call of the model
  QElapsedTimer sinceRefresh_;
  int shownLine_ = -1;
  int shownReports_ = 0;
  QString note_;                  // a word for the user until the next command
  QString exportPath_;            // the VCD file last written
  bool loaded_ = false;           // the program fits the chip and is in the model
  bool placed_ = false;
};

}  // namespace kvalto
