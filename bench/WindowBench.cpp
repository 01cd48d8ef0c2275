// Speed of what a user waits for, each against its own floor measured in the
// same run: start-up, opening a large program, compiling from the editor,
// inserting into a long program, typing into a long program.
#include "Compiler.h"
#include "ProgramFiles.h"
#include "Programs.h"
#include "Targets.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Median of `runs` timings of `work`, in milliseconds; `prepare` runs before
// each, untimed.
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Medians of `runs` timings each of `ours` and of `floor`, run in turn so
// that both see the same machine; each `prepare` runs before its work,
// untimed.
std::pair<double, double> interleavedMs(int runs, const std::function<void()>& prepareOurs,
                                        const std::function<void()>& ours, const std::function<void()>& prepareFloor,
                                        const std::function<void()>& floor) {
  std::vector<double> oursTimes, floorTimes;
  for (int i = 0; i < runs; ++i) {
    oursTimes.push_back(medianMs(1, prepareOurs, ours));
    floorTimes.push_back(medianMs(1, prepareFloor, floor));
  }
  std::sort(oursTimes.begin(), oursTimes.end());
  std::sort(floorTimes.begin(), floorTimes.end());
  return {oursTimes[oursTimes.size() / 2], floorTimes[floorTimes.size() / 2]};
}

int misses = 0;

void report(const char* what, double ms, double floorMs, double maxRatio, double maxMs = 0) {
  const double ratio = ms / floorMs;
  const bool ok = ratio <= maxRatio && (maxMs == 0 || ms < maxMs);
  if (!ok) ++misses;
  std::printf("%-34s %9.3f ms   floor %9.3f ms   ratio %5.2f   target <= %.2f%s   %s\n", what, ms, floorMs, ratio,
              maxRatio, maxMs > 0 ? (" and < " + std::to_string(static_cast<int>(maxMs)) + " ms").c_str() : "",
              ok ? "ok" : "MISS");
}

// A program of `lines` lines of every kind of command, as a text file holds it.
std::string makeProgram(std::size_t lines, bool commandsOnly) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    const auto& c = kvalto::CommandTable[i % kvalto::CommandTable.size()];
    if (!commandsOnly && i % 7 == 0) text += "; a remark about the next lines";
    else {
      text += c.mnemonic;
      if (c.operandBytes()) text += "_";
      for (int b = 0; b < c.operandBytes(); ++b) text += "3F";
    }
    text += "\r\n";
  }
  return text;
}

void benchStartUp() {
  const auto ours = [] {
    kvalto::CreateWindows();
    Form1->show();
    Form1->grab();  // the first paint of the whole window
  };
  QSize size;  // the main window's size, menu bar included
  const auto floor = [&size] {
    QMainWindow window;
    auto* editor = new QPlainTextEdit(&window);
    window.setCentralWidget(editor);
    window.resize(size);
    window.show();
    window.grab();
  };
  ours();  // the first of each loads fonts and styles; not what is measured
  size = Form1->size();
  kvalto::DestroyWindows();
  floor();
  const auto [oursMs, floorMs] = interleavedMs(15, [] { kvalto::DestroyWindows(); }, ours, [] {}, floor);
  kvalto::DestroyWindows();
  report("start-up (four windows, first paint)", oursMs, floorMs, bench::targets::WindowsStartUpVsBare);
}

void benchOpen(const QString& dir) {
  // Exactly 1 MiB of program text.
  const std::string program = makeProgram(1024 * 1024 / 8, false).substr(0, 1024 * 1024);
  const QString file = dir + "/big.kvalt";
  std::ofstream(file.toStdString(), std::ios::binary) << program;
  kvalto::CreateWindows();
  Form1->show();
  // A bare editor of Memo1's size, font and wrap.
  QPlainTextEdit bare;
  bare.resize(Form1->Memo1->size());
  bare.setFont(Form1->Memo1->font());
  bare.setLineWrapMode(Form1->Memo1->lineWrapMode());
  bare.setWordWrapMode(Form1->Memo1->wordWrapMode());
  bare.show();
  const QString text = QString::fromLatin1(program).replace("\r\n", "\n");
  const auto [oursMs, floorMs] = interleavedMs(
      7, [] { Form1->Memo1->clear(); }, [&] { Form1->OpenProgram(file); }, [&] { bare.clear(); },
      [&] { bare.setPlainText(text); });
  kvalto::DestroyWindows();
  std::printf("  (%zu bytes)\n", program.size());
  report("open a 1 MiB program", oursMs, floorMs, bench::targets::OpenProgramVsSetText);
}

