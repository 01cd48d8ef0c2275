// The four windows of the program, made once at start-up in their order and
// deleted at the end.
#pragma once

namespace kvalto {

/// Creates the main window, then the about, command help and program help
/// windows, hidden.
void CreateWindows();

/// Deletes the four windows, the last made first.
void DestroyWindows();

}  // namespace kvalto
