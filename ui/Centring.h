// Where a window first appears: the middle of the desktop.
#pragma once

class QWidget;

namespace kvalto {

/// Places `window` at the centre of the desktop (all screens together), its
/// frame counted, and at least at its top left corner. Called as the window
/// is first shown: until the window manager has framed it, its frame is not
/// known, so the window is placed again, once, when it is.
void CentreOnDesktop(QWidget* window);

}  // namespace kvalto
