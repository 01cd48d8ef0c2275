// What the program editor shows of the analysis beside its text: the gutter
// (Gutter.cpp paints it) in its place, the colours and the findings'
// underlines laid on the lines in view, the findings' tooltips and the
// Ctrl+click jumps. None of it touches the text; the hints turn them all on
// and off together.
#include "ProgramEditor.h"

#include "Hex.h"
#include "LineSpans.h"
#include "ProgramText.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace kvalto {

namespace {

const QColor MnemonicColour(0x10, 0x3C, 0xA8);
const QColor OperandColour(0x8A, 0x1E, 0x8A);
const QColor MistakeColour(0xD0, 0x00, 0x00);
const QColor RemarkColour(0x8C, 0x8C, 0x8C);
const QColor UnderlineColour(0xE0, 0x10, 0x10);

// Lines whose marks are kept to be made again before the view's are all
// made again.
constexpr std::size_t StaleLinesKept = 256;

// Characters in a row of a tooltip.
constexpr qsizetype ToolTipWidth = 64;

// The editor's document layout. Marks set on a block report a change of its
// whole text, the break included, taken away and put back: that reaches
// into the next block, and a change over more than one block repaints all
// the lines in view. A change of the same length within one block that
// leaves the blocks as they were is told as what it is, a change of that
// block, which alone is laid out and painted again.
class MarksLayout : public QPlainTextDocumentLayout {
 public:
  explicit MarksLayout(QTextDocument* document)
      : QPlainTextDocumentLayout(document), blocks_(document->blockCount()) {}

 protected:
  void documentChanged(int from, int removed, int added) override {
    const QTextDocument* text = document();
    const int blocks = std::exchange(blocks_, text->blockCount());
    const bool oneBlock = text->findBlock(from) == text->findBlock(from + added - 1);
    if (removed == added && added > 0 && blocks == blocks_ && oneBlock) removed = 0;
    QPlainTextDocumentLayout::documentChanged(from, removed, added);
  }

 private:
  int blocks_;
};

}  // namespace

// The gutter, the document layout the marks need, and the pointer's moves
// over the text for the jumps.
void ProgramEditor::setUpHints() {
  gutter_ = new Gutter(this);
  connect(gutter_, &Gutter::markerClicked, this, &ProgramEditor::markerClicked);
  connect(gutter_, &Gutter::addressClicked, this, &ProgramEditor::addressClicked);
  auto* text = new QTextDocument(this);
  text->setDocumentLayout(new MarksLayout(text));
  setDocument(text);
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    // With the hints off the gutter still shows the breakpoints.
    if (dy != 0) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    if (hintsShown_) scheduleRefresh();
  });
  viewport()->setMouseTracking(true);
  placeGutter();
}

// ---- What the editor shows of the analysis ----

QString ProgramEditor::addressText(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= analysis_.lineCount()) return {};
  const LineInfo& info = analysis_.line(static_cast<std::size_t>(line));
  if (!info.command) return {};
  return AddressText(info.address, AddressDigits(analysis_.imageSize()));
}

QString ProgramEditor::findingsText(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= analysis_.lineCount()) return {};
  QStringList texts;
  for (const std::string& text : analysis_.findingTextsRu(static_cast<std::size_t>(line)))
    texts.append(QString::fromStdString(text));
  return texts.join(u'\n');
}

// The findings of a line as a tooltip at `at` (on the screen), its rows
// kept short: a finding's text is a sentence or two.
void ProgramEditor::showFindings(int line, const QPoint& at, QWidget* over) const {
  QString text = findingsText(line);
  if (const QString followed = followText(line); !followed.isEmpty())
    text = text.isEmpty() ? followed : text + u'\n' + followed;
  if (text.isEmpty()) return QToolTip::hideText();
  QToolTip::showText(at, WrappedText(text, ToolTipWidth), over);
}

QWidget* ProgramEditor::gutter() const { return gutter_; }

void ProgramEditor::setHintsShown(bool shown) {
  if (shown == hintsShown_) return;
  hintsShown_ = shown;
  // Breakpoints stop a run whatever the hints: they stay in view, and can
  // be set and cleared, in a gutter of the marker column alone.
  gutter_->setBreakpointsOnly(!shown);
  placeGutter();
  marked_ = {};
  if (!shown) {
    QToolTip::hideText();
    clearMarks();
    return;
  }
  refreshMarks();
}

// ---- The gutter ----

void ProgramEditor::placeGutter() {
  const int width = gutter_->widthNeeded();
  if (viewportMargins().left() != width) setViewportMargins(width, 0, 0, 0);
  const QRect inside = contentsRect();
  gutter_->setGeometry(QRect(inside.left(), inside.top(), width, inside.height()));
}

void ProgramEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  placeGutter();
}

void ProgramEditor::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) placeGutter();
}

