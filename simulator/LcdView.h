// The LCD as it looks: a glass of character cells, each a matrix of 5 x 8
// dots, with the characters drawn dot by dot from the chosen character ROM.
// Before its initialisation a controller shows the cells of its first line
// as dark blocks, as a real module does once its contrast is set.
#pragma once

#include "CharRom.h"
#include "DotFont.h"
#include "Lcd.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace kvalto {

class LcdView : public QWidget {
  Q_OBJECT

 public:
  explicit LcdView(QWidget* parent = nullptr);

  /// Shows what `lcd` shows, in `rom`'s characters.
  void setDisplay(const Lcd& lcd, CharRom rom);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// One row as its characters (what the ROM draws); for an uninitialised
  /// display, spaces.
  QString rowText(int row) const;

  /// The dots of one character: 8 rows of 5 bits, bit 4 the leftmost dot.
  using Glyph = DotGlyph;
  /// The dots `rom` draws for `code`.
  Glyph glyph(CharRom rom, std::uint8_t code);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int columns_ = 20;
  int rows_ = 4;
  bool initialised_ = false;
  CharRom rom_ = CharRom::A00;
  std::vector<std::uint8_t> codes_;  // row by row
  QHash<int, Glyph> glyphs_;        // by ROM and code
};

}  // namespace kvalto
