// The port bits panel's conversion of bit texts ("0" and "1") into hex.
#pragma once

#include <string>
#include <string_view>

namespace kvalto {

/// The hex digit of a group of four bits ("1010" gives 'A'). A text that is
/// not exactly four of "0" and "1" sets `error` (never clears it) and gives
/// a character that means nothing.
char BinToHexDigit(std::string_view group, bool& error);

/// The hex text of a bit text: "0" stays "0"; otherwise zeros are put in
/// front up to a multiple of four bits and each group of four becomes one
/// upper-case digit, leading zeros kept ("00011010" gives "1A"). A text with
/// any character other than "0" and "1" gives "0".
std::string BinToHex(std::string_view bits);

}  // namespace kvalto
