// The editor's gutter and its Ctrl+click, with the real mouse and keyboard
// of an X server and a window manager.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "ProgramEditor.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

using desktop_support::clickAt;
using testing_support::blockOf;
using testing_support::editor;
using testing_support::rowOf;
using testing_support::writeBytes;

class EditorClicksTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

 private slots:
  // Each test on a program of five lines, the editor with the keyboard.
  void init() {
    MainWindowOnDesktop::init();
    if (QTest::currentTestFailed()) return;
    const QString file = dir_.filePath(QStringLiteral("clicks.kvalt"));
    writeBytes(file, "configd_ff\r\n; loop\r\nincd\r\ngoto_0002\r\ngoto_0004\r\n");
    Form1->OpenProgram(file);
    editor()->setFocus();
    QTest::qWait(200);
  }

  void gutterClicks() {
    QWidget* gutter = editor()->gutter();
    QSignalSpy markers(editor(), &kvalto::ProgramEditor::markerClicked);

    clickAt(gutter, QPoint(gutter->width() - 12, rowOf(2)));
    QVERIFY(QTest::qWaitFor([] { return Form1->Edit2->text() == QLatin1String("0002"); }, 3000));

    clickAt(gutter, QPoint(4, rowOf(3)));
    QVERIFY(QTest::qWaitFor([&] { return markers.count() == 1; }, 3000));
    QCOMPARE(markers.front().front().toInt(), 3);
    // The text and its cursor stay as they were.
    QCOMPARE(editor()->textCursor().position(), 0);
    QVERIFY(!editor()->document()->isModified());
  }

  void ctrlClickJumps() {
    // goto_0002 lands on incd.
    clickAt(editor()->viewport(), QPoint(30, rowOf(3)), QStringLiteral("ctrl"));
    QVERIFY(QTest::qWaitFor([] { return editor()->textCursor().blockNumber() == 2; }, 3000));

    // goto_0004 lands inside the goto before it: its finding is shown, and
    // stays while the pointer rests.
    clickAt(editor()->viewport(), QPoint(30, rowOf(4)), QStringLiteral("ctrl"));
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000));
    QCOMPARE(QToolTip::text().replace(u'\n', u' '), editor()->findingsText(4).replace(u'\n', u' '));
    QTest::qWait(300);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(editor()->textCursor().blockNumber(), 2);
  }

  // The hand over a goto line comes with Ctrl and goes with it, the
  // pointer at rest; over another line Ctrl leaves the text pointer. The
  // same with the keyboard in the editor and in the command list.
  void theHandFollowsCtrlWithoutAMove_data() {
    QTest::addColumn<bool>("inTheList");
    QTest::newRow("the editor has the keyboard") << false;
    QTest::newRow("the command list has the keyboard") << true;
  }
  void theHandFollowsCtrlWithoutAMove() {
    QFETCH(bool, inTheList);
    if (inTheList) {
      Form1->ListBox1->setFocus();
      QVERIFY(QTest::qWaitFor([] { return Form1->ListBox1->hasFocus(); }, 3000));
    }
    QWidget* view = editor()->viewport();
    const auto shapeSoon = [view](Qt::CursorShape shape) {
      return QTest::qWaitFor([&] { return view->cursor().shape() == shape; }, 3000);
    };
    const struct {
      int line;
      Qt::CursorShape withCtrl;
    } cases[] = {{3, Qt::PointingHandCursor}, {2, Qt::IBeamCursor}, {4, Qt::PointingHandCursor}};  // from 0
    for (const auto& c : cases) {
      const QPoint at = view->mapToGlobal(QPoint(30, rowOf(c.line)));
      desktop_support::xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
      QVERIFY(shapeSoon(Qt::IBeamCursor));
      QTest::qWait(200);  // the pointer at rest
      desktop_support::xdotool({"keydown", "ctrl"});
      QVERIFY2(shapeSoon(c.withCtrl), qPrintable(QString::number(c.line)));
      QTest::qWait(200);
      QCOMPARE(view->cursor().shape(), c.withCtrl);
      desktop_support::xdotool({"keyup", "ctrl"});
      QVERIFY2(shapeSoon(Qt::IBeamCursor), qPrintable(QString::number(c.line)));
    }
  }
};

QTEST_MAIN(EditorClicksTest)
#include "EditorClicksTest.moc"
