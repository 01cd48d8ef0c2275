// The program editor's jumps that follow their commands: every edit of the
// user's is a step, or part of a run of typing that is one; after it, the
// gotos that landed on a command the step moved are rewritten within the
// same undo step, and marked in the marker column.
#include "ProgramEditor.h"

#include "Gutter.h"
#include "Hex.h"
#include "ProgramText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <limits>
#include <string>
#include <utility>

namespace kvalto {

namespace {

// How long a rewritten goto stays marked; a goto that could not follow
// stays marked until its line is edited.
constexpr qint64 MovedMarkMs = 3000;

// What following did to a goto line, kept with its block so that it
// follows the text; it lapses once the line no longer reads as it did.
// Its text is made when a tooltip asks for it: a keystroke may rewrite
// thousands of gotos.
class FollowNote : public QTextBlockUserData {
 public:
  FollowKind kind = FollowKind::Moved;
  std::uint32_t was = 0, now = 0;
  std::string target;    // the text of the line it lands on, or landed on
  std::string lineText;  // the goto's line as following left it
  qint64 shownUntil = 0;
};

const FollowNote* noteOf(const QTextBlock& block, const ProgramAnalysis& analysis) {
  if (!block.isValid() || static_cast<std::size_t>(block.blockNumber()) >= analysis.lineCount()) return nullptr;
  const auto* note = dynamic_cast<const FollowNote*>(block.userData());
  return note && note->lineText == analysis.text(static_cast<std::size_t>(block.blockNumber())) ? note : nullptr;
}

QString address(std::uint32_t value) { return QString::fromStdString(HexText(value, 4)); }

QString noteText(const FollowNote& note) {
  switch (note.kind) {
  case FollowKind::Moved:
    return QStringLiteral("Адрес перехода следует за командой «%1»: было %2, стало %3")
        .arg(EditorTextFromFileBytes(note.target), address(note.was), address(note.now));
  case FollowKind::TargetLost:
    return QStringLiteral("Команда «%1» по адресу %2, на которую вёл переход, удалена или изменена: адрес оставлен как был")
        .arg(EditorTextFromFileBytes(note.target), address(note.was));
  case FollowKind::OutOfReach:
    return QStringLiteral("Команда «%1» сдвинулась на адрес %2, которого четыре цифры перехода не вмещают: адрес оставлен как был (%3)")
        .arg(EditorTextFromFileBytes(note.target), QString::fromStdString(HexText(note.now, 4)), address(note.was));
  case FollowKind::GotoPastReach:
    return QStringLiteral("Переход стоит за пределом 64 КиБ и не следует за командой «%1» (она теперь по адресу %2): адрес оставлен как был (%3)")
        .arg(EditorTextFromFileBytes(note.target), address(note.now), address(note.was));
  }
  return {};
}

// The blocks of the jumps, in line order, walked from one to the next:
// looking each up by its number would cost a search apiece.
template <class Visit>
void forEachJumpBlock(QTextDocument* document, const std::vector<FollowedJump>& jumps, Visit visit) {
  if (jumps.empty()) return;
  QTextBlock block = document->findBlockByNumber(static_cast<int>(jumps.front().line));
  int line = block.blockNumber(), position = block.position();
  for (const FollowedJump& jump : jumps) {
    for (; block.isValid() && line < static_cast<int>(jump.line); ++line) {
      position += block.length();
      block = block.next();
    }
    if (!block.isValid()) return;
    visit(jump, block, position);
  }
}

// A change of the document, before `analysis` takes it, on `step`: opened
// on the text as it stands where none is.
void noteOnStep(JumpFollowing& step, const QTextDocument* document, const ProgramAnalysis& analysis, int position,
                int first, int before, int now) {
  if (!step.active()) step.begin(analysis);
  const QTextBlock block = document->findBlockByNumber(first);
  step.noteChange(analysis, static_cast<std::size_t>(first), static_cast<std::size_t>(before),
                  static_cast<std::size_t>(now), block.isValid() && position == block.position());
}

}  // namespace

void ProgramEditor::setJumpsFollow(bool follow) {
  if (follow == jumpsFollow_) return;
  endStep();
  offered_.end();
  moved_.clear();
  jumpsFollow_ = follow;
}

QString ProgramEditor::followText(int line) const {
  const FollowNote* note = noteOf(document()->findBlockByNumber(line), analysis_);
  return note ? noteText(*note) : QString();
}

std::optional<FollowKind> ProgramEditor::followMark(int line) const {
  const FollowNote* note = noteOf(document()->findBlockByNumber(line), analysis_);
  if (!note || QDateTime::currentMSecsSinceEpoch() >= note->shownUntil) return std::nullopt;
  return note->kind;
}

// An edit from the user's input goes on the step of the typing before it
// when it types where that typing ended; any other ends the step, and is
// one of its own. Following runs once the input is handled, when the text
// control has closed its own edit block.
void ProgramEditor::userEdit(bool typing, const std::function<void()>& edit) {
  if (inUserEdit_ > 0) return edit();
  followNow();
  const QTextCursor cursor = textCursor();
  if (!typing || cursor.hasSelection() || cursor.position() != stepEnd_) {
    endStep();
    if (moved_.empty()) offered_.end();
  }
  ++inUserEdit_;
  edit();
  --inUserEdit_;
  followNow();
  stepEnd_ = typing ? textCursor().position() : -1;
}

void ProgramEditor::endStep() {
  followNow();
  following_.end();
  stepEnd_ = -1;
}

void ProgramEditor::undoOrRedo(bool again) {
  endStep();
  // Undo and redo bring back a text as it was, its gotos with it: they are
  // no edit to follow.
  undoing_ = true;
  if (again) redo();
  else undo();
  undoing_ = false;
}

// The analysis takes a change of the document. A change of the user's
// input, while jumps follow, goes on the step, and the gotos it moves are
// rewritten in the same update of the analysis, which so judges each once;
// the document takes their digits once the input is handled (followNow).
// An edit from outside the user's input (the inserter's append, a text put
// in by the program) ends the step and follows nothing: its undo step may
// not be one that the rewrites could join.
void ProgramEditor::takeEdit(int position, int first, int before, int now) {
  const QTextDocument* text = document();
  if (!unwritten_.empty()) takeBackUnwritten(first, before, now);
  if (!jumpsFollow_) {
    noteOfferedEdit(position, first, before, now);
  } else if (undoing_ || before < 0 || inUserEdit_ == 0) {
    following_.end();
    if (inUserEdit_ == 0) stepEnd_ = -1;
  } else {
    if (!following_.active()) following_.begin(analysis_);
    const QTextBlock block = text->findBlockByNumber(first);
    unwritten_ = ReplaceLinesFollowing(analysis_, following_, static_cast<std::size_t>(first),
                                       static_cast<std::size_t>(before), linesOf(block, now),
                                       block.isValid() && position == block.position());
    return;
  }
  if (before < 0) {
    analysis_.reset(linesOf(text->firstBlock(), text->blockCount()));
  } else {
    analysis_.replaceLines(static_cast<std::size_t>(first), static_cast<std::size_t>(before),
                           linesOf(text->findBlockByNumber(first), now));
  }
}

// A second change of one input before the document took the rewrites of
// the first (a key in overwrite mode takes out a character, then types
// one): outside the change, the analysis takes them back to the digits the
// document still has, so that it holds the document's text again; the
// step's next follow asks for them anew.
void ProgramEditor::takeBackUnwritten(int first, int before, int now) {
  const std::vector<FollowedJump> jumps = std::exchange(unwritten_, {});
  if (before < 0) return;  // the analysis takes the whole text
  std::vector<std::pair<std::size_t, std::string>> texts;
  for (const FollowedJump& jump : jumps) {
    if (jump.digits.empty()) continue;
    const int line = static_cast<int>(jump.line);
    if (line >= first && line < first + before) continue;  // the change replaces it
    const QTextBlock block = document()->findBlockByNumber(line < first ? line : line + now - before);
    texts.emplace_back(jump.line, FileBytesFromEditorText(block.text()));
  }
  std::vector<LineText> lines;
  lines.reserve(texts.size());
  for (const auto& [line, text] : texts) lines.push_back({line, text});
  analysis_.rewriteLines(lines);
}

// Any edit goes on the step, as the language server takes the client's
// changes; an undo or redo brings back a text as it was, and a text put in
// as a whole is another program: they close it.
void ProgramEditor::noteOfferedEdit(int position, int first, int before, int now) {
  if (undoing_ || before < 0) {
    offered_.end();
    moved_.clear();
    offerPending_ = false;
    return;
  }
  noteOnStep(offered_, document(), analysis_, position, first, before, now);
  offerPending_ = true;
}

// Once the analysis has taken the edit; the step closes when no goto is
// left to offer, or once the typing ends with none.
void ProgramEditor::offerFollows() {
  if (!std::exchange(offerPending_, false)) return;
  moved_.clear();
  bool lost = false;
  for (FollowedJump& jump : offered_.follow(analysis_)) {
    if (jump.kind == FollowKind::Moved && !jump.digits.empty()) moved_.push_back(std::move(jump));
    lost |= jump.kind == FollowKind::TargetLost;
  }
  // A target retyped may come back within the typing (nop and Return at
  // the start of its line), so the step stays open until the typing ends.
  if (moved_.empty() && !lost) offered_.end();
}

// The rewrites join the undo step of the edit that made them, so that one
// undo takes back both. Each goto's note is made on the same walk over the
// blocks; the analysis holds the text as the rewrites leave it.
void ProgramEditor::followNow() {
  if (unwritten_.empty()) return;
  const std::vector<FollowedJump> jumps = std::exchange(unwritten_, {});
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  rewriting_ = true;
  QTextCursor cursor(document());
  bool joined = false;
  QString digits;  // one room for every goto's digits
  // The digits keep their number, so no later block moves.
  forEachJumpBlock(document(), jumps, [&](const FollowedJump& jump, QTextBlock block, int position) {
    markFollowed(block, jump, now);
    if (jump.digits.empty()) return;
    if (!std::exchange(joined, true)) cursor.joinPreviousEditBlock();
    const int at = position + static_cast<int>(jump.column) - 1;
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(jump.digits.size()), QTextCursor::KeepAnchor);
    digits.resize(static_cast<qsizetype>(jump.digits.size()));
    for (qsizetype i = 0; i < digits.size(); ++i) digits[i] = QLatin1Char(jump.digits[static_cast<std::size_t>(i)]);
    cursor.insertText(digits);
  });
  if (joined) cursor.endEditBlock();
  rewriting_ = false;
  gutter_->update();
  QTimer::singleShot(MovedMarkMs + 20, gutter_, [this] { gutter_->update(); });
}

