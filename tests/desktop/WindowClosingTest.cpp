// What closing a secondary window leaves, with real keys on a real X server
// and window manager: the about window and the file dialog.
#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Windows.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using desktop_support::becomesActive;
using desktop_support::xdotool;
using testing_support::answering;
using testing_support::writeBytes;

namespace {

// The windows of the program on screen, the main window aside.
QStringList otherVisibleWindows() {
  QStringList names;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != Form1 && w->isVisible()) names << QString::fromLatin1(w->metaObject()->className());
  return names;
}

}  // namespace

class WindowClosingTest : public desktop_support::MainWindowOnDesktop {
  Q_OBJECT

 private slots:
  void aboutWindowClosesOnlyByItsFrame() {
    bool active = false;
    bool openAfterEscape = false;
    answering({{[&](QWidget* about) {
                active = becomesActive(about);
                xdotool({"key", "Escape"});
                QTest::qWait(400);
                openAfterEscape = about->isVisible();
                // The system's close keystroke, which the window manager turns
                // into a close request.
                if (openAfterEscape) xdotool({"key", "alt+F4"});
              }}},
              [] { Form1->N12->trigger(); });
    QVERIFY(active);
    QVERIFY(openAfterEscape);
    QVERIFY(Form2->isHidden());
    QVERIFY(!QApplication::activeModalWidget());
  }

  void fileDialogLeavesNothingBehind() {
    // Names that the dialog's completion offers for what is typed.
    writeBytes(dir_.filePath("blink.kvalt"), "");
    writeBytes(dir_.filePath("bloom.kvalt"), "");
    bool offered = false;
    answering({{[&](QWidget* dialog) {
                if (!becomesActive(dialog)) return;
                xdotool({"type", "--delay", "20", dir_.filePath("bl")});
                offered = QTest::qWaitFor(
                    [dialog] {
                      for (const QCompleter* c : dialog->findChildren<QCompleter*>())
                        if (c->popup() && c->popup()->isVisible()) return true;
                      return false;
                    },
                    3000);
                xdotool({"key", "Return"});
              }}},
              [] { Form1->N2->trigger(); });
    QVERIFY(offered);
    QCOMPARE(Form1->Label7->text(), dir_.filePath("bl.kvalt"));
    QTest::qWait(500);
    QCOMPARE(otherVisibleWindows(), QStringList());

    // Keys typed now reach the editor; none goes to what the dialog left.
    QVERIFY(becomesActive(Form1));
    Form1->Memo1->setFocus();
    xdotool({"type", "--delay", "20", "incd"});
    QTRY_COMPARE(Form1->Memo1->toPlainText(), QStringLiteral("incd"));
  }
};

QTEST_MAIN(WindowClosingTest)
#include "WindowClosingTest.moc"
