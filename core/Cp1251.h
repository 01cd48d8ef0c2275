// Program text is 8-bit Windows-1251, one byte a character. These convert it
// to and from the UTF-16 of the window toolkit and the UTF-8 of a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kvalto {

/// Each byte becomes one UTF-16 unit. All 256 values map (0x98, which
/// Windows-1251 leaves unassigned, to U+0098), so no byte is ever lost.
std::u16string DecodeCp1251(std::string_view bytes);

/// Each UTF-16 unit becomes one byte; a character that Windows-1251 lacks
/// (a surrogate pair counts as one) becomes `replacement`.
std::string EncodeCp1251(std::u16string_view text, char replacement = '?');

/// Whether `ch` has a byte of its own in Windows-1251.
bool IsCp1251Character(char16_t ch);

/// Windows-1251 bytes as UTF-8, for printing.
std::string Cp1251ToUtf8(std::string_view bytes);

}  // namespace kvalto
