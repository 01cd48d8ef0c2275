// The program editor's text: what it takes in (typing, input methods, paste,
// the middle button, drops) under the file's rules, the analysis that follows
// it line for line, and the breakpoints that follow its lines. What it shows
// of the analysis beside the text is in ProgramEditorHints.cpp.
#include "ProgramEditor.h"

#include "MessageBoxes.h"
#include "ProgramFiles.h"
#include "ProgramText.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace kvalto {

namespace {

// Whether the text control inserts a key's text: the same test it applies
// itself, so that only a key that would add text can be refused.
bool insertsTypedText(const QKeyEvent& event, bool tabInserts) {
  const QString text = event.text();
  if (text.isEmpty()) return false;
  const QChar first = text.front();
  if (first.category() == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return false;
  if (first.isPrint() || first.category() == QChar::Other_PrivateUse) return true;
  if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) return true;
  return first == u'\t' && tabInserts;
}

QKeyEvent withText(const QKeyEvent& event, const QString& text) {
  return QKeyEvent(event.type(), event.key(), event.modifiers(), event.nativeScanCode(), event.nativeVirtualKey(),
                   event.nativeModifiers(), text, event.isAutoRepeat(), static_cast<quint16>(event.count()));
}

// A change of more blocks than this takes their text out of the document in
// one piece, not block by block.
constexpr int BlockByBlock = 64;

}  // namespace

std::optional<QString> DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return std::nullopt;
}

void TakeDraggedFile(QDropEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

ProgramEditor::ProgramEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setUpHints();
  analysis_.reset({std::string()});
  connect(document(), &QTextDocument::contentsChange, this, &ProgramEditor::textChanged);
}

ProgramEditor::~ProgramEditor() = default;

// A line break is one block separator in the document and CR LF in the
// file, and the document holds no other kind of break.
qsizetype ProgramEditor::fileLength(int from, int to) const {
  const QTextDocument* text = document();
  return (to - from) + (text->findBlock(to).blockNumber() - text->findBlock(from).blockNumber());
}

std::optional<QString> ProgramEditor::admitted(const QString& input, const QTextCursor& cursor) const {
  QString text = EditorTextFromInput(input);
  const qsizetype length = fileLength(0, document()->characterCount() - 1) -
                           fileLength(cursor.selectionStart(), cursor.selectionEnd()) +
                           FileLengthOfEditorText(text);
  if (static_cast<std::size_t>(length) > MemoCapacity) return std::nullopt;
  return text;
}

// The error box comes once the event that was refused is over: a drop, for
// one, must not wait for the user to answer a box.
void ProgramEditor::refuse() {
  if (refusing_) return;
  refusing_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        ShowErrorBox(QString::fromLatin1(TextTooLongMessage.data(), static_cast<qsizetype>(TextTooLongMessage.size())));
        refusing_ = false;
      },
      Qt::QueuedConnection);
}

bool ProgramEditor::canInsertFromMimeData(const QMimeData* source) const {
  return source && source->hasText() && !source->text().isEmpty();
}

// Paste, the middle button and drops all come here. The clipboard may hand
// over no data at all, or an offer whose owner has gone: that inserts
// nothing, and never reaches the text control, which cannot take it.
void ProgramEditor::insertFromMimeData(const QMimeData* source) {
  userEdit(false, [&] { insertAdmitted(source); });
}

void ProgramEditor::insertAdmitted(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  const QString text = source->text();
  if (text.isEmpty()) return;
  const std::optional<QString> kept = admitted(text, textCursor());
  if (!kept) return refuse();
  QMimeData plain;
  plain.setText(*kept);
  QPlainTextEdit::insertFromMimeData(&plain);
}

void ProgramEditor::keyPressEvent(QKeyEvent* event) {
  showPointerForKey(*event);
  // Ctrl+Y redoes as Ctrl+Shift+Z does: the redo key Windows users know.
  const bool ctrlY = event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier;
  if ((ctrlY || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) && !isReadOnly()) {
    undoOrRedo(!event->matches(QKeySequence::Undo));
    event->accept();
    return;
  }
  // Ctrl+., as in the editors that offer quick fixes; Alt+Return, as in
  // Qt Creator.
  const bool fixKey = (event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier) ||
                      ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       event->modifiers() == Qt::AltModifier);
  if (fixKey) {
    event->accept();
    return showQuickFixes();
  }
  const bool deletes = (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const bool types = deletes || event->matches(QKeySequence::InsertLineSeparator) ||
                     event->matches(QKeySequence::InsertParagraphSeparator) ||
                     insertsTypedText(*event, !tabChangesFocus());
  // A character typed or deleted where nothing is selected is no edit
  // block of the text control's, which the rewrites could join.
  const bool lineBreak = event->matches(QKeySequence::InsertLineSeparator) ||
                         event->matches(QKeySequence::InsertParagraphSeparator);
  userEdit(types, [&] { typeKey(event); }, types && !lineBreak && !textCursor().hasSelection());
}

