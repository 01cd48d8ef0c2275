// Where a window first appears: the middle of the desktop.
#pragma once

class QWidget;

namespace kvalto {

/// Places `window` at the centre of the desktop (all screens together), its
/// frame counted, and at least at its top left corner.
void CentreOnDesktop(QWidget* window);

}  // namespace kvalto