// The block whose rows take in height `y` of the viewport (and the gutter).
QTextBlock ProgramEditor::blockAt(int y) const {
  QTextBlock block = firstVisibleBlock();
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  while (block.isValid() && top <= y) {
    const qreal bottom = top + blockBoundingRect(block).height();
    if (block.isVisible() && y < bottom) return block;
    block = block.next();
    top = bottom;
  }
  return {};
}

QRectF ProgramEditor::blockRect(const QTextBlock& block) const {
  return blockBoundingGeometry(block).translated(contentOffset());
}

qreal ProgramEditor::firstRowHeight(const QTextBlock& block) const {
  const QTextLayout* layout = block.layout();
  return layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : fontMetrics().height();
}

// ---- Colours and findings in the text ----

// The marks are made for the lines in view only, so that neither opening a
// long text nor typing in it pays for lines no one sees. They are made
// again once the events in hand are handled and before the next paint,
// which comes at a lower priority.
void ProgramEditor::setChip(std::uint32_t capacity, const std::string& name) {
  if (analysis_.capacity() == capacity && analysis_.chip() == name) return;
  analysis_.setCapacity(capacity, name);
  noteStaleMarks(0, 0);
  // The addresses past the chip's end change colour, wherever they are.
  gutter_->update();
  if (hintsShown_) scheduleRefresh();
}

void ProgramEditor::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refreshPending_ = false;
        refreshMarks();
      },
      Qt::QueuedConnection);
}

namespace {

// A block carries marks of the editor's (its user state says so, to find
// them again without looking at every block's layout).
constexpr int MarkedBlock = 1;

QTextCharFormat spanFormat(const LineSpan& span) {
  QTextCharFormat format;
  switch (span.part) {
  case LinePart::Mnemonic: format.setForeground(MnemonicColour); break;
  case LinePart::Separator: format.setForeground(RemarkColour); break;
  case LinePart::Operand: format.setForeground(OperandColour); break;
  case LinePart::BadOperand: format.setForeground(MistakeColour); break;
  case LinePart::Remark: format.setForeground(RemarkColour); break;
  }
  if (span.flagged) {
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(UnderlineColour);
  }
  return format;
}

}  // namespace

// The marks are formats of the blocks' layouts, as a syntax highlighter
// sets them: they are drawn with the text, and are no part of the document,
// its undo history or the file. Only a block whose marks changed is laid
// out and painted again.
void ProgramEditor::setMarks(QTextBlock& block, const QList<QTextLayout::FormatRange>& marks) {
  QTextLayout* layout = block.layout();
  if (layout->formats() == marks) return;
  layout->setFormats(marks);
  block.setUserState(marks.isEmpty() ? -1 : MarkedBlock);
  document()->markContentsDirty(block.position(), block.length());
}

void ProgramEditor::clearMarks() {
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
    if (block.userState() == MarkedBlock) setMarks(block, {});
}

// The lines whose marks an update of the analysis may have changed: those
// it put in, and those whose findings changed. Past a screenful, the lines
// in view are all made again.
void ProgramEditor::noteStaleMarks(std::size_t first, std::size_t count) {
  const std::span<const std::size_t> changed = analysis_.changedFindings();
  if (count + changed.size() + staleLines_.size() > StaleLinesKept) {
    marked_ = {};
    staleLines_.clear();
    return;
  }
  for (std::size_t line = first; line < first + count; ++line) staleLines_.push_back(line);
  staleLines_.insert(staleLines_.end(), changed.begin(), changed.end());
}

void ProgramEditor::refreshMarks() {
  if (!hintsShown_) return;
  QTextBlock block = firstVisibleBlock();
  const int first = block.blockNumber();
  int last = first;
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  const int height = viewport()->height();
  for (QTextBlock b = block; b.isValid() && top <= height; b = b.next()) {
    last = b.blockNumber();
    top += blockBoundingRect(b).height();
  }
  const Marked now{first, last};
  std::vector<std::size_t> stale = std::exchange(staleLines_, {});
  if (now == marked_) {
    // The same lines in view: only those the analysis changed.
    std::sort(stale.begin(), stale.end());
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
    for (std::size_t line : stale) {
      if (line < static_cast<std::size_t>(first) || line > static_cast<std::size_t>(last)) continue;
      QTextBlock at = document()->findBlockByNumber(static_cast<int>(line));
      markLine(at);
    }
    return;
  }
  marked_ = now;
  for (; block.isValid() && block.blockNumber() <= last; block = block.next()) markLine(block);
}

void ProgramEditor::markLine(QTextBlock& block) {
  const auto line = static_cast<std::size_t>(block.blockNumber());
  if (line >= analysis_.lineCount()) return;
  std::vector<FlaggedPart> flagged;
  for (const Finding& finding : analysis_.findings(line)) flagged.push_back({finding.column, finding.length});
  QList<QTextLayout::FormatRange> marks;
  for (const LineSpan& span : LineSpans(analysis_.text(line), analysis_.line(line).command, flagged))
    marks.append({static_cast<int>(span.start), static_cast<int>(span.length), spanFormat(span)});
  setMarks(block, marks);
}

