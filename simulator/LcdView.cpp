#include "LcdView.h"

#include "DotFont.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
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
constexpr int Oversample = 8;
constexpr double LitCoverage = 0.3;

QString glyphText(CharRom rom, std::uint8_t code) {
  const std::string_view text = CharRomGlyph(rom, code);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A character outside ASCII is drawn large from a font into a bitmap, and
// each dot is lit where the drawing covers enough of it.
LcdView::Glyph renderGlyph(const QString& text) {
  LcdView::Glyph glyph{};
  if (text.trimmed().isEmpty()) return glyph;
  if (text.size() == 1) {
    if (const auto dots = RomDots(text.front().unicode())) return *dots;
  }
  QImage image(DotColumns * Oversample, DotRows * Oversample, QImage::Format_Grayscale8);
  image.fill(Qt::black);
  {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    // Capitals take the upper seven rows, as in the controller's 5 x 8
    // font; the eighth row is the cursor's.
    font.setPixelSize(100);
    const double capHeight = QFontMetricsF(font).capHeight();
    font.setPixelSize(std::max(1, static_cast<int>(100.0 * (7 * Oversample - 2) / capHeight)));
    const QFontMetricsF metrics(font);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const double baseline = 7 * Oversample - 1;
    const double advance = metrics.horizontalAdvance(text);
    const double scale = std::min(1.0, DotColumns * Oversample / std::max(1.0, advance));
    painter.translate((DotColumns * Oversample - advance * scale) / 2, 0);
    painter.scale(scale, 1);
    painter.drawText(QPointF(0, baseline), text);
  }
  for (int row = 0; row < DotRows; ++row) {
    for (int column = 0; column < DotColumns; ++column) {
      int sum = 0;
      for (int y = 0; y < Oversample; ++y) {
        const uchar* line = image.constScanLine(row * Oversample + y);
        for (int x = 0; x < Oversample; ++x) sum += line[column * Oversample + x];
      }
      if (sum >= LitCoverage * 255 * Oversample * Oversample)
        glyph[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(1 << (DotColumns - 1 - column));
    }
  }
  return glyph;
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
  return *glyphs_.insert(key, renderGlyph(glyphText(rom, code)));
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
