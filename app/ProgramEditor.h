// The program editor: a plain text editor that takes in only what the
// program file can store and the editor can open again.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QTextCursor;

namespace kvalto {

/// The local file that a drag carries, if it carries one: file managers
/// offer its address as text too, which is no program text.
std::optional<QString> DraggedFile(const QMimeData* data);

/// Takes a dragged file as a copy: a source told "moved" would delete it.
void TakeDraggedFile(QDropEvent* event);

/// The editor `Memo1`. Everything the user puts in (typing, input methods,
/// paste, the middle button, drag and drop) is held to the editor's text
/// rules before it enters the document, so that it is part of the user's own
/// undo step; what would take the text past the capacity is refused whole,
/// with the error box. Its line breaks are always block breaks, so that the
/// text's length in the file is known without reading it.
class ProgramEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ProgramEditor(QWidget* parent = nullptr);

  /// `input` as the editor holds it once it takes the place of `cursor`'s
  /// selection; nothing when the text would then be longer than the editor
  /// holds.
  std::optional<QString> admitted(const QString& input, const QTextCursor& cursor) const;

 signals:
  /// A program file was dropped on the editor: it is to be opened, not
  /// inserted as text.
  void fileDropped(const QString& name);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  qsizetype fileLength(int from, int to) const;
  void refuse();
  bool dropFits(const QDropEvent& event) const;

  bool refusing_ = false;  // an error box is on its way
};

}  // namespace kvalto
