#include "ProgramEditor.h"

#include "Hex.h"
#include "LineColours.h"
#include "MessageBoxes.h"
#include "ProgramFiles.h"
#include "ProgramText.h"

#include <QDropEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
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

// The gutter's columns: the marker column at its left edge, then the
// address digits.
constexpr int MarkerWidth = 11;
constexpr int DigitsGap = 3;
constexpr int GutterEnd = 5;

const QColor GutterBackground(0xEE, 0xF0, 0xF3);
const QColor GutterRule(0xC8, 0xCC, 0xD2);
const QColor AddressColour(0x5A, 0x62, 0x70);
const QColor BreakpointColour(0xD0, 0x20, 0x20);
const QColor FindingMarkColour(0xF0, 0xA0, 0x00);
const QColor MnemonicColour(0x10, 0x3C, 0xA8);
const QColor OperandColour(0x8A, 0x1E, 0x8A);
const QColor MistakeColour(0xD0, 0x00, 0x00);
const QColor RemarkColour(0x8C, 0x8C, 0x8C);
const QColor UnderlineColour(0xE0, 0x10, 0x10);

// A change of more blocks than this takes their text out of the document in
// one piece, not block by block.
constexpr int BlockByBlock = 64;

// Lines whose marks are kept to be made again before the view's are all
// made again.
constexpr std::size_t StaleLinesKept = 256;

// Characters in a row of a tooltip.
constexpr qsizetype ToolTipWidth = 64;

// Addresses a goto can name: its operand has four digits.
constexpr std::uint32_t JumpReach = 0x10000;

QString hexDigits(std::uint64_t value, int width) { return QString::fromStdString(HexText(value, width)); }

int digitsFor(std::uint64_t imageSize) {
  int digits = 4;
  for (std::uint64_t top = imageSize > 0 ? imageSize - 1 : 0; top >> (4 * digits) != 0;) ++digits;
  return digits;
}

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

/// The gutter widget: it paints and takes clicks through its editor.
class ProgramEditor::Gutter : public QWidget {
 public:
  explicit Gutter(ProgramEditor* editor) : QWidget(editor), editor_(editor) {
    setObjectName(QStringLiteral("gutter"));
    setCursor(Qt::ArrowCursor);
  }
  QSize sizeHint() const override { return {editor_->gutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->paintGutter(event); }
  void mousePressEvent(QMouseEvent* event) override { editor_->gutterPressed(event); }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    editor_->showFindings(editor_->blockAt(help->pos().y()).blockNumber(), help->globalPos(), this);
    return true;
  }

 private:
  ProgramEditor* editor_;
};

ProgramEditor::ProgramEditor(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
  auto* text = new QTextDocument(this);
  text->setDocumentLayout(new MarksLayout(text));
  setDocument(text);
  analysis_.reset({std::string()});
  connect(document(), &QTextDocument::contentsChange, this, &ProgramEditor::textChanged);
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (!hintsShown_) return;
    if (dy != 0) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    scheduleRefresh();
  });
  viewport()->setMouseTracking(true);
  placeGutter();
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

// ---- What the editor shows of the analysis ----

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
  const bool dropped = !breakpoints_.empty() && dropRemovedBreakpoints(position, removed, first, before);
  if (before < 0 || first + before > old) {
    analysis_.reset(linesOf(text->firstBlock(), blocks));
  } else {
    analysis_.replaceLines(static_cast<std::size_t>(first), static_cast<std::size_t>(before),
                           linesOf(text->findBlockByNumber(first), now));
  }
  if (!breakpoints_.empty() || dropped) moveBreakpoints(dropped);
  noteStaleMarks(static_cast<std::size_t>(first), static_cast<std::size_t>(now));
  if (hintsShown_) {
    placeGutter();
    updateGutterRows();
    scheduleRefresh();
  }
}

// Repaints the rows of the gutter that the last change of the analysis
// touched: those whose address moved and those whose findings changed.
void ProgramEditor::updateGutterRows() {
  const QTextBlock firstShown = firstVisibleBlock();
  if (!firstShown.isValid()) return;
  const auto firstLine = static_cast<std::size_t>(firstShown.blockNumber());
  const int height = gutter_->height();
  const auto rowOf = [&](std::size_t line) {
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(std::max(line, firstLine)));
    if (!block.isValid()) return QRect(0, height, 0, 0);
    const QRectF row = blockBoundingGeometry(block).translated(contentOffset());
    return QRect(0, qRound(row.top()), gutter_->width(), qRound(row.height()));
  };
  const LineRange shifted = analysis_.shiftedLines();
  if (!shifted.empty() && shifted.end > firstLine) {
    const int top = rowOf(shifted.first).top();
    const int bottom = shifted.end >= analysis_.lineCount() ? height : std::min(height, rowOf(shifted.end).top());
    if (top < bottom) gutter_->update(QRect(0, top, gutter_->width(), bottom - top));
  }
  const std::span<const std::size_t> changed = analysis_.changedFindings();  // in ascending order
  for (auto line = std::lower_bound(changed.begin(), changed.end(), firstLine); line != changed.end(); ++line) {
    const QRect row = rowOf(*line);
    if (row.top() >= height) break;
    gutter_->update(row);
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

QString ProgramEditor::addressText(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= analysis_.lineCount()) return {};
  const LineInfo& info = analysis_.line(static_cast<std::size_t>(line));
  if (!info.command) return {};
  return hexDigits(info.address, digitsFor(analysis_.imageSize()));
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
  const QString text = findingsText(line);
  if (text.isEmpty()) return QToolTip::hideText();
  QToolTip::showText(at, WrappedText(text, ToolTipWidth), over);
}