void ProgramEditor::paintEvent(QPaintEvent* event) {
  refreshMarks();
  QPlainTextEdit::paintEvent(event);
}

bool ProgramEditor::viewportEvent(QEvent* event) {
  // Under the pointer, the editor hears Ctrl even while another control has
  // the keyboard (eventFilter).
  if (event->type() == QEvent::Enter) qApp->installEventFilter(this);
  if (event->type() == QEvent::Leave) qApp->removeEventFilter(this);
  if (event->type() != QEvent::ToolTip || !hintsShown_) return QPlainTextEdit::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  showFindings(blockAt(help->pos().y()).blockNumber(), help->globalPos(), viewport());
  return true;
}

// ---- Jumps ----

// Ctrl+click on a goto line jumps once the button is up: a tooltip shown
// any earlier would go with the release.
void ProgramEditor::mousePressEvent(QMouseEvent* event) {
  jumpFrom_ = -1;
  if (hintsShown_ && event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
    const QTextBlock block = blockAt(event->position().toPoint().y());
    if (block.isValid() && isGoto(block.blockNumber())) {
      jumpFrom_ = block.blockNumber();
      event->accept();
      return;
    }
  }
  QPlainTextEdit::mousePressEvent(event);
}

// With Ctrl held, the pointer over a goto line shows that a click follows
// the jump: as the pointer moves, and as Ctrl goes down or up under a
// pointer at rest.
void ProgramEditor::showPointer(QPoint at, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  const bool overGoto = hintsShown_ && modifiers == Qt::ControlModifier && buttons == Qt::NoButton &&
                        viewport()->rect().contains(at) && isGoto(blockAt(at.y()).blockNumber());
  viewport()->setCursor(overGoto ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void ProgramEditor::mouseMoveEvent(QMouseEvent* event) {
  showPointer(event->position().toPoint(), event->modifiers(), event->buttons());
  QPlainTextEdit::mouseMoveEvent(event);
}

void ProgramEditor::showPointerForKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Control) return;
  // The key's own event tells its modifier differently on each system:
  // down, Ctrl is held; up, it is not.
  const Qt::KeyboardModifiers modifiers = event.type() == QEvent::KeyPress
                                              ? event.modifiers() | Qt::ControlModifier
                                              : event.modifiers() & ~Qt::ControlModifier;
  showPointer(viewport()->mapFromGlobal(QCursor::pos()), modifiers, QGuiApplication::mouseButtons());
}

void ProgramEditor::keyReleaseEvent(QKeyEvent* event) {
  showPointerForKey(*event);
  QPlainTextEdit::keyReleaseEvent(event);
}

bool ProgramEditor::eventFilter(QObject* watched, QEvent* event) {
  // With the keyboard, the editor's own key events do it.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !hasFocus())
    showPointerForKey(*static_cast<QKeyEvent*>(event));
  return QPlainTextEdit::eventFilter(watched, event);
}

// Ctrl let go in another window never comes back here as a key.
void ProgramEditor::focusOutEvent(QFocusEvent* event) {
  viewport()->setCursor(Qt::IBeamCursor);
  QPlainTextEdit::focusOutEvent(event);
}

void ProgramEditor::scrollToBlock(const QTextBlock& block) {
  // The editor scrolls by display rows.
  QScrollBar* bar = verticalScrollBar();
  const int row = block.firstLineNumber();
  const int rows = std::max(1, viewport()->height() / fontMetrics().lineSpacing());
  if (row < bar->value() || row + block.lineCount() > bar->value() + rows) bar->setValue(row - rows / 3);
}

void ProgramEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (jumpFrom_ < 0 || event->button() != Qt::LeftButton) return QPlainTextEdit::mouseReleaseEvent(event);
  const int line = std::exchange(jumpFrom_, -1);
  event->accept();
  if (isGoto(line)) jump(line, event->position().toPoint());
}

bool ProgramEditor::isGoto(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= analysis_.lineCount()) return false;
  const LineInfo& info = analysis_.line(static_cast<std::size_t>(line));
  return info.command && info.command->kind == OperandKind::Address;
}

// Ctrl+click on a goto line: the cursor goes to the line the jump lands on;
// for a jump that lands on no command, its finding is shown where the user
// clicked.
void ProgramEditor::jump(int line, const QPoint& at) {
  const JumpTarget target = analysis_.jump(static_cast<std::size_t>(line));
  if (target.landing == JumpLanding::OnCommand) {
    const QTextBlock to = document()->findBlockByNumber(static_cast<int>(target.line));
    if (to.isValid()) {
      QToolTip::hideText();
      setTextCursor(QTextCursor(to));
      ensureCursorVisible();
      return;
    }
  }
  showFindings(line, viewport()->mapToGlobal(at), viewport());
}

}  // namespace kvalto
