// Where the simulator window opens: beside the main window, which holds the
// only view of the program's text (breakpoints, the current line), so that
// the two hide as little of each other as the screen allows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace kvalto {

/// The simulator window's corner, and the main window's new corner when it
/// has to move.
struct SideBySide {
  QPoint simulator;
  std::optional<QPoint> mainWindow;
};

/// Where the simulator window's frame (`frame` its size) goes beside the
/// main window's frame `mainFrame` on a screen's free area `screen`: to its
/// right, else to its left, where there is room; else at the screen's right
/// edge, the main window moved to the left edge so that the editor at its
/// left stays in view. The top is the main window's, moved up as far as the
/// screen's height needs.
SideBySide PlaceBeside(const QRect& screen, const QRect& mainFrame, const QSize& frame);

}  // namespace kvalto
