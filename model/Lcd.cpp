#include "Lcd.h"

namespace kvalto {

namespace {

constexpr std::uint8_t Space = 0x20;

}  // namespace

LcdGeometry GeometryOf(LcdSize size) {
  switch (size) {
  case LcdSize::Size16x2: return {16, 2};
  case LcdSize::Size20x2: return {20, 2};
  case LcdSize::Size16x4: return {16, 4};
  case LcdSize::Size20x4: return {20, 4};
  }
  return {20, 4};
}

std::string_view LcdSizeName(LcdSize size) {
  switch (size) {
  case LcdSize::Size16x2: return "16x2";
  case LcdSize::Size20x2: return "20x2";
  case LcdSize::Size16x4: return "16x4";
  case LcdSize::Size20x4: return "20x4";
  }
  return "20x4";
}

std::optional<LcdSize> ParseLcdSize(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = c == 'X' ? 'x' : c;
  for (LcdSize size : LcdSizes)
    if (lowered == LcdSizeName(size)) return size;
  return std::nullopt;
}

std::optional<ShiftKind> ParseShiftKind(std::string_view name) {
  if (name == "display") return ShiftKind::Display;
  if (name == "cursor") return ShiftKind::Cursor;
  return std::nullopt;
}

Lcd::Lcd(LcdSize size)
    : size_(size),
      columns_(static_cast<std::uint8_t>(GeometryOf(size).columns)),
      rows_(static_cast<std::uint8_t>(GeometryOf(size).rows)) {
  powerOn();
}

void Lcd::powerOn() {
  port_ = LcdPort::None;
  address_ = 0;
  shift_ = 0;
  ram_.fill(Space);
}

void Lcd::initialise(LcdPort port) {
  port_ = port;
  clear();
}

void Lcd::clear() {
  ram_.fill(Space);
  address_ = 0;
  shift_ = 0;
}

// Rows 1 and 3 show the first line of the RAM, rows 2 and 4 the second; rows
// 3 and 4 carry on where rows 1 and 2 leave off. A display shift moves every
// row along its line.
std::uint8_t Lcd::addressAt(int row, int column) const {
  const int base = (row % 2) ? SecondLine : 0;
  const int offset = (row >= 2 ? columns() : 0) + column;
  return static_cast<std::uint8_t>(base + (offset + shift_) % LineLength);
}

std::uint8_t Lcd::codeAt(int row, int column) const {
  return ram_[ramIndex(addressAt(row, column))];
}

std::vector<std::uint8_t> Lcd::rowCodes(int row) const {
  std::vector<std::uint8_t> codes;
  for (int column = 0; column < columns(); ++column) codes.push_back(codeAt(row, column));
  return codes;
}

std::string Lcd::rowText(int row, CharRom rom) const {
  std::string text;
  for (int column = 0; column < columns(); ++column) text += CharRomGlyph(rom, codeAt(row, column));
  return text;
}

std::optional<std::array<int, 2>> Lcd::cursorCell() const {
  for (int row = 0; row < rows(); ++row)
    for (int column = 0; column < columns(); ++column)
      if (addressAt(row, column) == address_) return std::array<int, 2>{row, column};
  return std::nullopt;
}

}  // namespace kvalto
