// A logic analyser's view of the 16 pins, PD0-PD7 then PB0-PB7. It listens
// to the model and keeps the changes of the run (the newest MaxChanges of
// them), so that the user can look at any part of it: the wheel scrolls in
// time, Ctrl+wheel zooms about the pointer, and two cursors, set with the
// left and the right button, measure the time between them. Scrolled to
// the end, it follows the run; a run shorter than the view starts at its
// left edge.
#pragma once

#include "Simulator.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace kvalto {

class LogicStrip : public QWidget, public SimulatorObserver {
  Q_OBJECT

 public:
  explicit LogicStrip(QWidget* parent = nullptr);

  /// Simulated time the strip shows at first, and after clear().
  static constexpr std::uint64_t SpanUs = 5'000'000;
  /// How near, in columns, a click snaps to an edge of any pin.
  static constexpr int SnapColumns = 4;
  /// The time a click at column `x` of the plot sets a cursor to: the
  /// nearest change within SnapColumns, else the column's time; never
  /// past the run so far.
  std::uint64_t cursorTimeAt(int x) const;
  /// Changes kept; beyond them the oldest go.
  static constexpr std::size_t MaxChanges = 1 << 20;

  /// The levels one slice of time saw: a bit per pin (PD0 bit 0 ... PB7 bit
  /// 15) for each level.
  struct Slice {
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    std::uint16_t input = 0;
  };

  /// The run has reached `timeUs`; a strip that follows the run moves its
  /// right edge there and redraws.
  void showUntil(std::uint64_t timeUs);
  /// Back to power on: every pin an input from time 0, the first span, no
  /// cursors.
  void clear();

  /// Number of slices, one per column of the plot.
  int sliceCount() const { return columns(); }
  /// The slice `age` columns left of the right edge (0 is the rightmost);
  /// empty before power on, after the run so far, and before the oldest
  /// change kept.
  Slice sliceAt(int age) const;

  /// The time one column stands for, and the times at the plot's edges.
  std::uint64_t sliceUs() const { return sliceUs_; }
  std::uint64_t leftUs() const;
  std::uint64_t rightUs() const;
  /// The time between two marks of the axis (1, 2 or 5 times a power of
  /// ten microseconds, then minutes and hours), and its readout: "0,05 с
  /// на деление".
  std::uint64_t divisionUs() const;
  QString divisionText() const;
  /// The marks of the time axis: the column of each, its time as «Время»
  /// writes it, and the rectangle of that text below the plot.
  struct AxisMark {
    int x;
    QString text;
    QRect label;
  };
  std::vector<AxisMark> axisMarks() const;
  /// Whether the right edge follows the run.
  bool follows() const { return follow_; }

  /// Zooms by `factor` (2: twice the time in view) about column `x` of the
  /// plot; the time there stays under it.
  void zoom(double factor, int x);
  /// Moves the view by `columns` (later for positive).
  void scroll(int columns);

  /// The two cursors, set by clicks: A with the left button, B with the
  /// right one, on the nearest edge within SnapColumns; a double click
  /// takes its cursor away again, Esc both.
  void setCursor(int which, std::optional<std::uint64_t> timeUs);
  std::optional<std::uint64_t> cursor(int which) const { return cursors_[which & 1]; }
  /// The time between the cursors, when both are set.
  std::optional<std::uint64_t> cursorSpanUs() const;

  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override;
  void wasReset() override { clear(); }

 signals:
  /// A cursor moved, or the view did (scrolled, zoomed, resized, or
  /// following the run).
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Change {
    std::uint64_t timeUs;
    Slice levels;  // one bit set per pin: its level from then on
  };
  static Slice steady(const PortState& ports);
  QRect plotArea() const;
  int columns() const { return plotArea().width(); }
  const Change& changeAt(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
  // The first change at or after `timeUs`.
  std::size_t firstChangeFrom(std::uint64_t timeUs) const;
  Slice levelsDuring(std::uint64_t fromUs, std::uint64_t toUs) const;
  std::uint64_t timeAtColumn(int x) const;
  std::int64_t followingSlice() const;

  std::vector<Change> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t sliceUs_ = 1;
  std::int64_t shown_ = 0;      // number of the slice at the right edge
  std::uint64_t nowUs_ = 0;     // the run so far
  std::int64_t drawnUntil_ = 0; // the slice of the run's end when last drawn
  bool follow_ = true;
  std::optional<std::uint64_t> cursors_[2];
};

}  // namespace kvalto
