#include "DesktopSupport.h"
#include "WindowTestSupport.h"

#include "Unit1.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

namespace desktop_support {

namespace {

// Runs one X tool and returns what it wrote. A tool that does not start,
// hangs or fails ends the test at once, saying which call it was: carrying
// on from there would only fail later for a reason no longer in sight.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  const QString call = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
  if (!process.waitForStarted(10000)) qFatal("%s: did not start", qPrintable(call));
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    qFatal("%s: no answer within 10 s", qPrintable(call));
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qFatal("%s: failed (exit code %d): %s", qPrintable(call), process.exitCode(),
           qPrintable(QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The number after `label` in xwininfo's report; -1 when it is missing.
qlonglong field(const QString& report, const QString& label) {
  const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?(0x)?[0-9a-fA-F]+)"));
  const QRegularExpressionMatch match = pattern.match(report);
  if (!match.hasMatch()) return -1;
  bool ok = false;
  const qlonglong value = match.captured(1).toLongLong(&ok, 0);
  return ok ? value : -1;
}

QString windowInfo(qlonglong id, const QStringList& more = {}) {
  return run(QStringLiteral("xwininfo"), QStringList{QStringLiteral("-id"), QString::number(id)} + more);
}

}  // namespace

void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }

void clickAt(QWidget* widget, QPoint at, const QString& key) {
  const QPoint screen = widget->mapToGlobal(at);
  xdotool({"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())});
  if (key.isEmpty()) xdotool({"click", "1"});
  else xdotool({"keydown", key, "click", "1", "keyup", key});
}

QRect frameOnScreen(const QWidget* window) {
  // The frame is the ancestor of the window that is a child of the root.
  qlonglong id = static_cast<qlonglong>(window->winId());
  for (int depth = 0; depth < 16; ++depth) {
    const QString tree = windowInfo(id, {QStringLiteral("-tree")});
    const qlonglong parent = field(tree, QStringLiteral("Parent window id"));
    if (parent <= 0 || parent == field(tree, QStringLiteral("Root window id"))) break;
    id = parent;
  }
  const QString info = windowInfo(id);
  const qlonglong border = std::max(0LL, field(info, QStringLiteral("Border width")));
  return QRect(static_cast<int>(field(info, QStringLiteral("Absolute upper-left X")) - border),
               static_cast<int>(field(info, QStringLiteral("Absolute upper-left Y")) - border),
               static_cast<int>(field(info, QStringLiteral("Width")) + 2 * border),
               static_cast<int>(field(info, QStringLiteral("Height")) + 2 * border));
}

QSize screenSize() {
  const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
  return QSize(static_cast<int>(field(info, QStringLiteral("Width"))),
               static_cast<int>(field(info, QStringLiteral("Height"))));
}

bool becomesActive(QWidget* window) {
  return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 15000);
}

void MainWindowOnDesktop::initTestCase() { QVERIFY(dir_.isValid()); }

void MainWindowOnDesktop::init() {
  QVERIFY2(testing_support::showMainWindow(), "the main window did not come up on the screen");
  QVERIFY2(becomesActive(Form1), "the main window did not become the active window");
}

void MainWindowOnDesktop::cleanup() { testing_support::closeWindows(); }

}  // namespace desktop_support
