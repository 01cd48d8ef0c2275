// The dots of the characters of the three character ROMs in an HD44780's
// 5 x 8 cell: seven rows of five, the eighth row left to the cursor. Every
// code of every ROM is drawn from these tables; none from a desktop font.
#pragma once

#include "CharRom.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvalto {

/// Eight rows of five dots, bit 4 the leftmost.
using DotGlyph = std::array<std::uint8_t, 8>;

/// The dots of `ch` (0x20 to 0x7E), or nothing for any other character.
std::optional<DotGlyph> AsciiDots(char32_t ch);
/// The dots of a character of the ROMs (`CharRomGlyph`'s text, one code
/// point or the few a ROM draws as one cell); nothing for one they lack.
std::optional<DotGlyph> RomDots(std::u32string_view text);
/// The dots `rom` draws for `code`; nothing only if the tables lack its
/// character. A space, and so every code the ROM leaves empty, is blank.
std::optional<DotGlyph> CharRomDots(CharRom rom, std::uint8_t code);

}  // namespace kvalto
