#include "SimulatorLink.h"

#include "CaptionFit.h"
#include "CommandTexts.h"
#include "MessageBoxes.h"
#include "ProgramEditor.h"
#include "SimulatorWindow.h"

#include <QFileInfo>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <stdexcept>

namespace kvalto {

namespace {

// The simulator's current line, and the line of a report the user picked:
// the two marks differ so that neither is taken for the other.
const QColor ExecutionMarkColour(0xFF, 0xE8, 0x80);
const QColor PickedLineColour(0xD8, 0xE4, 0xFF);

// How long after the last keystroke the texts are compared again.
constexpr int CompareDelayMs = 150;

}  // namespace

SimulatorLink::SimulatorLink(ProgramEditor* editor, std::function<QString()> programPath, QWidget* mainWindow)
    : QObject(mainWindow), editor_(editor), programPath_(std::move(programPath)), mainWindow_(mainWindow) {
  connect(editor_, &ProgramEditor::markerClicked, this, &SimulatorLink::toggleBreakpoint);
  connect(editor_, &ProgramEditor::breakpointsChanged, this, &SimulatorLink::passBreakpoints);
  // F8 and F4 work from the simulator window too: its user sets breakpoints
  // and runs to the editor's cursor while looking at the run.
  auto* breakpointKey = new QShortcut(QKeySequence(Qt::Key_F8), mainWindow_);
  breakpointKey->setContext(Qt::ApplicationShortcut);
  connect(breakpointKey, &QShortcut::activated, this, [this] {
    if (!editor_->isEnabled()) return;
    const int line = editor_->textCursor().blockNumber();
    if (static_cast<std::size_t>(line) < editor_->analysis().lineCount() &&
        editor_->analysis().line(static_cast<std::size_t>(line)).command)
      toggleBreakpoint(line);
  });
  auto* runToCursorKey = new QShortcut(QKeySequence(Qt::Key_F4), mainWindow_);
  runToCursorKey->setContext(Qt::ApplicationShortcut);
  connect(runToCursorKey, &QShortcut::activated, this, [this] { RunCommand([this] { runToCursor(); }); });

  compareLater_.setSingleShot(true);
  compareLater_.setInterval(CompareDelayMs);
  connect(&compareLater_, &QTimer::timeout, this, &SimulatorLink::compareTexts);
  connect(editor_->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (window_ && window_->hasProgram() && (removed != 0 || added != 0)) compareLater_.start();
  });
}

SimulatorLink::~SimulatorLink() = default;

void SimulatorLink::open() {
  if (!window_) {
    window_ = std::make_unique<SimulatorWindow>();
    FitCaptions(window_.get());
    connect(window_.get(), &SimulatorWindow::currentLineChanged, this,
            [this](int line) { markEditorLine(line, false); });
    connect(window_.get(), &SimulatorWindow::lineActivated, this, [this](int line) { markEditorLine(line, true); });
    connect(window_.get(), &SimulatorWindow::runToCursorRequested, this,
            [this] { RunCommand([this] { runToCursor(); }); });
    connect(window_.get(), &SimulatorWindow::newTextWanted, this, [this] { load(); });
    // The editor judges the program by the chip the simulator runs it in.
    const auto passChip = [this] { editor_->setChip(window_->chipCapacity(), window_->chosenChipName()); };
    connect(window_.get(), &SimulatorWindow::chipChanged, this, passChip);
    passChip();
    window_->placeBeside(mainWindow_);
  }
  window_->showSimulator();
  load();
}

void SimulatorLink::followProgram() {
  if (!window_) return;
  currentLine_ = pickedLine_ = QTextCursor();
  editor_->setLineMarks({});
  if (!editor_->isEnabled()) {
    compareLater_.stop();
    loadedLines_.clear();
    same_ = sameAtEnd_ = 0;
    shift_ = 0;
    window_->clearProgram();
    return;
  }
  try {
    load();
  } catch (const std::length_error&) {
    // The window says that the program does not fit its chip.
  }
}

// The editor's text as it is now goes to the simulator, with the
// breakpoints of its lines.
void SimulatorLink::load() {
  compareLater_.stop();
  const ProgramAnalysis& analysis = editor_->analysis();
  loadedLines_.assign(analysis.lineCount(), {});
  for (std::size_t line = 0; line < analysis.lineCount(); ++line) loadedLines_[line] = analysis.text(line);
  same_ = loadedLines_.size();
  sameAtEnd_ = 0;
  shift_ = 0;
  window_->setTextChanged(false);
  const std::string text = editor_->programBytes();
  const QString path = programPath_();
  // The breakpoints first, so that the load maps them to its lines.
  QList<int> lines;
  for (int line : editor_->breakpoints()) lines.append(line + 1);
  window_->setBreakpointLines(lines);
  window_->loadProgram(ImageOf(analysis), text, QFileInfo(path).fileName(), path);
}

