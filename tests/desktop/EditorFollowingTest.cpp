// Jumps that follow their commands and the quick fixes, with the real
// keyboard of an X server and a window manager: the keys a user presses, as
// the window system delivers them.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "ProgramEditor.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using desktop_support::clickAt;
using desktop_support::xdotool;
using testing_support::blockOf;
using testing_support::differenceFromFreshAnalysis;
using testing_support::editor;
using testing_support::rowOf;
using testing_support::writeBytes;

class EditorFollowingTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

  void open(const QByteArray& bytes) {
    const QString file = dir_.filePath(QStringLiteral("following.kvalt"));
    writeBytes(file, bytes);
    Form1->OpenProgram(file);
    editor()->setFocus();
    QTest::qWait(200);
  }

  static bool textIs(const QString& text) {
    return QTest::qWaitFor([&] { return editor()->toPlainText() == text; }, 5000);
  }

 private slots:
  // nop and Return typed at the start of stop's line: the goto follows;
  // Ctrl+Z twice takes back the Return with the rewrite and the word,
  // Ctrl+Y brings them back; the analysis holds the text all the while.
  void typedLineAboveTheTarget() {
    open("goto_0004\r\nincd\r\nstop\r\ngoto_0003");
    clickAt(editor()->viewport(), QPoint(3, rowOf(2)));
    xdotool({"key", "Home"});
    xdotool({"type", "--delay", "30", "nop"});
    xdotool({"key", "Return"});
    QVERIFY2(textIs(QStringLiteral("goto_0005\nincd\nnop\nstop\ngoto_0003")), qPrintable(editor()->toPlainText()));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
    xdotool({"key", "ctrl+z"});
    QVERIFY2(textIs(QStringLiteral("goto_0004\nincd\nnopstop\ngoto_0003")), qPrintable(editor()->toPlainText()));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
    xdotool({"key", "ctrl+y"});
    QVERIFY2(textIs(QStringLiteral("goto_0005\nincd\nnop\nstop\ngoto_0003")), qPrintable(editor()->toPlainText()));
    QCOMPARE(differenceFromFreshAnalysis(), QString());
  }

  // Ctrl+. on a capitalised mnemonic, the fix chosen with Return.
  void quickFixByKey() {
    open("INCD\r\nstop");
    clickAt(editor()->viewport(), QPoint(3, rowOf(0)));
    xdotool({"key", "ctrl+period"});
    QVERIFY(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000));
    xdotool({"key", "Return"});
    QVERIFY2(textIs(QStringLiteral("incd\nstop")), qPrintable(editor()->toPlainText()));
  }
};

QTEST_MAIN(EditorFollowingTest)
#include "EditorFollowingTest.moc"
