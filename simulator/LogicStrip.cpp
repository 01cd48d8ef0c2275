#include "LogicStrip.h"

#include "Fonts.h"
#include "TimeText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace kvalto {

namespace {

const QColor ScreenColour(0x10, 0x14, 0x10);
const QColor GridColour(0x30, 0x3A, 0x30);
const QColor TraceColour(0x40, 0xF0, 0x60);
const QColor InputColour(0xC8, 0xB4, 0x40);
const QColor LabelColour(0xC0, 0xC8, 0xC0);
const QColor CursorColours[2] = {QColor(0xF0, 0xD0, 0x40), QColor(0x60, 0xC8, 0xF0)};

constexpr int LabelWidth = 34;
constexpr int AxisHeight = 16;
constexpr int Pins = 16;

QString pinName(int pin) {
  return (pin < 8 ? QStringLiteral("PD") : QStringLiteral("PB")) + QString::number(pin % 8);
}

// A division of the time axis, at least `minUs`: 1, 2 or 5 times a power
// of ten microseconds up to 20 s, then whole minutes and hours, as a clock
// is read.
std::uint64_t axisStep(std::uint64_t minUs) {
  for (std::uint64_t decade = 1; decade <= 10'000'000; decade *= 10)
    for (std::uint64_t m : {1, 2, 5})
      if (m * decade >= minUs && m * decade <= 20'000'000) return m * decade;
  constexpr std::uint64_t Minute = 60'000'000, Hour = 60 * Minute;
  for (std::uint64_t step : {Minute, 2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute, Hour, 2 * Hour,
                             3 * Hour, 6 * Hour, 12 * Hour})
    if (step >= minUs) return step;
  return (minUs + 24 * Hour - 1) / (24 * Hour) * (24 * Hour);
}

}  // namespace

LogicStrip::LogicStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicked, it takes the keyboard for Esc, which takes the cursors away.
  setFocusPolicy(Qt::ClickFocus);
  ring_.resize(MaxChanges);
  clear();
}

LogicStrip::Slice LogicStrip::steady(const PortState& ports) {
  const auto port = static_cast<std::uint16_t>(ports.portd | ports.portb << 8);
  const auto ddr = static_cast<std::uint16_t>(ports.ddrd | ports.ddrb << 8);
  return {static_cast<std::uint16_t>(port & ddr), static_cast<std::uint16_t>(~port & ddr),
          static_cast<std::uint16_t>(~ddr)};
}

QRect LogicStrip::plotArea() const {
  return QRect(LabelWidth, 0, std::max(1, width() - LabelWidth - 4), std::max(1, height() - AxisHeight));
}

// A new width keeps the time in view.
void LogicStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int before = std::max(1, event->oldSize().width() - LabelWidth - 4);
  if (event->oldSize().width() <= 0 || before == columns()) return;
  sliceUs_ = std::max<std::uint64_t>(1, sliceUs_ * static_cast<std::uint64_t>(before) / static_cast<std::uint64_t>(columns()));
  if (follow_) shown_ = followingSlice();
  update();
  emit viewChanged();
}

// Following the run, the right edge is the run's last slice; a run shorter
// than the view starts at the left edge instead, time 0 there.
std::int64_t LogicStrip::followingSlice() const {
  return std::max<std::int64_t>(static_cast<std::int64_t>(nowUs_ / sliceUs_), columns() - 1);
}

void LogicStrip::clear() {
  head_ = 0;
  count_ = 1;
  ring_[0] = Change{0, steady(PortState{})};
  sliceUs_ = std::max<std::uint64_t>(1, SpanUs / static_cast<std::uint64_t>(columns()));
  nowUs_ = 0;
  drawnUntil_ = 0;
  follow_ = true;
  shown_ = followingSlice();
  cursors_[0] = cursors_[1] = std::nullopt;
  update();
  emit viewChanged();
}

// Called for every change a run makes: one entry at the ring's end.
void LogicStrip::portsChanged(std::uint64_t timeUs, const PortState&, const PortState& after) {
  if (count_ == ring_.size()) {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  ring_[(head_ + count_) % ring_.size()] = Change{timeUs, steady(after)};
  ++count_;
  nowUs_ = std::max(nowUs_, timeUs);
}

void LogicStrip::showUntil(std::uint64_t timeUs) {
  nowUs_ = std::max(nowUs_, timeUs);
  if (!follow_) return;
  // A run shorter than the view grows to the right in a view that stays.
  const auto nowSlice = static_cast<std::int64_t>(nowUs_ / sliceUs_);
  const std::int64_t slice = followingSlice();
  if (slice == shown_ && nowSlice == drawnUntil_) return;
  drawnUntil_ = nowSlice;
  if (slice == shown_) return update();
  shown_ = slice;
  update();
  emit viewChanged();
}

std::size_t LogicStrip::firstChangeFrom(std::uint64_t timeUs) const {
  // The first change later than `timeUs`, by halves over the ring.
  std::size_t low = 0, high = count_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (changeAt(middle).timeUs <= timeUs) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The levels at `fromUs` and those of every change before `toUs`.
LogicStrip::Slice LogicStrip::levelsDuring(std::uint64_t fromUs, std::uint64_t toUs) const {
  Slice seen;
  if (fromUs > nowUs_ || count_ == 0) return seen;
  std::size_t i = firstChangeFrom(fromUs);
  if (i == 0) return seen;  // before the oldest change kept
  seen = changeAt(i - 1).levels;
  for (; i < count_ && changeAt(i).timeUs < toUs; ++i) {
    const Slice& levels = changeAt(i).levels;
    seen.high |= levels.high;
    seen.low |= levels.low;
    seen.input |= levels.input;
  }
  return seen;
}

LogicStrip::Slice LogicStrip::sliceAt(int age) const {
  const std::int64_t slice = shown_ - age;
  if (slice < 0 || age >= columns()) return {};
  const auto from = static_cast<std::uint64_t>(slice) * sliceUs_;
  return levelsDuring(from, from + sliceUs_);
}

std::uint64_t LogicStrip::leftUs() const {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, shown_ - columns() + 1)) * sliceUs_;
}