QWidget* ProgramEditor::gutter() const { return gutter_; }

void ProgramEditor::setHintsShown(bool shown) {
  if (shown == hintsShown_) return;
  hintsShown_ = shown;
  gutter_->setVisible(shown);
  placeGutter();
  marked_ = {};
  if (!shown) {
    QToolTip::hideText();
    clearMarks();
    return;
  }
  refreshMarks();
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
  gutter_->update();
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
    gutter_->update();
    emit breakpointsChanged();
  }
}

// ---- The gutter ----

// Room for the address digits in the editor's font, whichever digits they
// are.
int ProgramEditor::gutterWidth() const {
  int widest = 0;
  for (char digit : HexDigitChars) widest = std::max(widest, fontMetrics().horizontalAdvance(QLatin1Char(digit)));
  return MarkerWidth + DigitsGap + digitsFor(analysis_.imageSize()) * widest + GutterEnd;
}

void ProgramEditor::placeGutter() {
  const int width = hintsShown_ ? gutterWidth() : 0;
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

void ProgramEditor::paintGutter(QPaintEvent* event) {
  QPainter painter(gutter_);
  painter.fillRect(event->rect(), GutterBackground);
  painter.setPen(GutterRule);
  painter.drawLine(gutter_->width() - 1, event->rect().top(), gutter_->width() - 1, event->rect().bottom());
  painter.setFont(font());
  painter.setRenderHint(QPainter::Antialiasing);

  const QList<int> breaks = breakpoints();
  const int digitsLeft = MarkerWidth + DigitsGap;
  const int digitsWidth = gutter_->width() - digitsLeft - GutterEnd;
  const int rowHeight = fontMetrics().height();
  QTextBlock block = firstVisibleBlock();
  qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  while (block.isValid() && top <= event->rect().bottom()) {
    const qreal height = blockBoundingRect(block).height();
    if (block.isVisible() && top + height >= event->rect().top()) {
      const int line = block.blockNumber();
      const QTextLayout* layout = block.layout();
      const int firstRow = layout && layout->lineCount() > 0 ? qRound(layout->lineAt(0).height()) : rowHeight;
      const QRectF marker(1.5, top + (firstRow - (MarkerWidth - 3)) / 2.0, MarkerWidth - 3, MarkerWidth - 3);
      const bool hasFinding = static_cast<std::size_t>(line) < analysis_.lineCount() &&
                              !analysis_.findings(static_cast<std::size_t>(line)).empty();
      if (breaks.contains(line)) {
        painter.setPen(hasFinding ? QPen(FindingMarkColour, 1.5) : Qt::NoPen);
        painter.setBrush(BreakpointColour);
        painter.drawEllipse(marker);
      } else if (hasFinding) {
        const QPointF corners[] = {{marker.center().x(), marker.top()}, marker.bottomRight(), marker.bottomLeft()};
        painter.setPen(QPen(FindingMarkColour.darker(140), 1));
        painter.setBrush(FindingMarkColour);
        painter.drawPolygon(corners, 3);
      }
      const QString address = addressText(line);
      if (!address.isEmpty()) {
        painter.setPen(AddressColour);
        painter.drawText(QRectF(digitsLeft, top, digitsWidth, firstRow), Qt::AlignRight | Qt::AlignVCenter, address);
      }
    }
    block = block.next();
    top += height;
  }
}

void ProgramEditor::gutterPressed(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QTextBlock block = blockAt(qRound(event->position().y()));
  if (!block.isValid()) return;
  const int line = block.blockNumber();
  if (static_cast<std::size_t>(line) >= analysis_.lineCount()) return;
  const LineInfo& info = analysis_.line(static_cast<std::size_t>(line));
  if (!info.command) return;
  const qreal x = event->position().x();
  if (x < MarkerWidth) {
    emit markerClicked(line);
    return;
  }
  // The digits stand in the block's first row.
  const qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
  const QTextLayout* layout = block.layout();
  const qreal firstRow = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : fontMetrics().height();
  if (x >= MarkerWidth + DigitsGap && event->position().y() < top + firstRow && info.address < JumpReach)
    emit addressClicked(hexDigits(info.address, 4));
}

// ---- Colours and findings in the text ----

// The marks are made for the lines in view only, so that neither opening a
// long text nor typing in it pays for lines no one sees. They are made
// again once the events in hand are handled and before the next paint,
// which comes at a lower priority.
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
// the jump.
void ProgramEditor::mouseMoveEvent(QMouseEvent* event) {
  const bool overGoto = hintsShown_ && event->modifiers() == Qt::ControlModifier && event->buttons() == Qt::NoButton &&
                        isGoto(blockAt(event->position().toPoint().y()).blockNumber());
  viewport()->setCursor(overGoto ? Qt::PointingHandCursor : Qt::IBeamCursor);
  QPlainTextEdit::mouseMoveEvent(event);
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
