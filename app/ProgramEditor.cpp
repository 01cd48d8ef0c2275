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

ProgramEditor::ProgramEditor(QWidget* parent) : QPlainTextEdit(parent) {}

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
  const bool shiftBreak = event->matches(QKeySequence::InsertLineSeparator);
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

void ProgramEditor::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData())) return TakeDraggedFile(event);
  QPlainTextEdit::dragEnterEvent(event);
}

void ProgramEditor::dragMoveEvent(QDragMoveEvent* event) {
  if (DraggedFile(event->mimeData())) return TakeDraggedFile(event);
  QPlainTextEdit::dragMoveEvent(event);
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
  if (const std::optional<QString> file = DraggedFile(event->mimeData())) {
    TakeDraggedFile(event);
    emit fileDropped(*file);
    return;
  }
  if (!dropFits(*event)) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    // The text control leaves its drop caret behind otherwise.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);
    return refuse();
  }
  QPlainTextEdit::dropEvent(event);
}

}  // namespace kvalto
