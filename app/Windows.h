// The four windows of the program, made once at start-up in their order and
// deleted at the end.
#pragma once

class QWidget;

namespace kvalto {

/// Creates the main window, then the about, command help and program help
/// windows, hidden.
void CreateWindows();

/// Deletes the four windows, the last made first.
void DestroyWindows();

/// Places `window` at the centre of the desktop (all screens together), its
/// frame counted, and at least at its top left corner.
void CentreOnDesktop(QWidget* window);

}  // namespace kvalto
