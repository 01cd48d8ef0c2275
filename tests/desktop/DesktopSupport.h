// What the tests on a real desktop need of the X server beside the
// application: the true place of a window's frame, and real input.
#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

namespace desktop_support {

/// Runs xdotool with `arguments` (real key presses and typing, through the
/// X server) and waits until it has sent them.
void xdotool(const QStringList& arguments);

/// The screen area of the frame the window manager put around `window`, as
/// the X server has it; the window itself when it has no frame.
QRect frameOnScreen(const QWidget* window);

/// Whether `window` becomes the active window within a while: the window
/// manager gives it the keyboard, which on a loaded machine takes time.
bool becomesActive(QWidget* window);

/// The size of the whole X screen.
QSize screenSize();

}  // namespace desktop_support
