#include "WindowTestSupport.h"

#include "ProgramAnalysis.h"
#include "ProgramEditor.h"
#include "Unit1.h"
#include "Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

Reply Reply::file(const QString& name) {
  return {[name](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return QTest::keyClick(w, Qt::Key_Escape);
    // Typed into the name field, as a user types it.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field) field->setText(name);
    else dialog->selectFile(name);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through its base
  }};
}

Reply Reply::escape() {
  return {[](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }};
}

Reply Reply::button(const QString& text) {
  return {[text](QWidget* w) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->text() == text) return b->click();
    QTest::keyClick(w, Qt::Key_Escape);
  }};
}

Reply Reply::enter() {
  return {[](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }};
}

namespace {

BoxSeen describe(QWidget* w) {
  BoxSeen seen;
  seen.title = w->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    seen.text = box->text();
    seen.icon = box->icon();
    const auto buttons = box->buttons();
    // In the order the box lays them out, left to right.
    QList<QAbstractButton*> ordered(buttons.begin(), buttons.end());
    std::sort(ordered.begin(), ordered.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
    for (QAbstractButton* b : ordered) seen.buttons << b->text();
    if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
  }
  seen.isFileDialog = qobject_cast<QFileDialog*>(w) != nullptr;
  return seen;
}

}  // namespace

std::vector<BoxSeen> answering(std::vector<Reply> replies, const std::function<void()>& command) {
  std::vector<BoxSeen> seen;
  std::size_t next = 0;
  // The window answered last; answered once, however long it stays open
  // after its reply (a key through the X server arrives later).
  QPointer<QWidget> handled;
  QObject replying;  // a reply still pending when the command is done is dropped
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (handled && (handled != modal || !handled->isVisible())) handled = nullptr;
    if (!modal || modal == handled || !modal->isVisible()) return;
    handled = modal;
    seen.push_back(describe(modal));
    const Reply reply = next < replies.size() ? replies[next++] : Reply::escape();
    QTimer::singleShot(0, &replying, [modal = QPointer<QWidget>(modal), reply] {
      if (modal) reply.act(modal);
    });
  });
  timer.start();
  command();
  timer.stop();
  return seen;
}

bool showMainWindow() {
  kvalto::CreateWindows();
  Form1->show();
  return QTest::qWaitForWindowExposed(Form1);
}

bool startMainWindow() {
  const bool shown = showMainWindow();
  ProgramPath.clear();
  QGuiApplication::clipboard()->clear();
  Form1->activateWindow();
  QApplication::setActiveWindow(Form1);
  return shown;
}

void closeWindows() {
  Form1->Memo1->setEnabled(false);  // the editor state decides whether it asks
  kvalto::DestroyWindows();
}

QString differenceFromFreshAnalysis() {
  std::vector<std::string> lines;
  const std::string text = Form1->ProgramText();
  for (std::string_view rest = text;;) {
    const std::size_t brk = rest.find("\r\n");
    lines.emplace_back(rest.substr(0, brk));
    if (brk == std::string_view::npos) break;
    rest.remove_prefix(brk + 2);
  }
  kvalto::ProgramAnalysis fresh;
  fresh.reset(std::move(lines));
  const kvalto::ProgramAnalysis& kept = editor()->analysis();
  if (kept.lineCount() != fresh.lineCount())
    return QStringLiteral("%1 lines kept, %2 in the text").arg(kept.lineCount()).arg(fresh.lineCount());
  for (std::size_t i = 0; i < fresh.lineCount(); ++i) {
    const bool same = kept.text(i) == fresh.text(i) && kept.line(i) == fresh.line(i) &&
                      std::ranges::equal(kept.findings(i), fresh.findings(i)) && kept.jump(i) == fresh.jump(i);
    if (!same) return QStringLiteral("line %1 (%2) differs").arg(i).arg(QString::fromStdString(std::string(fresh.text(i))));
  }
  return {};
}

kvalto::ProgramEditor* editor() { return Form1->Memo1; }

QTextBlock blockOf(int line) { return editor()->document()->findBlockByNumber(line); }

int rowOf(int line) { return editor()->cursorRect(QTextCursor(blockOf(line))).center().y(); }

QByteArray readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

}  // namespace testing_support
