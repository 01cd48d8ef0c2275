#include "LedRow.h"

#include "Fonts.h"

#include <QPainter>
#include <QRadialGradient>

namespace kvalto {

namespace {

const QColor LitColour(0xFF, 0x30, 0x20);
const QColor LitCentre(0xFF, 0xD0, 0xB0);
const QColor DarkColour(0x5A, 0x10, 0x0C);
const QColor RimColour(0x40, 0x40, 0x40);
const QColor InputRimColour(0x70, 0x70, 0x70);
const QColor LcdBusColour(0x4A, 0x7A, 0xC0);

constexpr int NumberHeight = 14;
constexpr int DirectionHeight = 14;

}  // namespace

LedRow::LedRow(QWidget* parent) : QWidget(parent) {}

void LedRow::setPort(std::uint8_t port, std::uint8_t ddr) {
  if (port == port_ && ddr == ddr_) return;
  port_ = port;
  ddr_ = ddr;
  update();
}

void LedRow::setLcdBus(bool lcd) {
  if (lcd == lcd_) return;
  lcd_ = lcd;
  update();
}

PinLevel LedRow::led(int bit) const {
  return lcd_ ? PinLevel::Lcd : PinLevelOf(port_, ddr_, bit);
}

void LedRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(UiFont(11));
  const double cell = width() / 8.0;
  const int ledArea = height() - NumberHeight - DirectionHeight;
  const double diameter = std::min(cell - 8.0, ledArea - 4.0);
  for (int i = 0; i < 8; ++i) {
    const int bit = 7 - i;
    const QRectF column(i * cell, 0, cell, height());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(column.left(), 0, cell, NumberHeight), Qt::AlignCenter, QString::number(bit));
    painter.drawText(QRectF(column.left(), height() - DirectionHeight, cell, DirectionHeight), Qt::AlignCenter,
                     QString::number((ddr_ >> bit) & 1));

    const QPointF centre(column.center().x(), NumberHeight + ledArea / 2.0);
    const QRectF disc(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    switch (led(bit)) {
    case PinLevel::High: {
      QRadialGradient glow(centre - QPointF(diameter / 6, diameter / 6), diameter / 2);
      glow.setColorAt(0, LitCentre);
      glow.setColorAt(1, LitColour);
      painter.setPen(QPen(RimColour, 1.5));
      painter.setBrush(glow);
      break;
    }
    case PinLevel::Low:
      painter.setPen(QPen(RimColour, 1.5));
      painter.setBrush(DarkColour);
      break;
    case PinLevel::Input:
      painter.setPen(QPen(InputRimColour, 2.0));
      painter.setBrush(Qt::NoBrush);
      break;
    case PinLevel::Lcd:
      painter.setPen(QPen(RimColour, 1.5));
      painter.setBrush(LcdBusColour);
      painter.drawRoundedRect(disc.adjusted(diameter / 8, diameter / 8, -diameter / 8, -diameter / 8), 2, 2);
      continue;
    }
    painter.drawEllipse(disc);
  }
}

}  // namespace kvalto
