// The simulator window's runs: how much of the model's own speed the fastest
// run keeps while the window follows it, and how long input waits meanwhile.
#include "ProgramAnalysis.h"
#include "Simulator.h"
#include "SimulatorWindow.h"
#include "Targets.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// A loop of register commands, a microsecond each, that never ends.
const std::string Program = "configd_FF\r\nincd\r\ninvertb\r\ndecb\r\ngoto_0002\r\n";
constexpr std::uint64_t CommandTimeUs = 1;
constexpr qint64 RunMs = 2000;

kvalto::SimOptions options() {
  kvalto::SimOptions o;
  o.commandTimeUs = CommandTimeUs;
  o.stepLimit = 0;
  return o;
}

// Told of every change and doing nothing with it.
struct Listener : kvalto::SimulatorObserver {};

// Commands per second of the model alone, run in large batches, with a
// listener as the window has one: the floor of what the window can reach.
double modelRate(const kvalto::ProgramImage& image) {
  kvalto::Simulator sim(options());
  Listener listener;
  sim.addObserver(&listener);
  sim.load(image.bytes, image.lines);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < RunMs) sim.run(10'000'000);
  return static_cast<double>(sim.steps()) / (static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

// Posts itself an event whenever the last one has arrived, and keeps the
// longest time one took to arrive.
class Echo : public QObject {
 public:
  qint64 longestWaitNs = 0;

  void start() { post(); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    longestWaitNs = std::max(longestWaitNs, sincePosted_.nsecsElapsed());
    post();
    return true;
  }

 private:
  void post() {
    sincePosted_.start();
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

  QElapsedTimer sincePosted_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const kvalto::ProgramImage image = kvalto::ImageOfText(Program);
  const double floorRate = modelRate(image);

  kvalto::SimulatorWindow window;
  window.showSimulator();
  window.loadProgram(image, Program, QStringLiteral("bench.kvalt"));
  window.commandTimeBox->setValue(static_cast<int>(CommandTimeUs));
  window.speedBox->setCurrentIndex(static_cast<int>(kvalto::SimulatorWindow::Speed::Fastest));

  // An event posted again as soon as it arrives stands for the user's
  // input, which reaches the window the same way: the longest it waited is
  // the longest a click would wait.
  QElapsedTimer timer;
  Echo input;
  QTimer::singleShot(0, [&] {
    window.runButton->click();
    timer.start();
    input.start();
    QTimer::singleShot(RunMs, [&] {
      window.pauseButton->click();
      app.quit();
    });
  });
  app.exec();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const double rate = static_cast<double>(window.simulator().steps()) / seconds;
  const double ratio = rate / floorRate;
  const double waitMs = static_cast<double>(input.longestWaitNs) / 1e6;

  // The window draws every change into its strip and paints 25 times a
  // second; a click waits at most for the model's share of a tick or two.
  const bool rateOk = ratio >= bench::targets::SimulatorWindowRateVsModel;
  const bool waitOk = waitMs < bench::targets::SimulatorWindowWaitMs;
  std::printf("%-34s %9.1f M/s   floor %9.1f M/s   ratio %5.2f   target >= %.2f   %s\n",
              "fastest run in the window", rate / 1e6, floorRate / 1e6, ratio,
              bench::targets::SimulatorWindowRateVsModel, rateOk ? "ok" : "MISS");
  std::printf("%-34s %9.3f ms   target < %.0f ms   %s\n", "longest wait for input meanwhile", waitMs,
              bench::targets::SimulatorWindowWaitMs,
              waitOk ? "ok" : "MISS");
  std::printf("%s\n", rateOk && waitOk ? "every figure within its target" : "some figures miss their targets");
  return 0;
}
