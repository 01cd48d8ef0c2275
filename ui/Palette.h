// The colours of the main window's background and its two panels, which the
// simulator window wears too.
#pragma once

#include <QColor>

namespace kvalto {

/// The windows' background, a pale cyan.
QColor WindowColour();
/// The port bits panel's green, and the simulator's ports and options panels.
QColor GreenPanelColour();
/// The command panel's blue, and the simulator's LCD and status panels.
QColor BluePanelColour();

}  // namespace kvalto
