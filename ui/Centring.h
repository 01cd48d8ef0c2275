// Where a window first appears: the middle of the desktop.
#pragma once

#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

namespace kvalto {

/// Places `window` at the centre of the desktop (all screens together), its
/// frame counted, and at least at its top left corner. Called as the window
/// is first shown: until the window manager has framed it, its frame is not
/// known, so the window is placed again, once, when it is.
void CentreOnDesktop(QWidget* window);

/// Where a window's frame goes, given the frame's size: its top left
/// corner on the desktop, or nothing for the centre.
using FramePlacement = std::function<std::optional<QPoint>(const QSize& frame)>;
/// Places `window`'s frame as `placement` says, once more when the window
/// manager has framed it, as CentreOnDesktop does.
void PlaceFramed(QWidget* window, const FramePlacement& placement);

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

/// As CentreOnFirstShow, placed by `placement` instead of centred.
void PlaceOnFirstShow(QWidget* window, FirstPlace place, FramePlacement placement);

}  // namespace kvalto
