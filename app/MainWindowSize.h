// The main window's size: a client area of fixed size below the menu bar.
#pragma once

namespace kvalto {

inline constexpr int MainClientWidth = 697;
inline constexpr int MainClientHeight = 390;
/// The menu bar's height in the window font on the reference desktop; the
/// window itself measures its menu bar.
inline constexpr int MainMenuBarHeight = 22;

}  // namespace kvalto
