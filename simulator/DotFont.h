// The dots of the printable ASCII characters in an HD44780's 5 x 8 cell:
// seven rows of five, the eighth row left to the cursor: ASCII, the
// Cyrillic letters, arrows, signs and Greek letters. Other characters are
// drawn from a font (see LcdView).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kvalto {

/// Eight rows of five dots, bit 4 the leftmost.
using DotGlyph = std::array<std::uint8_t, 8>;

/// The dots of `ch` (0x20 to 0x7E), or nothing for any other character.
std::optional<DotGlyph> AsciiDots(char32_t ch);
/// The dots of `ch` from the tables: ASCII, the Cyrillic letters and signs
/// of the A02 and Cyrillic ROMs, and the arrows, signs and Greek letters of
/// A00 and A02; nothing for a character they lack.
std::optional<DotGlyph> RomDots(char32_t ch);

}  // namespace kvalto