void ProgramEditor::typeKey(QKeyEvent* event) {  const bool shiftBreak = event->matches(QKeySequence::InsertLineSeparator);
  const bool lineBreak = shiftBreak || event->matches(QKeySequence::InsertParagraphSeparator);
  if (!lineBreak && !insertsTypedText(*event, !tabChangesFocus())) return QPlainTextEdit::keyPressEvent(event);

  const std::optional<QString> kept = admitted(lineBreak ? QStringLiteral("\n") : event->text(), textCursor());
  if (!kept) {
    event->accept();
    return refuse();
  }
  if (lineBreak ? !shiftBreak : *kept == event->text()) return QPlainTextEdit::keyPressEvent(event);

  // Shift+Return breaks the line like Return does; a character the file
  // cannot store is typed as what the editor keeps of it.
  QKeyEvent replaced = shiftBreak ? QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"))
                                 : withText(*event, *kept);
  QPlainTextEdit::keyPressEvent(&replaced);
  event->setAccepted(replaced.isAccepted());
}

void ProgramEditor::inputMethodEvent(QInputMethodEvent* event) {
  userEdit(!event->commitString().isEmpty(), [&] { inputAdmitted(event); });
}

void ProgramEditor::inputAdmitted(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  if (commit.isEmpty()) return QPlainTextEdit::inputMethodEvent(event);
  const std::optional<QString> kept = admitted(commit, textCursor());
  if (kept && *kept == commit) return QPlainTextEdit::inputMethodEvent(event);

  // The composition ends either way; a refused one commits nothing.
  QInputMethodEvent replaced(event->preeditString(), event->attributes());
  if (kept) replaced.setCommitString(*kept, event->replacementStart(), event->replacementLength());
  else refuse();
  QPlainTextEdit::inputMethodEvent(&replaced);
  event->setAccepted(replaced.isAccepted());
}

// A text that does not fit is refused while it is dragged, not only at the
// drop: the source is told the drop is ignored, and keeps its text even
// where it would delete what was moved.
void ProgramEditor::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData())) return TakeDraggedFile(event);
  if (!dropFits(*event)) return refuseDrag(event);
  QPlainTextEdit::dragEnterEvent(event);
}

void ProgramEditor::dragMoveEvent(QDragMoveEvent* event) {
  if (DraggedFile(event->mimeData())) return TakeDraggedFile(event);
  if (!dropFits(*event)) return refuseDrag(event);
  QPlainTextEdit::dragMoveEvent(event);
}

void ProgramEditor::refuseDrag(QDropEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
  // The text control leaves its drop caret behind otherwise.
  QDragLeaveEvent leave;
  QPlainTextEdit::dragLeaveEvent(&leave);
}

// Whether the text of a drop fits where it is dropped. A move within the
// editor takes out what it puts in.
bool ProgramEditor::dropFits(const QDropEvent& event) const {
  const QMimeData* data = event.mimeData();
  if (!data || !data->hasText()) return true;
  const auto* source = qobject_cast<const QWidget*>(event.source());
  if (event.dropAction() == Qt::MoveAction && source && (source == this || isAncestorOf(source))) return true;
  return admitted(data->text(), cursorForPosition(event.position().toPoint())).has_value();
}

// A drop that is refused is answered "ignored", so that its source keeps
// what was dragged.
void ProgramEditor::dropEvent(QDropEvent* event) {
  userEdit(false, [&] { dropAdmitted(event); });
}

void ProgramEditor::dropAdmitted(QDropEvent* event) {
  if (const std::optional<QString> file = DraggedFile(event->mimeData())) {
    TakeDraggedFile(event);
    emit fileDropped(*file);
    return;
  }
  if (!dropFits(*event)) {
    refuseDrag(event);
    return refuse();
  }
  QPlainTextEdit::dropEvent(event);
}

// ---- The analysis of the text ----

// The analysis follows the document block for block: the blocks that the
// change touched give way to what they hold now. Only those are read and
// converted, as the compile converts them.
void ProgramEditor::textChanged(int position, int removed, int added) {
  const QTextDocument* text = document();
  const int blocks = text->blockCount();
  const int old = static_cast<int>(analysis_.lineCount());
  const int end = std::min(position + added, std::max(0, text->characterCount() - 1));
  const QTextBlock firstBlock = text->findBlock(std::min(position, end));
  const int first = firstBlock.isValid() ? firstBlock.blockNumber() : 0;
  const QTextBlock lastBlock = text->findBlock(end);
  const int last = lastBlock.isValid() ? lastBlock.blockNumber() : blocks - 1;
  const int now = last - first + 1;
  const int before = now - (blocks - old);
  // A text put in as a whole is another program: its lines have no
  // breakpoints.
  if (!breakpoints_.empty() && replacesAll(position, removed, before)) {
    breakpoints_.clear();
    emit breakpointsChanged();
  }
  // Following's own digits: the analysis holds them already, and they
  // take out no line.
  const bool ours = rewriting_;
  const bool dropped = !ours && !breakpoints_.empty() && dropRemovedBreakpoints(position, removed, first, before);
  if (!ours) {
    const int replaced = (before < 0 || first + before > old) ? -1 : before;
    moveFollowNotes(first, replaced, now);
    takeEdit(position, first, replaced, now);
  }
  offerFollows();
  if (!breakpoints_.empty() || dropped) moveBreakpoints(dropped);
  noteStaleMarks(static_cast<std::size_t>(first), static_cast<std::size_t>(now));
  if (hintsShown_) {
    placeGutter();
    gutter_->updateChangedRows();
    scheduleRefresh();
  } else if (!breakpoints_.empty() || dropped) {
    gutter_->update();
  }
}

