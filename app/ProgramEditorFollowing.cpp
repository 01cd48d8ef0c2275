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
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

namespace kvalto {

namespace {

// How long a rewritten goto stays marked; a goto that could not follow
// stays marked until its line is edited.
constexpr qint64 MovedMarkMs = 3000;

QString address(std::uint32_t value) { return QString::fromStdString(HexText(value, 4)); }

QString noteText(const FollowedJump& note) {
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

// The notes are kept in line order beside the text, not with its blocks:
// a keystroke may rewrite thousands of gotos, and what each note says is
// made only when a tooltip asks for it.
const ProgramEditor::FollowNote* ProgramEditor::followNoteOf(int line) const {
  const auto found = std::ranges::lower_bound(followNotes_, static_cast<std::size_t>(line), {},
                                              [](const FollowNote& note) { return note.jump.line; });
  return found != followNotes_.end() && found->jump.line == static_cast<std::size_t>(line) ? &*found : nullptr;
}

QString ProgramEditor::followText(int line) const {
  const FollowNote* note = followNoteOf(line);
  return note ? noteText(note->jump) : QString();
}

std::optional<FollowKind> ProgramEditor::followMark(int line) const {
  const FollowNote* note = followNoteOf(line);
  if (!note || QDateTime::currentMSecsSinceEpoch() >= note->shownUntil) return std::nullopt;
  return note->jump.kind;
}

// A change of blocks [first, first+before), now `now` blocks, before the
// analysis takes it: the later notes move with their lines, and a note of
// a line the change touched stays where the same text stands in the new
// lines, at the same distance from the change's start or, failing that,
// from its end (a line broken before its first character moves down); it
// lapses where its line no longer reads as following left it. A text put
// in as a whole (`before` < 0) takes them all.
void ProgramEditor::moveFollowNotes(int first, int before, int now) {
  if (followNotes_.empty()) return;
  if (before < 0) return followNotes_.clear();
  const auto from = static_cast<std::size_t>(first), end = from + static_cast<std::size_t>(before);
  const auto added = static_cast<std::size_t>(now);
  QTextBlock block = document()->findBlockByNumber(first);
  std::size_t blockLine = from;
  // Whether new line `line` (within the change) reads as old line `old`.
  const auto reads = [&](std::size_t line, std::size_t old) {
    if (line < from || line >= from + added) return false;
    if (line < blockLine || line - blockLine > 64) {
      block = document()->findBlockByNumber(static_cast<int>(line));
      blockLine = line;
    }
    for (; blockLine < line && block.isValid(); ++blockLine) block = block.next();
    return block.isValid() && FileBytesFromEditorText(block.text()) == analysis_.text(old);
  };
  const std::size_t removed = end - from;
  std::size_t kept = 0;
  for (FollowNote& note : followNotes_) {
    std::size_t line = note.jump.line;
    if (line >= end) {
      line = line - end + from + added;
    } else if (line >= from) {
      const std::size_t fromEnd = line + added >= removed ? line + added - removed : NoLine;
      if (!reads(line, line)) {
        if (!reads(fromEnd, line)) continue;  // lapsed
        line = fromEnd;
      }
    }
    note.jump.line = line;
    if (&followNotes_[kept] != &note) followNotes_[kept] = std::move(note);
    ++kept;
  }
  followNotes_.resize(kept);
  // Notes that met on one line, or passed each other, within the change.
  const auto earlier = [](const FollowNote& a, const FollowNote& b) { return a.jump.line < b.jump.line; };
  const auto same = [](const FollowNote& a, const FollowNote& b) { return a.jump.line == b.jump.line; };
  if (std::adjacent_find(followNotes_.begin(), followNotes_.end(), [&](const FollowNote& a, const FollowNote& b) {
        return !earlier(a, b);
      }) != followNotes_.end()) {
    std::stable_sort(followNotes_.begin(), followNotes_.end(), earlier);
    followNotes_.erase(std::unique(followNotes_.begin(), followNotes_.end(), same), followNotes_.end());
  }
}

// The notes of a follow, in place of those of the same lines. A note keeps
// the text of its target as it now stands.
void ProgramEditor::keepFollowNotes(std::vector<FollowedJump> jumps) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::vector<FollowNote> notes;
  notes.reserve(followNotes_.size() + jumps.size());
  auto kept = followNotes_.begin();
  for (FollowedJump& jump : jumps) {
    for (; kept != followNotes_.end() && kept->jump.line <= jump.line; ++kept)
      if (kept->jump.line < jump.line) notes.push_back(std::move(*kept));
    if (jump.targetLine != NoLine) jump.target = analysis_.text(jump.targetLine);
    const qint64 until = jump.kind == FollowKind::Moved ? now + MovedMarkMs : std::numeric_limits<qint64>::max();
    notes.push_back({std::move(jump), until});
  }
  notes.insert(notes.end(), std::make_move_iterator(kept), std::make_move_iterator(followNotes_.end()));
  followNotes_ = std::move(notes);
}

// An edit from the user's input goes on the step of the typing before it
// when it types where that typing ended; any other ends the step, and is
// one of its own. Following runs once the input is handled, when the text
// control has closed its own edit block.
void ProgramEditor::userEdit(bool typing, const std::function<void()>& edit, bool single) {
  if (inUserEdit_ > 0) return edit();
  followNow();
  const QTextCursor cursor = textCursor();
  if (!typing || cursor.hasSelection() || cursor.position() != stepEnd_) {
    endStep();
    if (moved_.empty()) offered_.end();
  }
  const QTextDocument* text = document();
  const bool couldRedo = text->isRedoAvailable();
  const int at = text->availableUndoSteps();
  ++inUserEdit_;
  edit();
  --inUserEdit_;
  // An edit after undo takes the steps that were undone out of the stack.
  if (couldRedo && !text->isRedoAvailable())
    std::erase_if(aloneRewrites_, [&](const AloneRewrites& r) { return r.to > at; });
  singleEdit_ = single;
  followNow();
  singleEdit_ = false;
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
  const auto atStep = [this](int AloneRewrites::*end) {
    const int at = document()->availableUndoSteps();
    return std::ranges::any_of(aloneRewrites_, [&](const AloneRewrites& r) { return r.*end == at; });
  };
  if (again) {
    redo();
    if (atStep(&AloneRewrites::from)) redo();
  } else {
    if (atStep(&AloneRewrites::to)) undo();
    undo();
  }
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
  // An edit of the program's (the inserter's) takes undone steps out of the
  // undo stack, and others take their places; the steps below stay. An
  // undone character and its rewrites end two steps above the count.
  if (!undoing_ && inUserEdit_ == 0) {
    const int steps = text->availableUndoSteps();
    std::erase_if(aloneRewrites_, [&](const AloneRewrites& r) { return r.to > steps; });
  }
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
    if (!undoing_) aloneRewrites_.clear();  // a text put in as a whole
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
// undo takes back both. Where each goto's digits stand comes from the
// analysis, which holds one line a block and one byte a character, and
// the text as the rewrites leave it: the digits keep their number.
void ProgramEditor::followNow() {
  if (unwritten_.empty()) return;
  std::vector<FollowedJump> jumps = std::exchange(unwritten_, {});
  const int from = document()->availableUndoSteps();
  rewriting_ = true;
  QTextCursor cursor(document());
  bool joined = false;
  QString digits;  // one room for every goto's digits
  std::size_t line = jumps.front().line;
  int position = document()->findBlockByNumber(static_cast<int>(line)).position();
  for (const FollowedJump& jump : jumps) {
    for (; line < jump.line; ++line) position += static_cast<int>(analysis_.text(line).size()) + 1;
    if (jump.digits.empty()) continue;
    if (!std::exchange(joined, true)) cursor.joinPreviousEditBlock();
    const int at = position + static_cast<int>(jump.column) - 1;
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(jump.digits.size()), QTextCursor::KeepAnchor);
    digits.resize(static_cast<qsizetype>(jump.digits.size()));
    for (qsizetype i = 0; i < digits.size(); ++i) digits[i] = QLatin1Char(jump.digits[static_cast<std::size_t>(i)]);
    cursor.insertText(digits);
  }
  if (joined) cursor.endEditBlock();
  rewriting_ = false;
  // After an edit that was no edit block the rewrites are an undo step of
  // their own.
  if (joined && singleEdit_) aloneRewrites_.push_back({from, document()->availableUndoSteps()});
  keepFollowNotes(std::move(jumps));
  gutter_->update();
  QTimer::singleShot(MovedMarkMs + 20, gutter_, [this] { gutter_->update(); });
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