// How the editor's lines stand to the loaded ones: the lines alike at the
// start and at the end; a change in the middle is the part that maps to
// nothing.
void SimulatorLink::compareTexts() {
  if (!window_ || !window_->hasProgram()) return;
  const ProgramAnalysis& analysis = editor_->analysis();
  const std::size_t now = analysis.lineCount(), was = loadedLines_.size();
  std::size_t same = 0;
  while (same < now && same < was && analysis.text(same) == loadedLines_[same]) ++same;
  std::size_t atEnd = 0;
  while (atEnd < now - same && atEnd < was - same && analysis.text(now - 1 - atEnd) == loadedLines_[was - 1 - atEnd])
    ++atEnd;
  same_ = same;
  sameAtEnd_ = atEnd;
  shift_ = static_cast<long long>(now) - static_cast<long long>(was);
  window_->setTextChanged(!(same == now && same == was));
  passBreakpoints();
}

std::optional<int> SimulatorLink::loadedLine(int editorLine) const {
  const auto line = static_cast<std::size_t>(editorLine - 1);
  const std::size_t now = editor_->analysis().lineCount();
  if (editorLine <= 0 || line >= now) return std::nullopt;
  if (line < same_) return editorLine;
  if (line >= now - sameAtEnd_) return static_cast<int>(static_cast<long long>(editorLine) - shift_);
  return std::nullopt;
}

std::optional<int> SimulatorLink::editorLine(int loadedLine) const {
  const auto line = static_cast<std::size_t>(loadedLine - 1);
  const std::size_t was = loadedLines_.size();
  if (loadedLine <= 0 || line >= was) return std::nullopt;
  if (line < same_) return loadedLine;
  if (line >= was - sameAtEnd_) return static_cast<int>(static_cast<long long>(loadedLine) + shift_);
  return std::nullopt;
}

void SimulatorLink::toggleBreakpoint(int line) {
  QList<int> lines = editor_->breakpoints();
  if (lines.contains(line)) lines.removeAll(line);
  else lines.append(line);
  std::sort(lines.begin(), lines.end());
  editor_->setBreakpoints(lines);
  passBreakpoints();
}

// The breakpoints of the editor's lines that the loaded text holds too; the
// simulator counts lines from 1, the editor from 0.
void SimulatorLink::passBreakpoints() {
  if (!window_) return;
  QList<int> lines;
  for (int line : editor_->breakpoints())
    if (const auto loaded = loadedLine(line + 1)) lines.append(*loaded);
  window_->setBreakpointLines(lines);
}

void SimulatorLink::runToCursor() {
  if (!window_ || !window_->isVisible() || !window_->hasProgram()) return;
  // A changed text is loaded first, unless the user keeps the run.
  window_->followText();
  const int cursorLine = editor_->textCursor().blockNumber() + 1;
  if (const auto line = loadedLine(cursorLine)) window_->runToLine(*line);
  else window_->noteLineNotLoaded(cursorLine);
}

// Marks line `line` (from 1 in the loaded text; 0 for none) in the editor:
// the current line, scrolled into view with the user's cursor left where it
// is; with `picked` the line of a report the user picked, in a look of its
// own beside the current line, the cursor moved there and the editor given
// the keyboard.
void SimulatorLink::markEditorLine(int line, bool picked) {
  const std::optional<int> shown = line > 0 ? editorLine(line) : std::nullopt;
  const QTextBlock block = shown ? editor_->document()->findBlockByNumber(*shown - 1) : QTextBlock();
  if (picked) {
    pickedLine_ = block.isValid() ? QTextCursor(block) : QTextCursor();
  } else {
    currentLine_ = block.isValid() ? QTextCursor(block) : QTextCursor();
    pickedLine_ = QTextCursor();
  }
  QList<QTextEdit::ExtraSelection> marks;
  for (const auto& [at, colour] : {std::pair{currentLine_, ExecutionMarkColour}, std::pair{pickedLine_, PickedLineColour}}) {
    if (at.isNull()) continue;
    QTextEdit::ExtraSelection mark;
    mark.cursor = at;
    mark.format.setBackground(colour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    marks.append(mark);
  }
  editor_->setLineMarks(marks);
  if (!block.isValid()) return;
  if (picked) {
    editor_->setTextCursor(QTextCursor(block));
    editor_->activateWindow();
    editor_->setFocus();
    return;
  }
  // While the user types, the view stays where the user put it.
  if (editor_->hasFocus()) return;
  editor_->scrollToBlock(block);
}

}  // namespace kvalto
