// The editor with real keys and a real drag on an X server with a window
// manager: where the keys go after Create and Open, the question before
// "Закрыть" answered with Return, and what another program's drag is told.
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

  // Another program's drag, offering copy, move and link: what the source
  // is told decides whether it deletes its text.
  void anotherProgramIsToldWhetherItsDragWasTaken_data() {
    QTest::addColumn<qsizetype>("room");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("taken");
    QTest::newRow("room for it: moved") << qsizetype{100} << int{Qt::MoveAction} << true;
    QTest::newRow("exactly its room: moved") << qsizetype{8} << int{Qt::MoveAction} << true;
    QTest::newRow("one byte too few: ignored") << qsizetype{7} << int{Qt::IgnoreAction} << false;
  }
  void anotherProgramIsToldWhetherItsDragWasTaken() {
    QFETCH(qsizetype, room);
    QFETCH(int, answer);
    QFETCH(bool, taken);
    const QByteArray dragged = "pause_64";
    const qsizetype capacity = static_cast<qsizetype>(kvalto::MemoCapacity);
    QByteArray text;
    while (text.size() + 64 < capacity - room) text.append(QByteArray(62, 'x') + "\r\n");
    text.append(QByteArray(capacity - room - text.size(), 'y'));
    writeBytes(dir_.filePath("text.kvalt"), text);
    answering({Reply::file(dir_.filePath("text.kvalt"))}, [] { Form1->N5->trigger(); });
    const QString before = Form1->Memo1->toPlainText();

    QProcess source;
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(QStringLiteral(DRAG_SOURCE_PATH), {QString::fromLatin1(dragged)});
    QVERIFY(source.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return source.canReadLine(); }, 10000));
    const QStringList at = QString::fromLatin1(source.readLine()).split(QLatin1Char(' '));
    QCOMPARE(at.size(), 3);
    const QPoint from(at[1].toInt(), at[2].trimmed().toInt());
    QPoint to = Form1->Memo1->viewport()->mapToGlobal(Form1->Memo1->viewport()->rect().center());
    if (QRect(from - QPoint(100, 50), QSize(200, 100)).contains(to)) to.ry() += 120;

    const auto boxes = answering({keys("Return")}, [&] { dragOnScreen(from, to); });
    QVERIFY(QTest::qWaitFor([&] { return source.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(QString::fromLatin1(source.readAll()).trimmed(), QStringLiteral("answer %1").arg(answer));
    QCOMPARE(boxes.size(), 0U);
    QCOMPARE(Form1->Memo1->toPlainText().size(), before.size() + (taken ? dragged.size() : 0));
  }
};

QTEST_MAIN(EditorKeysAndDropsTest)
#include "EditorKeysAndDropsTest.moc"
