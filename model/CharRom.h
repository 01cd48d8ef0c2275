// The character generator ROMs of HD44780 displays: what each character code
// looks like, as text a window or a terminal can show.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvalto {

/// The ROM a display was made with.
enum class CharRom : std::uint8_t {
  A00,       ///< the controller's standard ROM: ASCII, Japanese katakana, Greek and signs
  A02,       ///< the European ROM: ASCII, Western European, Cyrillic and Greek letters
  Cyrillic,  ///< the Cyrillic ROM of the Russian-market modules: ASCII and the Cyrillic letters not like Latin ones
};

/// The ROMs in the order a chooser lists them.
inline constexpr CharRom CharRoms[] = {CharRom::A00, CharRom::A02, CharRom::Cyrillic};

/// "A00", "A02", "cyrillic": the names the command line takes.
std::string_view CharRomName(CharRom rom);
/// The ROM of a name, in either letter case; nothing for an unknown name.
std::optional<CharRom> ParseCharRom(std::string_view name);

/// The UTF-8 text of one character as the ROM draws it: one code point (two
/// for a few signs the ROM draws as one cell). Codes 00-0F, the
/// user-defined characters that no command defines, and the codes the ROM
/// leaves empty, show as a space.
std::string_view CharRomGlyph(CharRom rom, std::uint8_t code);

}  // namespace kvalto
