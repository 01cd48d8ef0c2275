// The simulator window, driven as a user drives it: Run, Pause, Step and
// Reset on a blinking program, the LCD, reports, the model's options, the
// VCD export, and the window as the main window's "Симуляция" opens it.
#include "WindowTestSupport.h"

#include "Compiler.h"
#include "CharRom.h"
#include "DotFont.h"
#include "Fonts.h"
#include "LcdView.h"
#include "LedRow.h"
#include "LogicStrip.h"
#include "ProgramAnalysis.h"
#include "Gutter.h"
#include "ProgramEditor.h"
#include "SimulatorWindow.h"
#include "TimeText.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <map>

using kvalto::SimulatorWindow;
using testing_support::answering;
using testing_support::closeWindows;
using testing_support::readBytes;
using testing_support::Reply;
using testing_support::showMainWindow;
using testing_support::writeBytes;

namespace {

// Lines 3 to 5 loop: 100 ms with PORTD at one pattern, then inverted.
const char* const Blink =
    "configd_FF\r\n"     // 0000
    "portdwrite_55\r\n"  // 0002
    "pause_64\r\n"       // 0004
    "invertd\r\n"        // 0006
    "goto_0004\r\n";     // 0007

const char* const Hello =
    "initlcdd\r\n"
    "lcdout_48\r\n"
    "lcdout_69\r\n"
    "stop\r\n";

// What a row of LEDs shows, bit 7 first: 1 lit, 0 dark, i an input.
QString leds(const kvalto::LedRow* row) {
  QString text;
  for (int bit = 7; bit >= 0; --bit) {
    switch (row->led(bit)) {
    case kvalto::PinLevel::High: text += u'1'; break;
    case kvalto::PinLevel::Low: text += u'0'; break;
    case kvalto::PinLevel::Input: text += u'i'; break;
    case kvalto::PinLevel::Lcd: text += u'l'; break;
    }
  }
  return text;
}

void load(SimulatorWindow& window, const std::string& text) {
  window.loadProgram(kvalto::ImageOfText(text), text, QStringLiteral("test.kvalt"));
}

void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void chooseSpeed(SimulatorWindow& window, SimulatorWindow::Speed speed) {
  window.speedBox->setCurrentIndex(static_cast<int>(speed));
}

}  // namespace

class SimulatorWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<SimulatorWindow> window_;

  SimulatorWindow& window() { return *window_; }

 private slots:
  void init() {
    window_ = std::make_unique<SimulatorWindow>();
    window_->showSimulator();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { window_.reset(); }

  // ---- Step and Reset ----

  void stepThroughBlink_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("portD");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("time");
    QTest::newRow("power on") << 0 << "iiiiiiii" << 1 << "0,000000 с";
    QTest::newRow("outputs") << 1 << "00000000" << 2 << "0,000000 с";
    QTest::newRow("written") << 2 << "01010101" << 3 << "0,000000 с";
    QTest::newRow("paused") << 3 << "01010101" << 4 << "0,100000 с";
    QTest::newRow("inverted") << 4 << "10101010" << 5 << "0,100000 с";
    QTest::newRow("jumped back") << 5 << "10101010" << 3 << "0,100000 с";
    QTest::newRow("second pause") << 6 << "10101010" << 4 << "0,200000 с";
    QTest::newRow("inverted again") << 7 << "01010101" << 5 << "0,200000 с";
  }
  void stepThroughBlink() {
    QFETCH(int, steps);
    QFETCH(QString, portD);
    QFETCH(int, line);
    QFETCH(QString, time);
    load(window(), Blink);
    QSignalSpy lines(&window(), &SimulatorWindow::currentLineChanged);
    for (int i = 0; i < steps; ++i) click(window().stepButton);
    QCOMPARE(leds(window().portDLeds), portD);
    QCOMPARE(leds(window().portBLeds), QStringLiteral("iiiiiiii"));
    QCOMPARE(window().timeLabel->text(), time);
    QVERIFY2(window().lineLabel->text().startsWith(QString::number(line) + u':'),
             qPrintable(window().lineLabel->text()));
    if (steps > 0) QCOMPARE(lines.last().at(0).toInt(), line);
    QVERIFY(!window().isRunning());
  }

  void resetGoesBackToPowerOn() {
    load(window(), Blink);
    for (int i = 0; i < 4; ++i) click(window().stepButton);
    QCOMPARE(leds(window().portDLeds), QStringLiteral("10101010"));
    QSignalSpy lines(&window(), &SimulatorWindow::currentLineChanged);
    click(window().resetButton);
    QCOMPARE(leds(window().portDLeds), QStringLiteral("iiiiiiii"));
    QCOMPARE(window().simulator().steps(), 0U);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,000000 с"));
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Готов к запуску"));
    QCOMPARE(lines.last().at(0).toInt(), 1);
    // The strip forgets the run: every pin an input again at time 0, at
    // the left edge.
    const kvalto::LogicStrip& strip = *window().logicStrip;
    QCOMPARE(strip.leftUs(), 0U);
    QCOMPARE(strip.sliceAt(strip.sliceCount() - 1).input, 0xFFFF);
    QCOMPARE(strip.sliceAt(strip.sliceCount() - 1).high, 0);
  }

  void ledsArePaintedByState() {
    load(window(), "configd_0F\r\nportdwrite_05\r\n");
    click(window().stepButton);
    click(window().stepButton);
    QCOMPARE(leds(window().portDLeds), QStringLiteral("iiii0101"));
    const QImage image = window().portDLeds->grab().toImage();
    // The middle of each LED: bit 7 at the left, an eighth of the width each.
    const auto centre = [&](int bit) {
      const int cell = image.width() / 8;
      return image.pixelColor((7 - bit) * cell + cell / 2, image.height() / 2);
    };
    const QColor background = window().portDLeds->palette().color(QPalette::Window);
    QVERIFY(centre(0).red() > 200 && centre(0).green() > 100);  // lit
    QVERIFY(centre(1).red() < 120 && centre(1).red() > centre(1).green());  // dark
    QCOMPARE(centre(7), background);  // hollow
  }

  void stripKeepsWhatEachSliceSaw() {
    kvalto::LogicStrip& strip = *window().logicStrip;
    strip.clear();
    const std::uint64_t slice = kvalto::LogicStrip::SpanUs / static_cast<std::uint64_t>(strip.sliceCount());
    kvalto::PortState ports;
    const auto set = [&](std::uint64_t timeUs, std::uint8_t ddrd, std::uint8_t portd) {
      const kvalto::PortState before = ports;
      ports.ddrd = ddrd;
      ports.portd = portd;
      strip.portsChanged(timeUs, before, ports);
    };
    set(0, 0x01, 0x00);                  // PD0 an output at 0
    set(10 * slice + 1, 0x01, 0x01);     // high, then low again in the same slice
    set(10 * slice + 2, 0x01, 0x00);
    set(20 * slice, 0x01, 0x01);         // high from slice 20 on
    strip.showUntil(30 * slice);
    // A run shorter than the view starts at its left edge.
    QCOMPARE(strip.leftUs(), 0U);
    const auto at = [&](std::uint64_t number) { return strip.sliceAt(strip.sliceCount() - 1 - static_cast<int>(number)); };
    QCOMPARE(at(5).low & 1, 1);
    QCOMPARE(at(5).high & 1, 0);
    QCOMPARE(at(10).low & 1, 1);
    QCOMPARE(at(10).high & 1, 1);
    QCOMPARE(at(15).high & 1, 0);
    QCOMPARE(at(25).high & 1, 1);
    QCOMPARE(at(25).low & 1, 0);
    QCOMPARE(at(25).input, 0xFFFE);      // the other fifteen pins are inputs
    QCOMPARE(at(31).input, 0);  // after the run so far: nothing seen

    // Far later, and round the ring more than once: only the newest slices
    // count, each holding the levels of then.
    const std::uint64_t later = 30 * slice + 3 * kvalto::LogicStrip::SpanUs;
    set(later, 0x01, 0x00);
    strip.showUntil(later + slice);
    QCOMPARE(strip.sliceAt(0).low & 1, 1);
    QCOMPARE(strip.sliceAt(0).high & 1, 0);
    QCOMPARE(strip.sliceAt(2).high & 1, 1);
    QCOMPARE(strip.sliceAt(strip.sliceCount() - 1).high & 1, 1);
  }

  void stripScrollsAndZoomsOverTheWholeRunWithTwoCursors() {
    kvalto::LogicStrip& strip = *window().logicStrip;
    strip.clear();
    kvalto::PortState ports;
    ports.ddrd = 0x01;
    kvalto::PortState high = ports;
    high.portd = 0x01;
    strip.portsChanged(0, {}, ports);
    strip.portsChanged(1'000'000, ports, high);  // PD0 high for a millisecond at 1 s
    strip.portsChanged(1'001'000, high, ports);
    strip.showUntil(60'000'000);
    QVERIFY(strip.follows());
    QVERIFY(strip.leftUs() > 50'000'000);
    const auto sawHigh = [&strip] {
      for (int age = 0; age < strip.sliceCount(); ++age)
        if (strip.sliceAt(age).high & 1) return true;
      return false;
    };
    QVERIFY(!sawHigh());
    // Zoomed out about the right edge, the whole minute is in view, the
    // pulse of 1 ms at 1 s among it.
    for (int i = 0; i < 4; ++i) strip.zoom(2.0, strip.sliceCount() - 1);
    QVERIFY(strip.leftUs() < 1'000'000);
    QVERIFY(sawHigh());
    QVERIFY(strip.follows());
    // Scrolled back, it stays there while the run goes on; scrolled to the
    // end, it follows again.
    for (int i = 0; i < 4; ++i) strip.zoom(0.5, strip.sliceCount() - 1);
    strip.scroll(-1'000'000);
    QVERIFY(!strip.follows());
    QCOMPARE(strip.leftUs(), 0U);
    QVERIFY(sawHigh());
    strip.showUntil(70'000'000);
    QCOMPARE(strip.leftUs(), 0U);
    strip.scroll(1'000'000);
    QVERIFY(strip.follows());
    QVERIFY(strip.rightUs() >= 70'000'000);

    // The cursors: a left and a right click; the stopwatch gives the time
    // between them.
    strip.scroll(-1'000'000);
    const int plotLeft = strip.width() - strip.sliceCount() - 4;
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(plotLeft + 10, 20));
    QTest::mouseClick(&strip, Qt::RightButton, {}, QPoint(plotLeft + 60, 20));
    QVERIFY(strip.cursor(0) && strip.cursor(1));
    QCOMPARE(*strip.cursorSpanUs(), 50 * strip.sliceUs());
    QCOMPARE(window().stopwatchLabel->text(), QStringLiteral("между курсорами ") + kvalto::HumanTimeText(50 * strip.sliceUs()));
    strip.clear();
    QVERIFY(!strip.cursorSpanUs());
  }

  // A click near an edge puts its cursor on the edge; a double click takes
  // it away, Esc both, and the stopwatch goes back to the run's time.
  void stripCursorsSnapToEdgesAndGoAway() {
    kvalto::LogicStrip& strip = *window().logicStrip;
    strip.clear();
    kvalto::PortState ports;
    ports.ddrd = 0x01;
    kvalto::PortState high = ports;
    high.portd = 0x01;
    strip.portsChanged(0, {}, ports);
    strip.portsChanged(1'000'000, ports, high);
    strip.portsChanged(1'001'000, high, ports);
    strip.showUntil(2'000'000);
    const int plotLeft = strip.width() - strip.sliceCount() - 4;
    // The column of 1 s: the rightmost column is the run's last slice.
    const auto slice = strip.sliceUs();
    const int edge = strip.sliceCount() - 1 - static_cast<int>(strip.rightUs() / slice - 1 - 1'000'000 / slice);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(plotLeft + edge + 2, 20));
    QCOMPARE(strip.cursor(0), std::optional<std::uint64_t>(1'001'000));
    QTest::mouseClick(&strip, Qt::RightButton, {}, QPoint(plotLeft + edge - 3, 20));
    QCOMPARE(strip.cursor(1), std::optional<std::uint64_t>(1'000'000));
    QCOMPARE(*strip.cursorSpanUs(), 1000U);
    // Far from any edge a cursor stays where it is clicked.
    QTest::mouseClick(&strip, Qt::RightButton, {}, QPoint(plotLeft + edge + 40, 20));
    QVERIFY(*strip.cursor(1) > 1'200'000);
    QTest::mouseDClick(&strip, Qt::RightButton, {}, QPoint(plotLeft + edge + 40, 20));
    QVERIFY(!strip.cursor(1));
    QVERIFY(strip.cursor(0));
    QTest::keyClick(&strip, Qt::Key_Escape);
    QVERIFY(!strip.cursor(0) && !strip.cursor(1));
    QVERIFY(!window().stopwatchLabel->text().startsWith(QStringLiteral("между")));
    // Right of the run's end, in a view longer than the run, a cursor goes
    // to the end: the time after it has not been run.
    QCOMPARE(strip.leftUs(), 0U);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(plotLeft + strip.sliceCount() - 2, 20));
    QCOMPARE(strip.cursor(0), std::optional<std::uint64_t>(2'000'000));
  }

  // The axis writes its times as «Время» does, a division apart, with room
  // for each label; the readout says what a division is; a short run
  // starts at the left edge.
  void theStripsAxisReadsAsTheTime() {
    kvalto::LogicStrip& strip = *window().logicStrip;
    strip.clear();
    const auto checkAxis = [&](const char* where) {
      const std::vector<kvalto::LogicStrip::AxisMark> marks = strip.axisMarks();
      QVERIFY2(marks.size() >= 2, where);
      const std::uint64_t division = strip.divisionUs();
      QCOMPARE(window().stripScale->text(), kvalto::HumanTimeText(division, kvalto::TimeDecimals(division)) +
                                                QStringLiteral(" на деление"));
      for (std::size_t i = 0; i < marks.size(); ++i) {
        // The first whole division in the mark's column.
        const std::uint64_t column = strip.leftUs() + static_cast<std::uint64_t>(marks[i].x) * strip.sliceUs();
        const std::uint64_t t = (column + division - 1) / division * division;
        QVERIFY2(t < column + strip.sliceUs(), where);
        QCOMPARE(marks[i].text, kvalto::HumanTimeText(t, kvalto::TimeDecimals(division)));
        QVERIFY2(QFontMetrics(kvalto::UiFont(10)).horizontalAdvance(marks[i].text) <= marks[i].label.width(), where);
        if (i > 0) {
          const auto apart = static_cast<std::uint64_t>(marks[i].x - marks[i - 1].x) * strip.sliceUs();
          QVERIFY2(apart + strip.sliceUs() > division && apart < division + strip.sliceUs(), where);
          QVERIFY2(!marks[i].label.intersects(marks[i - 1].label), where);
        }
      }
    };
    // At power on the view starts at 0, its first mark there.
    QCOMPARE(strip.leftUs(), 0U);
    QCOMPARE(strip.axisMarks().front().x, 0);
    QCOMPARE(strip.axisMarks().front().text, kvalto::HumanTimeText(0, kvalto::TimeDecimals(strip.divisionUs())));
    checkAxis("power on");
    // Half a view of run: still from 0, the run's end inside the view.
    strip.showUntil(kvalto::LogicStrip::SpanUs / 2);
    QCOMPARE(strip.leftUs(), 0U);
    QVERIFY(strip.follows());
    QVERIFY(strip.sliceAt(strip.sliceCount() - 1).input != 0);  // time 0 seen
    // Past a view the right edge follows the run.
    strip.showUntil(3 * kvalto::LogicStrip::SpanUs);
    QVERIFY(strip.rightUs() > 3 * kvalto::LogicStrip::SpanUs);
    QVERIFY(strip.rightUs() <= 3 * kvalto::LogicStrip::SpanUs + strip.sliceUs());
    checkAxis("following");
    // Zoomed in, the division and its readout go with the view.
    const std::uint64_t before = strip.divisionUs();
    strip.zoom(0.01, 0);
    QVERIFY(strip.divisionUs() < before);
    checkAxis("zoomed in");
    // The issue's run of 1186 hours: the hours on the axis, as «Время»
    // writes them, and the labels still apart.
    strip.showUntil(4'271'030'000'000ULL);
    for (int i = 0; i < 20; ++i) strip.zoom(2.0, strip.sliceCount() - 1);
    strip.scroll(1 << 30);
    QVERIFY(strip.follows());
    window().resize(window().minimumSize());
    checkAxis("hours");
    // A minute at 80 pixels, the least apart marks may be: too narrow for
    // an hour's label, which takes the next division.
    strip.zoom(750'000.0 / static_cast<double>(strip.sliceUs()), strip.sliceCount() - 1);
    QCOMPARE(strip.sliceUs(), 750'000U);
    QVERIFY(QFontMetrics(kvalto::UiFont(10)).horizontalAdvance(QStringLiteral("1186 ч 23 мин 0 с")) > 80);
    checkAxis("a minute at 80 pixels");
    QVERIFY(strip.axisMarks().back().text.startsWith(QStringLiteral("118")));
    QVERIFY(strip.axisMarks().back().text.contains(QStringLiteral(" ч ")));
  }

  // A run shorter than the view grows to the right of time 0: each new
  // slice of it is painted as it comes, the view itself standing still.
  void aShortRunIsPaintedAsItGoes() {
    kvalto::LogicStrip& strip = *window().logicStrip;
    strip.clear();
    kvalto::PortState ports;
    ports.ddrd = 0x01;
    strip.portsChanged(0, {}, ports);  // PD0 an output, low
    QCoreApplication::processEvents();
    struct PaintCount : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } count;
    strip.installEventFilter(&count);
    for (int step = 1; step <= 4; ++step) {
      const int before = count.paints;
      strip.showUntil(step * kvalto::LogicStrip::SpanUs / 5);
      QTRY_VERIFY2(count.paints > before, qPrintable(QString::number(step)));
      QCOMPARE(strip.leftUs(), 0U);
    }
    // PD0's low level drawn up to the run's end, and not past it.
    const QImage image = strip.grab().toImage();
    const int plotLeft = strip.width() - strip.sliceCount() - 4;
    const int rowHeight = (strip.height() - 16) / 16;
    const auto lowAt = [&](int column) {
      for (int y = 0; y < rowHeight; ++y)
        if (image.pixelColor(plotLeft + column, y) == QColor(0x40, 0xF0, 0x60)) return true;
      return false;
    };
    const int end = static_cast<int>(4 * kvalto::LogicStrip::SpanUs / 5 / strip.sliceUs());
    QVERIFY(lowAt(1));
    QVERIFY(lowAt(end - 2));
    QVERIFY(!lowAt(end + 3));
    strip.removeEventFilter(&count);
  }

  // ---- Run and Pause ----

  void runFollowsTheClock_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("factor");
    QTest::newRow("real time") << int(SimulatorWindow::Speed::RealTime) << 1;
    QTest::newRow("ten times") << int(SimulatorWindow::Speed::TenTimes) << 10;
  }
  void runFollowsTheClock() {
    QFETCH(int, speed);
    QFETCH(int, factor);
    load(window(), Blink);
    chooseSpeed(window(), static_cast<SimulatorWindow::Speed>(speed));
    QElapsedTimer wall;
    wall.start();
    click(window().runButton);
    QVERIFY(window().isRunning());
    QVERIFY(!window().runButton->isEnabled());
    QVERIFY(window().pauseButton->isEnabled());
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Выполняется: ") + window().speedBox->currentText().toLower());
    if (factor == 1) {
      // Both patterns appear on the LEDs while the window goes on taking input.
      bool seen55 = false, seenAA = false;
      QTRY_VERIFY_WITH_TIMEOUT((seen55 |= leds(window().portDLeds) == "01010101",
                                seenAA |= leds(window().portDLeds) == "10101010", seen55 && seenAA),
                               5000);
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(window().simulator().steps() > 12, 5000);
    }
    click(window().pauseButton);
    QVERIFY(!window().isRunning());
    // The model never runs ahead of the clock.
    const std::uint64_t limitUs = static_cast<std::uint64_t>(wall.elapsed() * 1000 + 20'000) * factor;
    QVERIFY2(window().simulator().timeUs() <= limitUs, qPrintable(QString::number(window().simulator().timeUs())));
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Пауза"));
    // The LEDs show the model's port.
    const std::uint8_t portd = window().simulator().portD();
    QVERIFY(portd == 0x55 || portd == 0xAA);
    QCOMPARE(window().portDLeds->port(), portd);
    // The strip saw PD0 both high and low.
    bool high = false, low = false;
    for (int age = 0; age < window().logicStrip->sliceCount(); ++age) {
      high |= window().logicStrip->sliceAt(age).high & 1;
      low |= window().logicStrip->sliceAt(age).low & 1;
    }
    QVERIFY(high && low);
  }

  void pauseStopsTheFastestRunAtOnce() {
    load(window(), Blink);
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    click(window().runButton);
    // Far faster than real time: ten seconds of blinking go by at once.
    QTRY_VERIFY_WITH_TIMEOUT(window().simulator().timeUs() > 10'000'000, 5000);
    QVERIFY(window().isRunning());

    // The click waits in the window's queue behind the run, as a user's does.
    QElapsedTimer sincePosted;
    qint64 stoppedAfter = -1;
    QTimer::singleShot(0, &window(), [&] {
      click(window().pauseButton);
      if (!window().isRunning()) stoppedAfter = sincePosted.elapsed();
    });
    sincePosted.start();
    QTRY_VERIFY_WITH_TIMEOUT(stoppedAfter >= 0, 2000);
    QVERIFY2(stoppedAfter < 100, qPrintable(QString::number(stoppedAfter)));
    const std::uint64_t steps = window().simulator().steps();
    QTest::qWait(50);
    QCOMPARE(window().simulator().steps(), steps);
    QCOMPARE(window().portDLeds->port(), window().simulator().portD());
  }

  void resetDuringARunStopsIt() {
    load(window(), Blink);
    chooseSpeed(window(), SimulatorWindow::Speed::TenTimes);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(window().simulator().steps() > 3, 5000);
    click(window().resetButton);
    QVERIFY(!window().isRunning());
    QCOMPARE(leds(window().portDLeds), QStringLiteral("iiiiiiii"));
    QVERIFY(window().runButton->isEnabled());
  }

  // ---- The LCD and the end of a run ----

  void lcdShowsTextAndStopEndsTheRun() {
    load(window(), Hello);
    QCOMPARE(window().lcdView->columns(), 20);
    QCOMPARE(window().lcdView->rows(), 4);
    QVERIFY(window().lcdStatus->text().startsWith(QStringLiteral("Не инициализирован")));
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().lcdView->rowText(0), QStringLiteral("Hi").leftJustified(20));
    QCOMPARE(window().lcdView->rowText(1), QString(20, u' '));
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Остановлено командой stop"));
    QVERIFY(window().lcdStatus->text().startsWith(QStringLiteral("Порт D; курсор: строка 1, столбец 3")));
    for (QPushButton* button : {window().runButton, window().pauseButton, window().stepButton})
      QVERIFY(!button->isEnabled());
    QVERIFY(window().resetButton->isEnabled());
  }

  void glyphsAreDrawnDotByDot() {
    // "H": two full columns joined by a bar; a space: no dots.
    const kvalto::LcdView::Glyph h = window().lcdView->glyph(kvalto::CharRom::A00, 'H');
    for (int row = 0; row < 7; ++row) QCOMPARE(h[row] & 0x11, 0x11);
    QVERIFY(std::count(h.begin(), h.end(), 0x1F) >= 1);
    QCOMPARE(h[7], 0);
    // A character beyond ASCII (a katakana letter) has dots of its own.
    const kvalto::LcdView::Glyph kana = window().lcdView->glyph(kvalto::CharRom::A00, 0xB1);
    QVERIFY(std::count_if(kana.begin(), kana.end(), [](std::uint8_t row) { return row != 0; }) >= 4);
    const kvalto::LcdView::Glyph space = window().lcdView->glyph(kvalto::CharRom::A00, ' ');
    QVERIFY(std::all_of(space.begin(), space.end(), [](std::uint8_t row) { return row == 0; }));
  }

  // ---- Reports ----

  void reportsShowTheirLine_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("line");
    QTest::newRow("pin above 7") << "configd_FF\r\nonpind_09\r\nstop\r\n"
                                 << "Строка 2: номер пина 09 больше 7, порт не изменён"
                                 << "Остановлено командой stop" << 2;
    QTest::newRow("loop without time") << "nop\r\nincd\r\ngoto_0000\r\n"
                                       << "Строка 3: цикл, в котором не проходит время, выполнение остановлено"
                                       << "Остановлено: цикл, в котором не проходит время, выполнение остановлено"
                                       << 3;
    QTest::newRow("lcd before init") << "remark\r\nlcdout_41\r\nstop\r\n"
                                     << "Строка 2: команда ЖКИ до initlcdd или initlcdb не выполнена"
                                     << "Остановлено командой stop" << 2;
    QTest::newRow("past the end") << "incd\r\n"
                                  << "выполнение дошло до конца программы (стёртая память FF), выполнение остановлено"
                                  << "Остановлено: выполнение дошло до конца программы (стёртая память FF), "
                                     "выполнение остановлено"
                                  << 0;
  }
  void reportsShowTheirLine() {
    QFETCH(QString, program);
    QFETCH(QString, report);
    QFETCH(QString, state);
    QFETCH(int, line);
    load(window(), program.toStdString());
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().reportList->count(), 1);
    QVERIFY2(window().reportList->item(0)->text().startsWith(report),
             qPrintable(window().reportList->item(0)->text()));
    // A state too long for its label is cut with an ellipsis, whole in its
    // tooltip.
    QCOMPARE(window().stateLabel->toolTip(), state);
    QVERIFY(state.startsWith(window().stateLabel->text().chopped(1)));
    QVERIFY(QFontMetrics(window().stateLabel->font()).horizontalAdvance(window().stateLabel->text()) <=
            window().stateLabel->width());

    QSignalSpy activated(&window(), &SimulatorWindow::lineActivated);
    QListWidgetItem* item = window().reportList->item(0);
    QTest::mouseClick(window().reportList->viewport(), Qt::LeftButton, {},
                      window().reportList->visualItemRect(item).center());
    QCOMPARE(activated.size(), line > 0 ? 1 : 0);
    if (line > 0) QCOMPARE(activated.at(0).at(0).toInt(), line);

    click(window().resetButton);
    QCOMPARE(window().reportList->count(), 0);
  }

  // ---- The model's options ----

  void optionsAreShownWithTheirDefaults() {
    QCOMPARE(window().chipBox->currentText(), QStringLiteral("24C512"));
    QCOMPARE(window().chipBox->count(), 10);
    QCOMPARE(window().chipBox->itemText(0), QStringLiteral("24C01"));
    QCOMPARE(window().lcdSizeBox->currentText(), QStringLiteral("20x4"));
    QCOMPARE(window().shiftBox->currentText(), QStringLiteral("экран"));
    QCOMPARE(window().romBox->currentText(), QStringLiteral("A00"));
    QCOMPARE(window().commandTimeBox->value(), 0);
    const kvalto::SimOptions& options = window().simulator().options();
    QCOMPARE(options.memorySize, 65536U);
    QCOMPARE(options.lcdSize, kvalto::LcdSize::Size20x4);
    QCOMPARE(options.shift, kvalto::ShiftKind::Display);
    QCOMPARE(options.rom, kvalto::CharRom::A00);
    QCOMPARE(options.commandTimeUs, 0U);
  }

  void choosingAnOptionResetsTheModel() {
    load(window(), Hello);
    click(window().stepButton);
    window().lcdSizeBox->setFocus();
    QTest::keyClick(window().lcdSizeBox, Qt::Key_Home);
    QCOMPARE(window().simulator().options().lcdSize, kvalto::LcdSize::Size16x2);
    QCOMPARE(window().lcdView->columns(), 16);
    QCOMPARE(window().lcdView->rows(), 2);
    QCOMPARE(window().lcdTitle->text(), QStringLiteral("ЖКИ 16x2"));
    QCOMPARE(window().simulator().steps(), 0U);

    window().commandTimeBox->setValue(250);
    QCOMPARE(window().simulator().options().commandTimeUs, 250U);
    click(window().stepButton);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,000250 с"));
  }

  void theRomChosenDrawsTheCharacters() {
    load(window(), "initlcdd\r\nlcdout_5C\r\nstop\r\n");
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().lcdView->rowText(0).left(1), QStringLiteral("¥"));
    window().romBox->setFocus();
    QTest::keyClick(window().romBox, Qt::Key_Down);
    QCOMPARE(window().simulator().options().rom, kvalto::CharRom::A02);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().lcdView->rowText(0).left(1), QStringLiteral("\\"));
  }

  void aChipTooSmallIsRefused() {
    std::string program;
    for (int i = 0; i < 70; ++i) program += "pause_01\r\n";  // 140 bytes
    load(window(), program);
    window().chipBox->setFocus();
    const auto boxes = answering({Reply::enter()}, [this] { QTest::keyClick(window().chipBox, Qt::Key_Home); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Программа занимает 140 байт и не помещается в 24C01 (128 байт)"));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(window().chipBox->currentText(), QStringLiteral("24C512"));
    QCOMPARE(window().simulator().options().memorySize, 65536U);
    QCOMPARE(window().simulator().imageSize(), 140U);
    // One that fits is taken, down to the smallest that does.
    for (int i = 0; i < 8; ++i) QTest::keyClick(window().chipBox, Qt::Key_Up);
    QCOMPARE(window().chipBox->currentText(), QStringLiteral("24C02"));
    QCOMPARE(window().simulator().options().memorySize, 256U);
  }

  void aProgramLargerThanAnyChip() {
    std::string program;
    for (int i = 0; i < 32769; ++i) program += "pause_01\r\n";  // 65538 bytes
    QVERIFY_THROWS_EXCEPTION(std::length_error, load(window(), program));
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Программа не помещается в EEPROM"));
    QCOMPARE(window().simulator().imageSize(), 0U);
    for (QPushButton* button : {window().runButton, window().stepButton, window().exportButton})
      QVERIFY(!button->isEnabled());
    // A program that fits is taken as usual.
    load(window(), Blink);
    QVERIFY(window().runButton->isEnabled());
    QCOMPARE(window().simulator().imageSize(), 10U);
  }

  // ---- Export ----

  void exportWritesTheRunSoFar() {
    load(window(), Blink);
    for (int i = 0; i < 4; ++i) click(window().stepButton);
    const QString file = dir_.filePath(QStringLiteral("blink.vcd"));
    const auto boxes = answering({Reply::file(file)}, [this] { click(window().exportButton); });
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(boxes[0].isFileDialog);
    const QByteArray vcd = readBytes(file);
    QVERIFY(vcd.contains("$enddefinitions"));
    // PORTD written at time 0, inverted after the pause, and nothing beyond
    // the run.
    QVERIFY(vcd.indexOf("b01010101") < vcd.indexOf("#100000"));
    QVERIFY(vcd.indexOf("b10101010") > vcd.indexOf("#100000"));
    QVERIFY(!vcd.contains("#200000"));
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Записан файл VCD: blink.vcd"));
    // The run itself goes on from where it was.
    QCOMPARE(window().simulator().steps(), 4U);
    QCOMPARE(leds(window().portDLeds), QStringLiteral("10101010"));
  }

  void exportToAFolderThatIsNotThere() {
    load(window(), Blink);
    const QString file = dir_.filePath(QStringLiteral("no-such-folder/blink.vcd"));
    const auto boxes = answering({Reply::file(file), Reply::enter()}, [this] { click(window().exportButton); });
    QCOMPARE(boxes.size(), 2U);
    QCOMPARE(boxes[1].icon, QMessageBox::Critical);
    QVERIFY(!QFile::exists(file));
  }

  // ---- Stopping where the user asks ----

  void aBreakpointPausesTheRunAndTheStopwatchTimesTheWay() {
    load(window(), Blink);
    window().setBreakpointLines({4, 6});  // invertd; and a line past the text, which never pauses
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().address(), 6U);
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Пауза: точка останова"));
    QVERIFY2(window().lineLabel->text().startsWith(QStringLiteral("4:")), qPrintable(window().lineLabel->text()));
    // Stopped before the command.
    QCOMPARE(leds(window().portDLeds), QStringLiteral("01010101"));
    QCOMPARE(window().stopwatchLabel->text(), QStringLiteral("0,100000 с"));
    // Going on runs the command at the breakpoint and once round the loop:
    // the stopwatch gives the time from one pass to the next.
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().address(), 6U);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,200000 с"));
    QCOMPARE(window().stopwatchLabel->text(), QStringLiteral("0,100000 с"));
    QCOMPARE(leds(window().portDLeds), QStringLiteral("10101010"));
    // A step from the breakpoint runs its command.
    click(window().stepButton);
    QCOMPARE(leds(window().portDLeds), QStringLiteral("01010101"));
    window().setBreakpointLines({});
    click(window().runButton);
    QTest::qWait(50);
    QVERIFY(window().isRunning());
    click(window().pauseButton);
  }

  void runToTheCursorsLine() {
    load(window(), Blink);
    QSignalSpy asked(&window(), &SimulatorWindow::runToCursorRequested);
    click(window().runToCursorButton);
    QCOMPARE(asked.count(), 1);
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    window().runToLine(5);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().address(), 7U);
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Пауза: строка курсора"));
    QCOMPARE(window().simulator().steps(), 4U);
    window().runToLine(99);
    QVERIFY(!window().isRunning());
    QCOMPARE(window().stateLabel->text(), QStringLiteral("В строке 99 нет команды"));
  }

  void stopsOnReportsWhenAsked() {
    load(window(), "incd\r\nonpind_09\r\nincd\r\nstop\r\n");
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    window().stopOnReportBox->setChecked(true);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().steps(), 2U);
    QVERIFY2(window().stateLabel->toolTip().startsWith(QStringLiteral("Пауза: номер пина 09 больше 7")),
             qPrintable(window().stateLabel->toolTip()));
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().stateLabel->text(), QStringLiteral("Остановлено командой stop"));
    window().stopOnReportBox->setChecked(false);
    click(window().resetButton);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    // Unticked, a report does not pause.
    QCOMPARE(window().simulator().steps(), 4U);
  }

  // A state longer than its field is cut at a whole character with «…»,
  // the whole text its tooltip; a short one is shown whole, no tooltip
  // needed but the same text. At the window's least size and a larger one.
  void theStateTextIsNeverCut_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("larger");
    const QString pin = QStringLiteral("incd\r\nonpind_09\r\nstop\r\n");
    const QString pinState = QStringLiteral("Пауза: номер пина 09 больше 7, порт не изменён");
    const QString lcd = QStringLiteral("initlcdd\r\nportdwrite_01\r\nstop\r\n");
    const QString lcdState = QStringLiteral("Пауза: порт D занят ЖКИ (initlcdd): регистр изменён, ЖКИ не изменился");
    QTest::newRow("pin number, least size") << pin << pinState << false;
    QTest::newRow("pin number, larger") << pin << pinState << true;
    QTest::newRow("the LCD's port, least size") << lcd << lcdState << false;
    QTest::newRow("the LCD's port, larger") << lcd << lcdState << true;
  }
  void theStateTextIsNeverCut() {
    QFETCH(QString, program);
    QFETCH(QString, state);
    QFETCH(bool, larger);
    window().resize(window().minimumSize() + (larger ? QSize(400, 200) : QSize()));
    load(window(), program.toStdString());
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    window().stopOnReportBox->setChecked(true);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    const QLabel* label = window().stateLabel;
    QCOMPARE(label->toolTip(), state);
    const QString shown = label->text();
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(shown) <= label->contentsRect().width(), qPrintable(shown));
    QVERIFY2(shown == state || (shown.endsWith(u'…') && state.startsWith(shown.chopped(1)) && shown.size() > 10),
             qPrintable(shown));
    // What a user sees of the label is the label's own text: nothing else
    // cuts it (the panel it stands in holds it whole).
    QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
    QVERIFY(label->isVisible());
  }

  void theProgramsFindingsHeadTheMessages() {
    load(window(), "Incd\r\nstop\r\nonpind_09\r\n");
    QCOMPARE(window().reportList->count(), 1);
    QVERIFY2(window().reportList->item(0)->text().startsWith(QStringLiteral("Строка 1: ")),
             qPrintable(window().reportList->item(0)->text()));
    QSignalSpy activated(&window(), &SimulatorWindow::lineActivated);
    QListWidgetItem* finding = window().reportList->item(0);
    QTest::mouseClick(window().reportList->viewport(), Qt::LeftButton, {},
                      window().reportList->visualItemRect(finding).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.last().at(0).toInt(), 1);
    // The run's reports come after them; a reset takes only the reports.
    load(window(), "Incd\r\nonpind_09\r\nstop\r\n");
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().reportList->count(), 2);
    QVERIFY(window().reportList->item(1)->text().startsWith(QStringLiteral("Строка 2: номер пина 09")));
    click(window().resetButton);
    QCOMPARE(window().reportList->count(), 1);
    load(window(), "stop\r\n");
    QCOMPARE(window().reportList->count(), 0);
  }

  void theCommandTimeAppliesWhenTypingEnds() {
    load(window(), Blink);
    click(window().stepButton);
    click(window().stepButton);
    window().commandTimeBox->setFocus();
    window().commandTimeBox->selectAll();
    QTest::keyClicks(window().commandTimeBox, QStringLiteral("25"));
    // Nothing while typing.
    QCOMPARE(window().simulator().options().commandTimeUs, 0U);
    QCOMPARE(window().simulator().steps(), 2U);
    QTest::keyClick(window().commandTimeBox, Qt::Key_Return);
    QCOMPARE(window().simulator().options().commandTimeUs, 25U);
    // New options start the run anew.
    QCOMPARE(window().simulator().steps(), 0U);
  }

  void duringAPauseTheLineIsThePausingCommands() {
    load(window(), Blink);
    chooseSpeed(window(), SimulatorWindow::Speed::Hundredth);  // the 100 ms pause lasts 10 s
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(window().simulator().timeUs() > 0, 5000);
    QVERIFY(window().simulator().timeUs() < 100'000);
    click(window().pauseButton);
    QVERIFY2(window().lineLabel->text().startsWith(QStringLiteral("3: pause_64")),
             qPrintable(window().lineLabel->text()));
    QVERIFY2(window().addressLabel->text().startsWith(QStringLiteral("0004,")), qPrintable(window().addressLabel->text()));
    // The model's next command is the one after.
    QCOMPARE(window().simulator().address(), 6U);
  }

  void timesForPeople_data() {
    QTest::addColumn<qulonglong>("us");
    QTest::addColumn<int>("decimals");  // -1: as «Время» writes it
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0ULL << -1 << "0,000000 с";
    QTest::newRow("under a minute") << 59'999'999ULL << -1 << "59,999999 с";
    QTest::newRow("a minute") << 60'000'000ULL << -1 << "1 мин 0,000 с";
    QTest::newRow("hours") << 5'025'678'000ULL << -1 << "1 ч 23 мин 45,678 с";
    QTest::newRow("long") << 5'500'409'200'000ULL << -1 << "1527 ч 53 мин 29,200 с";
    // The axis's marks: as many decimals as the division needs, cut off,
    // never rounded up into the next second.
    QTest::newRow("a quarter second") << 250'000ULL << 2 << "0,25 с";
    QTest::newRow("cut off, not rounded") << 1'999'999ULL << 3 << "1,999 с";
    QTest::newRow("whole seconds") << 45'000'000ULL << 0 << "45 с";
    QTest::newRow("the issue's hours") << 4'271'030'000'000ULL << 0 << "1186 ч 23 мин 50 с";
    QTest::newRow("minutes, a decimal") << 61'500'000ULL << 1 << "1 мин 1,5 с";
  }
  void timesForPeople() {
    QFETCH(qulonglong, us);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(decimals < 0 ? kvalto::HumanTimeText(us) : kvalto::HumanTimeText(us, decimals), text);
  }

  // A division writes every one of its multiples exactly.
  void theDecimalsOfADivision() {
    const std::pair<std::uint64_t, int> table[] = {
        {1, 6}, {2, 6}, {50, 5}, {250'000, 2}, {500'000, 1}, {1'000'000, 0}, {120'000'000, 0}};
    for (const auto& [step, decimals] : table) QCOMPARE(kvalto::TimeDecimals(step), decimals);
  }

  // Every code of every ROM is drawn from the dot tables: a code the ROM
  // leaves empty is blank, every other has dots of its own in that ROM, in
  // the seven rows above the cursor's.
  void everyRomIsDrawnFromDotTables() {
    for (const kvalto::CharRom rom : kvalto::CharRoms) {
      std::map<kvalto::DotGlyph, QString> seen;
      int drawn = 0;
      for (int code = 0; code < 0x100; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        const std::string_view utf8 = kvalto::CharRomGlyph(rom, byte);
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        const QString where = QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromUtf8(kvalto::CharRomName(rom).data()))
                                  .arg(code, 2, 16, QLatin1Char('0'))
                                  .arg(text);
        const auto dots = kvalto::CharRomDots(rom, byte);
        QVERIFY2(dots, qPrintable(where + QStringLiteral(" has no dots")));
        QCOMPARE(window().lcdView->glyph(rom, byte), *dots);
        const bool blank = std::all_of(dots->begin(), dots->end(), [](std::uint8_t row) { return row == 0; });
        QVERIFY2(blank == (text == QStringLiteral(" ")), qPrintable(where));
        QVERIFY2((*dots)[7] == 0, qPrintable(where + QStringLiteral(" lights the cursor's row")));
        if (blank) continue;
        ++drawn;
        QVERIFY2(!seen.contains(*dots) || seen[*dots] == text,
                 qPrintable(where + QStringLiteral(" looks like ") + seen[*dots]));
        seen[*dots] = text;
      }
      // ASCII and the characters beyond it: katakana and signs, the
      // European letters, the Cyrillic ones.
      const int atLeast = rom == kvalto::CharRom::A00 ? 185 : rom == kvalto::CharRom::A02 ? 235 : 145;
      QVERIFY2(drawn >= atLeast, qPrintable(QString::number(drawn)));
    }
  }

  // Letters a desktop font drew badly in five by seven dots: the strokes of
  // И and Щ, the breve of Й, the dots of Ё, a katakana, and the accented
  // letters of A02, a capital not to be taken for its small letter.
  void lettersLookAsOnTheGlass_data() {
    QTest::addColumn<int>("rom");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("rows");
    const auto cyrillic = static_cast<int>(kvalto::CharRom::Cyrillic);
    const auto a00 = static_cast<int>(kvalto::CharRom::A00);
    const auto a02 = static_cast<int>(kvalto::CharRom::A02);
    QTest::newRow("И") << cyrillic << 0xA5
                       << QStringList{"#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#"};
    QTest::newRow("Й") << cyrillic << 0xA6
                       << QStringList{".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#"};
    QTest::newRow("Щ") << cyrillic << 0xE2
                       << QStringList{"#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....#"};
    QTest::newRow("Ё") << cyrillic << 0xA2
                       << QStringList{".#.#.", "#####", "#....", "####.", "#....", "#....", "#####"};
    QTest::newRow("№") << cyrillic << 0xCC
                       << QStringList{"#...#", "##..#", "#.#.#", "#..##", "#...#", ".....", ".###."};
    QTest::newRow("ｱ") << a00 << 0xB1
                       << QStringList{"#####", "....#", "..#.#", "..##.", "..#..", "..#..", ".#..."};
    QTest::newRow("ﾃ") << a00 << 0xC3
                       << QStringList{".###.", ".....", "#####", "..#..", "..#..", "..#..", ".#..."};
    QTest::newRow("é") << a02 << 0xE9
                       << QStringList{"...#.", "..#..", ".###.", "#...#", "#####", "#....", ".###."};
    QTest::newRow("ÿ") << a02 << 0xFF
                       << QStringList{".#.#.", ".....", "#...#", "#...#", ".####", "....#", ".###."};
    QTest::newRow("Ö") << a02 << 0xD6
                       << QStringList{".#.#.", ".###.", "#...#", "#...#", "#...#", "#...#", ".###."};
    QTest::newRow("ö") << a02 << 0xF6
                       << QStringList{".#.#.", ".....", ".###.", "#...#", "#...#", "#...#", ".###."};
    QTest::newRow("Ñ") << a02 << 0xD1
                       << QStringList{".##.#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"};
  }
  void lettersLookAsOnTheGlass() {
    QFETCH(int, rom);
    QFETCH(int, code);
    QFETCH(QStringList, rows);
    const kvalto::DotGlyph dots = window().lcdView->glyph(static_cast<kvalto::CharRom>(rom), static_cast<std::uint8_t>(code));
    QStringList drawn;
    for (int row = 0; row < 7; ++row) {
      QString line;
      for (int column = 0; column < 5; ++column) line += (dots[row] >> (4 - column)) & 1 ? u'#' : u'.';
      drawn << line;
    }
    QCOMPARE(drawn, rows);
  }

  void theLcdPortShowsAsTheLcdsBus() {
    load(window(), "initlcdb\r\nportbwrite_ff\r\nstop\r\n");
    QCOMPARE(leds(window().portBLeds), QStringLiteral("iiiiiiii"));
    click(window().stepButton);
    QCOMPARE(leds(window().portBLeds), QStringLiteral("llllllll"));
    QCOMPARE(leds(window().portDLeds), QStringLiteral("iiiiiiii"));
    click(window().stepButton);
    QCOMPARE(window().reportList->count(), 1);
    QVERIFY2(window().reportList->item(0)->text().startsWith(QStringLiteral("Строка 2: порт B занят ЖКИ")),
             qPrintable(window().reportList->item(0)->text()));
  }

  void exportOffersTheProgramsNameAFormatAndAsksBeforeReplacing() {
    const QString program = dir_.filePath(QStringLiteral("lamp.kvalt"));
    window().loadProgram(kvalto::ImageOfText(Blink), Blink, QStringLiteral("lamp.kvalt"), program);
    for (int i = 0; i < 4; ++i) click(window().stepButton);
    window().vcdFormatBox->setCurrentIndex(1);
    QString offered;
    const QString file = dir_.filePath(QStringLiteral("lamp.vcd"));
    const Reply takeOffered{[&offered](QWidget* dialog) {
      auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
      offered = fileDialog ? fileDialog->selectedFiles().value(0) : QString();
      Reply::file(offered).act(dialog);
    }};
    auto boxes = answering({takeOffered}, [this] { click(window().exportButton); });
    QCOMPARE(offered, file);
    QCOMPARE(boxes.size(), 1U);
    QVERIFY2(boxes[0].title.startsWith(QStringLiteral("Экспорт VCD (около ")), qPrintable(boxes[0].title));
    const QByteArray vcd = readBytes(file);
    QVERIFY(vcd.contains("$var wire 1 q DDRD0 $end"));
    // The sigrok form.
    QVERIFY(!vcd.contains("wire 8"));

    // The file is there now: the question is Russian, and "Отмена" keeps it.
    writeBytes(file, "kept");
    boxes = answering({Reply::file(file), Reply::button(QStringLiteral("Отмена"))},
                      [this] { click(window().exportButton); });
    QCOMPARE(boxes.size(), 2U);
    QVERIFY2(boxes[1].text.contains(QStringLiteral("Файл «lamp.vcd» уже существует. Заменить его?")),
             qPrintable(boxes[1].text));
    QCOMPARE(boxes[1].buttons, (QStringList{QStringLiteral("Заменить"), QStringLiteral("Отмена")}));
    QCOMPARE(readBytes(file), QByteArray("kept"));
    boxes = answering({Reply::file(file), Reply::button(QStringLiteral("Заменить"))},
                      [this] { click(window().exportButton); });
    QVERIFY(readBytes(file).startsWith("$version"));

    // The last second only: the file begins with the values at its start.
    for (int i = 0; i < 30; ++i) click(window().stepButton);
    window().vcdFormatBox->setCurrentIndex(0);
    window().vcdWindowBox->setCurrentIndex(1);
    boxes = answering({Reply::file(file), Reply::button(QStringLiteral("Заменить"))},
                      [this] { click(window().exportButton); });
    const QByteArray windowed = readBytes(file);
    const std::uint64_t now = window().simulator().timeUs();
    QVERIFY(now > 1'000'000);
    QVERIFY2(windowed.contains("#" + QByteArray::number(static_cast<qulonglong>(now - 1'000'000)) + "\n$dumpvars"),
             windowed.constData());
  }

  // ---- Stops at every speed ----

  // A breakpoint after a pause stops before its command when the pause is
  // over, at real time and slower as at the fastest; going on runs it.
  void aBreakpointAfterAPauseStopsWhenThePauseIsOver_data() {
    QTest::addColumn<int>("speed");
    QTest::newRow("0.1x") << static_cast<int>(SimulatorWindow::Speed::Tenth);
    QTest::newRow("1x") << static_cast<int>(SimulatorWindow::Speed::RealTime);
    QTest::newRow("10x") << static_cast<int>(SimulatorWindow::Speed::TenTimes);
    QTest::newRow("fastest") << static_cast<int>(SimulatorWindow::Speed::Fastest);
  }

  void aBreakpointAfterAPauseStopsWhenThePauseIsOver() {
    QFETCH(int, speed);
    load(window(), "configd_ff\r\npause_32\r\nincd\r\npause_0a\r\nincd\r\nstop\r\n");
    window().setBreakpointLines({3, 5});
    window().speedBox->setCurrentIndex(speed);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().pauseReason(), kvalto::PauseReason::Breakpoint);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,050000 с"));
    QVERIFY2(window().lineLabel->text().startsWith(QStringLiteral("3:")), qPrintable(window().lineLabel->text()));
    QCOMPARE(leds(window().portDLeds), QStringLiteral("00000000"));
    QCOMPARE(window().stopwatchLabel->text(), QStringLiteral("0,050000 с"));
    // Going on runs the breakpoint's command and stops at the next.
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,060000 с"));
    QVERIFY2(window().lineLabel->text().startsWith(QStringLiteral("5:")), qPrintable(window().lineLabel->text()));
    QCOMPARE(leds(window().portDLeds), QStringLiteral("00000001"));
    QCOMPARE(window().stopwatchLabel->text(), QStringLiteral("0,010000 с"));
  }

  // The report names the port written, not the one the LCD is on by the
  // time the list shows it.
  void theLcdPortsReportNamesThePortWritten() {
    load(window(), "initlcdd\r\nportdwrite_01\r\npause_0A\r\ninitlcdb\r\nstop\r\n");
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    click(window().runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().reportList->count(), 1);
    const QString text = window().reportList->item(0)->text();
    QVERIFY2(text.startsWith(QStringLiteral("Строка 2: порт D занят ЖКИ (initlcdd): регистр изменён")), qPrintable(text));
  }

  // ---- Keys ----

  void theKeysOfADebugger() {
    load(window(), Blink);
    const std::pair<QPushButton*, QString> shown[] = {{window().runButton, QStringLiteral("(F5)")},
                                                      {window().pauseButton, QStringLiteral("(F6)")},
                                                      {window().stepButton, QStringLiteral("(F11)")},
                                                      {window().resetButton, QStringLiteral("(Ctrl+Shift+F5)")}};
    for (const auto& [button, key] : shown) QVERIFY2(button->toolTip().endsWith(key), qPrintable(button->toolTip()));

    QApplication::setActiveWindow(&window());
    QTest::keyClick(&window(), Qt::Key_F11);
    QCOMPARE(window().simulator().steps(), 1U);
    // F5 goes on from where the run is, and again from the breakpoint.
    window().setBreakpointLines({4});
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    QTest::keyClick(&window(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().simulator().address(), 6U);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,100000 с"));
    QTest::keyClick(&window(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!window().isRunning(), 5000);
    QCOMPARE(window().timeLabel->text(), QStringLiteral("0,200000 с"));
    // F6 pauses a run.
    window().setBreakpointLines({});
    chooseSpeed(window(), SimulatorWindow::Speed::RealTime);
    QTest::keyClick(&window(), Qt::Key_F5);
    QVERIFY(window().isRunning());
    QTest::keyClick(&window(), Qt::Key_F6);
    QVERIFY(!window().isRunning());
    const std::uint64_t steps = window().simulator().steps();
    QVERIFY(steps > 5);
    // The reset key throws the run away only when the user says so.
    auto boxes = answering({Reply::button(QStringLiteral("Отмена"))},
                           [this] { QTest::keyClick(&window(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("Сбросить"), QStringLiteral("Отмена")}));
    QCOMPARE(window().simulator().steps(), steps);
    QApplication::setActiveWindow(&window());
    answering({Reply::button(QStringLiteral("Сбросить"))},
              [this] { QTest::keyClick(&window(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier); });
    QCOMPARE(window().simulator().steps(), 0U);
    // At power on there is nothing to lose, and nothing is asked.
    QApplication::setActiveWindow(&window());
    boxes = answering({}, [this] { QTest::keyClick(&window(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier); });
    QVERIFY(boxes.empty());
  }

  // ---- The room of a larger window ----

  // A larger window gives its room to the messages and the strip, whose
  // lanes grow; it is never smaller than its form.
  void theMessagesAndTheStripTakeTheRoom() {
    const QSize designed = window().minimumSize();
    const QRect strip = window().logicStrip->geometry();
    const QRect messages = window().reportList->geometry();
    window().resize(designed + QSize(300, 300));
    QCOMPARE(window().logicStrip->width(), strip.width() + 300);
    QCOMPARE(window().logicStrip->height(), strip.height() + 200);
    QCOMPARE(window().reportList->height(), messages.height() + 100);
    QCOMPARE(window().logicStrip->geometry().bottom(), strip.bottom() + 300);
    QCOMPARE(window().stopOnReportBox->geometry().right(), 771 + 300);
    window().resize(designed - QSize(100, 100));
    QCOMPARE(window().size(), designed);
  }

  // A new ROM draws the codes anew; the run goes on where it was.
  void aNewRomKeepsTheRun() {
    load(window(), "initlcdd\r\nlcdout_5C\r\nstop\r\n");
    click(window().stepButton);
    click(window().stepButton);
    QCOMPARE(window().lcdView->rowText(0).left(1), QStringLiteral("¥"));
    window().romBox->setFocus();
    QTest::keyClick(window().romBox, Qt::Key_Down);
    QCOMPARE(window().simulator().options().rom, kvalto::CharRom::A02);
    QCOMPARE(window().simulator().steps(), 2U);
    QCOMPARE(window().lcdView->rowText(0).left(1), QStringLiteral("\\"));
  }

  // During a run as fast as it goes, the editor's mark moves a few times a
  // second at most, and lands on the line the run stops at.
  void theMarkFollowsAFastestRunAFewTimesASecond() {
    load(window(), "incd\r\nincb\r\ninvertd\r\ngoto_0000\r\n");
    QSignalSpy moves(&window(), &SimulatorWindow::currentLineChanged);
    chooseSpeed(window(), SimulatorWindow::Speed::Fastest);
    QElapsedTimer running;
    running.start();
    click(window().runButton);
    QTest::qWait(1000);
    click(window().pauseButton);
    const qint64 ran = running.elapsed();
    QVERIFY2(moves.count() <= ran / 300 + 2, qPrintable(QString::number(moves.count())));
    QVERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(0).toInt(), static_cast<int>(window().simulator().lineAt(window().simulator().address())));
  }

  // ---- Opened from the main window ----
  // ---- Opened from the main window ----

  // The editor judges the program by the chip chosen here, else the
  // 24C512: the first line whose bytes do not fit has the finding, and the
  // gutter draws a rule where the chip ends and the addresses past it in
  // the findings' colour.
  void theEditorMarksWhereTheChipChosenEnds() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    kvalto::ProgramEditor* editor = Form1->Memo1;
    const auto findingAt = [&](int line) {
      return editor->findingsText(line).contains(QStringLiteral("выходит за конец"));
    };
    const auto linesWithIt = [&] {
      QList<int> lines;
      for (int line = 0; line < editor->blockCount(); ++line)
        if (findingAt(line)) lines << line;
      return lines;
    };

    // No chip chosen yet: the 24C512, 65,536 bytes.
    QByteArray large;
    for (int i = 0; i < 32768; ++i) large += "pause_64\r\n";
    const QString program = dir_.filePath(QStringLiteral("chip.kvalt"));
    writeBytes(program, large + "stop\r\nstop");
    Form1->OpenProgram(program);
    QCOMPARE(linesWithIt(), QList<int>{32768});
    QVERIFY(editor->findingsText(32768).contains(QStringLiteral("24C512 (байтов: 65536)")));

    // 120 bytes and a stop: the 24C01 holds it, and is chosen.
    QByteArray small;
    for (int i = 0; i < 60; ++i) small += "pause_64\r\n";
    writeBytes(program, small + "stop");
    Form1->OpenProgram(program);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    SimulatorWindow* sim = Form1->simulatorWindow();
    QVERIFY(sim);
    sim->chipBox->setFocus();
    QTest::keyClick(sim->chipBox, Qt::Key_Home);
    QCOMPARE(sim->chipBox->currentText(), QStringLiteral("24C01"));
    QCOMPARE(editor->analysis().capacity(), std::optional<std::uint32_t>(128));
    QCOMPARE(linesWithIt(), QList<int>{});

    // Four pauses more: the last lies across the chip's end, at 007F.
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\npause_64\npause_64\npause_64\npause_64"));
    editor->setTextCursor(end);
    editor->ensureCursorVisible();
    QCoreApplication::processEvents();
    QCOMPARE(linesWithIt(), QList<int>{64});
    QVERIFY(editor->findingsText(64).contains(
        QStringLiteral("команда по адресу 007F выходит за конец 24C01 (байтов: 128)")));

    // The gutter: the rule in the gap between the marker column and the
    // digits, at the top of that line only; its digits and those after it
    // in the findings' dark amber, those before it not.
    const QImage gutter = editor->gutter()->grab().toImage();
    const auto darkAmber = [](QColor c) { return c.red() > 120 && c.green() > 60 && c.green() < 140 && c.blue() < 60; };
    const auto rowTop = [&](int line) { return editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(line))).top(); };
    const int gap = kvalto::Gutter::MarkerWidth + 1;
    QList<int> ruled;
    for (int y = 0; y < gutter.height(); ++y)
      if (darkAmber(gutter.pixelColor(gap, y))) ruled << y;
    QVERIFY2(!ruled.isEmpty(), "no rule");
    for (int y : ruled) QVERIFY2(std::abs(y - rowTop(64)) <= 3, qPrintable(QString::number(y)));
    const auto amberDigits = [&](int line) {
      int count = 0;
      const QRect row = editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(line)));
      const int top = row.top() + 4, bottom = row.bottom();
      for (int y = top; y < bottom; ++y)
        for (int x = gap + 3; x < gutter.width() - 2; ++x) count += darkAmber(gutter.pixelColor(x, y));
      return count;
    };
    QVERIFY(amberDigits(63) == 0);
    QVERIFY(amberDigits(64) > 0);

    // A larger chip holds it again.
    QTest::keyClick(sim->chipBox, Qt::Key_Down);
    QCOMPARE(sim->chipBox->currentText(), QStringLiteral("24C02"));
    QCOMPARE(linesWithIt(), QList<int>{});
    QCoreApplication::processEvents();
    const QImage after = editor->gutter()->grab().toImage();
    for (int y = 0; y < after.height(); ++y) QVERIFY(!darkAmber(after.pixelColor(gap, y)));
  }

  void openedFromTheProgramMenu() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    // With no program open the menu is greyed and F5 does nothing.
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    QVERIFY(!Form1->simulatorWindow());

    const QString program = dir_.filePath(QStringLiteral("menu.kvalt"));
    writeBytes(program, "configd_FF\r\nonpind_09\r\nportdwrite_0F\r\nstop\r\n");
    Form1->OpenProgram(program);
    kvalto::CommandCount = 0;

    // The menu's last items but the two of the chip.
    QAction* simulate = Form1->N3->actions().at(Form1->N3->actions().size() - 3);
    QCOMPARE(simulate, Form1->N16);
    QCOMPARE(simulate->text().remove(u'&'), QStringLiteral("Симуляция"));
    QCOMPARE(simulate->shortcut().toString(), QStringLiteral("F5"));

    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    SimulatorWindow* sim = Form1->simulatorWindow();
    QVERIFY(sim);
    QVERIFY(sim->isVisible());
    QCOMPARE(sim->windowTitle(), QStringLiteral("Симулятор - menu.kvalt"));
    // Compiled in memory: no image file, and the counts of Compile stay.
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("menu.bin"))));
    QCOMPARE(kvalto::CommandCount, 0);
    QCOMPARE(sim->simulator().imageSize(), 7U);

    const auto markedBlock = [] {
      const QList<QTextEdit::ExtraSelection> marks = Form1->Memo1->lineMarks();
      return marks.size() == 1 ? marks.front().cursor.blockNumber() : -1;
    };
    QCOMPARE(markedBlock(), 0);
    click(sim->stepButton);
    click(sim->stepButton);
    QCOMPARE(markedBlock(), 2);
    QCOMPARE(leds(sim->portDLeds), QStringLiteral("00000000"));
    // The user's cursor stays where it was.
    QCOMPARE(Form1->Memo1->textCursor().blockNumber(), 0);

    // A report takes the editor to its line.
    QCOMPARE(sim->reportList->count(), 1);
    QListWidgetItem* item = sim->reportList->item(0);
    QTest::mouseClick(sim->reportList->viewport(), Qt::LeftButton, {}, sim->reportList->visualItemRect(item).center());
    QCOMPARE(Form1->Memo1->textCursor().blockNumber(), 1);

    // F5 again takes the editor's text as it is now.
    Form1->Memo1->setPlainText(QStringLiteral("allond\nstop"));
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    QCOMPARE(Form1->simulatorWindow(), sim);
    QCOMPARE(sim->simulator().imageSize(), 2U);
    QCOMPARE(sim->simulator().steps(), 0U);
    QCOMPARE(sim->reportList->count(), 0);

    // A current line far down is scrolled into view.
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QStringLiteral("nop\n");
    Form1->Memo1->setPlainText(longText + QStringLiteral("stop"));
    Form1->Memo1->moveCursor(QTextCursor::Start);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    QApplication::setActiveWindow(sim);
    for (int i = 0; i < 150; ++i) click(sim->stepButton);
    QCOMPARE(markedBlock(), 150);
    const QRect shown = Form1->Memo1->viewport()->rect();
    QVERIFY(Form1->Memo1->cursorForPosition(shown.topLeft()).blockNumber() < 150);
    QVERIFY(Form1->Memo1->cursorForPosition(shown.bottomLeft()).blockNumber() > 150);
    QCOMPARE(Form1->Memo1->textCursor().blockNumber(), 0);

    // Closing the simulator takes the mark away.
    sim->close();
    QCOMPARE(markedBlock(), -1);
  }

  // An edit after the load: the window says so, the lines map across it,
  // and going on loads the new text, a run under way only when the user
  // gives it up.
  void followsAChangedText() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    const QString file = dir_.filePath(QStringLiteral("changed.kvalt"));
    writeBytes(file, Blink);
    Form1->OpenProgram(file);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    SimulatorWindow* sim = Form1->simulatorWindow();
    QVERIFY(sim);
    for (int i = 0; i < 3; ++i) click(sim->stepButton);
    QCOMPARE(sim->simulator().address(), 6U);
    QVERIFY(!sim->textChangedNote->isVisible());

    kvalto::ProgramEditor* editor = Form1->Memo1;
    QTextCursor top(editor->document());
    top.insertText(QStringLiteral("allonb\n"));
    QTRY_VERIFY(sim->textChanged());
    QVERIFY(sim->textChangedNote->isVisible());
    QVERIFY(sim->runButton->isEnabled());
    // The old text's current line, invertd, is a line further down now,
    // and a breakpoint set there is the old text's line 4.
    QCOMPARE(editor->lineMarks().size(), 1);
    QCOMPARE(editor->lineMarks().front().cursor.blockNumber(), 4);
    emit editor->markerClicked(4);
    QCOMPARE(sim->breakpointLines(), QList<int>{4});
    // A line the old text does not hold has no breakpoint in it.
    emit editor->markerClicked(0);
    QCOMPARE(sim->breakpointLines(), QList<int>{4});
    emit editor->markerClicked(1);
    QCOMPARE(sim->breakpointLines(), (QList<int>{1, 4}));
    emit editor->markerClicked(1);

    // Going on with the old run: the question, and the old text runs on.
    sim->speedBox->setCurrentIndex(static_cast<int>(SimulatorWindow::Speed::Fastest));
    auto boxes = answering({Reply::button(QStringLiteral("Продолжить этот"))}, [sim] { click(sim->runButton); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("Загрузить новый"), QStringLiteral("Продолжить этот")}));
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    QCOMPARE(sim->simulator().pauseReason(), kvalto::PauseReason::Breakpoint);
    QCOMPARE(sim->simulator().imageSize(), 10U);
    QCOMPARE(sim->timeLabel->text(), QStringLiteral("0,200000 с"));
    QVERIFY(sim->textChangedNote->isVisible());

    // A step with the new text: loaded from power on, its breakpoints with it.
    boxes = answering({Reply::button(QStringLiteral("Загрузить новый"))}, [sim] { click(sim->stepButton); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(sim->simulator().imageSize(), 11U);
    QCOMPARE(sim->simulator().steps(), 1U);
    QCOMPARE(leds(sim->portBLeds), QStringLiteral("iiiiiiii"));  // allonb ran, with no outputs
    QCOMPARE(sim->simulator().address(), 1U);
    QVERIFY(!sim->textChanged());
    QVERIFY(!sim->textChangedNote->isVisible());
    QCOMPARE(sim->breakpointLines(), (QList<int>{1, 5}));

    // With nothing under way, the new text loads unasked.
    click(sim->resetButton);
    QTextCursor(editor->document()).insertText(QStringLiteral("allond\n"));
    QTRY_VERIFY(sim->textChanged());
    boxes = answering({}, [sim] { click(sim->runButton); });
    QVERIFY(boxes.empty());
    QCOMPARE(sim->simulator().imageSize(), 12U);
    // An edit undone leaves the text as loaded, and the window says so.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    QTextCursor(editor->document()).insertText(QStringLiteral("x"));
    QTRY_VERIFY(sim->textChanged());
    editor->undo();
    QTRY_VERIFY(!sim->textChanged());
  }

  // Breakpoints set in the editor, the cursor's line, and the program that
  // Create, Open and Close leave in the editor.
  void followsTheEditor() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(showMainWindow());
    const QString first = dir_.filePath(QStringLiteral("first.kvalt"));
    writeBytes(first, Blink);
    Form1->OpenProgram(first);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    SimulatorWindow* sim = Form1->simulatorWindow();
    QVERIFY(sim);
    sim->speedBox->setCurrentIndex(static_cast<int>(SimulatorWindow::Speed::Fastest));

    // F8 on the cursor's line, and a click in the marker column.
    kvalto::ProgramEditor* editor = Form1->Memo1;
    editor->setTextCursor(QTextCursor(editor->document()->findBlockByNumber(3)));
    QApplication::setActiveWindow(Form1);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_F8);
    QCOMPARE(editor->breakpoints(), QList<int>{3});
    QCOMPARE(sim->breakpointLines(), QList<int>{4});
    emit editor->markerClicked(1);
    QCOMPARE(editor->breakpoints(), (QList<int>{1, 3}));
    QCOMPARE(sim->breakpointLines(), (QList<int>{2, 4}));
    emit editor->markerClicked(1);
    QCOMPARE(sim->breakpointLines(), QList<int>{4});
    click(sim->runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    QCOMPARE(sim->simulator().address(), 6U);

    // F4 runs to the cursor's line.
    editor->setTextCursor(QTextCursor(editor->document()->findBlockByNumber(4)));
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F4);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    QCOMPARE(sim->simulator().address(), 7U);
    QCOMPARE(sim->simulator().pauseReason(), kvalto::PauseReason::Target);

    // While the editor has the keyboard, stepping marks lines without
    // scrolling the view away from where the user types.
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QStringLiteral("nop\n");
    editor->setPlainText(longText + QStringLiteral("stop"));
    editor->moveCursor(QTextCursor::Start);
    QApplication::setActiveWindow(Form1);
    QTest::keyClick(Form1, Qt::Key_F5);
    QApplication::setActiveWindow(Form1);
    editor->setFocus();
    QVERIFY(editor->hasFocus());
    const int top = editor->verticalScrollBar()->value();
    for (int i = 0; i < 150; ++i) sim->stepClick();
    QCOMPARE(editor->lineMarks().size(), 1);
    QCOMPARE(editor->lineMarks().front().cursor.blockNumber(), 150);
    QCOMPARE(editor->verticalScrollBar()->value(), top);

    // Open: the other program, under its name, with no reports of the old.
    const QString second = dir_.filePath(QStringLiteral("second.kvalt"));
    writeBytes(second, "onpind_09\r\nstop\r\n");
    Form1->OpenProgram(second);
    QCOMPARE(sim->windowTitle(), QStringLiteral("Симулятор - second.kvalt"));
    QCOMPARE(sim->simulator().steps(), 0U);
    QCOMPARE(sim->simulator().imageSize(), 3U);
    QCOMPARE(sim->reportList->count(), 0);
    QVERIFY(sim->breakpointLines().isEmpty());
    click(sim->runButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    QCOMPARE(sim->reportList->count(), 1);

    // Close: nothing to run, nothing listed.
    Form1->Memo1->document()->setModified(false);
    Form1->N7Click();
    QVERIFY(!sim->hasProgram());
    QCOMPARE(sim->reportList->count(), 0);
    QCOMPARE(sim->windowTitle(), QStringLiteral("Симулятор"));
    QCOMPARE(sim->stateLabel->text(), QStringLiteral("Нет программы"));
    QVERIFY(!sim->runButton->isEnabled());
  }
};

QTEST_MAIN(SimulatorWindowTest)
#include "SimulatorWindowTest.moc"
