// Breakpoints set with a real click in the editor's marker column, on an X
// server with a window manager, and a run of the simulator that stops there.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "ProgramEditor.h"
#include "SimulatorWindow.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using desktop_support::becomesActive;
using desktop_support::clickAt;
using testing_support::editor;
using testing_support::rowOf;
using testing_support::writeBytes;

class SimulatorBreakpointsTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

 private slots:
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
