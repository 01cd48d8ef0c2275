// The program file the desktop's menu entry hands over ("kvalto %f", as a
// file manager opens a *.kvalt with it): opened as "Открыть программу"
// opens it, relative names from the folder the program was started in; a
// file that cannot be read is said in the error box and leaves the start
// state; no name leaves the start state without a word.
#include "WindowTestSupport.h"

#include "Unit1.h"
#include "Windows.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using testing_support::answering;
using testing_support::BoxSeen;
using testing_support::closeWindows;
using testing_support::startMainWindow;
using testing_support::writeBytes;

class GivenProgramTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void opensTheNamedProgram_data() {
    QTest::addColumn<bool>("relative");
    QTest::newRow("full path") << false;
    QTest::newRow("name in the start folder") << true;
  }

  void opensTheNamedProgram() {
    QFETCH(bool, relative);
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(startMainWindow());
    const QString path = dir_.filePath(QStringLiteral("blink.kvalt"));
    writeBytes(path, "pause_64\r\nstop\r\n");
    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    QDir::setCurrent(dir_.path());

    // The name first; what follows it (a second file) is not opened.
    const std::vector<BoxSeen> boxes = answering({}, [&] {
      kvalto::OpenGivenProgram({relative ? QStringLiteral("blink.kvalt") : path, dir_.filePath(QStringLiteral("x"))});
    });
    QVERIFY(boxes.empty());
    QVERIFY(Form1->Memo1->isEnabled());
    QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("pause_64\nstop\n"));
    QCOMPARE(Form1->Label7->text(), QDir::toNativeSeparators(path));
  }

  void aFileThatCannotBeReadIsSaid() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(startMainWindow());
    const QString missing = dir_.filePath(QStringLiteral("missing.kvalt"));
    const std::vector<BoxSeen> boxes = answering({}, [&] { kvalto::OpenGivenProgram({missing}); });
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes.front().icon, QMessageBox::Critical);
    QVERIFY2(boxes.front().text.contains(QStringLiteral("missing.kvalt")), qPrintable(boxes.front().text));
    QVERIFY(!Form1->Memo1->isEnabled());
    QCOMPARE(Form1->Label7->text(), QString());
  }

  void noNameOpensNothing() {
    const auto cleanupWindows = qScopeGuard(closeWindows);
    QVERIFY(startMainWindow());
    for (const QStringList& arguments : {QStringList{}, QStringList{QString()}}) {
      const std::vector<BoxSeen> boxes = answering({}, [&] { kvalto::OpenGivenProgram(arguments); });
      QVERIFY(boxes.empty());
      QVERIFY(!Form1->Memo1->isEnabled());
    }
  }
};

QTEST_MAIN(GivenProgramTest)
#include "GivenProgramTest.moc"
