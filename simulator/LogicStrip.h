// A logic analyser's view of the 16 pins, PD0-PD7 then PB0-PB7, over the
// last seconds of simulated time. It listens to the model: each column of
// the strip keeps which levels its pins had during its slice of time, so a
// run of any speed costs the same memory and drawing.
#pragma once

#include "Simulator.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace kvalto {

class LogicStrip : public QWidget, public SimulatorObserver {
  Q_OBJECT

 public:
  explicit LogicStrip(QWidget* parent = nullptr);

  /// Seconds of simulated time the strip shows.
  static constexpr std::uint64_t SpanUs = 5'000'000;

  /// The levels one slice of time saw: a bit per pin (PD0 bit 0 ... PB7 bit
  /// 15) for each level.
  struct Slice {
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    std::uint16_t input = 0;
  };

  /// Moves the strip's right edge to `timeUs` and redraws.
  void showUntil(std::uint64_t timeUs);
  /// Back to power on: every pin an input from time 0.
  void clear();

  /// Number of slices, one per column of the plot.
  int sliceCount() const { return static_cast<int>(slices_.size()); }
  /// The slice `age` columns left of the right edge (0 is the newest).
  Slice sliceAt(int age) const;

  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override;
  void wasReset() override { clear(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static Slice steady(const PortState& ports);
  void advanceTo(std::int64_t slice);
  void noteNewest();
  Slice& sliceNumbered(std::int64_t slice);
  QRect plotArea() const;

  std::vector<Slice> slices_;   // a ring, by slice number
  std::uint64_t sliceUs_ = 1;   // the time one column stands for
  std::int64_t newest_ = 0;     // number of the newest slice filled
  Slice* newestSlice_ = nullptr;   // that slice
  std::uint64_t newestEndUs_ = 0;  // when the slice after it begins
  std::int64_t shown_ = 0;      // number of the slice at the right edge
  PortState ports_;             // the levels now
};

}  // namespace kvalto
