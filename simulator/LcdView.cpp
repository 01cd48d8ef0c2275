#include "LcdView.h"

#include "DotFont.h"

#include <QPainter>

#include <algorithm>

namespace kvalto {

namespace {

const QColor BezelColour(0x26, 0x2B, 0x22);
const QColor GlassColour(0xA8, 0xC6, 0x3A);
const QColor UnlitDotColour(0x9B, 0xB8, 0x33);
const QColor LitDotColour(0x1E, 0x2A, 0x12);

constexpr int DotColumns = 5;
constexpr int DotRows = 8;

QString glyphText(CharRom rom, std::uint8_t code) {
  const std::string_view text = CharRomGlyph(rom, code);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LcdView::LcdView(QWidget* parent) : QWidget(parent), codes_(static_cast<std::size_t>(columns_ * rows_), 0x20) {}

void LcdView::setDisplay(const Lcd& lcd, CharRom rom) {
  std::vector<std::uint8_t> codes;
  codes.reserve(static_cast<std::size_t>(lcd.columns() * lcd.rows()));
  for (int row = 0; row < lcd.rows(); ++row)
    for (int column = 0; column < lcd.columns(); ++column) codes.push_back(lcd.codeAt(row, column));
  if (codes == codes_ && lcd.columns() == columns_ && lcd.rows() == rows_ && lcd.initialised() == initialised_ &&
      rom == rom_)
    return;
  codes_ = std::move(codes);
  columns_ = lcd.columns();
  rows_ = lcd.rows();
  initialised_ = lcd.initialised();
  rom_ = rom;
  update();
}

QString LcdView::rowText(int row) const {
  if (!initialised_) return QString(columns_, u' ');
  QString text;
  for (int column = 0; column < columns_; ++column)
    text += glyphText(rom_, codes_[static_cast<std::size_t>(row * columns_ + column)]);
  return text;
}

LcdView::Glyph LcdView::glyph(CharRom rom, std::uint8_t code) {
  const int key = static_cast<int>(rom) * 256 + code;
  const auto found = glyphs_.constFind(key);
  if (found != glyphs_.constEnd()) return *found;
  return *glyphs_.insert(key, CharRomDots(rom, code).value_or(Glyph{}));
}

void LcdView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(BezelColour);
  painter.drawRoundedRect(rect(), 6, 6);

  // One dot's pitch; a cell is five dots wide and eight high, with one
  // pitch between cells and two around the glass.
  const double margin = 8;
  const int across = columns_ * DotColumns + (columns_ - 1);
  const int down = rows_ * DotRows + (rows_ - 1);
  const double pitch = std::min((width() - 2 * margin) / (across + 4), (height() - 2 * margin) / (down + 4));
  const double dot = pitch * 0.82;
  const double left = (width() - across * pitch) / 2;
  const double top = (height() - down * pitch) / 2;

  painter.setBrush(GlassColour);
  painter.drawRoundedRect(QRectF(left - pitch * 2, top - pitch * 2, (across + 4) * pitch, (down + 4) * pitch), 3, 3);

  static const Glyph Block = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
  for (int row = 0; row < rows_; ++row) {
    // An uninitialised controller runs one line, which drives display rows
    // 1 and 3.
    const bool blocks = !initialised_ && row % 2 == 0;
    for (int column = 0; column < columns_; ++column) {
      const Glyph dots =
          blocks ? Block
          : initialised_ ? glyph(rom_, codes_[static_cast<std::size_t>(row * columns_ + column)])
                         : Glyph{};
      const double cellLeft = left + column * (DotColumns + 1) * pitch;
      const double cellTop = top + row * (DotRows + 1) * pitch;
      for (int y = 0; y < DotRows; ++y) {
        for (int x = 0; x < DotColumns; ++x) {
          const bool lit = (dots[static_cast<std::size_t>(y)] >> (DotColumns - 1 - x)) & 1;
          painter.fillRect(QRectF(cellLeft + x * pitch, cellTop + y * pitch, dot, dot),
                           lit ? LitDotColour : UnlitDotColour);
        }
      }
    }
  }
}

}  // namespace kvalto
