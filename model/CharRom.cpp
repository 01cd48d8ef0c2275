#include "CharRom.h"

#include "Ascii.h"

#include <array>

namespace kvalto {

namespace {

using Glyphs = std::array<std::string_view, 256>;

constexpr std::string_view Ascii[] = {
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", " ",
};

// Every code a space, then the printable ASCII range; each ROM changes what
// it draws otherwise.
constexpr Glyphs withAscii() {
  Glyphs g{};
  for (auto& s : g) s = " ";
  for (int c = 0x20; c < 0x80; ++c) g[static_cast<std::size_t>(c)] = Ascii[c - 0x20];
  return g;
}

constexpr void fill(Glyphs& g, int from, std::initializer_list<std::string_view> glyphs) {
  for (std::string_view s : glyphs) g[static_cast<std::size_t>(from++)] = s;
}

constexpr Glyphs makeA00() {
  Glyphs g = withAscii();
  g[0x5C] = "¥";
  g[0x7E] = "→";
  g[0x7F] = "←";
  // The half-width katakana of JIS X 0201, in its order.
  fill(g, 0xA1, {"｡", "｢", "｣", "､", "･", "ｦ", "ｧ", "ｨ", "ｩ", "ｪ", "ｫ", "ｬ", "ｭ", "ｮ", "ｯ",
                 "ｰ", "ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ", "ｸ", "ｹ", "ｺ", "ｻ", "ｼ", "ｽ", "ｾ", "ｿ",
                 "ﾀ", "ﾁ", "ﾂ", "ﾃ", "ﾄ", "ﾅ", "ﾆ", "ﾇ", "ﾈ", "ﾉ", "ﾊ", "ﾋ", "ﾌ", "ﾍ", "ﾎ", "ﾏ",
                 "ﾐ", "ﾑ", "ﾒ", "ﾓ", "ﾔ", "ﾕ", "ﾖ", "ﾗ", "ﾘ", "ﾙ", "ﾚ", "ﾛ", "ﾜ", "ﾝ", "ﾞ", "ﾟ"});
  fill(g, 0xE0, {"α", "ä", "β", "ε", "μ", "σ", "ρ", "g", "√", "⁻¹", "j", "ˣ", "¢", "£", "ñ", "ö",
                 "p", "q", "θ", "∞", "Ω", "ü", "Σ", "π", "x̄", "y", "千", "万", "円", "÷", " ", "█"});
  return g;
}

constexpr Glyphs makeA02() {
  Glyphs g = withAscii();
  fill(g, 0x10, {"▶", "◀", "“", "”", "⏫", "⏬", "●", "↲", "↑", "↓", "→", "←", "≤", "≥", "▲", "▼"});
  g[0x7F] = "⌂";
  fill(g, 0x80, {"Б", "Д", "Ж", "З", "И", "Й", "Л", "П", "У", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Э",
                 "α", "♪", "Γ", "π", "Σ", "σ", "♬", "τ", "🔔", "θ", "Ω", "δ", "∞", "♥", "ε", "∩",
                 "‖", "¡", "¢", "£", "¤", "¥", "¦", "§", "ƒ", "©", "ª", "«", "Ю", "Я", "®", "´",
                 "°", "±", "²", "³", " ", "μ", "¶", "·", "ω", "¹", "º", "»", "¼", "½", "¾", "¿",
                 "À", "Á", "Â", "Ã", "Ä", "Å", "Æ", "Ç", "È", "É", "Ê", "Ë", "Ì", "Í", "Î", "Ï",
                 "Ð", "Ñ", "Ò", "Ó", "Ô", "Õ", "Ö", "×", "Φ", "Ù", "Ú", "Û", "Ü", "Ý", "Þ", "ß",
                 "à", "á", "â", "ã", "ä", "å", "æ", "ç", "è", "é", "ê", "ë", "ì", "í", "î", "ï",
                 "ð", "ñ", "ò", "ó", "ô", "õ", "ö", "÷", "ø", "ù", "ú", "û", "ü", "ý", "þ", "ÿ"});
  return g;
}

// The Cyrillic ROM of the Russian-market modules: the letters that look
// like Latin ones are drawn by the ASCII codes, the others have codes of
// their own.
constexpr Glyphs makeCyrillic() {
  Glyphs g = withAscii();
  fill(g, 0xA0, {"Б", "Г", "Ё", "Ж", "З", "И", "Й", "Л", "П", "У", "Ф", "Ч", "Ш", "Ъ", "Ы", "Э",
                 "Ю", "Я", "б", "в", "г", "ё", "ж", "з", "и", "й", "к", "л", "м", "н", "п", "т",
                 "ч", "ш", "ъ", "ы", "ь", "э", "ю", "я", "«", "»", "„", "”", "№"});
  fill(g, 0xE0, {"Д", "Ц", "Щ", "д", "ф", "ц", "щ"});
  return g;
}

constexpr Glyphs A00 = makeA00();
constexpr Glyphs A02 = makeA02();
constexpr Glyphs CyrillicGlyphs = makeCyrillic();

}  // namespace

std::string_view CharRomName(CharRom rom) {
  switch (rom) {
  case CharRom::A00: return "A00";
  case CharRom::A02: return "A02";
  case CharRom::Cyrillic: return "cyrillic";
  }
  return "A00";
}

std::optional<CharRom> ParseCharRom(std::string_view name) {
  for (CharRom rom : CharRoms)
    if (SameIgnoringAsciiCase(name, CharRomName(rom))) return rom;
  return std::nullopt;
}

std::string_view CharRomGlyph(CharRom rom, std::uint8_t code) {
  switch (rom) {
  case CharRom::A00: return A00[code];
  case CharRom::A02: return A02[code];
  case CharRom::Cyrillic: return CyrillicGlyphs[code];
  }
  return " ";
}

}  // namespace kvalto
