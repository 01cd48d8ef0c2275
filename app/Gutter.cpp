#include "Gutter.h"

#include "Hex.h"
#include "ProgramEditor.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <span>

namespace kvalto {

namespace {

// The gutter's columns after the marker column: a gap, the address digits
// and a margin before the rule.
constexpr int DigitsGap = 3;
constexpr int GutterEnd = 5;

const QColor GutterBackground(0xEE, 0xF0, 0xF3);
const QColor GutterRule(0xC8, 0xCC, 0xD2);
const QColor AddressColour(0x5A, 0x62, 0x70);
const QColor BreakpointColour(0xD0, 0x20, 0x20);
const QColor FindingMarkColour(0xF0, 0xA0, 0x00);
// The addresses past the chip's end, and the rule where it ends.
const QColor PastChipEndColour = FindingMarkColour.darker(140);
const QColor FollowedColour(0x20, 0x70, 0xE0);
const QColor LeftColour(0x90, 0x30, 0xC0);

}  // namespace

int AddressDigits(std::uint64_t imageSize) {
  int digits = 4;
  for (std::uint64_t top = imageSize > 0 ? imageSize - 1 : 0; top >> (4 * digits) != 0;) ++digits;
  return digits;
}

QString AddressText(std::uint64_t address, int width) { return QString::fromStdString(HexText(address, width)); }

Gutter::Gutter(ProgramEditor* editor) : QWidget(editor), editor_(editor) {
  setObjectName(QStringLiteral("gutter"));
  setCursor(Qt::ArrowCursor);
}

// Every digit gets the room of the widest, so that the addresses stand in
// columns whatever their digits.
int Gutter::digitWidth() const {
  int widest = 0;
  const QFontMetrics metrics = editor_->fontMetrics();
  for (char digit : HexDigitChars) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
  return widest;
}

void Gutter::setBreakpointsOnly(bool only) {
  breakpointsOnly_ = only;
  update();
}

int Gutter::widthNeeded() const {
  if (breakpointsOnly_) return MarkerWidth + GutterEnd;
  return MarkerWidth + DigitsGap + AddressDigits(editor_->analysis().imageSize()) * digitWidth() + GutterEnd;
}

// The digits right-aligned in `row`, each centred in a cell of its own:
// in most fonts the digits are not all as wide, and 000D would stick out
// past 0000.
void Gutter::paintDigits(QPainter& painter, const QRectF& row, const QString& digits) const {
  const int cell = digitWidth();
  qreal left = row.right() - static_cast<qreal>(cell) * static_cast<qreal>(digits.size());
  for (const QChar digit : digits) {
    painter.drawText(QRectF(left, row.top(), cell, row.height()), Qt::AlignHCenter | Qt::AlignVCenter, QString(digit));
    left += cell;
  }
}

void Gutter::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), GutterBackground);
  painter.setPen(GutterRule);
  painter.drawLine(width() - 1, event->rect().top(), width() - 1, event->rect().bottom());
  painter.setFont(editor_->font());
  painter.setRenderHint(QPainter::Antialiasing);

  const ProgramAnalysis& analysis = editor_->analysis();
  const QList<int> breaks = editor_->breakpoints();
  const int digitsLeft = MarkerWidth + DigitsGap;
  const int digitsRight = width() - GutterEnd;
  const std::size_t pastEnd = breakpointsOnly_ ? NoLine : analysis.pastChipEndLine();
  QTextBlock block = editor_->firstVisibleBlock();
  qreal top = editor_->blockRect(block).top();
  while (block.isValid() && top <= event->rect().bottom()) {
    const qreal height = editor_->blockBoundingRect(block).height();
    if (block.isVisible() && top + height >= event->rect().top()) {
      const int line = block.blockNumber();
      const int firstRow = qRound(editor_->firstRowHeight(block));
      const QRectF marker(1.5, top + (firstRow - (MarkerWidth - 3)) / 2.0, MarkerWidth - 3, MarkerWidth - 3);
      const bool hasFinding = !breakpointsOnly_ && static_cast<std::size_t>(line) < analysis.lineCount() &&
                              !analysis.findings(static_cast<std::size_t>(line)).empty();
      const std::optional<FollowKind> followed = editor_->followMark(line);
      const QColor followColour = followed == FollowKind::Moved ? FollowedColour : LeftColour;
      if (followed && !breaks.contains(line) && !hasFinding) {
        const QPointF corners[] = {{marker.center().x(), marker.top()},
                                   {marker.right(), marker.center().y()},
                                   {marker.center().x(), marker.bottom()},
                                   {marker.left(), marker.center().y()}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(followColour);
        painter.drawPolygon(corners, 4);
      } else if (followed) {
        painter.fillRect(QRectF(0, top, 2, firstRow), followColour);
      }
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
      const QString address = breakpointsOnly_ ? QString() : editor_->addressText(line);
      const bool pastChipEnd = static_cast<std::size_t>(line) >= pastEnd;
      if (!address.isEmpty()) {
        painter.setPen(pastChipEnd ? PastChipEndColour : AddressColour);
        paintDigits(painter, QRectF(digitsLeft, top, digitsRight - digitsLeft, firstRow), address);
      }
      if (static_cast<std::size_t>(line) == pastEnd) {
        // The chip ends in this line's command, or just before it.
        painter.setPen(QPen(PastChipEndColour, 2));
        painter.drawLine(QPointF(0, top + 1), QPointF(width(), top + 1));
      }
    }
    block = block.next();
    top += height;
  }
}