// Whether a change took away the whole of the old text.
bool ProgramEditor::replacesAll(int position, int removed, int before) const {
  const std::size_t old = analysis_.lineCount();
  if (position != 0 || before < 0 || static_cast<std::size_t>(before) != old) return false;
  std::size_t length = old - 1;  // the breaks
  for (std::size_t line = 0; line < old; ++line) length += analysis_.text(line).size();
  return removed > 0 && static_cast<std::size_t>(removed) >= length;
}

std::vector<std::string> ProgramEditor::linesOf(const QTextBlock& first, int count) const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  if (count <= BlockByBlock) {
    QTextBlock block = first;
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next())
      lines.push_back(FileBytesFromEditorText(block.text()));
    return lines;
  }
  const QTextBlock last = document()->findBlockByNumber(first.blockNumber() + count - 1);
  const int from = first.position();
  const int to = last.position() + last.length() - 1;
  // Block breaks come out as CR LF, and no block holds a CR or LF of its own.
  const std::string bytes = FileBytesFromEditorText(document()->toRawText().mid(from, to - from));
  std::string_view rest = bytes;
  for (;;) {
    const std::size_t brk = rest.find("\r\n");
    lines.emplace_back(rest.substr(0, brk));
    if (brk == std::string_view::npos) break;
    rest.remove_prefix(brk + 2);
  }
  return lines;
}

std::string ProgramEditor::programBytes() const {
  const std::size_t lines = analysis_.lineCount();
  std::size_t size = 2 * (lines - 1);
  for (std::size_t line = 0; line < lines; ++line) size += analysis_.text(line).size();
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t line = 0; line < lines; ++line) {
    if (line > 0) bytes += "\r\n";
    bytes += analysis_.text(line);
  }
  return bytes;
}

// ---- Breakpoints ----

void ProgramEditor::setBreakpoints(const QList<int>& lines) {
  QList<int> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  breakpoints_.clear();
  for (int line : sorted) {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (block.isValid()) breakpoints_.push_back({QTextCursor(block), line});
  }
  gutter()->update();
}

QList<int> ProgramEditor::breakpoints() const {
  QList<int> lines;
  lines.reserve(static_cast<qsizetype>(breakpoints_.size()));
  for (const Breakpoint& b : breakpoints_) lines.append(b.line);
  return lines;
}

// Before the analysis takes the change, it still holds the old lines: a
// breakpoint whose line the change removed, its text and its break, goes
// with it. `first` is the first line changed, `before` how many lines the
// change replaced; their old text began where line `first` begins now.
bool ProgramEditor::dropRemovedBreakpoints(int position, int removed, int first, int before) {
  if (removed == 0) return false;
  const int end = position + removed;
  const auto old = static_cast<int>(analysis_.lineCount());
  int start = document()->findBlockByNumber(first).position();
  int line = first;
  return std::erase_if(breakpoints_, [&](const Breakpoint& b) {
    if (b.line < first || b.line >= first + before) return false;
    for (; line < b.line; ++line) start += static_cast<int>(analysis_.text(static_cast<std::size_t>(line)).size()) + 1;
    const int length = static_cast<int>(analysis_.text(static_cast<std::size_t>(b.line)).size());
    const bool hasBreak = b.line + 1 < old;
    return start >= position && start + length + (hasBreak ? 1 : 0) <= end;
  }) > 0;
}

// A breakpoint's cursor moves with the text: a line broken before its first
// character takes the breakpoint along to where its text now stands, and a
// line joined to the one before takes it there. Two that end on one line
// are one.
void ProgramEditor::moveBreakpoints(bool dropped) {
  bool moved = dropped;
  std::vector<Breakpoint> kept;
  kept.reserve(breakpoints_.size());
  for (Breakpoint& b : breakpoints_) {
    const int line = b.at.blockNumber();
    moved |= line != b.line;
    if (b.at.positionInBlock() != 0) b.at.movePosition(QTextCursor::StartOfBlock);
    if (!kept.empty() && kept.back().line == line) continue;
    kept.push_back({b.at, line});
  }
  moved |= kept.size() != breakpoints_.size();
  breakpoints_ = std::move(kept);
  if (moved) {
    gutter()->update();
    emit breakpointsChanged();
  }
}

}  // namespace kvalto
