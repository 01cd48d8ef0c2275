// The program editor: a plain text editor that takes in only what the
// program file can store and the editor can open again, and shows what the
// compile will make of each line.
#pragma once

#include "Gutter.h"
#include "JumpFollowing.h"
#include "ProgramAnalysis.h"
#include "QuickFixes.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextLayout>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QContextMenuEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class QTextBlock;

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
///
/// Beside the text it shows what the compile makes of it: a gutter at its
/// left with a marker column (findings, breakpoints) and the image address
/// of every command line; the mnemonic, the operand digits and the ignored
/// rest in colours of their own; the part of a line that a finding concerns
/// underlined, with the finding as the line's tooltip; Ctrl+click on a goto
/// goes to the line it jumps to. None of it touches the text.
class ProgramEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ProgramEditor(QWidget* parent = nullptr);
  ~ProgramEditor() override;

  /// `input` as the editor holds it once it takes the place of `cursor`'s
  /// selection; nothing when the text would then be longer than the editor
  /// holds.
  std::optional<QString> admitted(const QString& input, const QTextCursor& cursor) const;

  /// The analysis of the text as it stands, one line per block.
  const ProgramAnalysis& analysis() const { return analysis_; }
  /// The text as the file holds it (Windows-1251, CR LF between lines), put
  /// together from the analysis' copy of the lines instead of the document.
  std::string programBytes() const;

  /// The chip the program is for, as chosen in the simulator: its image
  /// must fit it, and its gotos stay within it. Before any is chosen, the
  /// largest (the analysis' own).
  void setChip(std::uint32_t capacity, const std::string& name);

  /// Turns the gutter, the marks, the colouring and the jumps on or off; on
  /// at first.
  void setHintsShown(bool shown);

  /// Draws a breakpoint in the marker column of each of `lines` (0-based
  /// block numbers). A breakpoint stays with its line as the text is edited
  /// and goes with it when the line is removed; a text put in as a whole
  /// clears them.
  void setBreakpoints(const QList<int>& lines);
  /// The lines with a breakpoint, in ascending order.
  QList<int> breakpoints() const;

  /// Selections that others lay on the text, such as the simulator's
  /// current line: the extra selections, which the editor's own marks leave
  /// to them.
  void setLineMarks(const QList<QTextEdit::ExtraSelection>& marks) { setExtraSelections(marks); }
  /// Scrolls `block` into view, a third down the view, when it is not in
  /// view already; the cursor stays where it is.
  void scrollToBlock(const QTextBlock& block);
  QList<QTextEdit::ExtraSelection> lineMarks() const { return extraSelections(); }

  /// What the gutter shows beside line `line`: the image address of its
  /// command in hex digits (four at least), or nothing for a line without
  /// one.
  QString addressText(int line) const;
  /// The findings of line `line` in Russian, one to a row, as its tooltip
  /// shows them; empty when it has none.
  QString findingsText(int line) const;

  /// The gutter at the editor's left; hidden while the hints are off.
  QWidget* gutter() const;

  /// Turns on or off the following of jumps: while on, an edit that moves
  /// a command that gotos landed on rewrites their addresses in the same
  /// undo step. On at first.
  void setJumpsFollow(bool follow);
  bool jumpsFollow() const { return jumpsFollow_; }
  /// What following did to the goto of line `line`, in Russian, as its
  /// tooltip shows it; empty when it did nothing there.
  QString followText(int line) const;
  /// What following did to line `line` that the marker column shows now.
  std::optional<FollowKind> followMark(int line) const;

  /// The plain mend of line `line`'s first finding, if it has one.
  std::optional<QuickFix> quickFix(int line) const;
  /// Makes that mend, as one undo step.
  void applyQuickFix(int line);
  /// Mends every line that has a plain mend, as one undo step.
  void applyAllQuickFixes();
  bool hasQuickFixes() const;
  /// The fixes of the cursor's line and of the program, in a menu at the
  /// cursor (Ctrl+.).
  void showQuickFixes();

 signals:
  /// A click in the marker column beside command line `line` (0-based).
  void markerClicked(int line);
  /// A click on the address digits beside a command line whose address a
  /// goto can reach: the four digits.
  void addressClicked(const QString& address);
  /// An edit moved or removed breakpoints.
  void breakpointsChanged();
  /// A program file was dropped on the editor: it is to be opened, not
  /// inserted as text.
  void fileDropped(const QString& name);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The marks, the tooltips and the jumps: ProgramEditorHints.cpp; the
  // gutter paints from the editor's rows.
  friend class Gutter;
  void setUpHints();

  void typeKey(QKeyEvent* event);
  void inputAdmitted(QInputMethodEvent* event);
  void insertAdmitted(const QMimeData* source);
  void dropAdmitted(QDropEvent* event);
  qsizetype fileLength(int from, int to) const;
  void refuse();
  bool dropFits(const QDropEvent& event) const;
  void refuseDrag(QDropEvent* event);

  void textChanged(int position, int removed, int added);
  std::vector<std::string> linesOf(const QTextBlock& first, int count) const;
  bool replacesAll(int position, int removed, int before) const;
  bool dropRemovedBreakpoints(int position, int removed, int first, int before);
  void moveBreakpoints(bool dropped);
  void placeGutter();
  void scheduleRefresh();
  void noteStaleMarks(std::size_t first, std::size_t count);
  void refreshMarks();
  void markLine(QTextBlock& block);
  void setMarks(QTextBlock& block, const QList<QTextLayout::FormatRange>& marks);
  void clearMarks();
  QTextBlock blockAt(int y) const;
  QRectF blockRect(const QTextBlock& block) const;
  qreal firstRowHeight(const QTextBlock& block) const;
  bool isGoto(int line) const;
  void showPointer(QPoint at, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
  void showPointerForKey(const QKeyEvent& event);
  void showFindings(int line, const QPoint& at, QWidget* over) const;
  void jump(int line, const QPoint& at);

  // Following the jumps: ProgramEditorFollowing.cpp.
  void takeEdit(int position, int first, int before, int now);
  void takeBackUnwritten(int first, int before, int now);
  // With following off, the gotos whose commands moved are offered as quick
  // fixes, judged from the text as it was before the edits since none was.
  void noteOfferedEdit(int position, int first, int before, int now);
  void offerFollows();
  void followNow();
  void endStep();
  // What following did to a goto, as long as its line reads as following
  // left it.
  struct FollowNote {
    FollowedJump jump;  // its line as the text now stands
    qint64 shownUntil = 0;
  };
  const FollowNote* followNoteOf(int line) const;
  void moveFollowNotes(int first, int before, int now);
  void keepFollowNotes(std::vector<FollowedJump> jumps);
  void undoOrRedo(bool redo);
  void addQuickFixes(QMenu* menu, int line);
  // Runs an edit of the user's: a step of its own unless `typing` goes on
  // where the last typing ended.
  // `single`: the edit is one command of the undo stack, not an edit
  // block (a character typed or deleted).
  void userEdit(bool typing, const std::function<void()>& edit, bool single = false);

  JumpFollowing following_;
  bool jumpsFollow_ = true;
  bool rewriting_ = false;     // following's own edit is under way
  // What following made of the step's last change: the analysis holds its
  // rewrites, the document takes them once the input is handled.
  std::vector<FollowedJump> unwritten_;
  std::vector<FollowNote> followNotes_;  // in line order
  // Rewrites that could not join the edit they followed, which was no
  // edit block: where they stand in the undo stack, counted in commands,
  // so that undo and redo take both at once.
  struct AloneRewrites {
    int from = 0;  // the edit's end
    int to = 0;    // the rewrites' end
  };
  std::vector<AloneRewrites> aloneRewrites_;
  bool singleEdit_ = false;
  bool undoing_ = false;       // an undo or redo is under way
  int inUserEdit_ = 0;         // a handler of the user's input is under way
  bool typing_ = false;        // ... and types at the cursor
  int stepEnd_ = -1;           // where the cursor stood after the last typed edit
  JumpFollowing offered_;
  std::vector<FollowedJump> moved_;  // Moved, with the digits offered
  bool offerPending_ = false;
  qint64 nextMarkExpiry_ = 0;

  bool refusing_ = false;  // an error box is on its way
  ProgramAnalysis analysis_;
  Gutter* gutter_ = nullptr;
  bool hintsShown_ = true;
  struct Breakpoint {
    QTextCursor at;  // at the start of its line, so that it follows the text
    int line;        // as last told
  };
  std::vector<Breakpoint> breakpoints_;  // in line order, one a line
  // The marks in place were made for these lines in view; since then the
  // analysis changed those of staleLines_.
  struct Marked {
    int first = -1;
    int last = -1;
    bool operator==(const Marked&) const = default;
  } marked_;
  std::vector<std::size_t> staleLines_;
  bool refreshPending_ = false;
  int jumpFrom_ = -1;  // the goto line of a Ctrl+click whose button is down
};

}  // namespace kvalto
