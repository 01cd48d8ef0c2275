// A character LCD with an HD44780 controller, modelled at the level of its
// instructions: the display data RAM, the address counter and the display
// shift, seen through a window of 16 or 20 columns and 2 or 4 rows.
#pragma once

#include "CharRom.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// The display sizes the interpreter is used with.
enum class LcdSize : std::uint8_t { Size16x2, Size20x2, Size16x4, Size20x4 };

/// The sizes in the order a chooser lists them.
inline constexpr LcdSize LcdSizes[] = {LcdSize::Size16x2, LcdSize::Size20x2, LcdSize::Size16x4, LcdSize::Size20x4};

/// Columns and rows of a size.
struct LcdGeometry {
  int columns;
  int rows;
};
LcdGeometry GeometryOf(LcdSize size);
/// "16x2", "20x2", "16x4", "20x4".
std::string_view LcdSizeName(LcdSize size);
/// The size of a name as LcdSizeName gives it ("x" or "X"); nothing otherwise.
std::optional<LcdSize> ParseLcdSize(std::string_view name);

/// What lcdleft and lcdright move.
enum class ShiftKind : std::uint8_t {
  Display,  ///< the whole picture moves one column; the cursor keeps its address
  Cursor,   ///< the cursor moves one place; the picture stays
};
/// "display" or "cursor"; nothing otherwise.
std::optional<ShiftKind> ParseShiftKind(std::string_view name);

/// The port the display is wired to; None until an initialisation.
enum class LcdPort : std::uint8_t { None, D, B };

class Lcd {
 public:
  /// Display data RAM: two lines of 40 bytes, at addresses 00-27 and 40-67.
  static constexpr int LineLength = 40;
  static constexpr int RamSize = 80;

  explicit Lcd(LcdSize size = LcdSize::Size20x4);

  // ---- The instructions ----
  /// Power on: not initialised, attached to no port, the RAM all spaces.
  void powerOn();
  /// Attaches the display to `port` and initialises it: clear, home,
  /// display on, cursor incrementing, no display shift.
  void initialise(LcdPort port);
  /// Writes a character code at the cursor and moves the cursor on.
  void write(std::uint8_t code) {
    ram_[ramIndex(address_)] = code;
    address_ = nextAddress(address_);
  }
  /// Fills the RAM with spaces, the cursor to address 0, no display shift.
  void clear();
  /// Moves the cursor to the start of display row `row` (0-based). False,
  /// changing nothing, for a row the display does not have.
  bool moveToRow(int row) {
    if (row < 0 || row >= rows_) return false;
    address_ = rowStart(row);
    return true;
  }
  /// One step left or right, of the picture or of the cursor.
  void shiftLeft(ShiftKind kind) {
    if (kind == ShiftKind::Cursor)
      address_ = previousAddress(address_);
    else
      shift_ = shift_ == LineLength - 1 ? 0 : shift_ + 1;
  }
  void shiftRight(ShiftKind kind) {
    if (kind == ShiftKind::Cursor)
      address_ = nextAddress(address_);
    else
      shift_ = shift_ == 0 ? LineLength - 1 : shift_ - 1;
  }

  // ---- What it shows ----
  LcdSize size() const { return size_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool initialised() const { return port_ != LcdPort::None; }
  LcdPort port() const { return port_; }
  /// The address counter: 00-27 or 40-67.
  std::uint8_t cursorAddress() const { return address_; }
  /// Columns the picture has moved left (0 to 39); right shifts count down.
  int displayShift() const { return shift_; }
  /// The RAM address shown at a row and column of the display.
  std::uint8_t addressAt(int row, int column) const;
  /// The character code shown at a row and column.
  std::uint8_t codeAt(int row, int column) const;
  /// The codes of one display row.
  std::vector<std::uint8_t> rowCodes(int row) const;
  /// One display row as UTF-8 text in the given ROM.
  std::string rowText(int row, CharRom rom) const;
  /// Where the cursor stands on the display, if its address is in view:
  /// {row, column}.
  std::optional<std::array<int, 2>> cursorCell() const;
  /// The RAM by address: 00-27 are bytes 0-39, 40-67 bytes 40-79.
  const std::array<std::uint8_t, RamSize>& ram() const { return ram_; }

  /// The RAM address that starts display row `row` at no shift: 00, 40,
  /// then 14 and 54 on a 20-column display, 10 and 50 on a 16-column one.
  std::uint8_t rowStart(int row) const {
    return static_cast<std::uint8_t>(((row % 2) ? SecondLine : 0) + (row >= 2 ? columns_ : 0));
  }

  friend bool operator==(const Lcd&, const Lcd&) = default;

 private:
  static constexpr std::uint8_t SecondLine = 0x40;
  static std::size_t ramIndex(std::uint8_t address) {
    return address < SecondLine ? address : std::size_t{LineLength} + (address - SecondLine);
  }
  // The address counter counts through 00-27 and 40-67 and round again, as
  // the controller's does in two-line mode.
  static std::uint8_t nextAddress(std::uint8_t address) {
    if (address == LineLength - 1) return SecondLine;
    if (address == SecondLine + LineLength - 1) return 0;
    return static_cast<std::uint8_t>(address + 1);
  }
  static std::uint8_t previousAddress(std::uint8_t address) {
    if (address == 0) return SecondLine + LineLength - 1;
    if (address == SecondLine) return LineLength - 1;
    return static_cast<std::uint8_t>(address - 1);
  }

  LcdSize size_;
  std::uint8_t columns_;
  std::uint8_t rows_;
  LcdPort port_ = LcdPort::None;
  std::uint8_t address_ = 0;
  int shift_ = 0;
  std::array<std::uint8_t, RamSize> ram_{};
};

}  // namespace kvalto