void ProgramEditor::markFollowed(QTextBlock& block, const FollowedJump& jump, qint64 now) {
  auto* note = dynamic_cast<FollowNote*>(block.userData());
  if (!note) {
    note = new FollowNote;
    block.setUserData(note);
  }
  note->kind = jump.kind;
  note->was = jump.was;
  note->now = jump.now;
  // The target's text from the analysis, which holds the text as it now stands.
  note->target = jump.targetLine == NoLine ? std::string_view(jump.target) : analysis_.text(jump.targetLine);
  note->lineText = analysis_.text(jump.line);
  note->shownUntil = jump.kind == FollowKind::Moved ? now + MovedMarkMs : std::numeric_limits<qint64>::max();
}

// The standard menu, with undo and redo as the keys give them, and cut
// and delete as edits of the user's (paste is one already).
void ProgramEditor::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu(event->pos());
  for (QAction* action : menu->actions()) {
    const QString name = action->objectName();
    if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
      const bool again = name == QLatin1String("edit-redo");
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, [this, again] { undoOrRedo(again); });
    } else if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete")) {
      const bool cuts = name == QLatin1String("edit-cut");
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, [this, cuts] {
        userEdit(false, [this, cuts] {
          if (cuts) cut();
          else textCursor().removeSelectedText();
        });
      });
    }
  }
  addQuickFixes(menu, cursorForPosition(event->pos()).blockNumber());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace kvalto
