// Windows of a fixed size on screens too small for them.
#pragma once

class QWidget;

namespace kvalto {

/// Keeps a window of fixed size usable on a screen that cannot show it
/// whole, frame and all: there its client area scrolls, and the window can
/// be sized from small up to its fixed size. On a screen that holds it,
/// nothing changes. Called as the window is first shown.
void FitOnScreen(QWidget* window);

}  // namespace kvalto
