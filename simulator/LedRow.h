// A port's eight pins as a row of LEDs, bit 7 at the left: a lit LED for an
// output at 1, a dark one for an output at 0, a hollow ring for an input.
// The bit numbers stand above the LEDs and the direction bits below them.
// The pins of the LCD's port are the LCD's bus: blue squares, whatever the
// registers say.
#pragma once

#include "Simulator.h"

#include <QWidget>

#include <cstdint>

namespace kvalto {

class LedRow : public QWidget {
  Q_OBJECT

 public:
  explicit LedRow(QWidget* parent = nullptr);

  /// Shows a port register and its direction register.
  void setPort(std::uint8_t port, std::uint8_t ddr);
  /// Shows the pins as the LCD's bus (or not).
  void setLcdBus(bool lcd);

  /// What the LED of `bit` (0-7) shows.
  PinLevel led(int bit) const;
  std::uint8_t port() const { return port_; }
  std::uint8_t ddr() const { return ddr_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::uint8_t port_ = 0;
  std::uint8_t ddr_ = 0;
  bool lcd_ = false;
};

}  // namespace kvalto
