// Breakpoints set with a real click in the editor's marker column, on an X
// server with a window manager, and a run of the simulator that stops there;
// the simulator's keys, an edit run at once, and the simulator's place
// beside the main window.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "Gutter.h"
#include "LcdView.h"
#include "ProgramEditor.h"
#include "SimulatorWindow.h"
#include "Unit1.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using desktop_support::becomesActive;
using desktop_support::clickAt;
using desktop_support::frameOnScreen;
using desktop_support::xdotool;
using testing_support::editor;
using testing_support::rowOf;
using testing_support::writeBytes;

// The simulator opened from the main window on `program`, shown and
// settled, with the main window active again.
kvalto::SimulatorWindow* openSimulator(const QString& file, const char* program) {
  writeBytes(file, program);
  Form1->OpenProgram(file);
  Form1->N16Click();
  kvalto::SimulatorWindow* sim = Form1->simulatorWindow();
  if (!sim || !QTest::qWaitForWindowExposed(sim)) return nullptr;
  QTest::qWait(300);  // the window manager's last placing
  return sim;
}

class SimulatorBreakpointsTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

 private slots:
  // At real time a breakpoint after a pause of 50 ms stops when the pause
  // is over, before the line's command, and the editor marks that line.
  void aBreakpointAfterAPauseStopsAtItsTime() {
    kvalto::SimulatorWindow* sim =
        openSimulator(dir_.filePath(QStringLiteral("pause.kvalt")), "configd_ff\r\npause_32\r\nincd\r\nstop\r\n");
    QVERIFY(sim);
    QCOMPARE(sim->speedBox->currentIndex(), static_cast<int>(kvalto::SimulatorWindow::Speed::RealTime));
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    clickAt(editor()->gutter(), QPoint(5, rowOf(2)));
    QVERIFY(QTest::qWaitFor([] { return editor()->breakpoints() == QList<int>{2}; }, 3000));
    clickAt(sim->runButton, sim->runButton->rect().center());
    QVERIFY(QTest::qWaitFor([&] { return sim->simulator().paused(); }, 5000));
    QCOMPARE(sim->simulator().pauseReason(), kvalto::PauseReason::Breakpoint);
    QCOMPARE(sim->simulator().timeUs(), 50'000U);
    QCOMPARE(sim->timeLabel->text(), QStringLiteral("0,050000 с"));
    QVERIFY2(sim->lineLabel->text().startsWith(QStringLiteral("3:")), qPrintable(sim->lineLabel->text()));
    QCOMPARE(editor()->lineMarks().size(), 1);
    QCOMPARE(editor()->lineMarks().front().cursor.blockNumber(), 2);
    // Going on runs the breakpoint's command to the stop. (The pointer is
    // moved for the click: xdotool waits for a move that is no move.)
    clickAt(sim->runButton, sim->runButton->rect().center() + QPoint(4, 0));
    QVERIFY(QTest::qWaitFor([&] { return !sim->simulator().running(); }, 5000));
    QCOMPARE(sim->simulator().portD(), 1);
  }

  // Typed into the editor, then «Пуск»: the new text is what runs.
  void anEditThenRunRunsTheNewText() {
    kvalto::SimulatorWindow* sim = openSimulator(dir_.filePath(QStringLiteral("edit.kvalt")), "configd_ff\r\nstop\r\n");
    QVERIFY(sim);
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    clickAt(editor()->viewport(), QPoint(2, rowOf(0)));
    xdotool({QStringLiteral("key"), QStringLiteral("Home")});
    xdotool({QStringLiteral("type"), QStringLiteral("allond")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(QTest::qWaitFor([&] { return sim->textChanged(); }, 3000));
    QVERIFY(sim->textChangedNote->isVisible());
    clickAt(sim->runButton, sim->runButton->rect().center());
    QVERIFY(QTest::qWaitFor([&] { return !sim->simulator().running(); }, 5000));
    QCOMPARE(sim->simulator().imageSize(), 4U);
    QCOMPARE(sim->simulator().portD(), 0xFF);
    QCOMPARE(sim->simulator().ddrD(), 0xFF);
    QVERIFY(!sim->textChangedNote->isVisible());
  }

  // F5 in the simulator window goes on from a breakpoint; it loads nothing.
  void f5ContinuesInTheSimulator() {
    kvalto::SimulatorWindow* sim = openSimulator(dir_.filePath(QStringLiteral("keys.kvalt")),
                                                 "configd_ff\r\nportdwrite_55\r\npause_0a\r\ninvertd\r\ngoto_0004\r\n");
    QVERIFY(sim);
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    clickAt(editor()->gutter(), QPoint(4, rowOf(3)));
    QVERIFY(QTest::qWaitFor([] { return editor()->breakpoints() == QList<int>{3}; }, 3000));
    clickAt(sim->lcdView, QPoint(4, 4));
    QVERIFY(becomesActive(sim));
    xdotool({QStringLiteral("key"), QStringLiteral("F5")});
    QVERIFY(QTest::qWaitFor([&] { return sim->simulator().paused(); }, 5000));
    QCOMPARE(sim->simulator().timeUs(), 10'000U);
    xdotool({QStringLiteral("key"), QStringLiteral("F5")});
    QVERIFY(QTest::qWaitFor([&] { return sim->simulator().paused() && sim->simulator().timeUs() == 20'000; }, 5000));
    QCOMPARE(sim->simulator().address(), 6U);
    QVERIFY(sim->simulator().steps() > 4);
  }

  // With «Подсказки редактора» off the marker column stays: a click sets a
  // breakpoint there, and it is drawn.
  void hintsOffStillShowBreakpoints() {
    kvalto::SimulatorWindow* sim = openSimulator(dir_.filePath(QStringLiteral("hints.kvalt")),
                                                 "configd_ff\r\nportdwrite_55\r\npause_0a\r\ninvertd\r\ngoto_0004\r\n");
    QVERIFY(sim);
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    Form1->N17->trigger();
    QVERIFY(!Form1->N17->isChecked());
    QWidget* gutter = editor()->gutter();
    QVERIFY(QTest::qWaitFor([&] { return gutter->isVisible() && gutter->width() == kvalto::Gutter::MarkerWidth + 5; }, 3000));
    clickAt(gutter, QPoint(4, rowOf(1)));
    QVERIFY(QTest::qWaitFor([] { return editor()->breakpoints() == QList<int>{1}; }, 3000));
    QCOMPARE(sim->breakpointLines(), QList<int>{2});
    const QImage drawn = gutter->grab().toImage();
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y)
      for (int x = 0; x < drawn.width() && !red; ++x) red = drawn.pixelColor(x, y) == QColor(0xD0, 0x20, 0x20);
    QVERIFY(red);
    Form1->N17->trigger();
  }

  // The simulator opens beside the main window: both on the screen, the
  // editor not covered.
  void opensBesideTheMainWindow() {
    kvalto::SimulatorWindow* sim = openSimulator(dir_.filePath(QStringLiteral("place.kvalt")), "stop\r\n");
    QVERIFY(sim);
    // The frame as the X server has it may stand a pixel past where the
    // window was put.
    const QRect screen = Form1->screen()->availableGeometry().adjusted(-2, -2, 2, 2);
    const QRect main = frameOnScreen(Form1);
    const QRect simulator = frameOnScreen(sim);
    QVERIFY2(screen.contains(main) && screen.contains(simulator),
             qPrintable(QStringLiteral("main %1,%2 %3x%4, simulator %5,%6 %7x%8 on %9x%10")
                            .arg(main.x()).arg(main.y()).arg(main.width()).arg(main.height())
                            .arg(simulator.x()).arg(simulator.y()).arg(simulator.width()).arg(simulator.height())
                            .arg(screen.width()).arg(screen.height())));
    const QRect editorOnScreen(editor()->mapToGlobal(QPoint(0, 0)), editor()->size());
    // Where the screen has room for the editor and the simulator, the
    // editor stays in view.
    if (screen.width() >= editorOnScreen.right() - main.left() + simulator.width())
      QVERIFY(!simulator.intersects(editorOnScreen));
    if (screen.width() >= main.width() + simulator.width()) QVERIFY(!simulator.intersects(main));
  }

  void aClickInTheMarkerColumnStopsTheRun() {
    const QString file = dir_.filePath(QStringLiteral("blink.kvalt"));
    // Line 4 (0-based 3), invertd, runs every 100 ms.
    writeBytes(file, "configd_ff\r\nportdwrite_55\r\npause_64\r\ninvertd\r\ngoto_0004\r\n");
    Form1->OpenProgram(file);
    Form1->N16Click();
    kvalto::SimulatorWindow* sim = Form1->simulatorWindow();
    QVERIFY(sim);
    QVERIFY(QTest::qWaitForWindowExposed(sim));
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));

    QWidget* gutter = editor()->gutter();
    clickAt(gutter, QPoint(4, rowOf(3)));
    QVERIFY(QTest::qWaitFor([] { return editor()->breakpoints() == QList<int>{3}; }, 3000));
    QCOMPARE(sim->breakpointLines(), QList<int>{4});
    // A click on a line without a command sets nothing.
    clickAt(gutter, QPoint(4, editor()->viewport()->height() - 4));
    QTest::qWait(200);
    QCOMPARE(editor()->breakpoints(), QList<int>{3});

    sim->speedBox->setCurrentIndex(static_cast<int>(kvalto::SimulatorWindow::Speed::Fastest));
    clickAt(sim->runButton, sim->runButton->rect().center());
    QVERIFY(QTest::qWaitFor([&] { return sim->simulator().pauseReason() == kvalto::PauseReason::Breakpoint; }, 5000));
    QCOMPARE(sim->simulator().address(), 6U);

    // A second click takes the breakpoint away, and the run goes on.
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    clickAt(gutter, QPoint(4, rowOf(3)));
    QVERIFY(QTest::qWaitFor([] { return editor()->breakpoints().isEmpty(); }, 3000));
    QVERIFY(sim->breakpointLines().isEmpty());
  }
};

QTEST_MAIN(SimulatorBreakpointsTest)
#include "SimulatorBreakpointsTest.moc"
