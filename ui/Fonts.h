// The fonts of the windows, by character height in pixels. Where the
// original faces are not installed, the closest sans-serif one stands in.
#pragma once

#include <QFont>

namespace kvalto {

/// The windows' sans-serif face at `pixels` high.
QFont UiFont(int pixels, bool bold = false);

/// The about window's title face (a monospaced OCR face) at `pixels` high.
QFont TitleFont(int pixels, bool bold = true);

}  // namespace kvalto
