// The four windows of the program, made once at start-up in their order and
// deleted at the end.
#pragma once

#include <QStringList>

namespace kvalto {

/// Creates the main window, then the about, command help and program help
/// windows, hidden.
void CreateWindows();

/// Opens the program file named first among `arguments` (those the program
/// was started with, its own name left out) as "Открыть программу" opens the
/// name its dialog returns: what the desktop's menu entry hands over for a
/// `*.kvalt` file. A file that cannot be read is said in the error box.
/// Nothing is done without a name.
void OpenGivenProgram(const QStringList& arguments);

/// Deletes the four windows, the last made first.
void DestroyWindows();

}  // namespace kvalto
