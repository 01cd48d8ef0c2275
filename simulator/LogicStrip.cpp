#include "LogicStrip.h"

#include "Fonts.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace kvalto {

namespace {

const QColor ScreenColour(0x10, 0x14, 0x10);
const QColor GridColour(0x30, 0x3A, 0x30);
const QColor TraceColour(0x40, 0xF0, 0x60);
const QColor InputColour(0xC8, 0xB4, 0x40);
const QColor LabelColour(0xC0, 0xC8, 0xC0);

constexpr int LabelWidth = 34;
constexpr int AxisHeight = 16;
constexpr int Pins = 16;

QString pinName(int pin) {
  return (pin < 8 ? QStringLiteral("PD") : QStringLiteral("PB")) + QString::number(pin % 8);
}

}  // namespace

LogicStrip::LogicStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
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

void LogicStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (static_cast<int>(slices_.size()) == plotArea().width()) return;
  // A new width slices time anew; what was seen before is let go.
  const PortState ports = ports_;
  const std::uint64_t now = static_cast<std::uint64_t>(shown_) * sliceUs_;
  clear();
  ports_ = ports;
  const auto slice = static_cast<std::int64_t>(now / sliceUs_);
  sliceNumbered(slice) = steady(ports_);
  newest_ = shown_ = slice;
  noteNewest();
}

void LogicStrip::clear() {
  const int columns = plotArea().width();
  slices_.assign(static_cast<std::size_t>(columns), Slice{});
  sliceUs_ = std::max<std::uint64_t>(1, SpanUs / static_cast<std::uint64_t>(columns));
  ports_ = PortState{};
  newest_ = 0;
  shown_ = 0;
  sliceNumbered(0) = steady(ports_);
  noteNewest();
  update();
}

LogicStrip::Slice& LogicStrip::sliceNumbered(std::int64_t slice) {
  return slices_[static_cast<std::size_t>(slice % static_cast<std::int64_t>(slices_.size()))];
}

void LogicStrip::noteNewest() {
  newestSlice_ = &sliceNumbered(newest_);
  newestEndUs_ = static_cast<std::uint64_t>(newest_ + 1) * sliceUs_;
}

// Slices after the newest one saw only the levels of now.
void LogicStrip::advanceTo(std::int64_t slice) {
  if (slice <= newest_) return;
  const std::int64_t first = std::max(newest_ + 1, slice - static_cast<std::int64_t>(slices_.size()) + 1);
  const Slice now = steady(ports_);
  for (std::int64_t s = first; s <= slice; ++s) sliceNumbered(s) = now;
  newest_ = slice;
  noteNewest();
}

// Called for every change a run makes, so the slice of now is kept at hand
// and most calls divide nothing.
void LogicStrip::portsChanged(std::uint64_t timeUs, const PortState&, const PortState& after) {
  if (timeUs >= newestEndUs_) advanceTo(static_cast<std::int64_t>(timeUs / sliceUs_));
  ports_ = after;
  const Slice levels = steady(after);
  newestSlice_->high |= levels.high;
  newestSlice_->low |= levels.low;
  newestSlice_->input |= levels.input;
}

void LogicStrip::showUntil(std::uint64_t timeUs) {
  const auto slice = static_cast<std::int64_t>(timeUs / sliceUs_);
  advanceTo(slice);
  if (slice == shown_) return;
  shown_ = slice;
  update();
}

LogicStrip::Slice LogicStrip::sliceAt(int age) const {
  const std::int64_t slice = shown_ - age;
  if (slice < 0 || age >= static_cast<int>(slices_.size()) || slice > newest_) return {};
  return slices_[static_cast<std::size_t>(slice % static_cast<std::int64_t>(slices_.size()))];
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

  // A mark and a label at every whole second of simulated time.
  const int columns = plot.width();
  const std::int64_t leftSlice = shown_ - columns + 1;
  constexpr std::uint64_t Second = 1'000'000;
  const std::uint64_t leftUs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, leftSlice)) * sliceUs_;
  const std::uint64_t rightUs = static_cast<std::uint64_t>(shown_) * sliceUs_;
  for (std::uint64_t s = (leftUs + Second - 1) / Second * Second; s <= rightUs; s += Second) {
    const int x = plot.left() + static_cast<int>(static_cast<std::int64_t>(s / sliceUs_) - leftSlice);
    painter.setPen(GridColour);
    painter.drawLine(x, plot.top(), x, plot.bottom());
    painter.setPen(LabelColour);
    painter.drawText(QRect(x - 30, plot.bottom() + 1, 60, AxisHeight - 1), Qt::AlignCenter,
                     QString::number(s / Second) + QStringLiteral(" с"));
  }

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
      const Slice slice = sliceAt(age);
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
}

}  // namespace kvalto