void benchCompile(const QString& dir) {
  // About 40,000 lines that fill a 24C512.
  std::string program;
  std::size_t bytes = 0;
  std::vector<std::string> lines;
  for (std::size_t i = 0; bytes < 65536; ++i) {
    const auto& c = kvalto::CommandTable[(i * 7) % kvalto::CommandTable.size()];
    if (bytes + static_cast<std::size_t>(c.size()) > 65536) break;
    std::string line(c.mnemonic);
    if (c.operandBytes()) line += "_";
    for (int b = 0; b < c.operandBytes(); ++b) line += "A5";
    bytes += static_cast<std::size_t>(c.size());
    lines.push_back(line);
    program += line + "\r\n";
  }
  kvalto::CreateWindows();
  Form1->Memo1->setPlainText(QString::fromLatin1(program).replace("\r\n", "\n"));
  ProgramPath = dir + "/fill.kvalt";
  const std::string image = (dir + "/floor.bin").toStdString();
  const auto [oursMs, floorMs] = interleavedMs(
      21, [] {}, [] { Form1->CompileEditor(); }, [] {},
      [&] {
        kvalto::TextLines source(program);
        kvalto::CompileProgramTo(source, image);
      });
  kvalto::DestroyWindows();
  std::printf("  (%zu lines, %d bytes of image)\n", lines.size(), kvalto::ProgramSize);
  report("compile a full 24C512 from the editor", oursMs, floorMs, bench::targets::EditorCompileVsCore,
         bench::targets::EditorCompileMs);
}

void benchInsert() {
  kvalto::CreateWindows();
  Form1->show();
  Form1->Memo1->setEnabled(true);
  Form1->ListBox1->setCurrentRow(23);  // pause, with its data byte
  const double emptyMs =
      medianMs(201, [] { Form1->Memo1->clear(); }, [] { Form1->Button2Click(); });
  Form1->Memo1->setPlainText(QString::fromLatin1(makeProgram(100000, false)).replace("\r\n", "\n"));
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < 1000; ++i) Form1->Button2Click();
  const double perInsertMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / 1000;
  kvalto::DestroyWindows();
  report("insert into 100,000 lines (each)", perInsertMs, emptyMs, bench::targets::InsertVsEmptyCompile);
}