std::uint64_t LogicStrip::rightUs() const { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, shown_ + 1)) * sliceUs_; }

std::uint64_t LogicStrip::timeAtColumn(int x) const {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, shown_ - (columns() - 1 - x))) * sliceUs_;
}

void LogicStrip::zoom(double factor, int x) {
  x = std::clamp(x, 0, columns() - 1);
  const std::uint64_t at = timeAtColumn(x);
  // From a microsecond a column to a day in view.
  const double wanted = static_cast<double>(sliceUs_) * factor;
  const auto slice = static_cast<std::uint64_t>(std::clamp(wanted, 1.0, 86'400e6 / columns()));
  if (slice == sliceUs_) return;
  sliceUs_ = slice;
  shown_ = static_cast<std::int64_t>(at / sliceUs_) + (columns() - 1 - x);
  scroll(0);
}

void LogicStrip::scroll(int by) {
  shown_ = std::max<std::int64_t>(shown_ + by, columns() - 1);
  // Scrolled to the run's end, the strip follows it again.
  const std::int64_t end = followingSlice();
  follow_ = shown_ >= end;
  if (follow_) shown_ = end;
  update();
  emit viewChanged();
}

void LogicStrip::setCursor(int which, std::optional<std::uint64_t> timeUs) {
  cursors_[which & 1] = timeUs;
  update();
  emit viewChanged();
}

std::optional<std::uint64_t> LogicStrip::cursorSpanUs() const {
  if (!cursors_[0] || !cursors_[1]) return std::nullopt;
  return *cursors_[0] > *cursors_[1] ? *cursors_[0] - *cursors_[1] : *cursors_[1] - *cursors_[0];
}

std::uint64_t LogicStrip::divisionUs() const {
  // The marks at least 80 pixels apart, and room between them for the
  // widest label, the one of the right edge.
  const QFontMetrics metrics(UiFont(10));
  std::uint64_t division = axisStep(sliceUs_ * 80);
  for (int i = 0; i < 2; ++i) {
    const int wanted = metrics.horizontalAdvance(HumanTimeText(rightUs(), TimeDecimals(division))) + 12;
    if (static_cast<std::uint64_t>(wanted) * sliceUs_ <= division) break;
    division = axisStep(sliceUs_ * static_cast<std::uint64_t>(wanted));
  }
  return division;
}

std::vector<LogicStrip::AxisMark> LogicStrip::axisMarks() const {
  std::vector<AxisMark> marks;
  const QFontMetrics metrics(UiFont(10));
  const std::int64_t leftSlice = shown_ - columns() + 1;
  const std::uint64_t step = divisionUs();
  const int decimals = TimeDecimals(step);
  const std::uint64_t toUs = rightUs();
  for (std::uint64_t t = (leftUs() + step - 1) / step * step; t < toUs; t += step) {
    const int x = static_cast<int>(static_cast<std::int64_t>(t / sliceUs_) - leftSlice);
    const QString text = HumanTimeText(t, decimals);
    const int half = metrics.horizontalAdvance(text) / 2 + 2;
    marks.push_back({x, text, QRect(x - half, 0, 2 * half, AxisHeight - 1)});
  }
  return marks;
}

QString LogicStrip::divisionText() const {
  const std::uint64_t division = divisionUs();
  return HumanTimeText(division, TimeDecimals(division)) + QStringLiteral(" на деление");
}

void LogicStrip::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() != 0 ? event->angleDelta().y() / 120 : event->angleDelta().x() / 120;
  if (steps == 0) return;
  const int x = qRound(event->position().x()) - plotArea().left();
  if (event->modifiers() & Qt::ControlModifier)
    zoom(steps > 0 ? 0.5 : 2.0, x);  // wheel up: closer
  else
    scroll(-steps * std::max(1, columns() / 8));
  event->accept();
}

std::uint64_t LogicStrip::cursorTimeAt(int x) const {
  const std::uint64_t at = timeAtColumn(x);
  const std::uint64_t from = timeAtColumn(std::max(0, x - SnapColumns));
  const std::uint64_t to = timeAtColumn(std::min(columns() - 1, x + SnapColumns)) + sliceUs_;
  std::uint64_t best = at;
  std::uint64_t bestDistance = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = from == 0 ? 0 : firstChangeFrom(from - 1); i < count_ && changeAt(i).timeUs < to; ++i) {
    const std::uint64_t t = changeAt(i).timeUs;
    const std::uint64_t distance = t > at ? t - at : at - t;
    if (distance < bestDistance) best = t, bestDistance = distance;
  }
  // Right of the run's end (a run shorter than the view) nothing has
  // happened yet: the cursor goes to the end.
  return std::min(best, nowUs_);
}

