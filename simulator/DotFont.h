// The dots of the printable ASCII characters in an HD44780's 5 x 8 cell:
// seven rows of five, the eighth row left to the cursor. Characters
// outside ASCII are drawn from a font instead (see LcdView).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kvalto {

/// Eight rows of five dots, bit 4 the leftmost.
using DotGlyph = std::array<std::uint8_t, 8>;

/// The dots of `ch` (0x20 to 0x7E), or nothing for any other character.
std::optional<DotGlyph> AsciiDots(char32_t ch);

}  // namespace kvalto