// A keystroke and the repaint it brings, in the middle of a full 24C512's
// program: a character typed, then taken back with Backspace. Typed before
// a command, it takes the command away and shifts every later address (and
// so the landing of most gotos in view); typed at a line's end, it changes
// that line alone; `line` puts it there instead of the middle. The floor
// is the same keystrokes in a bare editor of Memo1's size, font and wrap,
// holding the same text.
// With `rewrites`, the floor's keystroke is followed by the digits of
// every goto after the line replaced in one edit block of the bare
// editor's document, as many as following rewrites (their places found
// before the clock starts), before the repaint.
void benchKeystroke(const char* what, const std::string& program, bool atLineEnd, int line = -1,
                    bool rewrites = false) {
  kvalto::CreateWindows();
  Form1->show();
  QPlainTextEdit* ours = Form1->Memo1;
  ours->setEnabled(true);
  QPlainTextEdit bare;
  bare.resize(ours->size());
  bare.setFont(ours->font());
  bare.setLineWrapMode(ours->lineWrapMode());
  bare.setWordWrapMode(ours->wordWrapMode());
  bare.show();
  const QString text = QString::fromLatin1(program).replace("\r\n", "\n");
  for (QPlainTextEdit* editor : {ours, &bare}) {
    editor->setPlainText(text);
    QTextCursor at(editor->document()->findBlockByNumber(line < 0 ? editor->blockCount() / 2 : line));
    if (atLineEnd) at.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(at);
    editor->ensureCursorVisible();
    editor->setFocus();
  }
  QCoreApplication::processEvents();
  const auto typer = [](QPlainTextEdit* editor) {
    return [editor, typed = false]() mutable {
      QKeyEvent key(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                    typed ? QString() : QStringLiteral("x"));
      QApplication::sendEvent(editor, &key);
      QCoreApplication::processEvents();  // the marks of the lines in view, then the paint
      typed = !typed;
    };
  };
  std::vector<int> digits;
  if (rewrites)
    for (QTextBlock block = bare.document()->findBlockByNumber(line + 1); block.isValid(); block = block.next())
      if (block.length() >= 10 && block.text().startsWith(QLatin1String("goto_"))) digits.push_back(block.position() + 5);
  const auto bareTyper = [&, zeros = false]() mutable {
    QKeyEvent key(QEvent::KeyPress, zeros ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                  zeros ? QString() : QStringLiteral("x"));
    QApplication::sendEvent(&bare, &key);
    const int moved = zeros ? 0 : 1;  // the x stands before the digits
    if (!digits.empty()) {
      QTextCursor cursor(bare.document());
      cursor.beginEditBlock();
      const QString replaced = zeros ? QStringLiteral("0000") : QStringLiteral("FFFF");
      for (const int at : digits) {
        cursor.setPosition(at + moved);
        cursor.setPosition(at + moved + 4, QTextCursor::KeepAnchor);
        cursor.insertText(replaced);
      }
      cursor.endEditBlock();
    }
    QCoreApplication::processEvents();
    zeros = !zeros;
  };
  const auto [oursMs, floorMs] = interleavedMs(201, [] {}, typer(ours), [] {}, bareTyper);
  kvalto::DestroyWindows();
  if (rewrites)
    std::printf("  (floor: the keystroke in a bare editor, and the digits of its %zu gotos replaced in one edit block)\n",
                digits.size());
  report(what, oursMs, floorMs, bench::targets::KeystrokeVsBareEditor, bench::targets::KeystrokeMs);
}

// What the text control itself takes for the rewrites of a keystroke with
// the jumps following: the digits of every goto of the program replaced
// in one edit block of a bare document with the layout the editor gives
// its own, as many as following rewrites. Where the digits stand is found
// before the clock starts, as following has it from the analysis.
void bareRewrites(const std::string& program) {
  QTextDocument document;
  document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
  document.setPlainText(QString::fromLatin1(program).replace("\r\n", "\n"));
  std::vector<int> digits;
  for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
    if (block.length() >= 10 && block.text().startsWith(QLatin1String("goto_"))) digits.push_back(block.position() + 5);
  bool zeros = false;
  const double ms = medianMs(
      9, [&] { zeros = !zeros; },
      [&] {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        const QString replaced = zeros ? QStringLiteral("0000") : QStringLiteral("FFFF");
        for (const int at : digits) {
          cursor.setPosition(at);
          cursor.setPosition(at + 4, QTextCursor::KeepAnchor);
          cursor.insertText(replaced);
        }
        cursor.endEditBlock();
      });
  std::printf("  (a bare document with its layout takes %.3f ms to replace the digits of its %zu gotos in one edit block)\n",
              ms, digits.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir dir;
  // window_bench [WORD]: only the figures whose name holds WORD.
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const auto run = [&](const char* what, const std::function<void()>& bench) {
    if (only.isEmpty() || QString::fromLatin1(what).contains(only)) bench();
  };
  run("start-up", benchStartUp);
  run("open", [&] { benchOpen(dir.path()); });
  run("compile", [&] { benchCompile(dir.path()); });
  run("insert", benchInsert);
  const auto keystroke = [&](const char* what, const std::function<std::string()>& program, bool atLineEnd,
                             int line = -1) {
    run(what, [&] { benchKeystroke(what, program(), atLineEnd, line); });
  };
  keystroke("keystroke at a line's end, 30,000 lines", bench::cleanProgram, true);
  keystroke("keystroke shifting later addresses", bench::cleanProgram, false);
  keystroke("keystroke shifting addresses, typos", bench::typoProgram, false);
  // Near the start, with the jumps following (as they do from start-up):
  // every later address moves, and each keystroke rewrites about 9,000 gotos.
  run("keystroke near the start, jumps following", [] {
    benchKeystroke("keystroke near the start, jumps following", bench::cleanProgram(), false, 10, true);
    bareRewrites(bench::cleanProgram());
  });
  std::printf("%s\n", misses ? "some figures miss their targets" : "every figure within its target");
  return 0;
}