void LogicStrip::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const int x = qRound(event->position().x()) - plotArea().left();
  if (x < 0 || x >= columns()) return;
  if (event->button() == Qt::LeftButton) setCursor(0, cursorTimeAt(x));
  else if (event->button() == Qt::RightButton) setCursor(1, cursorTimeAt(x));
}

void LogicStrip::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setCursor(0, std::nullopt);
  else if (event->button() == Qt::RightButton) setCursor(1, std::nullopt);
}

void LogicStrip::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || (!cursors_[0] && !cursors_[1])) return QWidget::keyPressEvent(event);
  setCursor(0, std::nullopt);
  setCursor(1, std::nullopt);
}

void LogicStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ScreenColour);
  const QRect plot = plotArea();
  const double rowHeight = plot.height() / static_cast<double>(Pins);
  painter.setFont(UiFont(10));

  // Pin names and the lines between the channels.
  for (int pin = 0; pin < Pins; ++pin) {
    const double top = plot.top() + pin * rowHeight;
    painter.setPen(LabelColour);
    painter.drawText(QRectF(2, top, LabelWidth - 4, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, pinName(pin));
    painter.setPen(GridColour);
    painter.drawLine(QPointF(plot.left(), top + rowHeight), QPointF(plot.right(), top + rowHeight));
  }

  // Marks on the time axis, a division apart.
  const int columns = plot.width();
  const std::int64_t leftSlice = shown_ - columns + 1;
  const std::uint64_t fromUs = leftUs();
  const std::uint64_t toUs = rightUs();
  for (const AxisMark& mark : axisMarks()) {
    painter.setPen(GridColour);
    painter.drawLine(plot.left() + mark.x, plot.top(), plot.left() + mark.x, plot.bottom());
    painter.setPen(LabelColour);
    painter.drawText(mark.label.translated(plot.left(), plot.bottom() + 1), Qt::AlignCenter, mark.text);
  }

  std::vector<Slice> slices(static_cast<std::size_t>(columns));
  for (int age = 0; age < columns; ++age) slices[static_cast<std::size_t>(age)] = sliceAt(age);

  // The traces: a level drawn high, low or (an input) in the middle; a
  // column that saw more than one level is a vertical stroke across them.
  for (int pin = 0; pin < Pins; ++pin) {
    const double top = plot.top() + pin * rowHeight;
    const double yHigh = top + 3;
    const double yLow = top + rowHeight - 3;
    const double yInput = top + rowHeight / 2;
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << pin);
    double previous = -1;
    for (int age = columns - 1; age >= 0; --age) {
      const Slice slice = slices[static_cast<std::size_t>(age)];
      const bool high = slice.high & bit;
      const bool low = slice.low & bit;
      const bool input = slice.input & bit;
      const int count = high + low + input;
      const double x = plot.left() + (columns - 1 - age);
      if (count == 0) {
        previous = -1;
        continue;
      }
      double from = input ? yInput : high ? yHigh : yLow;
      double to = from;
      if (high) from = std::min(from, yHigh), to = std::max(to, yHigh);
      if (low) from = std::min(from, yLow), to = std::max(to, yLow);
      if (input) from = std::min(from, yInput), to = std::max(to, yInput);
      if (previous >= 0) from = std::min(from, previous), to = std::max(to, previous);
      painter.setPen(count == 1 && input ? InputColour : TraceColour);
      if (from == to)
        painter.drawPoint(QPointF(x, from));
      else
        painter.drawLine(QPointF(x, from), QPointF(x, to));
      previous = count == 1 ? (input ? yInput : high ? yHigh : yLow) : -1;
    }
  }

  // The cursors, and the time between them.
  for (int which = 0; which < 2; ++which) {
    if (!cursors_[which] || *cursors_[which] < fromUs || *cursors_[which] >= toUs) continue;
    const int x = plot.left() + static_cast<int>(static_cast<std::int64_t>(*cursors_[which] / sliceUs_) - leftSlice);
    painter.setPen(QPen(CursorColours[which], 1, Qt::DashLine));
    painter.drawLine(x, plot.top(), x, plot.bottom());
  }
  // The time between the cursors is the stopwatch's to show: written over
  // the plot it would hide the top pin's trace.
}

}  // namespace kvalto
