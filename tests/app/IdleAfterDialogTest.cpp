// The application idle after a file dialog in which a path was typed: the
// dialog, kept for next time, must not go on watching the folders it showed
// nor wake the process at all (idle CPU is measured from /proc/self/stat
// over five seconds). The program opened, its editor has the keyboard and
// its caret blinks, as before any dialog: that blink is the editor's, not
// the dialog's, and is switched off for the measure of the dialog's share.
#include "WindowTestSupport.h"

#include "Unit1.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QStringList>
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

// What woke the process by a timer while the application was idle: the
// objects that got timer events, but for the caret of `editor`.
class TimerCensus : public QObject {
 public:
  explicit TimerCensus(const QWidget* editor) : editor_(editor) { qApp->installEventFilter(this); }
  ~TimerCensus() override { qApp->removeEventFilter(this); }
  const QStringList& others() const { return others_; }
  int caretBlinks() const { return caretBlinks_; }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Timer || object == &idleEnd) return false;
    if (object->parent() == editor_) ++caretBlinks_;  // the editor's text control
    else others_ << QStringLiteral("%1 in %2").arg(QString::fromLatin1(object->metaObject()->className()),
                                                     object->parent() ? object->parent()->objectName() : QString());
    return false;
  }

  // The application's own event loop, idle, as a user leaves it: no test
  // helper polling beside it.
  void idleFor(int ms) {
    QEventLoop idle;
    idleEnd.setSingleShot(true);
    connect(&idleEnd, &QTimer::timeout, &idle, &QEventLoop::quit);
    idleEnd.start(ms);
    idle.exec();
  }

 private:
  const QWidget* editor_;
  QTimer idleEnd;
  QStringList others_;
  int caretBlinks_ = 0;
};

}  // namespace

class IdleAfterDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void cleanup() {
    QApplication::setCursorFlashTime(flashTime_);
    testing_support::closeWindows();
  }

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
    TimerCensus census(Form1->Memo1);
    census.idleFor(3000);
    // Five seconds as the user leaves it: nothing but the caret wakes the
    // process.
    QVERIFY(Form1->Memo1->hasFocus());
    const QStringList before = census.others();
    census.idleFor(5000);
    QVERIFY2(census.others().size() == before.size(), qPrintable(census.others().mid(before.size()).join(u',')));
    QVERIFY(census.caretBlinks() > 0);

    // Watching, the dialog took over 100 ticks in five seconds (the folders
    // polled once the system's watches ran out); its share is now none. On
    // a loaded machine the file information the dialog asked for may still
    // be coming in: a second without a tick first, then the five.
    QApplication::setCursorFlashTime(0);
    for (int second = 0; second < 10; ++second) {
      const long long start = cpuTicks();
      census.idleFor(1000);
      if (cpuTicks() == start) break;
    }
    // Of at most three windows of five seconds, one without a tick: a stray
    // tick of a loaded machine is not the watching, which took ticks in
    // every second of every window.
    const int blinks = census.caretBlinks();
    long long ticks = -1;
    for (int window = 0; window < 3 && ticks != 0; ++window) {
      const long long start = cpuTicks();
      census.idleFor(5000);
      ticks = cpuTicks() - start;
    }
    QCOMPARE(census.caretBlinks(), blinks);
    QVERIFY2(census.others().size() == before.size(), qPrintable(census.others().mid(before.size()).join(u',')));
    QCOMPARE(ticks, 0LL);
  }

 private:
  const int flashTime_ = QApplication::cursorFlashTime();
};

QTEST_MAIN(IdleAfterDialogTest)
#include "IdleAfterDialogTest.moc"
