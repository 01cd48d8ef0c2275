#include "DesktopSupport.h"

#include <QRegularExpression>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace desktop_support {

namespace {

// Runs a program and gives back what it wrote. Started by posix_spawn, which
// runs the child on a stack of its own: a child that borrows the test's
// stack, as a vfork does, leaves marks there that AddressSanitizer then
// takes for overflows.
QString run(const char* program, const QStringList& arguments) {
  std::vector<QByteArray> words{QByteArray(program)};
  for (const QString& a : arguments) words.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = -1;
  const int started = posix_spawnp(&child, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  QByteArray text;
  char buffer[4096];
  for (ssize_t n; started == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (started == 0) waitpid(child, nullptr, 0);
  return QString::fromLocal8Bit(text);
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
  return run("xwininfo", QStringList{QStringLiteral("-id"), QString::number(id)} + more);
}

}  // namespace

void xdotool(const QStringList& arguments) { run("xdotool", arguments); }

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
  const QString info = run("xwininfo", {QStringLiteral("-root")});
  return QSize(static_cast<int>(field(info, QStringLiteral("Width"))),
               static_cast<int>(field(info, QStringLiteral("Height"))));
}

}  // namespace desktop_support
