// The frame and background every window of the application shares.
#pragma once

#include <Qt>

class QColor;
class QWidget;

namespace kvalto {

/// The buttons on the title bar of a window of fixed size.
enum class TitleButtons {
  Close,             ///< a dialog's frame: the close button only
  MinimiseClose,     ///< a window's frame without the maximise button
  MinimiseMaximiseClose,
};

/// Gives `window` a frame of fixed size with `buttons` (and `extra` flags,
/// such as staying on top). The size itself is fixed by the caller.
void SetFixedFrame(QWidget* window, TitleButtons buttons, Qt::WindowFlags extra = {});

/// Fills `widget`'s background with `colour`.
void SetBackground(QWidget* widget, const QColor& colour);

/// Fills `widget`'s background with the colour of buttons, as the help
/// windows have it.
void SetButtonFaceBackground(QWidget* widget);

}  // namespace kvalto