void Gutter::updateChangedRows() {
  const QTextBlock firstShown = editor_->firstVisibleBlock();
  if (!firstShown.isValid()) return;
  const ProgramAnalysis& analysis = editor_->analysis();
  const auto firstLine = static_cast<std::size_t>(firstShown.blockNumber());
  const int bottom = height();
  const auto rowOf = [&](std::size_t line) {
    const QTextBlock block = editor_->document()->findBlockByNumber(static_cast<int>(std::max(line, firstLine)));
    if (!block.isValid()) return QRect(0, bottom, 0, 0);
    const QRectF row = editor_->blockRect(block);
    return QRect(0, qRound(row.top()), width(), qRound(row.height()));
  };
  const LineRange shifted = analysis.shiftedLines();
  if (!shifted.empty() && shifted.end > firstLine) {
    const int from = rowOf(shifted.first).top();
    const int to = shifted.end >= analysis.lineCount() ? bottom : std::min(bottom, rowOf(shifted.end).top());
    if (from < to) update(QRect(0, from, width(), to - from));
  }
  const std::span<const std::size_t> changed = analysis.changedFindings();  // in ascending order
  for (auto line = std::lower_bound(changed.begin(), changed.end(), firstLine); line != changed.end(); ++line) {
    const QRect row = rowOf(*line);
    if (row.top() >= bottom) break;
    update(row);
  }
}

void Gutter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QTextBlock block = editor_->blockAt(qRound(event->position().y()));
  if (!block.isValid()) return;
  const ProgramAnalysis& analysis = editor_->analysis();
  const int line = block.blockNumber();
  if (static_cast<std::size_t>(line) >= analysis.lineCount()) return;
  const LineInfo& info = analysis.line(static_cast<std::size_t>(line));
  if (!info.command) return;
  const qreal x = event->position().x();
  if (x < MarkerWidth) {
    emit markerClicked(line);
    return;
  }
  if (breakpointsOnly_) return;
  // The digits stand in the block's first row.
  const qreal top = editor_->blockRect(block).top();
  if (x >= MarkerWidth + DigitsGap && event->position().y() < top + editor_->firstRowHeight(block) &&
      info.address < kvalto::JumpReach)
    emit addressClicked(AddressText(info.address, 4));
}

bool Gutter::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  if (breakpointsOnly_) return true;
  auto* help = static_cast<QHelpEvent*>(event);
  editor_->showFindings(editor_->blockAt(help->pos().y()).blockNumber(), help->globalPos(), this);
  return true;
}

}  // namespace kvalto
