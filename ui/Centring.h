// Where a window first appears: the middle of the desktop.
#pragma once

#include <functional>

class QWidget;

namespace kvalto {

/// Places `window` at the centre of the desktop (all screens together), its
/// frame counted, and at least at its top left corner. Called as the window
/// is first shown: until the window manager has framed it, its frame is not
/// known, so the window is placed again, once, when it is.
void CentreOnDesktop(QWidget* window);

/// How a window is placed the first time it is shown.
enum class FirstPlace {
  Centre,        ///< centred on the desktop
  FitAndCentre,  ///< kept usable on a small screen (FitOnScreen), then centred
};

/// Places `window` the first time it is shown, before its own showEvent,
/// after `firstShown` has made what only a shown window needs. Later shows
/// keep the place the user left it at. Called once, as the window is made.
void CentreOnFirstShow(QWidget* window, FirstPlace place = FirstPlace::Centre,
                       std::function<void()> firstShown = {});

}  // namespace kvalto
