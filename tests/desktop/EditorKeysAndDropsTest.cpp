// The editor with real keys and a real drag on an X server with a window
// manager: where the keys go after Create and Open, the question before
// "Закрыть" answered with Return, and a drag the editor cannot take.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "ProgramFiles.h"
#include "Unit1.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using desktop_support::becomesActive;
using desktop_support::xdotool;
using testing_support::answering;
using testing_support::BoxSeen;
using testing_support::readBytes;
using testing_support::Reply;
using testing_support::writeBytes;

namespace {

// Answers a box with real keys once it is in front.
Reply keys(const QString& sequence) {
  return {[sequence](QWidget* box) {
    if (becomesActive(box)) xdotool({"key", sequence});
  }};
}

// Drags with the left button from `from` to `to` on the screen, through the
// X server. The drag runs a loop of its own until the button is released, so
// the pointer is moved by another process while this one takes the events.
void dragOnScreen(QPoint from, QPoint to) {
  const auto at = [](QPoint p) {
    return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                       QStringLiteral("sleep"), QStringLiteral("0.06")};
  };
  QStringList steps = at(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
  for (int step = 1; step <= 8; ++step) steps += at(from + (to - from) * step / 8);
  steps += at(to) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
  QProcess pointer;
  pointer.start(QStringLiteral("xdotool"), steps);
  if (!QTest::qWaitFor([&] { return pointer.state() == QProcess::NotRunning; }, 10000)) {
    pointer.kill();
    qFatal("xdotool did not finish the drag within 10 s");
  }
  if (pointer.exitStatus() != QProcess::NormalExit || pointer.exitCode() != 0)
    qFatal("xdotool failed on the drag (exit code %d)", pointer.exitCode());
  QTest::qWait(500);
}

}  // namespace

class EditorKeysAndDropsTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

 private slots:
  void typingGoesOnAfterCreateAndOpenAndCloseWithReturnSaves() {
    const QString file = dir_.filePath("typed.kvalt");
    answering({Reply::file(dir_.filePath("typed"))}, [] { Form1->N2->trigger(); });
    QVERIFY(becomesActive(Form1));
    xdotool({"type", "--delay", "20", "incd"});
    QTRY_COMPARE(Form1->Memo1->toPlainText(), QStringLiteral("incd"));

    // Ctrl+Q, then Return at the question: the changes are saved.
    std::vector<BoxSeen> boxes = answering({keys("Return")}, [] {
      xdotool({"key", "ctrl+q"});
      // Whether the program was closed in time is checked below.
      static_cast<void>(QTest::qWaitFor([] { return !Form1->Memo1->isEnabled(); }, 5000));
    });
    QCOMPARE(boxes.size(), 1U);
    QVERIFY(!Form1->Memo1->isEnabled());
    QCOMPARE(readBytes(file), QByteArray("incd"));

    answering({Reply::file(file)}, [] { Form1->N5->trigger(); });
    QVERIFY(becomesActive(Form1));
    xdotool({"key", "ctrl+End"});
    xdotool({"type", "--delay", "20", "x"});
    QTRY_COMPARE(Form1->Memo1->toPlainText(), QStringLiteral("incdx"));
  }

  void aDragTheEditorRefusesStaysWithItsSource() {
    // The editor one byte short of its capacity, in rows of 62 characters.
    const qsizetype capacity = static_cast<qsizetype>(kvalto::MemoCapacity);
    QByteArray full;
    while (full.size() + 64 < capacity) full.append(QByteArray(62, 'x') + "\r\n");
    full.append(QByteArray(capacity - 1 - full.size(), 'y'));
    writeBytes(dir_.filePath("full.kvalt"), full);
    answering({Reply::file(dir_.filePath("full.kvalt"))}, [] { Form1->N5->trigger(); });
    const QString before = Form1->Memo1->toPlainText();
    QVERIFY(!before.isEmpty());

    // Another editor beside it, its text selected.
    QPlainTextEdit source;
    source.setPlainText(QStringLiteral("pause_64"));
    source.selectAll();
    source.setGeometry(Form1->frameGeometry().x(), Form1->frameGeometry().bottom() - 80, 200, 60);
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    source.activateWindow();
    QVERIFY(becomesActive(&source));

    const QPoint from = source.viewport()->mapToGlobal(source.cursorRect(source.textCursor()).center() - QPoint(10, 0));
    const QPoint to = Form1->Memo1->viewport()->mapToGlobal(Form1->Memo1->viewport()->rect().center());
    const auto boxes = answering({keys("Return")}, [&] { dragOnScreen(from, to); });
    QCOMPARE(boxes.size(), 1U);
    QCOMPARE(boxes[0].text, QStringLiteral("Text exceeds memo capacity."));
    QCOMPARE(source.toPlainText(), QStringLiteral("pause_64"));
    QCOMPARE(Form1->Memo1->toPlainText(), before);
  }
};

QTEST_MAIN(EditorKeysAndDropsTest)
#include "EditorKeysAndDropsTest.moc"
