// The application idle after a file dialog in which a path was typed: the
// dialog, kept for next time, must not go on watching the folders it showed
// (idle CPU is measured from /proc/self/stat over five seconds).
#include "WindowTestSupport.h"

#include "Unit1.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <string>

using testing_support::answering;
using testing_support::Reply;

namespace {

// The user and system time of the whole process, in clock ticks: fields 14
// and 15 of /proc/self/stat, after the command name in parentheses.
long long cpuTicks() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

}  // namespace

class IdleAfterDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void cleanup() { testing_support::closeWindows(); }

  void noTicksAfterADialogWithATypedPath() {
    QVERIFY(testing_support::showMainWindow());
    const QString file = dir_.filePath(QStringLiteral("idle.kvalt"));
    testing_support::writeBytes(file, "stop\r\n");
    // Typed a key at a time, as a user types: the completion lists the
    // folders on the way.
    const Reply typed{[&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!field) return QTest::keyClick(w, Qt::Key_Escape);
      field->setFocus();
      QTest::keyClicks(field, QStringLiteral("/usr/share/"));
      field->clear();
      QTest::keyClicks(field, dir_.path() + QStringLiteral("/"));
      field->setText(file);
      static_cast<QDialog*>(dialog)->accept();
    }};
    answering({typed}, [] { Form1->N5Click(); });
    QVERIFY(Form1->OpenDialog1);
    // The application's own event loop, idle, as a user leaves it: no
    // test helper polling beside it.
    const auto idleFor = [](int ms) {
      QEventLoop idle;
      QTimer::singleShot(ms, &idle, &QEventLoop::quit);
      idle.exec();
    };
    idleFor(3000);
    const long long before = cpuTicks();
    idleFor(5000);
    // Watching, the dialog took over 100 ticks in these five seconds (the
    // folders polled once the system's watches ran out); without any
    // dialog the process takes none. What is left after a dialog is at
    // most a tick or two, whose source is still to be found.
    const long long ticks = cpuTicks() - before;
    QVERIFY2(ticks <= 3, qPrintable(QString::number(ticks)));
  }
};

QTEST_MAIN(IdleAfterDialogTest)
#include "IdleAfterDialogTest.moc"
